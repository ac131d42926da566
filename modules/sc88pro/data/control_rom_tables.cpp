/*
 * Turns map, variation, program and key numbers into tone, drum set and wave records read from a
 * control ROM image, and evaluates the curves and scalar tables stored there. Construction
 * compares the ROM's own pointer records with the compiled-in addresses, because the later lookups
 * rely on those addresses. A lookup follows a chain of index tables to a reference, turns that
 * into a ROM address and hands it to a record reader. The readers step through the bytes with a
 * cursor and check that it stops at the record's size. A missing entry is reported through the
 * result, while an out-of-range argument or a malformed record goes to fail().
 */
#include "modules/sc88pro/data/control_rom_tables.h"

#include <algorithm>
#include <array>

#include "modules/sc88pro/fail.h"

namespace gs88 {

namespace {

// The scalar tables and the curve families by their enumerations.
constexpr std::array<RomTableDescriptor, int(Table::Count)> kTables = [] {
    // Filling by enumerator keeps the array right when the enumeration is reordered. An enumerator
    // without a line here would keep a value-initialized descriptor, and the compiler would not
    // object.
    std::array<RomTableDescriptor, int(Table::Count)> t{};
    t[int(Table::ToneMap)] = kToneMapTable;
    t[int(Table::ToneGroupIndex)] = kToneGroupIndex;
    t[int(Table::DrumMap)] = kDrumMapTable;
    t[int(Table::DrumSetIndex)] = kDrumSetIndex;
    t[int(Table::KeyPitch)] = kKeyPitchTable;
    t[int(Table::ScaleTuning)] = kScaleTuningTable;
    t[int(Table::CoarsePitch)] = kCoarsePitchTable;
    t[int(Table::FinePitch)] = kFinePitchTable;
    t[int(Table::KeyPitchOffsetCurve)] = kKeyPitchOffsetCurve;
    t[int(Table::TvaLevelCurve)] = kTvaLevelCurve;
    t[int(Table::ExponentCoarse)] = kExponentCoarseTable;
    t[int(Table::ExponentFine)] = kExponentFineTable;
    t[int(Table::EnvelopeTime)] = kEnvelopeTimeTable;
    t[int(Table::TimeScale)] = kTimeScaleTable;
    t[int(Table::TvaTimeA)] = kTvaTimeTableA;
    t[int(Table::TvaTimeB)] = kTvaTimeTableB;
    t[int(Table::DamperRelease)] = kDamperReleaseTable;
    t[int(Table::LfoRate)] = kLfoRateTable;
    t[int(Table::LfoDelay)] = kLfoDelayTable;
    t[int(Table::Lfo1PitchDepth)] = kLfo1PitchDepthTable;
    t[int(Table::LfoShape)] = kLfoShapeTable;
    t[int(Table::LfoWaveforms)] = kLfoWaveformTables;
    t[int(Table::TvfCutoff)] = kTvfCutoffTable;
    t[int(Table::TvfCutoffLimit)] = kTvfCutoffLimitTable;
    t[int(Table::TvfResonance)] = kTvfResonanceTable;
    t[int(Table::TvfFlatResonance)] = kTvfFlatResonanceTable;
    t[int(Table::TvfType8Resonance)] = kTvfType8ResonanceTable;
    t[int(Table::SpareA)] = kSpareTableA;
    t[int(Table::SpareB)] = kSpareTableB;
    t[int(Table::PanLaw)] = kPanLawTable;
    t[int(Table::SendLevelCurve)] = kSendLevelCurve;
    t[int(Table::SendBus)] = kSendBusTable;
    t[int(Table::PortamentoRate)] = kPortamentoRateTable;
    t[int(Table::PanRouting)] = kPanRoutingTable;
    return t;
}();

constexpr std::array<RomTableDescriptor, int(CurveFamily::Count)> kFamilies = [] {
    // openCurve takes a family's start, element size and element count from these entries to
    // decide whether a curve pointer is acceptable.
    std::array<RomTableDescriptor, int(CurveFamily::Count)> f{};
    f[int(CurveFamily::PitchKey)] = kPitchKeyCurves;
    f[int(CurveFamily::PanKey)] = kPanKeyCurves;
    f[int(CurveFamily::PitchEnvelope)] = kPitchEnvelopeCurves;
    f[int(CurveFamily::TvfVelocity)] = kTvfVelocityCurves;
    f[int(CurveFamily::TvfCutoff)] = kTvfCutoffCurves;
    f[int(CurveFamily::TvfTime)] = kTvfTimeCurves;
    f[int(CurveFamily::TvfRelease)] = kTvfReleaseCurves;
    f[int(CurveFamily::TvaVelocity)] = kTvaVelocityCurves;
    f[int(CurveFamily::TvaKey)] = kTvaKeyCurves;
    f[int(CurveFamily::TvaTime)] = kTvaTimeCurves;
    f[int(CurveFamily::TvaRelease)] = kTvaReleaseCurves;
    return f;
}();

// The record readers take the fields in record order, each after the one before.
static_assert(kDrumSetPlayKey == kDrumSetKeys + 128 * 3 && kDrumSetLevel == kDrumSetPlayKey + 128 &&
              kDrumSetAssignGroup == kDrumSetLevel + 128 && kDrumSetPan == kDrumSetAssignGroup + 128 &&
              kDrumSetReverb == kDrumSetPan + 128 && kDrumSetChorus == kDrumSetReverb + 128 &&
              kDrumSetFlags == kDrumSetChorus + 128 && kDrumSetName == kDrumSetFlags + 128 &&
              kDrumSetRecordSize == kDrumSetName + kNameLength);
// readCombination reads the name and then everything up to the record's end as one block, so
// nothing may lie between them.
static_assert(kCombinationData == kCombinationName + kNameLength);
static_assert(kSplitName == kSplitFirst + 2 && kSplitDefaultBank == kSplitName + kNameLength &&
              kSplitSpare == kSplitDefaultBank + 1 && kSplitHeaderSize == kSplitSpare + 1);
// Two-byte steps match the 16-bit level and wave offsets that readSplitList takes from the cursor.
static_assert(kSplitBank == kSplitHighestKey + 1 && kSplitLevelOffset == kSplitBank + 1 &&
              kSplitWaveOffset == kSplitLevelOffset + 2 && kSplitEntrySize == kSplitWaveOffset + 2);
// Steps of three are the 24-bit start, loop start and end positions. Moving a field means changing
// readWaveRecord as well.
static_assert(kWaveStart == kWaveLocation + 1 && kWavePitchOffset == kWaveStart + 3 &&
              kWaveRootKey == kWavePitchOffset + 2 && kWaveLoopStart == kWaveRootKey + 1 &&
              kWaveFlags == kWaveLoopStart + 3 && kWaveEnd == kWaveFlags + 1 && kWaveLoopPitchOffset == kWaveEnd + 3 &&
              kWaveLegatoStart == kWaveLoopPitchOffset + 2 && kWaveLegatoAccumulator == kWaveLegatoStart + 2 &&
              kWaveRecordSize == kWaveLegatoAccumulator + 2);
// readTone goes straight from the header to the first partial without repositioning the cursor.
static_assert(kTonePartials == int(kToneHeaderSize));

// Guards one dimension of a table stored as a flat array. A column equal to the row length would
// otherwise land on the first entry of the next row, which is still inside the table, so a check
// of the flat index alone would accept it.
void checkInner(int64_t index, int64_t limit)
{
    if (index < 0 || index >= limit)
        fail("index table argument out of range");
}

} // namespace

const RomTableDescriptor &tableDescriptor(Table t) { return kTables[int(t)]; }
const RomTableDescriptor &curveFamilyDescriptor(CurveFamily f) { return kFamilies[int(f)]; }

// Only a pointer to the ROM is kept, so the RomSet must outlive this object.
ControlRomTables::ControlRomTables(const RomSet &rom) : rom_(&rom) { validate(); }

void ControlRomTables::validate() const
{
    const char *message = "control ROM is not the supported SC-88Pro image (table descriptors differ)";
    // The first record holds the bank and offset of the tone and drum set address tables, plus the
    // last tone group number. All five values must agree with the constants, since lookups use the
    // constants and not these pointers.
    uint32_t a = rom_->elementAddress(kTablePointerRecord, 0);
    if (rom_->readByte(a + kPointerToneBank) != romBank(kToneAddressTable.address) ||
        rom_->readWord(a + kPointerToneOffset) != romOffset(kToneAddressTable.address) ||
        rom_->readByte(a + kPointerLastToneGroup) != kLastToneGroup ||
        rom_->readByte(a + kPointerDrumBank) != romBank(kDrumSetAddressTable.address) ||
        rom_->readWord(a + kPointerDrumOffset) != romOffset(kDrumSetAddressTable.address))
        fail(message);
    // Four further records each hold a marker byte, a bank and an offset, matched in order against
    // kIndexTables. Reordering that list would make a good image fail.
    for (int i = 0; i < 4; ++i) {
        uint32_t r = rom_->elementAddress(kIndexTablePointers, i);
        if (rom_->readByte(r + kIndexMarker) != kIndexMarkerValue ||
            rom_->readByte(r + kIndexBank) != romBank(kIndexTables[i]->address) ||
            rom_->readWord(r + kIndexOffset) != romOffset(kIndexTables[i]->address))
            fail(message);
    }
}

void ControlRomTables::readTone(uint32_t address, ToneRecord &out) const
{
    RomCursor c{rom_, address};
    c.bytes(out.header, kToneHeaderSize);
    // The low seven bits of the structure byte decide how much to read; the top bit is masked off
    // so that it cannot affect the count.
    out.partialCount = (out.header[kToneStructure] & 0x7F) == kStructureOnePartial ? 1 : 2;
    for (int i = 0; i < out.partialCount; ++i)
        c.bytes(out.partials[i].bytes, kPartialRecordSize);
    // A one-partial record ends after its first partial in ROM. Clearing the second keeps a reused
    // ToneRecord from showing bytes of the tone it held before.
    if (out.partialCount == 1)
        std::fill(std::begin(out.partials[1].bytes), std::end(out.partials[1].bytes), 0);
    // The expected size depends on the partial count, so the check covers both record lengths.
    uint32_t size = out.partialCount == 1 ? kOnePartialToneSize : kToneRecordSize;
    if (c.position != address + size)
        fail("record parser does not match the record size");
}

void ControlRomTables::readDrumSet(uint32_t address, DrumSetRecord &out) const
{
    RomCursor c{rom_, address};
    // Flags and offset are interleaved, three bytes per key: key 60's pair starts 180 bytes in.
    // From byte 384 on, the fields are separate columns of 128 bytes, one per key.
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
    c.bytes(out.name, kNameLength);
    // The ROM record has no delay column, so the values start at zero and not at whatever a reused
    // record held.
    std::fill(std::begin(out.delay), std::end(out.delay), 0);
    if (c.position != address + kDrumSetRecordSize)
        fail("record parser does not match the record size");
}

void ControlRomTables::readCombination(uint32_t address, CombinationRecord &out) const
{
    RomCursor c{rom_, address};
    c.bytes(out.name, kNameLength);
    // These bytes stay undecoded; findTone picks the sub-tone references out of them.
    c.bytes(out.bytes, kCombinationSize - kCombinationData);
    if (c.position != address + kCombinationSize)
        fail("record parser does not match the record size");
}

void ControlRomTables::readSplitList(uint32_t address, SplitList &out) const
{
    RomCursor c{rom_, address};
    out.first = c.u16();
    c.bytes(out.name, kNameLength);
    out.defaultBank = c.u8();
    out.spare = c.u8();
    if (c.position != address + kSplitHeaderSize)
        fail("record parser does not match the record size");
    // The list stores no length. It ends with the first entry whose highest key reaches
    // kSplitLastKey, and that entry is counted too, so a list that reads successfully has at least
    // one.
    out.count = 0;
    for (;;) {
        // Tested before the next slot is taken, so a list without an end marker stops here and
        // does not write beyond kMaxSplitEntries.
        if (out.count == kMaxSplitEntries)
            fail("key-split list does not end");
        SplitEntry &e = out.entries[out.count++];
        e.highestKey = c.u8();
        e.bank = c.u8();
        e.levelOffset = c.s16();
        e.waveOffset = c.u16();
        if (e.highestKey >= kSplitLastKey)
            break;
    }
}

void ControlRomTables::readWaveRecord(uint32_t address, WaveRecord &out) const
{
    // The calls must stay in record order because the cursor has no field names to go by; the
    // final position check catches a wrong width but not two swapped fields of equal width.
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
    // The map selects a row, row and variation select a tone group, and group and program select
    // the reference. Each stage can end the chain with a value meaning none, which must be tested
    // before it is used as an index.
    int64_t row = rom.readTableValue(kToneMapTable, map);
    if (row & kNoIndex)
        return false;
    checkInner(variation, kIndexRow);
    int64_t group = rom.readTableValue(kToneGroupIndex, row * kIndexRow + variation);
    if (group == kNoToneGroup || group > kLastToneGroup)
        return false;
    checkInner(program, kIndexRow);
    uint32_t a = rom.elementAddress(kToneAddressTable, group * kIndexRow + program);
    // Both outputs are written before the tests below, so callers may use them only when the
    // result is true.
    flags = rom.readByte(a + kReferenceFlags);
    offset = rom.readWord(a + kReferenceOffset);
    // An excluded reference is turned down only if the caller asks for that; an empty one or a
    // missing offset is turned down regardless.
    if (offset == kNoRecord || (flags & kReferenceEmpty) || ((flags & kReferenceExcluded) && excludeFlagged))
        return false;
    return true;
}

bool drumSetReference(const RomSet &rom, int map, int program, bool excludeFlagged, uint32_t &address)
{
    // One stage shorter than the tone chain: row and program give the drum set index directly,
    // with no variation or group between them.
    int64_t row = rom.readTableValue(kDrumMapTable, map);
    if (row & kNoIndex)
        return false;
    checkInner(program, kIndexRow);
    int64_t index = rom.readTableValue(kDrumSetIndex, row * kIndexRow + program);
    if (index & kNoIndex)
        return false;
    uint32_t a = rom.elementAddress(kDrumSetAddressTable, index);
    uint8_t flags = rom.readByte(a + kReferenceFlags);
    uint16_t offset = rom.readWord(a + kReferenceOffset);
    if (offset == kNoRecord || ((flags & kReferenceExcluded) && excludeFlagged))
        return false;
    // Written only on success, so a caller's address is unchanged when no set is found.
    address = referenceAddress(flags, offset);
    return true;
}

} // namespace

