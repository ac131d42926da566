/*
 * Checks the sizes of the dumps, undoes the bit permutations of the wave ROM wiring and serves
 * range-checked reads from the images. Each 1 MiB block goes through one address permutation and
 * each byte through one data permutation; the constructor then joins dumps A, B and C into one
 * wave memory. Control reads end in readByte and readWord, which hold the range checks, and
 * RomCursor adds a position that advances. Wave reads combine region, bank and position, and
 * waveSample scales a data byte by the shift that waveShift finds in the same bank.
 */
#include "modules/sc88pro/data/rom_set.h"

#include <cstddef>

#include "modules/sc88pro/fail.h"

namespace gs88 {

namespace {

constexpr uint32_t kBlock = 1048576;

// Bit n of the source offset is bit kSigma[n] of the output offset.
constexpr uint8_t kSigma[20] = {0, 4, 2, 3, 1, 8, 12, 6, 13, 11, 9, 16, 7, 5, 14, 17, 10, 15, 18, 19};
// Bit n of the output byte is bit kTau[n] of the input byte.
constexpr uint8_t kTau[8] = {2, 0, 4, 5, 7, 6, 3, 1};

void checkSize(const char *name, std::size_t actual, std::size_t expected)
{
    if (actual != expected)
        failf("%s has wrong size (%zu bytes, expected %zu)", name, actual, expected);
}

} // namespace

// Offset 2 has only bit 1 set and kSigma[4] is 1, so the result is 16. Bits of j above 19 are
// ignored.
uint32_t waveAddressMap(uint32_t j)
{
    uint32_t s = 0;
    for (int n = 0; n < 20; ++n)
        s |= ((j >> kSigma[n]) & 1u) << n;
    return s;
}

uint8_t waveDataMap(uint8_t v)
{
    uint32_t d = 0;
    for (int n = 0; n < 8; ++n)
        d |= ((uint32_t(v) >> kTau[n]) & 1u) << n;
    return uint8_t(d);
}

// The address map splits into one table per byte of the output offset.
WaveWiring::WaveWiring()
{
    for (uint32_t i = 0; i < 256; ++i) {
        // Each offset bit lands on its own source bit, so source() can join the three parts with a
        // plain OR.
        part_[0][i] = waveAddressMap(i);
        part_[1][i] = waveAddressMap(i << 8);
        // An offset has 20 bits, which leaves four for the last table; source() masks its index to
        // match.
        part_[2][i] = i < 16 ? waveAddressMap(i << 16) : 0;
        data_[i] = waveDataMap(uint8_t(i));
    }
}

std::vector<uint8_t> descrambleWaveRom(const std::vector<uint8_t> &dump)
{
    // The mask gives the remainder because kBlock is a power of two. An empty dump passes and
    // yields an empty image.
    if (dump.size() & (kBlock - 1))
        fail("wave ROM length is not a multiple of 1 MiB");
    const WaveWiring wiring;
    std::vector<uint32_t> map(kBlock);
    for (uint32_t j = 0; j < kBlock; ++j)
        map[j] = wiring.source(j);
    std::vector<uint8_t> out(dump.size());
    for (std::size_t b = 0; b < dump.size(); b += kBlock) {
        const uint8_t *in = dump.data() + b;
        uint8_t *o = out.data() + b;
        for (uint32_t j = 0; j < kBlock; ++j)
            o[j] = wiring.data(in[map[j]]);
    }
    return out;
}

RomSet::RomSet(std::vector<uint8_t> &&control, const std::vector<uint8_t> &waveA,
               const std::vector<uint8_t> &waveB, const std::vector<uint8_t> &waveC)
    : control_(std::move(control))
{
    control.clear();
    checkSize("control ROM", control_.size(), kControlRomSize);
    checkSize("wave ROM A", waveA.size(), kWaveRomABSize);
    checkSize("wave ROM B", waveB.size(), kWaveRomABSize);
    checkSize("wave ROM C", waveC.size(), kWaveRomCSize);
    wave_.reserve(kWaveMemorySize);
    // The order fixes the layout in regions of 4 MiB: A fills 0-1, B 2-3 and C region 4.
    for (const std::vector<uint8_t> *dump : {&waveA, &waveB, &waveC}) {
        std::vector<uint8_t> image = descrambleWaveRom(*dump);
        wave_.insert(wave_.end(), image.begin(), image.end());
    }
}

// wave_ stays empty, so each wave read on such a set ends in its range failure.
RomSet::RomSet(std::vector<uint8_t> &&control) : control_(std::move(control))
{
    control.clear();
    checkSize("control ROM", control_.size(), kControlRomSize);
}

uint8_t RomSet::readByte(uint32_t position) const
{
    if (position >= control_.size())
        fail("control ROM read outside the image");
    return control_[position];
}

uint16_t RomSet::readWord(uint32_t position) const
{
    if (position >= control_.size() || uint64_t(position) + 1 >= control_.size())
        fail("control ROM read outside the image");
    return uint16_t(control_[position] << 8 | control_[position + 1]);
}

uint32_t RomSet::readTriple(uint32_t position) const
{
    uint32_t high = readByte(position);
    return high << 16 | readWord(position + 1);
}

uint32_t RomSet::readLong(uint32_t position) const
{
    return uint32_t(readWord(position)) << 16 | readWord(position + 2);
}

void RomSet::readText(RomCursor &cursor, uint32_t n, uint8_t *out) const
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = readByte(cursor.position++);
}

