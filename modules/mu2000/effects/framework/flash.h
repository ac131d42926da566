// Read-only view of the MU2000 program flash. Every read is bounds-checked: a byte outside
// the image reads as 0, so offsets computed from any parameter value stay harmless.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zez2000 {

struct flash_image {
    const uint8_t *bytes = nullptr;
    size_t size = 0;

    uint8_t u8(int64_t offset) const { return offset >= 0 && static_cast<uint64_t>(offset) < size ? bytes[offset] : 0; }
    // Big-endian multi-byte values; each byte read on its own, so a value straddling the end
    // keeps the bytes that exist.
    uint16_t u16(int64_t offset) const
    {
        if (offset >= 0 && static_cast<uint64_t>(offset) + 2 <= size)
            return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
        return static_cast<uint16_t>(u8(offset) << 8 | u8(offset + 1));
    }
    int16_t s16(int64_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(int64_t offset) const { return static_cast<uint32_t>(u16(offset)) << 16 | u16(offset + 2); }
    int32_t s32(int64_t offset) const { return static_cast<int32_t>(u32(offset)); }
    float f32(int64_t offset) const { return std::bit_cast<float>(u32(offset)); }
};

} // namespace zez2000