void ControlRomTables::findTone(int map, int variation, int program, bool excludeFlagged, ToneLookup &out) const
{
    // Clearing the flags first makes a reused ToneLookup safe to test. The records themselves are
    // not cleared, so each is meaningful only while its flag is set.
    out.found = out.hasTone = out.hasCombination = false;
    out.hasSub[0] = out.hasSub[1] = false;
    uint8_t flags = 0;
    uint16_t offset = 0;
    if (!toneReference(*rom_, map, variation, program, excludeFlagged, flags, offset))
        return;
    // Flags go in bits 16 to 23 and the offset below them: 0x12 and 0x3456 pack to 0x123456.
    out.reference = uint32_t(flags) << 16 | offset;
    uint32_t address = referenceAddress(flags, offset);
    if (!(flags & kReferenceCombination)) {
        readTone(address, out.tone);
        out.toneAddress = address;
        out.hasTone = out.found = true;
        return;
    }
    readCombination(address, out.combination);
    // found is set before the sub-tones are tried, so a combination counts as found even if
    // neither of them resolves.
    out.hasCombination = out.found = true;
    // A sub-tone is a plain tone: a reference to another combination counts as none.
    for (int i = 0; i < 2; ++i) {
        // The first three bytes of each entry are map, variation and program, which go through the
        // same chain as the outer lookup.
        const uint8_t *r = out.combination.bytes + kCombinationSubTones + kSubToneSize * i;
        uint8_t f = 0;
        uint16_t o = 0;
        if (toneReference(*rom_, r[0], r[1], r[2], excludeFlagged, f, o) && !(f & kReferenceCombination)) {
            out.subAddress[i] = referenceAddress(f, o);
            readTone(out.subAddress[i], out.sub[i]);
            out.hasSub[i] = true;
        }
    }
}

