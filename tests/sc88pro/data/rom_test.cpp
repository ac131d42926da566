// The ROM set (wave wiring, bounds-checked readers) and the control-ROM tables.
#include <gtest/gtest.h>

#include <string>

#include "modules/sc88pro/data/control_rom_tables.h"
#include "modules/sc88pro/fail.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using namespace gs88;

// Runs f and hands back the message of the Failure it throws. An empty result means nothing was
// thrown, so a check against a message also fails when the expected refusal does not come.
// Exceptions of other types are not caught here and reach the test framework.
std::string failure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Failure &e) {
        return e.message;
    }
    return "";
}

TEST(Sc88proWiring, AddressAndDataMaps)
{
    // Each address has one bit set and so has its result, so a pair pins where a single address
    // line goes. Lines can swap (2 and 16) or move without swapping back into view here (32 to
    // 8192).
    const std::pair<uint32_t, uint32_t> address[] = {{1, 1}, {2, 16}, {16, 2}, {32, 8192}, {262144, 262144}};
    for (auto [j, s] : address)
        EXPECT_EQ(waveAddressMap(j), s) << j;
    // The map is not its own inverse: 0x01 gives 0x02, but 0x02 gives 0x80. Applying it in the
    // wrong direction therefore shows. 0x00 and 0xFF must stay as they are under any reordering of
    // bits.
    const std::pair<uint8_t, uint8_t> data[] = {{0x01, 0x02}, {0x02, 0x80}, {0x04, 0x01}, {0x80, 0x10}, {0x00, 0x00},
                                                {0xFF, 0xFF}};
    for (auto [v, d] : data)
        EXPECT_EQ(waveDataMap(v), d) << int(v);
}

TEST(Sc88proWiring, KitScramblingIsUndoneByTheLoader)
{
    std::vector<uint8_t> logical(2 * 1048576);
    // A varied pattern is needed, since an image of one repeated value would come back equal even
    // if bytes landed at wrong addresses. Two MiB make the round trip cover more than one 1 MiB
    // block.
    for (size_t i = 0; i < logical.size(); ++i)
        logical[i] = uint8_t(i * 2654435761u >> 13);
    EXPECT_EQ(descrambleWaveRom(sc88kit::scrambleWaveRom(logical)), logical);
    EXPECT_EQ(failure([] { descrambleWaveRom(std::vector<uint8_t>(1048577)); }),
              "wave ROM length is not a multiple of 1 MiB");
}

TEST(Sc88proRomSet, SizeChecksAndReaders)
{
    const sc88kit::RomFiles &f = sc88test::minimalFiles();
    // The control image is copied because the fixture files are shared by reference and must stay
    // unchanged.
    EXPECT_EQ(failure([&] { RomSet(std::vector<uint8_t>(f.control), f.waveA, f.waveB, std::vector<uint8_t>(4096)); }),
              "wave ROM C has wrong size (4096 bytes, expected 4194304)");
    RomSet rom = sc88test::romSet(f);
    // A word takes two bytes, so the last legal word address is size - 2. At size - 1 the first
    // byte is still inside but the second is not, and the read must be refused as a whole.
    EXPECT_EQ(rom.readWord(kControlRomSize - 2), 0);
    EXPECT_EQ(failure([&] { rom.readWord(kControlRomSize - 1); }), "control ROM read outside the image");
    EXPECT_EQ(failure([&] { rom.readByte(kControlRomSize); }), "control ROM read outside the image");
    // Four elements allow indexes 0 to 3, so 4 and -1 are the nearest misses on either side.
    const RomTableDescriptor table{0x100, 4, kU16, 0, 0};
    EXPECT_EQ(failure([&] { rom.readTableElement(table, 4); }), "ROM table index out of range");
    EXPECT_EQ(failure([&] { rom.readTableElement(table, -1); }), "ROM table index out of range");
    // Index 1 is within the count, which leaves the element type as the only ground for refusal.
    const RomTableDescriptor records{0x100, 4, kRecord, 8, 0};
    EXPECT_EQ(failure([&] { rom.readTableElement(records, 1); }), "record tables have no scalar elements");
    // Biased tables: the time scale table is indexed -64..63.
    EXPECT_EQ(rom.elementAddress(tableDescriptor(Table::TimeScale), -64 + 64), 0x17544u);
}

