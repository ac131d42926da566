#include "modules/mu2000/testkit/kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "modules/common/panel_charset.h"
#include "modules/common/testkit/rom_files.h"
#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::kit {

namespace {

constexpr char kVoiceName[9] = "SineWave";
constexpr char kKitName[9] = "StdKit  ";
constexpr char kSfxName[9] = "SFX Kit ";
constexpr uint16_t kRevisionWord = 0x5A5A;
constexpr uint32_t kSineWord = 0x1000;  // wave memory word of the 16-bit sine
constexpr uint32_t kCodesWord = 0x2000; // wave memory word of the compressed sine
constexpr uint32_t kUpperHalfWord = 0x400000; // the first word of ic53 and ic54
constexpr int kStoredPeriods = 8;

constexpr uint32_t fnv(const char *a, const char *b, const char *c)
{
    uint32_t h = 0x811C9DC5u;
    for (const char *s : {a, b, c})
        for (int k = 0; k < 8; ++k) {
            h ^= uint8_t(s[k]);
            h *= 16777619u;
        }
    return h;
}

const revision_profile kProfile{true, fnv(kVoiceName, kKitName, kSfxName), kRevisionWord};

struct flash_writer {
    std::vector<uint8_t> &b;
    void u8(uint32_t a, int v) { b.at(a) = uint8_t(v); }
    void u16(uint32_t a, int v)
    {
        u8(a, (v >> 8) & 0xFF);
        u8(a + 1, v & 0xFF);
    }
    void u32(uint32_t a, uint32_t v)
    {
        u16(a, int(v >> 16));
        u16(a + 2, int(v & 0xFFFF));
    }
    void text(uint32_t a, const char *s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            u8(a + uint32_t(i), uint8_t(s[i]));
    }
};

// Attenuation code of an amplitude ratio in units of 'unit_db', limited to 0..limit.
int attenuation(double ratio, double unit_db, int limit)
{
    if (ratio <= 0)
        return limit;
    const int c = int(std::lround(-20.0 * std::log10(ratio) / unit_db));
    return std::clamp(c, 0, limit);
}

// A wave memory byte into its ROM: 16-bit words alternate between the two ROMs of a half.
void wave_byte(rom_files &r, uint32_t address, uint8_t v)
{
    std::vector<uint8_t> &lo = address < 16777216 ? r.ic49 : r.ic53;
    std::vector<uint8_t> &hi = address < 16777216 ? r.ic50 : r.ic54;
    const uint32_t a = address % 16777216;
    const uint32_t k = a / 4, j = a % 4;
    (j < 2 ? lo : hi).at(2 * k + (j & 1)) = v;
}

void write_element(flash_writer &f, uint32_t at, int wave, int cutoff, int resonance)
{
    uint8_t e[84] = {};
    e[2] = uint8_t(wave / 128);
    e[3] = uint8_t(wave % 128);
    e[5] = 127;
    e[7] = 127;
    e[17] = 64;
    e[18] = 64;
    e[19] = 255; // 100 % key follow
    e[20] = 69;
    e[22] = e[23] = e[24] = e[25] = 64;
    e[26] = e[27] = e[28] = e[29] = 63;
    for (int i = 30; i <= 34; ++i)
        e[i] = 64;
    e[35] = uint8_t(resonance);
    e[37] = uint8_t(cutoff);
    e[46] = e[47] = e[48] = e[49] = 64;
    e[50] = e[51] = e[52] = e[53] = 63;
    for (int i = 54; i <= 58; ++i)
        e[i] = 64;
    e[59] = 127;
    e[70] = 64;
    e[71] = 64;
    e[73] = 63; // instant attack
    e[74] = 10;
    e[75] = 10;
    e[76] = 50;
    e[77] = 127; // decay levels at full
    e[78] = 127;
    e[81] = 64;
    for (int i = 0; i < 84; ++i)
        f.u8(at + uint32_t(i), e[i]);
}

void write_key_split(flash_writer &f, uint32_t at, uint32_t word, int format, int top_key = 127)
{
    uint8_t r[16] = {};
    r[1] = 68;   // root key
    r[2] = 0xDC; // -36 cents: key 69 is pitch code 0
    r[3] = uint8_t(top_key);
    r[11] = kSinePeriod;
    r[12] = uint8_t(format << 6 | (format == 3 ? (4 << 3 | 3 << 1) : 0) | ((word >> 24) & 1));
    r[13] = uint8_t((word >> 16) & 0xFF);
    r[14] = uint8_t((word >> 8) & 0xFF);
    r[15] = uint8_t(word & 0xFF);
    for (int i = 0; i < 16; ++i)
        f.u8(at + uint32_t(i), r[i]);
}

// One code of the compressed format without prediction at shift 4.
int decode_step(int y, int code)
{
    static const auto table = [] {
        std::array<int, 256> t{};
        for (int c = 0; c < 128; ++c)
            t[size_t(c)] = c < 32 ? c : c < 64 ? 32 + 2 * (c - 32) : c < 96 ? 96 + 4 * (c - 64) : 224 + 8 * (c - 96);
        t[128] = 136;
        for (int c = 129; c < 256; ++c)
            t[size_t(c)] = -t[size_t(c - 128)];
        return t;
    }();
    const int c = 4;
    const int yp = ((y >> c) + table[size_t(code)]) * (1 << c);
    return std::clamp(yp, -32768, 32768 - (1 << c));
}

// Recognition: the first names of the three catalogue lists agree, the first code pair is 0.
void write_catalogue(flash_writer &f)
{
    static const char *const kReverbNames[3] = {"NO EFFECT ", "HALL 1    ", "ROOM 1    "};
    static const char *const kChorusNames[3] = {"NO EFFECT ", "CHORUS 1  ", "FLANGER 1 "};
    for (int i = 0; i < 19; ++i) {
        f.text(flash_map::kReverbTypeNames + 10u * uint32_t(i), i < 3 ? kReverbNames[i] : "REVERB    ", 10);
        f.u8(flash_map::kReverbTypeCodes + 2u * uint32_t(i), i == 0 ? 0 : i < 3 ? i : 1);
        f.u8(flash_map::kReverbTypeCodes + 1 + 2u * uint32_t(i), 0);
    }
    for (int i = 0; i < 21; ++i) {
        f.text(flash_map::kChorusTypeNames + 10u * uint32_t(i), i < 3 ? kChorusNames[i] : "CHORUS    ", 10);
        f.u8(flash_map::kChorusTypeCodes + 2u * uint32_t(i), i == 0 ? 0 : 0x40 + i);
        f.u8(flash_map::kChorusTypeCodes + 1 + 2u * uint32_t(i), 0);
    }
    for (int i = 0; i < 118; ++i) {
        f.text(flash_map::kVariationTypeNames + 10u * uint32_t(i), i == 0 ? "NO EFFECT " : "VARIATION ", 10);
        f.u8(flash_map::kVariationTypeCodes + 2u * uint32_t(i), i == 0 ? 0 : i == 117 ? 0x40 : 0x40 + i % 0x40);
        f.u8(flash_map::kVariationTypeCodes + 1 + 2u * uint32_t(i), 0);
    }
    f.text(flash_map::kVoiceRecords + 2, kVoiceName, 8);
    f.text(flash_map::kXgKitNames127, kKitName, 8);
    f.text(flash_map::kXgKitNames126, kSfxName, 8);
    f.text(flash_map::kBlankKitName, "        ", 8);
    f.u16(flash_map::kRevisionWord, kRevisionWord);
}

// Voices: page 1 of every bank holds voice 0 (the 16-bit sine) for every program but 1, and
// voice 1 (the compressed sine) for program 1.
void write_voices(flash_writer &f)
{
    const uint32_t voice1 = flash_map::kVoiceRecords + flash_map::kVoiceHeaderBytes + flash_map::kElementBytes;
    for (int p = 0; p < 128; ++p)
        f.u32(flash_map::kVoicePages + 512 * 1 + 4u * uint32_t(p),
              p == 1 ? (voice1 - flash_map::kVoiceRecords) / 2 : 0);
    f.u8(flash_map::kGsPageByMsb, 1); // GS page of MSB 0
    for (int m = 0; m < 128; ++m)
        f.u8(flash_map::kXgPageByMsb + uint32_t(m), m == 0 ? 0 : 1);
    for (int selector = 0; selector < 2; ++selector)
        for (int l = 0; l < 128; ++l)
            f.u8(flash_map::kXgPage0ByLsb + 128u * uint32_t(selector) + uint32_t(l), 1);
    f.u8(flash_map::kVoiceRecords, 0x01);
    f.u8(flash_map::kVoiceRecords + 1, 99);
    write_element(f, flash_map::kVoiceRecords + flash_map::kVoiceHeaderBytes, 0, 127, 0);
    f.u8(voice1, 0x01);
    f.u8(voice1 + 1, 99);
    f.text(voice1 + 2, "SineCode", 8);
    write_element(f, voice1 + flash_map::kVoiceHeaderBytes, 1, 100, 20);
    // Wave 0 plays key 127 from the copy of the sine in the upper half of the wave memory, so
    // that the power-on voices read every wave ROM.
    f.u16(flash_map::kKeySplitListOffsets, 0);
    f.u16(flash_map::kKeySplitListOffsets + 2, 2 * flash_map::kKeySplitBytes);
    write_key_split(f, flash_map::kKeySplitLists, kSineWord, 0, 126);
    write_key_split(f, flash_map::kKeySplitLists + flash_map::kKeySplitBytes, kUpperHalfWord + kSineWord, 0);
    write_key_split(f, flash_map::kKeySplitLists + 2 * flash_map::kKeySplitBytes, kCodesWord, 3);
}

// The voice setup's tables: rate codes, cutoff and pitch codes, level curves, the default drum
// note and the element equaliser.
void write_voice_tables(flash_writer &f)
{
    // Rate codes: attack, decay and release (first byte of each pair); pitch-envelope rates
    // (instant); filter-envelope steps; filter-LFO phase steps.
    for (int i = 0; i < 64; ++i) {
        f.u8(flash_map::kAttackRates + 2u * uint32_t(i), 2 * i);
        f.u8(flash_map::kDecayRates + 2u * uint32_t(i), 2 * i);
        f.u8(flash_map::kReleaseRates + 2u * uint32_t(i), 2 * i);
        f.u16(flash_map::kPitchEnvelopeRates + 2u * uint32_t(i), 127);
        f.u16(flash_map::kFilterStepSizes + 2u * uint32_t(i), 64 + 16 * i);
        f.u16(flash_map::kLfoPhaseSteps + 2u * uint32_t(i), 8 * i);
    }
    // Cutoff codes; cents to pitch codes.
    for (int i = 0; i < 128; ++i)
        f.u16(flash_map::kCutoffCodes + 2u * uint32_t(i), 2048 + 16 * i);
    for (int m = 0; m <= 4800; ++m)
        f.u16(flash_map::kCentsToPitch + 2u * uint32_t(m), int(std::lround(m * 1024.0 / 1200.0)));
    // Levels: velocity curve 0 is the identity; velocity, volume, part and send curves are
    // attenuation codes.
    for (int v = 0; v < 128; ++v) {
        f.u8(flash_map::kAmplitudeVelocityCurves + uint32_t(v), v);
        f.u8(flash_map::kVelocityLevels + uint32_t(v), attenuation(v / 127.0, 0.75, 127));
    }
    for (int p = 0; p <= 128; ++p)
        f.u8(flash_map::kModulationLevels + uint32_t(p), attenuation(p / 128.0, 0.75, 127));
    for (int i = 1; i <= 128; ++i)
        f.u8(flash_map::kLevelCurve + uint32_t(i), attenuation(i / 128.0, 0.375, 254));
    for (int v = 0; v < 256; ++v)
        f.u8(flash_map::kSendCurve + uint32_t(v), v == 0 ? 255 : v < 128 ? attenuation(v / 127.0, 0.375, 254) : 0);
    for (int v = 0; v < 128; ++v)
        f.u8(flash_map::kReturnLevelCurve + uint32_t(v), v == 0 ? 255 : attenuation(v / 127.0, 0.375, 254));
    // The default drum note: centred pitch and pan, note-on received.
    {
        static constexpr uint8_t kDrum[11] = {64, 64, 100, 0, 64, 40, 0, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 11; ++i)
            f.u8(flash_map::kDefaultDrumNote + i, kDrum[i]);
    }
    // Element equaliser sections: flat (bypassed) for every index.
    for (uint32_t i = 0; i + 2 < 3600; i += 3) {
        f.u16(flash_map::kBassSections + 2 * i + 4, 8192);
        f.u16(flash_map::kTrebleSections + 2 * i + 4, 8192);
    }
}

// EQ presets: flat bands.
void write_eq_presets(flash_writer &f)
{
    static constexpr uint8_t kBands[20] = {0x40, 0x0C, 0x07, 0x00, 0x40, 0x1C, 0x07, 0x00, 0x40, 0x22,
                                           0x07, 0x00, 0x40, 0x2E, 0x07, 0x00, 0x40, 0x34, 0x07, 0x00};
    for (int i = 0; i < 20; ++i)
        f.u8(flash_map::kEqPreset0 + uint32_t(i), kBands[i]);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 20; ++i)
            f.u8(flash_map::kEqPresets14 + 2u * uint32_t(20 * p + i), kBands[i]);
}