bool ControlRomTables::resolveSubTone(int map, int bank, int program, ToneRecord &out, uint32_t &address) const
{
    // Follows the same chain as toneReference but also bounds the row by kToneGroupRows and looks
    // only at the combination flag, not at the empty or excluded ones. On false, out and address
    // are left as they were.
    int64_t row = value(Table::ToneMap, map);
    if ((row & kNoIndex) || row >= kToneGroupRows)
        return false;
    checkInner(bank, kIndexRow);
    int64_t group = value(Table::ToneGroupIndex, row * kIndexRow + bank);
    if (group > kLastToneGroup)
        return false;
    checkInner(program, kIndexRow);
    uint32_t a = rom_->elementAddress(kToneAddressTable, group * kIndexRow + program);
    uint8_t flags = rom_->readByte(a + kReferenceFlags);
    uint16_t offset = rom_->readWord(a + kReferenceOffset);
    if (offset == kNoRecord || (flags & kReferenceCombination))
        return false;
    address = referenceAddress(flags, offset);
    readTone(address, out);
    return true;
}

bool ControlRomTables::hasTone(int map, int variation, int program, bool excludeFlagged) const
{
    uint8_t flags = 0;
    uint16_t offset = 0;
    // Sharing toneReference with findTone keeps the two answers in agreement; this one stops
    // before any record is read.
    return toneReference(*rom_, map, variation, program, excludeFlagged, flags, offset);
}