TEST(Sc88proRomSet, WaveReaders)
{
    const sc88kit::RomFiles &f = sc88test::audibleFiles();
    RomSet rom = sc88test::romSet(f);
    // The kit's sine is coded with shift nibble 6 from address 0x100 on.
    EXPECT_EQ(rom.waveShift(0, 0, 0x100), 6u);
    // The sample is the stored byte taken as signed and scaled by its shift: nibble 6 gives a
    // factor of 2^6 = 64.
    EXPECT_EQ(rom.waveSample(0, 0, 0x100), int32_t(int8_t(rom.wave()[0x100])) * 64);
    EXPECT_EQ(failure([&] { rom.waveByteAddress(0, 4, 0); }), "wave ROM read outside the image");
    EXPECT_EQ(failure([&] { rom.waveByteAddress(5, 0, 0); }), "wave ROM read outside the image");
    // A nibble above 10 gives 0 without looking at the position.
    std::vector<uint8_t> waveA = sc88kit::scrambleWaveRom([] {
        std::vector<uint8_t> w(kWaveRomABSize, 0);
        // Byte 0 holds the shift nibbles of the first 32 samples, the low nibble for 0x00-0x0F and
        // the high one for 0x10-0x1F. 0xBB sets both to 11, so positions 5 and 0x0F below fall
        // under a shift that plays nothing.
        w[0] = 0xBB;
        return w;
    }());
    RomSet odd(std::vector<uint8_t>(f.control), waveA, f.waveB, f.waveC);
    EXPECT_EQ(odd.waveShift(0, 0, 0), 11u);
    EXPECT_EQ(odd.waveSample(0, 0, 5), 0);
    EXPECT_EQ(odd.waveSample(0, 0, 0x0F), 0);
}

struct Sc88proTableLookups : ::testing::Test {
    // Members are initialised in the order of declaration, so rom has to stand before t, which is
    // built from it.
    RomSet rom = sc88test::romSet(sc88test::audibleFiles());
    ControlRomTables t{rom};
};

TEST(Sc88proTables, ValidationRefusesOtherDescriptors)
{
    const uint32_t pointers = kTablePointerRecord.address, indexes = kIndexTablePointers.address;
    for (uint32_t at : {pointers + kPointerLastToneGroup, pointers + kPointerToneBank, pointers + kPointerDrumOffset + 1,
                        indexes + kIndexBank, indexes + 3 * 4 + kIndexOffset + 1}) {
        // A fresh copy each time, so that exactly one byte differs and each descriptor field is
        // shown to be checked by itself.
        std::vector<uint8_t> control = sc88test::audibleFiles().control;
        control[at] = uint8_t(control[at] + 1); // e.g. 151 tone groups
        RomSet rom(std::move(control), sc88test::audibleFiles().waveA, sc88test::audibleFiles().waveB,
                   sc88test::audibleFiles().waveC);
        // The RomSet above is built outside the lambda because it accepts the altered byte; the
        // refusal has to come from the constructor of ControlRomTables.
        EXPECT_EQ(failure([&] { ControlRomTables check(rom); }),
                  "control ROM is not the supported SC-88Pro image (table descriptors differ)")
            << std::hex << at;
    }
}

