// The numeric tables of the control ROM that the parameter conversions read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gs88 {

inline constexpr int kConversionTableCount = 228;

struct ConversionTableDef {
    uint32_t address;
    uint16_t count;
    uint8_t width; // 1: unsigned byte, 2: unsigned big-endian 16-bit
};

const ConversionTableDef &conversionTableDef(int table);

// Bounded reads over the control ROM image: an unknown table, an index outside the table
// or an element beyond the image reads 0.
class ConversionTables {
public:
    ConversionTables() = default;
    ConversionTables(const uint8_t *rom, size_t size) : rom_(rom), size_(size) {}
    uint32_t count(int table) const;
    uint32_t element(int table, int64_t index) const;

private:
    const uint8_t *rom_ = nullptr;
    size_t size_ = 0;
};

} // namespace gs88