bool ControlRomTables::findDrumSet(int map, int program, bool excludeFlagged, DrumSetRecord &out) const
{
    uint32_t address = 0;
    if (!drumSetReference(*rom_, map, program, excludeFlagged, address))
        return false;
    // Reached only for a valid reference, so out keeps its earlier contents when the result is
    // false.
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
    // Must come before the call below, because the key indexes the set's arrays while the
    // arguments are being formed.
    if (key < 0 || key > 127)
        fail("ROM table index out of range");
    return drumKeyTone(set.keyFlags[key], set.keyOffset[key], key, out, address);
}

bool ControlRomTables::drumKeyTone(uint8_t flags, uint16_t offset, int key, ToneRecord &out,
                                   uint32_t &address) const
{
    // Here the key serves only for this range check; flags and offset alone decide which tone is
    // read.
    if (key < 0 || key > 127)
        fail("ROM table index out of range");
    if (offset == kNoRecord)
        return false;
    address = referenceAddress(flags, offset);
    readTone(address, out);
    return true;
}

SplitKey ControlRomTables::splitKey(const PartialRecord &partial, int key, uint32_t fraction)
{
    // Key follow is centred on key 60 (240 is 60 * 4), and 16384 means one key per key. Key 64
    // with that follow, no offset and no fraction gives a sum of 16 * 16384, which is 4 after the
    // shift, so the result is 64.
    int32_t follow = partial.s16(kPartialKeyFollow);
    int32_t offset = partial.s8(kPartialKeyOffset);
    int32_t sum = int32_t(fraction) + (key * 4 - 240) * follow;
    int32_t s = offset + (sum >> 16) + 60;
    // Beyond either end the key sticks at 0 or 127 and the fraction is dropped.
    if (s < 0)
        return {0, 0};
    if (s >= 128)
        return {127, 0};
    // The low 16 bits are rescaled to 0..1364. With follow 8192, key 61 gives a sum of 32768,
    // hence key 60 and fraction 682. Key 59 gives -32768, which shifts down to -1, hence key 59
    // and again 682: the fraction counts upward from the lower key.
    return {s, uint16_t((uint32_t(sum) & 0xFFFF) * 1365 >> 16)};
}