TEST_F(Sc88proTableLookups, ToneChainsAndRecords)
{
    ToneLookup found;
    // The arguments run map, variation, program. The lookup follows the chain from the group index
    // through the address table to the tone record.
    t.findTone(3, 0, 0, false, found);
    ASSERT_TRUE(found.hasTone);
    EXPECT_EQ(found.toneAddress, sc88kit::kSineTone);
    EXPECT_EQ(found.tone.partialCount, 1); // byte 31 low bits 1: the 182-byte form
    char name[13];
    EXPECT_EQ(ControlRomTables::toneName(found.tone.header, name), 9);
    EXPECT_STREQ(name, "Sine Wave");
    t.findTone(3, 0, 2, false, found);
    EXPECT_EQ(found.tone.partialCount, 2);
    // No such program, map or variation: none, not a failure.
    t.findTone(3, 0, 5, false, found);
    EXPECT_FALSE(found.found);
    t.findTone(9, 0, 0, false, found);
    EXPECT_FALSE(found.found);
    t.findTone(3, 1, 0, false, found);
    EXPECT_FALSE(found.found);
    // An absent entry is an ordinary result, but a variation of 128 is beyond the index table's
    // 0-127 and throws.
    EXPECT_EQ(failure([&] { t.findTone(3, 128, 0, false, found); }), "index table argument out of range");
    DrumSetRecord drums;
    ASSERT_TRUE(t.findDrumSet(3, 0, false, drums));
    EXPECT_EQ(drums.keyOffset[36], 0x0400);
    EXPECT_EQ(drums.keyOffset[20], 0xFFFF);
    EXPECT_FALSE(t.findDrumSet(3, 1, false, drums));
}

TEST_F(Sc88proTableLookups, ToneGroupLimit)
{
    std::vector<uint8_t> control = sc88test::audibleFiles().control;
    control[kToneGroupIndex.address + 1] = 150; // row 0, variation 1
    control[kToneGroupIndex.address + 2] = 151; // row 0, variation 2
    // Each group has 128 programs, so group 150 starts 150 * 128 = 19200 records into the table.
    // Its first record gets a reference so that program 0 has a tone to resolve to.
    const uint32_t group150 = kToneAddressTable.address + kToneAddressTable.recordSize * (150 * 128);
    control[group150 + kReferenceFlags] = 3;
    control[group150 + kReferenceOffset] = 0x00;
    control[group150 + kReferenceOffset + 1] = 0x00;
    RomSet rom(std::move(control), sc88test::audibleFiles().waveA, sc88test::audibleFiles().waveB,
               sc88test::audibleFiles().waveC);
    ControlRomTables tables(rom);
    ToneLookup found;
    tables.findTone(1, 1, 0, false, found);
    EXPECT_TRUE(found.hasTone);
    // Group 151 is one past the last accepted number and reads as no tone, not as a failure.
    tables.findTone(1, 2, 0, false, found);
    EXPECT_FALSE(found.found);
}

TEST_F(Sc88proTableLookups, SplitListsAndWaves)
{
    ToneLookup found;
    t.findTone(3, 0, 0, false, found);
    WaveChoice w;
    t.selectWave(found.tone.u8(kToneSplitBank), found.tone.partials[0], 69, 0, -1, w);
    ASSERT_TRUE(w.found);
    EXPECT_EQ(w.wave.rootKey, 69);
    EXPECT_EQ(w.wave.start, sc88kit::kSineWave);
    // The end address is the last sample itself, so the wave is 800 samples long.
    EXPECT_EQ(w.wave.end, sc88kit::kSineWave + 799);
    SplitList list;
    t.readSplitList(sc88kit::kSineSplit, list);
    EXPECT_EQ(list.count, 1); // the first entry already ends the list
    // A key above every range selects nothing.
    std::vector<uint8_t> control = sc88test::audibleFiles().control;
    const uint32_t entry = sc88kit::kSineSplit + kSplitHeaderSize;
    control[entry + kSplitHighestKey] = 127;
    control[entry + kSplitBank] = 255;
    RomSet rom(std::move(control), sc88test::audibleFiles().waveA, sc88test::audibleFiles().waveB,
               sc88test::audibleFiles().waveC);
    PartialRecord p = found.tone.partials[0];
    // With this offset the split key would pass 127 and is held there, so it still meets an entry
    // whose highest key is 127. The change is made to a copy, leaving the looked-up tone alone.
    p.bytes[kPartialKeyOffset] = 70; // every split key is at least 127
    ControlRomTables tables(rom);
    tables.selectWave(3, p, 69, 0, -1, w);
    EXPECT_TRUE(w.found); // 127 still meets the last range
    EXPECT_EQ(w.key, 127);
}