// Effect types: variation MSB 05 (delay) to the modulated delay, 49 (distortion) to the
// distortion, with sub-types of their ranges.
void write_effect_types(flash_writer &f)
{
    f.u8(flash_map::kVariationTypeMap + 0x05, 0);
    f.u8(flash_map::kVariationTypeMap + 0x49, 5);
    f.u8(flash_map::kInsertionTypeMap + 0x49, 5);
    // The sub-type byte of an MSB's LSB 0 in its range (the first range starts at MSB 0).
    auto sub_type = [&](const flash_map::sub_type_range &range, int msb, int value) {
        f.u8(range.sub_types + (msb - range.first) * range.count, value);
    };
    sub_type(flash_map::kVariationSubTypes[0], 0x05, 2);
    sub_type(flash_map::kVariationSubTypes[3], 0x49, 1);
    sub_type(flash_map::kInsertionSubTypes[3], 0x49, 1);
}

// System reverb: type 01 00 is program 1.
void write_system_reverb(flash_writer &f)
{
    f.u8(flash_map::kReverbPrograms + 20, 1);
    {
        static constexpr uint16_t kParams[16] = {40, 10, 20, 0, 50, 0, 0, 0, 0, 0, 10, 3, 64, 20, 64, 0};
        for (int i = 0; i < 16; ++i)
            f.u16(flash_map::kReverbDefaults + 32 + 2u * uint32_t(i), kParams[i]);
        const uint32_t k = 1;
        for (int v = 0; v < 128; ++v) {
            f.u8(flash_map::kSpreadTable + uint32_t(v), v);             // spread in samples
            f.u16(flash_map::kReverbDelays + 2u * uint32_t(v), 10 * v); // 1 ms per step
            f.u8(flash_map::kDecaySteps + uint32_t(v), 40 + v / 2);     // comb gain index by reverb time
            f.u8(flash_map::kDampingIndex + uint32_t(v), 36 + v / 4);   // damping frequency index
            f.u8(flash_map::kDiffuserMasks + 2u * uint32_t(v), 0x3F);   // every all-pass on
        }
        f.u16(flash_map::kReverbVariants + 6 * k, 0);
        f.u16(flash_map::kReverbVariants + 2 + 6 * k, 0);
        f.u16(flash_map::kReverbVariants + 4 + 6 * k, 0);
        static constexpr uint16_t kTaps[4] = {700, 1100, 1700, 2300};
        static constexpr int16_t kGainsL[4] = {20000, -14000, 11000, -7000};
        static constexpr int16_t kGainsR[4] = {-18000, 15000, -10000, 8000};
        for (uint32_t j = 0; j < 4; ++j) {
            f.u16(flash_map::kEarlyReflectionRows + 2 * j, kTaps[j]);
            f.u16(flash_map::kEarlyReflectionRows + flash_map::kEarlyGainsLeft + 2 * j, uint16_t(kGainsL[j]));
            f.u16(flash_map::kEarlyReflectionRows + flash_map::kEarlyGainsRight + 2 * j, uint16_t(kGainsR[j]));
        }
        f.u8(flash_map::kReverbClasses + k, 1);
        f.u16(flash_map::kMonoFilterCoefficients + 4 + 290, 8192);
        static constexpr uint16_t kDiffusion[12] = {300, 0x4000, 500, 0x3000, 700,  0x2000,
                                                    900, 0x2000, 800, 0x2000, 1000, 0x2000};
        for (uint32_t i = 0; i < 12; ++i)
            f.u16(flash_map::kDiffuserRows + 2 * i, kDiffusion[i]);
        static constexpr uint16_t kCombs[6] = {3000, 3300, 3700, 4100, 4500, 4900};
        for (uint32_t n = 0; n < 6; ++n) {
            f.u16(flash_map::kCombRows + 4 * n, kCombs[n] / 2 + 97 * n);
            f.u16(flash_map::kCombRows + 4 * n + 2, kCombs[n]);
            f.u8(flash_map::kCombSteps + n, 56);
        }
        // Comb loop and input gains: the loop gain at DC rises with the index (to 0.92 with
        // the damping of the default high-frequency parameter).
        for (uint32_t i = 0; i < 256; ++i) {
            const double g = std::min(0.5 + i * 0.006, 0.92);
            f.u16(flash_map::kGainLadder + 4 * i, int(std::lround(g * 33000.0)));
            f.u16(flash_map::kGainLadder + 4 * i + 2, 6000);
        }
        f.u8(flash_map::kReverbOutputLevels + k, 0x20);
    }
}

