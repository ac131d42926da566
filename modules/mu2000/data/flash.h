// Reads of the MU2000 program flash: bytes, big-endian words and floats at flash offsets. A read
// beyond the image gives 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zez2000 {

constexpr size_t kFlashSize = 4194304;
constexpr size_t kWaveRomSize = 8388608;

using flash_bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct flash_view {
    const uint8_t *data = nullptr;
    size_t size = 0;

    flash_view() = default;
    explicit flash_view(const std::vector<uint8_t> &bytes) : data(bytes.data()), size(bytes.size()) {}

    bool has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
    uint8_t u8(uint64_t a) const { return a < size ? data[a] : 0; }
    int8_t s8(uint64_t a) const { return int8_t(u8(a)); }
    uint16_t u16(uint64_t a) const { return uint16_t(u8(a) << 8 | u8(a + 1)); }
    int16_t s16(uint64_t a) const { return int16_t(u16(a)); }
    uint32_t u32(uint64_t a) const { return uint32_t(u16(a)) << 16 | u16(a + 2); }
    float f32(uint64_t a) const { return std::bit_cast<float>(u32(a)); }
    // The bytes at 'a' when 'count' of them lie inside the image, else null.
    const uint8_t *at(uint64_t a, uint64_t count) const { return has(a, count) ? data + a : nullptr; }
};

struct effect_type_catalogue;

// A shared reference to the flash image and the revision flag: without the flag no flash voice,
// drum kit, text or picture is found. The effect-type catalogue (null: none) is the module's.
struct flash_holder {
    flash_bytes image;
    uint8_t revision = 0;
    const effect_type_catalogue *catalogue = nullptr;

    flash_view view() const { return image ? flash_view(*image) : flash_view(); }
};

} // namespace zez2000