void ControlRomTables::selectWave(uint8_t splitBank, const PartialRecord &partial, int key,
                                  uint16_t keyFraction, int glideTarget, WaveChoice &out) const
{
    out.found = false;
    SplitKey s = splitKey(partial, key, keyFraction);
    int used = s.key;
    // A negative target means no glide. Otherwise the target goes through the same key follow,
    // without a fraction, and the higher of the two keys picks the wave: from key 60, a target
    // mapped to 67 uses 67, while one mapped to 55 leaves 60.
    if (glideTarget >= 0) {
        int32_t u = partial.s8(kPartialKeyOffset) + ((partial.s16(kPartialKeyFollow) * (glideTarget - 60)) >> 14) + 60;
        u = std::clamp(u, 0, 127);
        if (u >= s.key)
            used = u;
    }
    SplitList list;
    readSplitList(uint32_t(splitBank) << 16 | partial.u16(kPartialSplitList), list);
    const SplitEntry *entry = nullptr;
    // The first entry that reaches the key wins, which relies on ascending highest keys. With
    // entries ending at 47, 71 and 127, key 60 takes the second.
    for (int i = 0; i < list.count; ++i) {
        if (list.entries[i].highestKey >= used) {
            entry = &list.entries[i];
            break;
        }
    }
    // A split range may deliberately have no wave; found then stays false and the other outputs
    // are not set.
    if (!entry || entry->waveOffset == kNoRecord)
        return;
    uint32_t bank = entry->bank == kSplitUseDefaultBank ? list.defaultBank : entry->bank;
    readWaveRecord(bank << 16 | entry->waveOffset, out.wave);
    out.levelOffset = entry->levelOffset;
    out.key = used;
    // The fraction belongs to the played key, even when the glide target supplied out.key.
    out.fraction = s.fraction;
    out.found = true;
}

