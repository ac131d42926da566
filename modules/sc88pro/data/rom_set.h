// The SC-88Pro ROM set: the control ROM as dumped and the 20 MiB wave memory built from the
// three wave ROM dumps by undoing the board's address and data wiring, with bounds-checked
// big-endian readers over the control ROM and the typed element read of a catalogued table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gs88 {

constexpr uint32_t kControlRomSize = 1048576;
constexpr uint32_t kWaveRomABSize = 8388608;
constexpr uint32_t kWaveRomCSize = 4194304;
constexpr uint32_t kWaveMemorySize = 20971520;

// One control-ROM table: where element 0 lies, how many elements, and how they read.
struct RomTableDescriptor {
    uint32_t address;
    uint32_t count;
    int32_t kind; // 0 u8, 1 s8, 2 u16, 3 s16, 4 u32, 5 s32, 6 record
    uint32_t recordSize;
    int32_t firstIndex; // bias added by readTableValue
};

enum ElementKind : int32_t { kU8 = 0, kS8 = 1, kU16 = 2, kS16 = 3, kU32 = 4, kS32 = 5, kRecord = 6 };

constexpr uint32_t elementSize(const RomTableDescriptor &d)
{
    switch (d.kind) {
    case kU8:
    case kS8: return 1;
    case kU16:
    case kS16: return 2;
    case kU32:
    case kS32: return 4;
    case kRecord: return d.recordSize;
    default: return 0;
    }
}

class RomSet;

// A read position that a record parser advances.
struct RomCursor {
    const RomSet *rom;
    uint32_t position;

    uint8_t u8();
    int8_t s8() { return int8_t(u8()); }
    uint16_t u16();
    int16_t s16() { return int16_t(u16()); }
    uint32_t u24();
    void bytes(uint8_t *out, uint32_t n);
};

class RomSet {
public:
    // Takes the control ROM over (the vector is left empty) and descrambles the wave ROMs.
    RomSet(std::vector<uint8_t> &&control, const std::vector<uint8_t> &waveA,
           const std::vector<uint8_t> &waveB, const std::vector<uint8_t> &waveC);
    // The control ROM alone (no wave memory), for what its tables say before the waves are read.
    explicit RomSet(std::vector<uint8_t> &&control);

    uint8_t readByte(uint32_t position) const;
    uint16_t readWord(uint32_t position) const;
    uint32_t readTriple(uint32_t position) const;
    uint32_t readLong(uint32_t position) const;
    // Exactly n bytes, each checked as it is taken.
    void readText(RomCursor &cursor, uint32_t n, uint8_t *out) const;

    uint32_t elementAddress(const RomTableDescriptor &d, int64_t index) const;
    int64_t readTableElement(const RomTableDescriptor &d, int64_t index) const;
    int64_t readTableValue(const RomTableDescriptor &d, int64_t index) const
    {
        return readTableElement(d, index + d.firstIndex);
    }

    uint64_t waveByteAddress(int32_t region, int32_t bank, uint32_t offset) const;
    uint32_t waveShift(int32_t region, int32_t bank, uint32_t position) const;
    int32_t waveSample(int32_t region, int32_t bank, uint32_t position) const;

    const std::vector<uint8_t> &control() const { return control_; }
    const std::vector<uint8_t> &wave() const { return wave_; }

private:
    std::vector<uint8_t> control_;
    std::vector<uint8_t> wave_;
};

// The board wiring of one wave ROM dump, undone block by block (1 MiB each).
std::vector<uint8_t> descrambleWaveRom(const std::vector<uint8_t> &dump);
// The source offset within a 1 MiB block of output offset j, and the data-line map.
uint32_t waveAddressMap(uint32_t j);
uint8_t waveDataMap(uint8_t v);

// The same wiring as tables, to read single bytes of a dump as the wave memory holds them.
class WaveWiring {
public:
    WaveWiring();
    // The source offset within a block of output offset j (below 1 MiB).
    uint32_t source(uint32_t j) const { return part_[0][j & 0xFF] | part_[1][(j >> 8) & 0xFF] | part_[2][(j >> 16) & 0xF]; }
    uint8_t data(uint8_t v) const { return data_[v]; }
    // Byte j of 1 MiB block b of the wave memory that the dump gives.
    uint8_t read(const std::vector<uint8_t> &dump, uint32_t b, uint32_t j) const
    {
        return data_[dump[std::size_t(b) * 1048576 + source(j)]];
    }

private:
    uint32_t part_[3][256];
    uint8_t data_[256];
};

} // namespace gs88
