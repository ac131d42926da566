// The kit's control ROMs: the tables the firmware model reads, laid out by each version's map.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/testkit/kit.h"

namespace cm64::kit {

using namespace cm32l_partial;

namespace {

struct Partial {
    uint8_t b[58];
};

// The neutral partial every kit timbre starts from. Bytes not set here stay zero, and the timbre
// makers below change only what sets them apart, so an edit here reaches all of them, the drum
// included.
Partial basePartial()
{
    Partial p{};
    p.b[kPitchFine] = 50; // none
    p.b[kPitchKeyFollow] = 11;
    p.b[kBenderSwitch] = 1;
    p.b[kPulseWidth] = 0;
    p.b[kPwVelocity] = 7;
    for (int i = 0; i < 4; ++i)
        p.b[kPitchEnvTimes + i] = 10;
    for (int i = 0; i < 5; ++i)
        p.b[kPitchEnvLevels + i] = 50;
    p.b[kLfoRate] = 50;
    p.b[kCutoff] = 100;
    p.b[kTvfKeyFollow] = 8;
    p.b[kTvfBiasPoint] = 64;
    p.b[kTvfEnvDepth] = 0;
    p.b[kTvfEnvVelocity] = 0;
    for (int i = 0; i < 5; ++i)
        p.b[kTvfTimes + i] = 20;
    for (int i = 0; i < 4; ++i)
        p.b[kTvfLevels + i] = 100;
    p.b[kTvaLevel] = 100;
    p.b[kTvaVelocity] = 50;
    p.b[kTvaBiasPoint1] = 64;
    p.b[kTvaBiasPoint2] = 64;
    p.b[kTvaTimes + 0] = 0;
    p.b[kTvaTimes + 1] = 10;
    p.b[kTvaTimes + 2] = 10;
    p.b[kTvaTimes + 3] = 10;
    p.b[kTvaTimes + 4] = 30; // release
    for (int i = 0; i < 4; ++i)
        p.b[kTvaLevels + i] = 100;
    return p;
}

struct Timbre {
    std::string name;
    uint8_t structure12 = 0, structure34 = 0, mute = 1, envelope_mode = 0;
    Partial partials[4];
};

// A timbre record, compressed (only sounding partials) or in full.
std::vector<uint8_t> recordBytes(const Timbre &t, bool compressed)
{
    // The 14 common bytes come first: a ten-character name, cut or padded with spaces ("KIT SINE"
    // gets two), then the two structures, the mute mask and the envelope mode.
    std::vector<uint8_t> r(14, 0);
    for (size_t i = 0; i < 10; ++i)
        r[i] = i < t.name.size() ? uint8_t(t.name[i]) : uint8_t(' ');
    r[10] = t.structure12;
    r[11] = t.structure34;
    r[12] = t.mute;
    r[13] = t.envelope_mode;
    // Partial 0 is written even when its mute bit is clear; the others drop out of a compressed
    // record when theirs is. The saw (mute 3) takes 14 + 2 * 58 = 130 bytes compressed, and a full
    // record takes 246.
    for (int k = 0; k < 4; ++k) {
        if (compressed && k > 0 && !(t.mute >> k & 1))
            continue;
        for (uint8_t b : t.partials[k].b)
            r.push_back(b);
    }
    return r;
}

// One partial sounding, every partial the base one.
Timbre baseTimbre(const char *name, uint8_t structure12)
{
    Timbre t;
    t.name = name;
    t.structure12 = structure12;
    t.mute = 1;
    for (Partial &p : t.partials)
        p = basePartial();
    return t;
}

Timbre sineTimbre()
{
    Timbre t = baseTimbre("KIT SINE", 1); // PCM, PCM
    for (Partial &p : t.partials)
        p.b[kPcmWave] = 0;
    return t;
}

Timbre squareTimbre() { return baseTimbre("KIT SQUARE", 0); } // synth, synth

Timbre sawTimbre()
{
    Timbre t = squareTimbre();
    t.name = "KIT SAW";
    // Mask 3 sounds partials 0 and 1, so each note takes two.
    t.mute = 3;
    for (Partial &p : t.partials) {
        p.b[kWaveform] = 1;
        p.b[kResonance] = 8;
    }
    return t;
}

// One partial on wave 1, the tone that does not loop. The mute mask stays 1 from the base timbre.
Timbre drumTimbre()
{
    Timbre t = baseTimbre("KIT DRUM", 1);
    for (Partial &p : t.partials) {
        p.b[kPcmWave] = 1;
        p.b[kTvaLevels + 3] = 0; // no sustain: the envelope ends by itself
        p.b[kTvaTimes + 1] = 40;
        p.b[kTvaTimes + 2] = 40;
        p.b[kTvaTimes + 3] = 40;
    }
    return t;
}

// Four sine partials: notes that take four partials each.
Timbre quadTimbre()
{
    Timbre t = sineTimbre();
    t.name = "KIT QUAD";
    // Partials 2 and 3 take their structure from this byte, so it must be 1 as well for all four
    // to play PCM.
    t.structure34 = 1;
    t.mute = 0x0F;
    return t;
}

Timbre timbreFor(uint32_t number)
{
    switch (number % 4) {
    case 1: return squareTimbre();
    case 2: return sawTimbre();
    case 3: return quadTimbre();
    default: return sineTimbre();
    }
}

// Maxima of the timbre record: 14 common bytes, then 58 partial bytes.
std::vector<uint8_t> timbreMaxima()
{
    // The first ten limits, 127, are for the name characters. Structure numbers stop at 12,
    // matching the 13 entries of the structure table, and the mute mask at 15, one bit for each
    // partial.
    std::vector<uint8_t> m(14, 127);
    m[10] = 12;
    m[11] = 12;
    m[12] = 15;
    m[13] = 1;
    const uint8_t partial[58] = {96, 100, 16, 1, 7, 127, 100, 14, 10, 3, 4, 100, 100, 100, 100, 100, 100, 100, 100,
                                 100, 100, 100, 100, 100, 30, 16, 127, 14, 100, 100, 4, 4, 100, 100, 100, 100, 100,
                                 100, 100, 100, 100, 100, 100, 127, 12, 127, 12, 4, 4, 100, 100, 100, 100, 100, 100,
                                 100, 100, 100};
    for (uint8_t b : partial)
        m.push_back(b);
    return m;
}

uint8_t attenuation(int level)
{
    // Each halving of the level adds 32: 100 gives 0, 50 gives 32 and 25 gives 64. The cap of 155
    // takes over at level 3 and below, and zero is caught first because it has no logarithm.
    if (level <= 0)
        return 155;
    return uint8_t(std::min(155.0, std::floor(-32.0 * std::log2(level / 100.0) + 0.5)));
}

} // namespace

// A control ROM for a map; 'label' marks the version.
Bytes control_rom_for(const uint32_t *m, const char *label)
{
    Bytes rom(kControlRomSize, 0);
    std::memcpy(rom.data(), label, std::strlen(label));

    for (int l = 0; l <= 100; ++l) {
        rom[kAddrLevelAttenuation + uint32_t(l)] = attenuation(l);
        // Runs from 128 at 0 through 192 at 50 to 255 at 100, which just fits the byte.
        rom[kAddrPulseWidth + uint32_t(l)] = uint8_t(128 + (l * 127 + 50) / 100);
    }
    // Eight steps for each doubling from 80: 1 gives 80, 2 gives 88, and from 57 on the cap of 127
    // holds. Zero has no logarithm and shares the value of 1.
    for (int d = 0; d < 256; ++d)
        rom[kAddrEnvelopeRate + uint32_t(d)] =
            uint8_t(d == 0 ? 80 : std::min(127.0, std::floor(80.0 + 8.0 * std::log2(double(d)) + 0.5)));
    // Scales 0-127 to 0-100, rounded to nearest: 64 gives 50 and 127 gives 100.
    for (int v = 0; v < 128; ++v)
        rom[kAddrMidiLevelCurve + uint32_t(v)] = uint8_t((v * 100 + 63) / 127);
    // Coarse and fine pitch tables stay zero.
    if (m[kMapMasterVolume] != kAddrLevelAttenuation)
        for (int l = 0; l <= 100; ++l)
            rom[m[kMapMasterVolume] + uint32_t(l)] = attenuation(l);
    // A zero map entry means there is no such table; writing through it would overwrite the label
    // at address 0. The same goes for the reverb routing below.
    if (m[kMapOutputAttenuation])
        for (int l = 0; l <= 100; ++l)
            rom[m[kMapOutputAttenuation] + uint32_t(l)] = uint8_t((100 - l) / 4);
    if (m[kMapReverbRouting]) {
        rom[m[kMapReverbRouting]] = 0x98; // switch 0: bus 3, dry only
        for (uint32_t i = 1; i < 8; ++i)
            rom[m[kMapReverbRouting] + i] = 0x90; // bus 2, with reverb
    }
    // One 4-bit value, repeated in all four nibbles: position 0 gives 0x7777, 7 gives 0x4444 and
    // 14 gives 0.
    for (uint32_t p = 0; p < 15; ++p) {
        uint16_t f = uint16_t((15 - p) / 2);
        put16(rom, m[kMapPanRouting] + 2 * p, uint16_t(f | f << 4 | f << 8 | f << 12));
    }
    for (uint32_t i = 0; i < 17; ++i) {
        rom[m[kMapTvfKeyFollow] + i] = uint8_t(i);
        put16(rom, m[kMapPitchKeyFollow] + 2 * i, 8192);
    }
    for (uint32_t i = 0; i < 15; ++i)
        rom[m[kMapTvfBiasSlope] + i] = uint8_t(i);
    for (uint32_t i = 0; i < 13; ++i)
        rom[m[kMapTvaBiasSlope] + i] = uint8_t(i);
    // The kit's timbres use only structures 0 and 1.
    const uint16_t structures[13] = {0x0000, 0xC1C1, 0x00C1, 0x2020, 0x0000, 0x0000, 0x0000,
                                     0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000};
    for (uint32_t i = 0; i < 13; ++i)
        put16(rom, m[kMapStructure] + 2 * i, structures[i]);
    // Indexed by the mute mask: 3 gives two partials, 0x0F gives four.
    for (uint32_t i = 0; i < 16; ++i)
        rom[m[kMapPartialCount] + i] = uint8_t(__builtin_popcount(i));
    // An octave is 4096 units, rounded down for each semitone: 1 gives 341 and 11 gives 3754.
    for (uint32_t s = 0; s < 12; ++s)
        put16(rom, m[kMapSemitone] + 2 * s, uint16_t(s * 4096 / 12));
    // Eight steps to a doubling, from 16384 up to 30048 at k = 7, so the values stay within 16
    // bits.
    for (uint32_t k = 0; k < 8; ++k)
        put16(rom, m[kMapEnvelopeTime] + 2 * k, uint16_t(std::floor(16384.0 * std::exp2(k / 8.0) + 0.5)));

    putBytes(rom, m[kMapTimbreMax], timbreMaxima());
    putBytes(rom, m[kMapSystemMax],
             {127, 3, 7, 7, 32, 32, 32, 32, 32, 32, 32, 32, 32, 16, 16, 16, 16, 16, 16, 16, 16, 16, 100});
    putBytes(rom, m[kMapPatchMax], {3, 63, 48, 100, 24, 3, 1, 0, 100, 14, 0, 0, 0, 0, 0, 0});
    putBytes(rom, m[kMapRhythmSetupMax], {127, 100, 14, 1});
    putBytes(rom, m[kMapDefaultReserve], {3, 10, 6, 4, 3, 0, 0, 0, 6});
    putBytes(rom, m[kMapDefaultPanpot], {7, 5, 9, 7, 7, 7, 7, 7, 7});
    putBytes(rom, m[kMapDefaultPrograms], {0, 1, 2, 3, 4, 5, 6, 7});

    // PCM waves: 0 the looped sine (code 0: 2,048 words, loop), 1 the decaying tone (code 3).
    for (uint32_t w = 0; w < m[kMapPcmWaveCount]; ++w) {
        uint32_t a = m[kMapPcmWaves] + 4 * w;
        // Odd wave numbers play the tone and even ones the sine, so every entry of the table names
        // a wave that exists in the PCM ROM.
        bool tone = w % 2 == 1;
        rom[a] = tone ? 8 : 0;
        rom[a + 1] = tone ? 0x30 : 0x80;
        put16(rom, a + 2, 0x910D);
    }

    // Timbres: a few records, shared by every number.
    const bool compressed = m[kMapCompressed] == 1;
    // The four records sit 0x100 bytes apart, which the largest, 246 bytes, still fits. A longer
    // record would run into the next one.
    const uint32_t recordBase = compressed ? 0x8700 : 0x9000;
    uint32_t at = recordBase;
    uint32_t address[4];
    for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> r = recordBytes(timbreFor(k), compressed);
        address[k] = at;
        putBytes(rom, at, r);
        at += 0x100;
    }
    // Offsets are stored relative to each group's base. Group 1 is shifted by one record, so
    // number 0 is the sine in group 0 and the square in group 1.
    for (uint32_t n = 0; n < 64; ++n) {
        put16(rom, m[kMapGroup0Offsets] + 2 * n, uint16_t(address[n % 4] - m[kMapGroup0Base]));
        put16(rom, m[kMapGroup1Offsets] + 2 * n, uint16_t(address[(n + 1) % 4] - m[kMapGroup1Base]));
    }
    // The drum is written compressed for every map, 72 bytes with its single partial, and beyond
    // the four timbre records.
    std::vector<uint8_t> drum = recordBytes(drumTimbre(), true);
    uint32_t drumAt = compressed ? 0x9800 : 0xA000;
    putBytes(rom, drumAt, drum);
    // Unlike the group offsets, these hold the plain address, and every rhythm timbre shares the
    // one drum.
    for (uint32_t s = 0; s < m[kMapRhythmCount]; ++s)
        put16(rom, m[kMapRhythmOffsets] + 2 * s, uint16_t(drumAt));
    // Keys whose number modulo 64 has no rhythm timbre fall back to timbre 0. The largest first
    // byte, 0x40 | 63 = 127, stays within the rhythm setup maximum.
    for (uint32_t k = 0; k < m[kMapRhythmKeyCount]; ++k)
        putBytes(rom, m[kMapRhythmKeys] + 4 * k, {uint8_t(0x40 | (k % 64 < m[kMapRhythmCount] ? k % 64 : 0)), 100, 7, 1});
    return rom;
}

Bytes cm32l_control_rom() { return control_rom_for(kCm32lMap, "kit CM-32L control"); }

Bytes mt32_control_rom(int version)
{
    static const char *const labels[5] = {"kit MT-32 v1.07", "kit MT-32 v1.06", "kit MT-32 v1.05", "kit MT-32 v1.04",
                                          "kit MT-32 Blue Ridge"};
    // Out-of-range versions take the nearest end, so 9 gives Blue Ridge. Labels and maps share
    // this index and must keep the same order.
    version = std::clamp(version, 0, 4);
    return control_rom_for(kMt32Maps[version], labels[version]);
}

} // namespace cm64::kit