CurveView ControlRomTables::openCurve(CurveFamily family, uint8_t curveBank, uint16_t pointer) const
{
    const RomTableDescriptor &d = kFamilies[int(family)];
    uint32_t size = elementSize(d);
    // Sums are 64-bit so that the end-of-family comparison cannot wrap. The pointer must lie on an
    // element boundary and leave room for a whole curve.
    uint64_t a = uint64_t(curveBank) << 16 | pointer;
    if (a < d.address || (a - d.address) % size != 0 ||
        uint64_t(d.address) + uint64_t(d.count) * size < a + uint64_t(kCurveLength) * size)
        fail("curve pointer outside its curve family");
    // The start is counted in elements, not bytes: a family at 0x1000 with two-byte elements and a
    // pointer to 0x1100 give 128. The descriptor has static storage, so the view may outlive this
    // object.
    return {&d, uint32_t((a - d.address) / size)};
}

int64_t ControlRomTables::curveValue(const CurveView &view, int x) const
{
    // Without this limit, a large x would read from the following curve of the same family.
    if (x < 0 || x >= kCurveLength)
        fail("curve index out of range");
    return rom_->readTableElement(*view.family, int64_t(view.start) + x);
}

int64_t ControlRomTables::scaledCurveValue(const CurveView &view, const PartialRecord &partial, int x) const
{
    // The scale is in 256ths and the result wraps to eight bits without saturating: a curve value
    // of 100, scale 384 and offset 120 give 150 + 120 = 270, returned as 14.
    return (partial.u8(kPartialTvaVelocityOffset) +
            ((curveValue(view, x) * partial.u16(kPartialTvaVelocityScale)) >> 8)) &
           0xFF;
}

