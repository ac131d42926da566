#include "modules/sc88pro/data/control_rom_tables.h"

#include <algorithm>

#include "modules/sc88pro/fail.h"

namespace gs88 {

const RomTableDescriptor kTablePointerRecord{0x2FFA0, 1, kRecord, 8, 0};
const RomTableDescriptor kIndexTablePointers{0x2FFF0, 4, kRecord, 4, 0};
const RomTableDescriptor kToneAddressTable{0x20000, 19328, kRecord, 3, 0};
const RomTableDescriptor kDrumSetAddressTable{0x2F000, 64, kRecord, 3, 0};

namespace {

constexpr RomTableDescriptor kTables[int(Table::Count)] = {
    {0x2F780, 128, kU8, 0, 0},     // tone map table
    {0x2F980, 768, kU8, 0, 0},     // tone group index
    {0x2F800, 128, kU8, 0, 0},     // drum map table
    {0x2FD00, 512, kU8, 0, 0},     // drum set index
    {0x0BAF4, 193, kS32, 0, 168},  // key pitch table
    {0x16B44, 256, kS16, 0, 128},  // scale tuning table
    {0x16934, 8, kU16, 0, 0},      // coarse pitch table
    {0x16944, 256, kU16, 0, 0},    // fine pitch table
    {0x16834, 128, kU16, 0, 0},    // key pitch-offset curve
    {0x16D44, 128, kU16, 0, 0},    // TVA level curve
    {0x16E44, 256, kU16, 0, 0},    // exponent coarse table
    {0x17044, 256, kU16, 0, 0},    // exponent fine table
    {0x17244, 128, kU16, 0, 0},    // envelope time table
    {0x17544, 128, kU16, 0, 64},   // time scale table
    {0x17444, 128, kU16, 0, 0},    // TVA time table A
    {0x17344, 128, kU16, 0, 0},    // TVA time table B
    {0x0C9F6, 128, kU16, 0, 0},    // damper release table
    {0x0367C, 128, kU16, 0, 0},    // LFO rate table
    {0x0377C, 128, kU16, 0, 0},    // LFO delay table
    {0x0BDF8, 255, kS16, 0, 127},  // LFO1 pitch depth table
    {0x08C18, 129, kS16, 0, 0},    // LFO shape table
    {0x08000, 1548, kS16, 0, 0},   // LFO waveform tables
    {0x0C1F6, 128, kU16, 0, 0},    // TVF cutoff table
    {0x0C3F6, 128, kU16, 0, 0},    // TVF cutoff limit table
    {0x0C4F6, 128, kU16, 0, 0},    // TVF resonance table
    {0x0C5F6, 128, kU16, 0, 0},    // TVF flat-resonance table
    {0x0C6F6, 128, kU16, 0, 0},    // TVF type-8 resonance table
    {0x0C2F6, 128, kU16, 0, 0},    // spare table A
    {0x0C7F6, 256, kU16, 0, 0},    // spare table B
    {0x17BBA, 129, kU16, 0, 0},    // pan law table
    {0x17CBC, 128, kU16, 0, 0},    // send level curve
    {0x18552, 16, kU16, 0, 0},     // send bus table
    {0x0BFF6, 128, kU32, 0, 0},    // portamento rate table
    {0x184C2, 72, kU16, 0, 0},     // pan routing table
};

constexpr RomTableDescriptor kFamilies[int(CurveFamily::Count)] = {
    {0x4A900, 512, kS16, 0, 0},  // pitch key curves
    {0x4AD00, 256, kS8, 0, 0},   // pan key curves
    {0x4AE00, 256, kS8, 0, 0},   // pitch envelope curves
    {0x4AF00, 1408, kU8, 0, 0},  // TVF velocity curves
    {0x4B480, 1536, kS16, 0, 0}, // TVF cutoff curves
    {0x4C080, 768, kS8, 0, 0},   // TVF time curves
    {0x4C380, 768, kS8, 0, 0},   // TVF release curves
    {0x4C680, 1280, kU8, 0, 0},  // TVA velocity curves
    {0x4CB80, 896, kS8, 0, 0},   // TVA key curves
    {0x4CF00, 768, kS8, 0, 0},   // TVA time curves
    {0x4D200, 768, kS8, 0, 0},   // TVA release curves
};

constexpr int kLastToneGroup = 150;

void checkInner(int64_t index, int64_t limit)
{
    if (index < 0 || index >= limit)
        fail("index table argument out of range");
}

} // namespace

const RomTableDescriptor &tableDescriptor(Table t) { return kTables[int(t)]; }
const RomTableDescriptor &curveFamilyDescriptor(CurveFamily f) { return kFamilies[int(f)]; }

ControlRomTables::ControlRomTables(const RomSet &rom) : rom_(&rom) { validate(); }

void ControlRomTables::validate() const
{
    const char *message = "control ROM is not the supported SC-88Pro image (table descriptors differ)";
    uint32_t a = rom_->elementAddress(kTablePointerRecord, 0);
    if (rom_->readByte(a + 1) != 2 || rom_->readWord(a + 2) != 0x0000 || rom_->readByte(a) != kLastToneGroup ||
        rom_->readByte(a + 5) != 2 || rom_->readWord(a + 6) != 0xF000)
        fail(message);
    static constexpr uint16_t kOffsets[4] = {0xF780, 0xF980, 0xF800, 0xFD00};
    for (int i = 0; i < 4; ++i) {
        uint32_t r = rom_->elementAddress(kIndexTablePointers, i);
        if (rom_->readByte(r) != 0xFF || rom_->readByte(r + 1) != 2 || rom_->readWord(r + 2) != kOffsets[i])
            fail(message);
    }
}

void ControlRomTables::readTone(uint32_t address, ToneRecord &out) const
{
    RomCursor c{rom_, address};
    c.bytes(out.header, kToneHeaderSize);
    out.partialCount = (out.header[31] & 0x7F) == 1 ? 1 : 2;
    for (int i = 0; i < out.partialCount; ++i)
        c.bytes(out.partials[i].bytes, kPartialRecordSize);
    if (out.partialCount == 1)
        std::fill(std::begin(out.partials[1].bytes), std::end(out.partials[1].bytes), 0);
    uint32_t size = out.partialCount == 1 ? kOnePartialToneSize : kToneRecordSize;
    if (c.position != address + size)
        fail("record parser does not match the record size");
}

void ControlRomTables::readDrumSet(uint32_t address, DrumSetRecord &out) const
{
    RomCursor c{rom_, address};
    for (int k = 0; k < 128; ++k) {
        out.keyFlags[k] = c.u8();
        out.keyOffset[k] = c.u16();
    }
    c.bytes(out.playKey, 128);
    c.bytes(out.level, 128);
    c.bytes(out.assignGroup, 128);
    c.bytes(out.pan, 128);
    c.bytes(out.reverb, 128);
    c.bytes(out.chorus, 128);
    c.bytes(out.flags, 128);
    c.bytes(out.name, 12);
    std::fill(std::begin(out.delay), std::end(out.delay), 0);
    if (c.position != address + kDrumSetRecordSize)
        fail("record parser does not match the record size");
}

void ControlRomTables::readCombination(uint32_t address, CombinationRecord &out) const
{
    RomCursor c{rom_, address};
    c.bytes(out.name, 12);
    c.bytes(out.bytes, 12);
    if (c.position != address + kCombinationSize)
        fail("record parser does not match the record size");
}

void ControlRomTables::readSplitList(uint32_t address, SplitList &out) const
{
    RomCursor c{rom_, address};
    out.first = c.u16();
    c.bytes(out.name, 12);
    out.defaultBank = c.u8();
    out.spare = c.u8();
    if (c.position != address + kSplitHeaderSize)
        fail("record parser does not match the record size");
    out.count = 0;
    for (;;) {
        if (out.count == kMaxSplitEntries)
            fail("key-split list does not end");
        SplitEntry &e = out.entries[out.count++];
        e.highestKey = c.u8();
        e.bank = c.u8();
        e.levelOffset = c.s16();
        e.waveOffset = c.u16();
        if (e.highestKey > 126)
            break;
    }
}

void ControlRomTables::readWaveRecord(uint32_t address, WaveRecord &out) const
{
    RomCursor c{rom_, address};
    out.location = c.u8();
    out.start = c.u24();
    out.pitchOffset = c.s16();
    out.rootKey = c.u8();
    out.loopStart = c.u24();
    out.flags = c.u8();
    out.end = c.u24();
    out.loopPitchOffset = c.s16();
    out.legatoStart = c.u16();
    out.legatoAccumulator = c.u16();
    if (c.position != address + kWaveRecordSize)
        fail("record parser does not match the record size");
}

namespace {

// The tone reference of map, variation and program: false when the chain names none.
bool toneReference(const RomSet &rom, int map, int variation, int program, bool excludeFlagged, uint8_t &flags,
                   uint16_t &offset)
{
    int64_t row = rom.readTableValue(kTables[int(Table::ToneMap)], map);
    if (row & 0x80)
        return false;
    checkInner(variation, 128);
    int64_t group = rom.readTableValue(kTables[int(Table::ToneGroupIndex)], row * 128 + variation);
    if (group == 255 || group > kLastToneGroup)
        return false;
    checkInner(program, 128);
    uint32_t a = rom.elementAddress(kToneAddressTable, group * 128 + program);
    flags = rom.readByte(a);
    offset = rom.readWord(a + 1);
    if (offset == 0xFFFF || (flags & 0x40) || ((flags & 0x20) && excludeFlagged))
        return false;
    return true;
}

bool drumSetReference(const RomSet &rom, int map, int program, bool excludeFlagged, uint32_t &address)
{
    int64_t row = rom.readTableValue(kTables[int(Table::DrumMap)], map);
    if (row & 0x80)
        return false;
    checkInner(program, 128);
    int64_t index = rom.readTableValue(kTables[int(Table::DrumSetIndex)], row * 128 + program);
    if (index & 0x80)
        return false;
    uint32_t a = rom.elementAddress(kDrumSetAddressTable, index);
    uint8_t flags = rom.readByte(a);
    uint16_t offset = rom.readWord(a + 1);
    if (offset == 0xFFFF || ((flags & 0x20) && excludeFlagged))
        return false;
    address = (uint32_t(flags) << 16 & 0x1FFFFF) | offset;
    return true;
}

} // namespace

void ControlRomTables::findTone(int map, int variation, int program, bool excludeFlagged, ToneLookup &out) const
{
    out.found = out.hasTone = out.hasCombination = false;
    out.hasSub[0] = out.hasSub[1] = false;
    uint8_t flags = 0;
    uint16_t offset = 0;
    if (!toneReference(*rom_, map, variation, program, excludeFlagged, flags, offset))
        return;
    out.reference = uint32_t(flags) << 16 | offset;
    uint32_t address = uint32_t(flags & 0x1F) << 16 | offset;
    if (!(flags & 0x80)) {
        readTone(address, out.tone);
        out.toneAddress = address;
        out.hasTone = out.found = true;
        return;
    }
    readCombination(address, out.combination);
    out.hasCombination = out.found = true;
    // A sub-tone is a plain tone: a reference to another combination counts as none.
    for (int i = 0; i < 2; ++i) {
        const uint8_t *r = out.combination.bytes + 1 + 3 * i;
        uint8_t f = 0;
        uint16_t o = 0;
        if (toneReference(*rom_, r[0], r[1], r[2], excludeFlagged, f, o) && !(f & 0x80)) {
            out.subAddress[i] = uint32_t(f & 0x1F) << 16 | o;
            readTone(out.subAddress[i], out.sub[i]);
            out.hasSub[i] = true;
        }
    }
}

bool ControlRomTables::resolveSubTone(int map, int bank, int program, ToneRecord &out, uint32_t &address) const
{
    int64_t row = value(Table::ToneMap, map);
    if ((row & 0x80) || row > 5)
        return false;
    checkInner(bank, 128);
    int64_t group = value(Table::ToneGroupIndex, row * 128 + bank);
    if (group > kLastToneGroup)
        return false;
    checkInner(program, 128);
    uint32_t a = rom_->elementAddress(kToneAddressTable, group * 128 + program);
    uint8_t flags = rom_->readByte(a);
    uint16_t offset = rom_->readWord(a + 1);
    if (offset == 0xFFFF || (flags & 0x80))
        return false;
    address = uint32_t(flags & 0x1F) << 16 | offset;
    readTone(address, out);
    return true;
}

bool ControlRomTables::hasTone(int map, int variation, int program, bool excludeFlagged) const
{
    uint8_t flags = 0;
    uint16_t offset = 0;
    return toneReference(*rom_, map, variation, program, excludeFlagged, flags, offset);
}

bool ControlRomTables::findDrumSet(int map, int program, bool excludeFlagged, DrumSetRecord &out) const
{
    uint32_t address = 0;
    if (!drumSetReference(*rom_, map, program, excludeFlagged, address))
        return false;
    readDrumSet(address, out);
    return true;
}

bool ControlRomTables::hasDrumSet(int map, int program, bool excludeFlagged) const
{
    uint32_t address = 0;
    return drumSetReference(*rom_, map, program, excludeFlagged, address);
}

bool ControlRomTables::drumKeyTone(const DrumSetRecord &set, int key, ToneRecord &out, uint32_t &address) const
{
    if (key < 0 || key > 127)
        fail("ROM table index out of range");
    return drumKeyTone(set.keyFlags[key], set.keyOffset[key], key, out, address);
}

bool ControlRomTables::drumKeyTone(uint8_t flags, uint16_t offset, int key, ToneRecord &out,
                                   uint32_t &address) const
{
    if (key < 0 || key > 127)
        fail("ROM table index out of range");
    if (offset == 0xFFFF)
        return false;
    address = uint32_t(flags & 0x1F) << 16 | offset;
    readTone(address, out);
    return true;
}

SplitKey ControlRomTables::splitKey(const PartialRecord &partial, int key, uint32_t fraction)
{
    int32_t follow = partial.s16(20);
    int32_t offset = partial.s8(22);
    int32_t sum = int32_t(fraction) + (key * 4 - 240) * follow;
    int32_t s = offset + (sum >> 16) + 60;
    if (s < 0)
        return {0, 0};
    if (s >= 128)
        return {127, 0};
    return {s, uint16_t((uint32_t(sum) & 0xFFFF) * 1365 >> 16)};
}

void ControlRomTables::selectWave(uint8_t splitBank, const PartialRecord &partial, int key,
                                  uint16_t keyFraction, int glideTarget, WaveChoice &out) const
{
    out.found = false;
    SplitKey s = splitKey(partial, key, keyFraction);
    int used = s.key;
    if (glideTarget >= 0) {
        int32_t u = partial.s8(22) + ((partial.s16(20) * (glideTarget - 60)) >> 14) + 60;
        u = std::clamp(u, 0, 127);
        if (u >= s.key)
            used = u;
    }
    SplitList list;
    readSplitList(uint32_t(splitBank) << 16 | partial.u16(0), list);
    const SplitEntry *entry = nullptr;
    for (int i = 0; i < list.count; ++i) {
        if (list.entries[i].highestKey >= used) {
            entry = &list.entries[i];
            break;
        }
    }
    if (!entry || entry->waveOffset == 0xFFFF)
        return;
    uint32_t bank = entry->bank == 255 ? list.defaultBank : entry->bank;
    readWaveRecord(bank << 16 | entry->waveOffset, out.wave);
    out.levelOffset = entry->levelOffset;
    out.key = used;
    out.fraction = s.fraction;
    out.found = true;
}

CurveView ControlRomTables::openCurve(CurveFamily family, uint8_t curveBank, uint16_t pointer) const
{
    const RomTableDescriptor &d = kFamilies[int(family)];
    uint32_t size = elementSize(d);
    uint64_t a = uint64_t(curveBank) << 16 | pointer;
    if (a < d.address || (a - d.address) % size != 0 ||
        uint64_t(d.address) + uint64_t(d.count) * size < a + 128ull * size)
        fail("curve pointer outside its curve family");
    return {&d, uint32_t((a - d.address) / size)};
}

int64_t ControlRomTables::curveValue(const CurveView &view, int x) const
{
    if (x < 0 || x >= 128)
        fail("curve index out of range");
    return rom_->readTableElement(*view.family, int64_t(view.start) + x);
}

int64_t ControlRomTables::scaledCurveValue(const CurveView &view, const PartialRecord &partial, int x) const
{
    return (partial.u8(110) + ((curveValue(view, x) * partial.u16(114)) >> 8)) & 0xFF;
}

int64_t ControlRomTables::exponent(uint32_t x) const
{
    return (value(Table::ExponentCoarse, (x >> 8) & 0xFF) * value(Table::ExponentFine, x & 0xFF)) >> 16;
}

int64_t ControlRomTables::attenuation(uint32_t x) const
{
    if ((x & 0xFFFF) == 0xFFFF)
        return 0;
    return exponent(~x & 0xFFFF) & 0xFFFF;
}

int64_t ControlRomTables::pitchValue(uint32_t x) const
{
    return value(Table::CoarsePitch, (x >> 8) & 0xFF) + value(Table::FinePitch, x & 0xFF) - 1398;
}

int64_t ControlRomTables::keyTimeScale(const CurveView &view, int a, int key) const
{
    int64_t s = curveValue(view, key & 0x7F);
    return value(Table::TimeScale, (-(int64_t(a) * s)) >> 8);
}

int64_t ControlRomTables::velocityTimeScale(int sens, int velocity) const
{
    return value(Table::TimeScale, (int64_t((velocity & 0x7F) - 64) * sens) >> 7);
}

int64_t ControlRomTables::lfoWaveformValue(int waveform, int step) const
{
    checkInner(step, 129);
    return value(Table::LfoWaveforms, int64_t(waveform) * 129 + step);
}

int64_t ControlRomTables::panRouting(int mode, int side, int half) const
{
    checkInner(side, 3);
    return value(Table::PanRouting, (int64_t(mode) * 3 + side) * 2 + half);
}

int ControlRomTables::velocityCurve(int velocity, int senseDepth, int senseOffset)
{
    int v = 2 * ((senseOffset & 0x7F) - 64) + ((velocity * senseDepth * 4) >> 8);
    return std::clamp(v, 1, 127);
}

int ControlRomTables::toneName(const uint8_t *bytes, char out[13])
{
    int n = 0;
    for (int i = 0; i < 12; ++i)
        out[i] = char(bytes[i] & 0x7F);
    for (int i = 0; i < 12; ++i)
        if (out[i] != ' ' && out[i] != 0)
            n = i + 1;
    out[n] = 0;
    return n;
}

int ControlRomTables::offsetSum(int value, int a, int b, int c)
{
    return std::clamp(value + a + b + c - 128, 0, 127);
}

} // namespace gs88