TEST_F(Sc88proTableLookups, CurvePointers)
{
    CurveView v = t.openCurve(CurveFamily::TvaVelocity, 4, 0xC680);
    EXPECT_EQ(t.curveValue(v, 100), 100);
    // A curve has 128 points, 0 to 127.
    EXPECT_EQ(failure([&] { t.curveValue(v, 128); }), "curve index out of range");
    // One element short of the family's end, and off the element grid of an s16 family.
    const RomTableDescriptor &f = curveFamilyDescriptor(CurveFamily::TvaRelease);
    // The last start at which 128 one-byte elements still fit: in a family of 256 it would be
    // element 128, covering 128-255. One further on would read past the family.
    uint32_t last = f.address + (f.count - 128) * 1;
    EXPECT_NO_THROW(t.openCurve(CurveFamily::TvaRelease, 4, uint16_t(last)));
    EXPECT_EQ(failure([&] { t.openCurve(CurveFamily::TvaRelease, 4, uint16_t(last + 1)); }),
              "curve pointer outside its curve family");
    EXPECT_EQ(failure([&] { t.openCurve(CurveFamily::PitchKey, 4, 0xA901); }), "curve pointer outside its curve family");
    // This pointer is even, so its position outside the family is what refuses it, not its
    // alignment.
    EXPECT_EQ(failure([&] { t.openCurve(CurveFamily::PitchKey, 4, 0xA800); }), "curve pointer outside its curve family");
}

TEST_F(Sc88proTableLookups, CombinedLookups)
{
    EXPECT_EQ(t.exponent(0xFFFF), 65534);
    EXPECT_EQ(t.attenuation(0xFFFF), 0);
    // Attenuation runs against its input: full scale gives 0 and zero gives the largest value.
    EXPECT_EQ(t.attenuation(0), 65534);
    EXPECT_EQ(t.pitchValue(0x400), 0);
    EXPECT_EQ(ControlRomTables::velocityCurve(100, 64, 64), 100);
    EXPECT_EQ(ControlRomTables::velocityCurve(1, 0, 0), 1);
    EXPECT_EQ(ControlRomTables::velocityCurve(127, 127, 127), 127);
    EXPECT_EQ(t.panRouting(8, 0, 1), 8);
    EXPECT_EQ(failure([&] { t.panRouting(8, 3, 0); }), "index table argument out of range");
    EXPECT_EQ(failure([&] { t.lfoWaveformValue(0, 129); }), "index table argument out of range");
    // Split key: key follow 0x4000 is one key per key; out-of-range keys lose their fraction.
    PartialRecord p{};
    // The key follow is stored high byte first, so 0x40 here and the zeroed byte after it make
    // 0x4000.
    p.bytes[kPartialKeyFollow] = 0x40;
    SplitKey s = ControlRomTables::splitKey(p, 69, 0x8000);
    EXPECT_EQ(s.key, 69);
    // A whole key is worth 1365 steps; half a key (0x8000) gives 682 after the shift drops the
    // remainder.
    EXPECT_EQ(s.fraction, (0x8000u * 1365) >> 16);
    // The offset byte is signed: 20 - 100 = -80, which is held at key 0 with its fraction cleared.
    p.bytes[kPartialKeyOffset] = uint8_t(-100);
    EXPECT_EQ(ControlRomTables::splitKey(p, 20, 0x8000).key, 0);
    EXPECT_EQ(ControlRomTables::splitKey(p, 20, 0x8000).fraction, 0);
}

} // namespace