// LCD font: the program's own panel characters, 16 bytes per code (rows 0-7, then 8 unused).
void write_font(rom_files &r)
{
    for (uint32_t c = 16; c < 256; ++c)
        std::memcpy(&r.font[16 * c], modules::panel_glyph(uint8_t(c)), 8);
}

// Waves: the 16-bit sine and its compressed codes, several periods each. The upper half of the
// wave memory (ic53, ic54) holds a copy of the sine, which wave 0 plays for key 127.
void write_waves(rom_files &r)
{
    const double pi = 3.14159265358979323846;
    const int total = kSinePeriod * kStoredPeriods + 8;
    for (uint32_t half : {0u, kUpperHalfWord * 4})
        for (int i = 0; i < total; ++i) {
            const int s = int(std::lround(16000.0 * std::sin(2.0 * pi * i / kSinePeriod)));
            const uint32_t a = half + kSineWord * 4 + 2u * uint32_t(i);
            wave_byte(r, a, uint8_t(s & 0xFF));
            wave_byte(r, a + 1, uint8_t((s >> 8) & 0xFF));
        }
    int y = 0;
    for (int i = 0; i < total; ++i) {
        const int target = int(std::lround(16000.0 * std::sin(2.0 * pi * i / kSinePeriod)));
        int best = 0, best_err = 1 << 30;
        for (int c = 0; c < 256; ++c) {
            const int err = std::abs(decode_step(y, c) - target);
            if (err < best_err) {
                best_err = err;
                best = c;
            }
        }
        y = decode_step(y, best);
        wave_byte(r, kCodesWord * 4 + uint32_t(i), uint8_t(best));
    }
}

} // namespace