uint32_t RomSet::elementAddress(const RomTableDescriptor &d, int64_t index) const
{
    if (index < 0 || index >= int64_t(d.count))
        fail("ROM table index out of range");
    // Computed in 64 bits, since a 32-bit product could wrap back to a low address that looks
    // valid.
    uint64_t a = uint64_t(d.address) + uint64_t(index) * elementSize(d);
    if (a > 0xFFFFFFFFu)
        fail("control ROM read outside the image");
    return uint32_t(a);
}

int64_t RomSet::readTableElement(const RomTableDescriptor &d, int64_t index) const
{
    // The 64-bit result keeps signed and unsigned apart: 0xFFFFFFFF reads as 4294967295 from a
    // kU32 table and as -1 from a kS32 one.
    uint32_t a = elementAddress(d, index);
    switch (d.kind) {
    case kU8: return readByte(a);
    case kS8: return int8_t(readByte(a));
    case kU16: return readWord(a);
    case kS16: return int16_t(readWord(a));
    case kU32: return readLong(a);
    case kS32: return int32_t(readLong(a));
    default: fail("record tables have no scalar elements");
    }
}

uint64_t RomSet::waveByteAddress(int32_t region, int32_t bank, uint32_t offset) const
{
    if (region < 0 || bank < 0 || bank > 3 || offset >= kBlock)
        fail("wave ROM read outside the image");
    uint64_t a = uint64_t(region) * 4194304 + uint64_t(bank) * kBlock + offset;
    if (a >= wave_.size())
        fail("wave ROM read outside the image");
    return a;
}

uint32_t RomSet::waveShift(int32_t region, int32_t bank, uint32_t position) const
{
    // The limit of 2^25 keeps the shift word, at byte position / 64 * 2, inside its 1 MiB bank.
    if (region < 0 || bank < 0 || bank > 3 || position >= (1u << 25))
        fail("wave ROM read outside the image");
    // One little-endian word holds four 4-bit shifts, each for 16 positions. Position 100 uses
    // bytes 2 and 3 of the bank, and (100 >> 4) & 3 is 2, so its shift is in bits 8-11.
    uint64_t a = uint64_t(region) * 4194304 + uint64_t(bank) * kBlock + uint64_t(position / 64) * 2;
    if (a + 1 >= wave_.size())
        fail("wave ROM read outside the image");
    uint32_t word = wave_[a] | uint32_t(wave_[a + 1]) << 8;
    return (word >> (((position >> 4) & 3) * 4)) & 0xF;
}

int32_t RomSet::waveSample(int32_t region, int32_t bank, uint32_t position) const
{
    uint32_t shift = waveShift(region, bank, position);
    // A shift above 10 means silence, and this returns before the position is held to the bank's 1
    // MiB.
    if (shift > 10)
        return 0;
    if (position >= kBlock)
        fail("wave ROM read outside the image");
    uint64_t a = uint64_t(region) * 4194304 + uint64_t(bank) * kBlock + position;
    if (a >= wave_.size())
        fail("wave ROM read outside the image");
    return int32_t(int8_t(wave_[a])) * (1 << shift);
}

uint8_t RomCursor::u8() { return rom->readByte(position++); }

uint16_t RomCursor::u16()
{
    uint16_t v = rom->readWord(position);
    position += 2;
    return v;
}

uint32_t RomCursor::u24()
{
    uint32_t v = rom->readTriple(position);
    position += 3;
    return v;
}

void RomCursor::bytes(uint8_t *out, uint32_t n) { rom->readText(*this, n, out); }

} // namespace gs88
