// Builders of the kit's ROM images (internal to the kit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sc55::testkit {

// A ROM image under construction; writing a byte twice with different values is a kit fault.
class RomImage {
public:
    explicit RomImage(size_t size) : bytes_(size, 0), written_(size, 0) {}
    void put8(uint32_t address, uint8_t value);
    void put16(uint32_t address, uint16_t value); // big-endian
    void fill(uint32_t address, size_t count, uint8_t value);
    std::vector<uint8_t> take() { return std::move(bytes_); }
    uint8_t at(uint32_t address) const { return bytes_[address]; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> written_;
};

// Bank-3 offsets of the shared kit tables.
constexpr uint16_t kNeutralCurve = 0xDE00;  // 256 bytes of 128
constexpr uint16_t kIdentityCurve = 0xDF00; // 256 bytes 0..255
constexpr uint16_t kCutoffNeutral = 0xE000; // 256 words of 0x4000
constexpr uint16_t kPitchNeutral = 0xE200;  // 256 words of 0x8000

// The program ROM's firmware tables.
void writeProgramTables(RomImage &program);
// The control ROM's bank-3 pointer tables and the tables they point at.
void writeBank3Tables(RomImage &control);
// The effects table sources in bank 0 of the control ROM.
void writeEffectsSources(RomImage &control);

} // namespace sc55::testkit
