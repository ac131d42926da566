/*
 * Turns a control ROM image into the tables the CM-32L model works from, and unpacks timbres from
 * it on request. Loading picks an address map, keeps a copy of the image, copies each table from
 * the address the map or a constant gives, and then expands the rhythm timbres. Timbre reads
 * afterwards use the same map, image and maxima, so they need a load that succeeded. Timbres from
 * either path pass through one record reader, which limits each byte to its maximum.
 */
#include "modules/cm64/cm32l/data/control_rom.h"

#include <algorithm>
#include <cstring>

#include "modules/cm64/rom_table.h"

namespace cm64 {

const uint32_t kCm32lMap[kMapWords] = {
    0x3CDA, 0x3D3F, 0x39EE, 0x17BE, 0x16F8, 0x16D6, 0x1709, 0x1718, 0x17DC, 0x17F6,
    0x3CC2, 0x17AE, 0x48FF, 0x48E8, 0x48CF, 0x48CB, 0x4F93, 0x4FAE, 0x4F9C, 0x8000,
    0x8000, 0x8080, 0x8000, 1,      0x8500, 64,     0x8100, 256,    0x8580, 85,
};

// The row is the number mt32Version returns, so the rows must stay in the order of
// kMt32WholeEntry. The columns are the kMap indices, as in the map above.
const uint32_t kMt32Maps[5][kMapWords] = {
    {0x6748, 0, 0, 0x6680, 0x662A, 0x6608, 0x663B, 0x664A, 0x669E, 0x66B8, 0x6668, 0x6658, 0x51F4, 0x5258, 0x5248,
     0x523C, 0x57B1, 0x57CC, 0x57BA, 0x8000, 0, 0xC000, 0x4000, 0, 0x3200, 30, 0x3000, 128, 0x73FE, 64},
    {0x6748, 0, 0, 0x6680, 0x662A, 0x6608, 0x663B, 0x664A, 0x669E, 0x66B8, 0x6668, 0x6658, 0x521C, 0x5280, 0x5270,
     0x5264, 0x57D9, 0x57F4, 0x57E2, 0x8000, 0, 0xC000, 0x4000, 0, 0x3200, 30, 0x3000, 128, 0x7414, 64},
    {0x6748, 0, 0, 0x6680, 0x662A, 0x6608, 0x663B, 0x664A, 0x669E, 0x66B8, 0x6668, 0x6658, 0x520A, 0x526E, 0x525E,
     0x5252, 0x57C7, 0x57E2, 0x57D0, 0x8000, 0, 0xC000, 0x4000, 0, 0x3200, 30, 0x3000, 128, 0x7414, 64},
    {0x1471, 0, 0, 0x6680, 0x662A, 0x6608, 0x663B, 0x664A, 0x669E, 0x66B8, 0x6668, 0x6658, 0x520A, 0x526E, 0x525E,
     0x5252, 0x57C7, 0x57E2, 0x57D0, 0x8000, 0, 0xC000, 0x4000, 0, 0x3200, 30, 0x3000, 128, 0x73A6, 64},
    {0x674E, 0, 0, 0x6686, 0x6630, 0x660E, 0x6641, 0x6650, 0x66A4, 0x66BE, 0x666E, 0x665E, 0x5228, 0x528C, 0x527C,
     0x5270, 0x57E5, 0x5800, 0x57EE, 0x8000, 0, 0xC000, 0x4000, 0, 0x3200, 30, 0x3000, 128, 0x741C, 64},
};

namespace {

constexpr uint8_t kBuiltInRouting[8] = {0x98, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};

// The four partials share one set of 58 maxima behind the 14 common bytes: record byte 75 is byte
// 3 of the second partial and is limited by timbreMax[14 + 61 % 58], entry 17.
void clampTimbre(const Cm32lTables &t, uint8_t *record)
{
    for (size_t i = 0; i < kTimbreSize; ++i) {
        uint8_t max = i < 14 ? t.timbreMax[i] : t.timbreMax[14 + (i - 14) % 58];
        record[i] = std::min(record[i], max);
    }
}

// A record at 'address', compressed (only sounding partials stored) or not.
void readRecord(const Cm32lTables &t, uint8_t *out, uint64_t address, bool compressed)
{
    for (size_t i = 0; i < 14; ++i)
        out[i] = t.byte(address + i);
    uint64_t p = address + 14;
    for (int k = 0; k < 4; ++k) {
        if (compressed) {
            // Byte 12 is the partial mask. The first block is stored whatever bit 0 says; each
            // later partial moves on only if its bit is set, and otherwise repeats the block
            // before it. With mask 0101, partials 0 and 1 take the block at offset 14, partials 2
            // and 3 the one at offset 72.
            if (k > 0 && (out[12] >> k & 1))
                p += 58;
        } else {
            p = address + 14 + 58 * uint64_t(k);
        }
        for (size_t j = 0; j < 58; ++j)
            out[14 + 58 * size_t(k) + j] = t.byte(p + j);
    }
    // Limiting comes last because the stored layout follows the mask as it stands in the ROM; a
    // mask lowered beforehand could make the loop skip a block that is there.
    clampTimbre(t, out);
}

} // namespace

void cm32l_rom_words(const Cm32lTables &tables, uint16_t *destination, size_t n, uint32_t address)
{
    for (size_t i = 0; i < n; ++i)
        destination[i] = tables.word(uint64_t(address) + 2 * i);
}

void cm32l_rom_words(const Cm32lTables &tables, int16_t *destination, size_t n, uint32_t address)
{
    for (size_t i = 0; i < n; ++i)
        destination[i] = int16_t(tables.word(uint64_t(address) + 2 * i));
}

void cm32l_rom_bytes(const Cm32lTables &tables, uint8_t *destination, size_t n, uint32_t address)
{
    for (size_t i = 0; i < n; ++i)
        destination[i] = tables.byte(uint64_t(address) + i);
}

int mt32Version(const uint8_t *image, size_t length, const RomProfile &profile)
{
    Digest d = sha256_digest(image, length);
    for (int v = 0; v < kMt32VersionCount; ++v) {
        // Entries without a known digest are passed over, so a blank entry can never name a
        // version.
        const Digest &known = profile.entries[kMt32WholeEntry[v]].digest;
        if (rom_digest_known(known) && known == d)
            return v;
    }
    return -1;
}

namespace {

// Where a firmware table lies in the control ROM: at a fixed address or at a map word's.
struct TableField {
    // Yields the destination inside the given object, so one constant list serves every
    // Cm32lTables.
    void *(*field)(Cm32lTables &t);
    size_t bytes;   // of the whole table
    size_t width;   // 1: bytes, 2: little-endian 16-bit words
    int map;        // the map word with the address, -1: the fixed address
    uint32_t address;
};

// Length and width come from the array's declaration, so resizing the array changes how much is
// read from the ROM. Elements must be one or two bytes wide: the loader treats any width but 1 as
// 16-bit words.
#define CM32L_TABLE(name, map, address)                                                                               \
    TableField { [](Cm32lTables &t) -> void * { return t.name; }, sizeof(Cm32lTables::name),                          \
                 sizeof(Cm32lTables::name[0]), map, address }

const TableField kTableFields[] = {
    CM32L_TABLE(levelAttenuation, -1, kAddrLevelAttenuation),
    CM32L_TABLE(masterVolumeAttenuation, kMapMasterVolume, 0),
    CM32L_TABLE(pulseWidth, -1, kAddrPulseWidth),
    CM32L_TABLE(envelopeRate, -1, kAddrEnvelopeRate),
    CM32L_TABLE(midiLevelCurve, -1, kAddrMidiLevelCurve),
    CM32L_TABLE(panRouting, kMapPanRouting, 0),
    CM32L_TABLE(tvfKeyFollow, kMapTvfKeyFollow, 0),
    CM32L_TABLE(pitchKeyFollow, kMapPitchKeyFollow, 0),
    CM32L_TABLE(coarsePitch, -1, kAddrCoarsePitch),
    CM32L_TABLE(finePitch, -1, kAddrFinePitch),
    CM32L_TABLE(tvfBiasSlope, kMapTvfBiasSlope, 0),
    CM32L_TABLE(tvaBiasSlope, kMapTvaBiasSlope, 0),
    CM32L_TABLE(structure, kMapStructure, 0),
    CM32L_TABLE(partial_count, kMapPartialCount, 0),
    CM32L_TABLE(semitonePitch, kMapSemitone, 0),
    CM32L_TABLE(envelopeTime, kMapEnvelopeTime, 0),
    CM32L_TABLE(timbreMax, kMapTimbreMax, 0),
    CM32L_TABLE(systemMax, kMapSystemMax, 0),
    CM32L_TABLE(patchMax, kMapPatchMax, 0),
    CM32L_TABLE(rhythmSetupMax, kMapRhythmSetupMax, 0),
    CM32L_TABLE(defaultReserve, kMapDefaultReserve, 0),
    CM32L_TABLE(defaultPanpot, kMapDefaultPanpot, 0),
    CM32L_TABLE(defaultPrograms, kMapDefaultPrograms, 0),
};

#undef CM32L_TABLE

} // namespace

// Both refusals come before the first write to 't', so a failed load leaves earlier tables as they
// were. The digests matter only for the MT-32, where the version decides which map applies.
bool cm32l_load_control_rom(Cm32lTables &t, const uint8_t *image, size_t length, bool mt32, const RomProfile &checked)
{
    if (length != kControlRomSize || !image)
        return false;
    if (mt32) {
        int v = mt32Version(image, length, checked);
        if (v < 0)
            return false;
        std::memcpy(t.map, kMt32Maps[v], sizeof t.map);
    } else {
        std::memcpy(t.map, kCm32lMap, sizeof t.map);
    }
    t.image.assign(image, image + length);
    const uint32_t *m = t.map;

    // The maxima are filled here, which the rhythm timbres below rely on when their records are
    // limited.
    for (const TableField &f : kTableFields) {
        const uint32_t address = f.map < 0 ? f.address : m[f.map];
        if (f.width == 1)
            cm32l_rom_bytes(t, static_cast<uint8_t *>(f.field(t)), f.bytes, address);
        else
            cm32l_rom_words(t, static_cast<uint16_t *>(f.field(t)), f.bytes / 2, address);
    }
    // Tables some versions lack: no output attenuation, the built-in reverb routing.
    if (m[kMapOutputAttenuation])
        cm32l_rom_bytes(t, t.outputAttenuation, 101, m[kMapOutputAttenuation]);
    else
        std::memset(t.outputAttenuation, 0, sizeof t.outputAttenuation);
    if (m[kMapReverbRouting])
        cm32l_rom_bytes(t, t.reverbRouting, 8, m[kMapReverbRouting]);
    else
        std::memcpy(t.reverbRouting, kBuiltInRouting, 8);

    // Slots past the ROM's count are cleared, so nothing of a previous load remains: with a count
    // of 30, slots 30 to 63 become zero.
    for (uint32_t s = 0; s < 64; ++s) {
        if (s < m[kMapRhythmCount])
            readRecord(t, t.rhythmTimbres[s], t.word(uint64_t(m[kMapRhythmOffsets]) + 2 * s), true);
        else
            std::memset(t.rhythmTimbres[s], 0, kTimbreSize);
    }
    return true;
}

void cm32l_read_timbre(const Cm32lTables &t, uint8_t *out, uint32_t group, uint32_t number)
{
    const uint32_t *m = t.map;
    uint32_t table, base;
    bool compressed = m[kMapCompressed] == 1;
    if (group == 3) {
        // A zeroed record has an empty partial mask, so a number past the count gives a timbre
        // with no partial on.
        if (number >= m[kMapRhythmCount]) {
            std::memset(out, 0, kTimbreSize);
            return;
        }
        table = m[kMapRhythmOffsets];
        base = 0;
        compressed = true;
    } else if (group == 0) {
        table = m[kMapGroup0Offsets];
        base = m[kMapGroup0Base];
    } else if (group == 1) {
        table = m[kMapGroup1Offsets];
        base = m[kMapGroup1Base];
    } else {
        table = m[kMapRhythmOffsets];
        base = m[kMapGroup1Base];
        compressed = false;
    }
    // Table entries are 16-bit offsets from the base, two bytes apart: number 5 reads the word at
    // table + 10. The number is not limited here for the preset groups, whose tables the control
    // ROM check covers for 0 to 63.
    uint64_t address = uint64_t(base) + t.word(uint64_t(table) + 2 * uint64_t(number));
    readRecord(t, out, address, compressed);
}

} // namespace cm64