const char *const kFileNames[6] = {"zi2000_vuzud.bin", "hd44780u_b04.bin", "mu2000_ic49.bin",
                                   "mu2000_ic50.bin",  "mu2000_ic53.bin",  "mu2000_ic54.bin"};

const revision_profile &profile() { return kProfile; }

rom_files build()
{
    rom_files r;
    r.program.assign(kFlashSize, 0);
    r.font.assign(4096, 0);
    for (std::vector<uint8_t> *w : {&r.ic49, &r.ic50, &r.ic53, &r.ic54})
        w->assign(kWaveRomSize, 0);
    // The shared effect tables first; the engine's own tables go around them.
    {
        fx_kit::fx_flash fx(r.program);
        fx_kit::write_standard_effect_area(fx);
    }
    flash_writer f{r.program};
    write_catalogue(f);
    write_voices(f);
    write_voice_tables(f);
    write_eq_presets(f);
    write_effect_types(f);
    write_system_reverb(f);
    write_font(r);
    write_waves(r);
    return r;
}

bool write_kit(const std::string &dir, std::string &message)
{
    const rom_files r = build();
    const std::vector<uint8_t> *bytes[6] = {&r.program, &r.font, &r.ic49, &r.ic50, &r.ic53, &r.ic54};
    std::vector<modules::testkit::RomFile> files;
    for (int i = 0; i < 6; ++i)
        files.push_back({kFileNames[i], bytes[i]});
    return modules::testkit::write_rom_files(dir, files, message);
}

} // namespace zez2000::kit