int64_t ControlRomTables::exponent(uint32_t x) const
{
    // The high byte picks the coarse factor and the low byte the fine one, so 0x1234 multiplies
    // coarse entry 0x12 by fine entry 0x34. The shift drops 16 bits of the product, and bits of x
    // above 16 are ignored.
    return (value(Table::ExponentCoarse, (x >> 8) & 0xFF) * value(Table::ExponentFine, x & 0xFF)) >> 16;
}

int64_t ControlRomTables::attenuation(uint32_t x) const
{
    // Full scale returns exactly zero; the complement would otherwise be 0 and give the product of
    // the two first table entries.
    if ((x & 0xFFFF) == 0xFFFF)
        return 0;
    // Complementing reverses the direction of x: 0x1234 becomes 0xEDCB and so reads coarse entry
    // 0xED and fine entry 0xCB.
    return exponent(~x & 0xFFFF) & 0xFFFF;
}

int64_t ControlRomTables::pitchValue(uint32_t x) const
{
    // Coarse and fine parts are added here, where exponent multiplies them.
    return value(Table::CoarsePitch, (x >> 8) & 0xFF) + value(Table::FinePitch, x & 0xFF) - 1398;
}

int64_t ControlRomTables::keyTimeScale(const CurveView &view, int a, int key) const
{
    int64_t s = curveValue(view, key & 0x7F);
    // Negating before the shift makes the index round downward: a of 10 and a curve value of 30
    // give -300 >> 8, which is -2 and not -1.
    return value(Table::TimeScale, (-(int64_t(a) * s)) >> 8);
}

int64_t ControlRomTables::velocityTimeScale(int sens, int velocity) const
{
    // Velocity 64 gives index 0 whatever the sensitivity. With sensitivity 64, velocity 127 gives
    // 31 and velocity 1 gives -32, because the shift rounds down.
    return value(Table::TimeScale, (int64_t((velocity & 0x7F) - 64) * sens) >> 7);
}

int64_t ControlRomTables::lfoWaveformValue(int waveform, int step) const
{
    // An overlong step would silently read the next waveform.
    checkInner(step, kLfoWaveformLength);
    return value(Table::LfoWaveforms, int64_t(waveform) * kLfoWaveformLength + step);
}

int64_t ControlRomTables::panRouting(int mode, int side, int half) const
{
    checkInner(side, kPanSides);
    // Entries are ordered by mode, then side, then half, so mode 0, side 1, half 1 is element 3.
    return value(Table::PanRouting, (int64_t(mode) * kPanSides + side) * 2 + half);
}

int ControlRomTables::velocityCurve(int velocity, int senseDepth, int senseOffset)
{
    // Depth 64 with offset 64 returns the velocity unchanged, and each offset step moves it by 2:
    // velocity 100 with offset 74 gives 120. The lower clamp is 1, so the result is never 0.
    int v = 2 * ((senseOffset & 0x7F) - 64) + ((velocity * senseDepth * 4) >> 8);
    return std::clamp(v, 1, 127);
}

int ControlRomTables::toneName(const uint8_t *bytes, char out[13])
{
    int n = 0;
    for (int i = 0; i < 12; ++i)
        out[i] = char(bytes[i] & 0x7F);
    // n ends one past the last character that is neither a space nor zero, which trims trailing
    // padding but keeps inner spaces. A blank name gives length 0, and twelve full characters put
    // the terminator in out[12].
    for (int i = 0; i < 12; ++i)
        if (out[i] != ' ' && out[i] != 0)
            n = i + 1;
    out[n] = 0;
    return n;
}

int ControlRomTables::offsetSum(int value, int a, int b, int c)
{
    // The 128 cancels two offsets centred on 64: value 100 with 64, 64 and 0 stays 100, and with
    // 70, 74 and 0 becomes 116. Clamping happens once, after the whole sum, so opposite offsets
    // can cancel first.
    return std::clamp(value + a + b + c - 128, 0, 127);
}

} // namespace gs88
