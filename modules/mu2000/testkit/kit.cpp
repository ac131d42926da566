#include "modules/mu2000/testkit/kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "modules/mu2000/effects/testkit/fx_flash.h"
#include "modules/mu2000/data/flash.h"

namespace zez2000::kit {

namespace {

constexpr char kVoiceName[9] = "SineWave";
constexpr char kKitName[9] = "StdKit  ";
constexpr char kSfxName[9] = "SFX Kit ";
constexpr uint16_t kRevisionWord = 0x5A5A;
constexpr uint32_t kSineWord = 0x1000;  // wave memory word of the 16-bit sine
constexpr uint32_t kCodesWord = 0x2000; // wave memory word of the compressed sine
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

struct Flash {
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

// Attenuation code of an amplitude ratio in units of 'unitDb', limited to 0..limit.
int attenuation(double ratio, double unitDb, int limit)
{
    if (ratio <= 0)
        return limit;
    const int c = int(std::lround(-20.0 * std::log10(ratio) / unitDb));
    return std::clamp(c, 0, limit);
}

// A wave memory byte into its ROM: 16-bit words alternate between the two ROMs of a half.
void waveByte(rom_files &r, uint32_t address, uint8_t v)
{
    std::vector<uint8_t> &lo = address < 16777216 ? r.ic49 : r.ic53;
    std::vector<uint8_t> &hi = address < 16777216 ? r.ic50 : r.ic54;
    const uint32_t a = address % 16777216;
    const uint32_t k = a / 4, j = a % 4;
    (j < 2 ? lo : hi).at(2 * k + (j & 1)) = v;
}

void writeElement(Flash &f, uint32_t at, int wave, int cutoff, int resonance)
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

void writeKeySplit(Flash &f, uint32_t at, uint32_t word, int format)
{
    uint8_t r[16] = {};
    r[1] = 68;   // root key
    r[2] = 0xDC; // -36 cents: key 69 is pitch code 0
    r[3] = 127;
    r[11] = kSinePeriod;
    r[12] = uint8_t(format << 6 | (format == 3 ? (4 << 3 | 3 << 1) : 0) | ((word >> 24) & 1));
    r[13] = uint8_t((word >> 16) & 0xFF);
    r[14] = uint8_t((word >> 8) & 0xFF);
    r[15] = uint8_t(word & 0xFF);
    for (int i = 0; i < 16; ++i)
        f.u8(at + uint32_t(i), r[i]);
}

// One code of the compressed format without prediction at shift 4.
int decodeStep(int y, int code)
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
    Flash f{r.program};

    // Recognition: the first names of the three catalogue lists agree, the first code pair is 0.
    static const char *kReverbNames[3] = {"NO EFFECT ", "HALL 1    ", "ROOM 1    "};
    static const char *kChorusNames[3] = {"NO EFFECT ", "CHORUS 1  ", "FLANGER 1 "};
    for (int i = 0; i < 19; ++i) {
        f.text(0x2AEB6F + 10u * uint32_t(i), i < 3 ? kReverbNames[i] : "REVERB    ", 10);
        f.u8(0x2AEA33 + 2u * uint32_t(i), i == 0 ? 0 : i < 3 ? i : 1);
        f.u8(0x2AEA34 + 2u * uint32_t(i), 0);
    }
    for (int i = 0; i < 21; ++i) {
        f.text(0x2AEC2D + 10u * uint32_t(i), i < 3 ? kChorusNames[i] : "CHORUS    ", 10);
        f.u8(0x2AEA59 + 2u * uint32_t(i), i == 0 ? 0 : 0x40 + i);
        f.u8(0x2AEA5A + 2u * uint32_t(i), 0);
    }
    for (int i = 0; i < 118; ++i) {
        f.text(0x2AECFF + 10u * uint32_t(i), i == 0 ? "NO EFFECT " : "VARIATION ", 10);
        f.u8(0x2AEA83 + 2u * uint32_t(i), i == 0 ? 0 : i == 117 ? 0x40 : 0x40 + i % 0x40);
        f.u8(0x2AEA84 + 2u * uint32_t(i), 0);
    }
    f.text(0x200EE2, kVoiceName, 8);
    f.text(0x299DC0, kKitName, 8);
    f.text(0x29BDEC, kSfxName, 8);
    f.text(0x299F28, "        ", 8);
    f.u16(0x1BBF70, kRevisionWord);

    // Voices: page 1 of every bank holds voice 0 (the 16-bit sine) for every program but 1,
    // and voice 1 (the compressed sine) for program 1.
    const uint32_t voice1 = 0x200EE0 + 12 + 84;
    for (int p = 0; p < 128; ++p)
        f.u32(0x267F50 + 512 * 1 + 4u * uint32_t(p), p == 1 ? (voice1 - 0x200EE0) / 2 : 0);
    f.u8(0x283D50, 1); // GS page of MSB 0
    for (int m = 0; m < 128; ++m)
        f.u8(0x283950 + uint32_t(m), m == 0 ? 0 : 1);
    for (uint32_t t : {0x2839D0u, 0x283A50u})
        for (int l = 0; l < 128; ++l)
            f.u8(t + uint32_t(l), 1);
    f.u8(0x200EE0, 0x01);
    f.u8(0x200EE1, 99);
    writeElement(f, 0x200EEC, 0, 127, 0);
    f.u8(voice1, 0x01);
    f.u8(voice1 + 1, 99);
    f.text(voice1 + 2, "SineCode", 8);
    writeElement(f, voice1 + 12, 1, 100, 20);
    f.u16(0x200AF0, 0);
    f.u16(0x200AF2, 16);
    writeKeySplit(f, 0x1F55A0, kSineWord, 0);
    writeKeySplit(f, 0x1F55B0, kCodesWord, 3);

    // Rate codes: attack, decay and release (first byte of each pair); pitch-envelope rates
    // (instant); filter-envelope steps; filter-LFO phase steps.
    for (int i = 0; i < 64; ++i) {
        f.u8(0x1F4DB8 + 2u * uint32_t(i), 2 * i);
        f.u8(0x1F4E38 + 2u * uint32_t(i), 2 * i);
        f.u8(0x1F4EB8 + 2u * uint32_t(i), 2 * i);
        f.u16(0x1E6C94 + 2u * uint32_t(i), 127);
        f.u16(0x1E5C58 + 2u * uint32_t(i), 64 + 16 * i);
        f.u16(0x1E6516 + 2u * uint32_t(i), 8 * i);
    }
    // Cutoff codes; cents to pitch codes.
    for (int i = 0; i < 128; ++i)
        f.u16(0x1E5B58 + 2u * uint32_t(i), 2048 + 16 * i);
    for (int m = 0; m <= 4800; ++m)
        f.u16(0x1E6D14 + 2u * uint32_t(m), int(std::lround(m * 1024.0 / 1200.0)));
    // Levels: velocity curve 0 is the identity; velocity, volume, part and send curves are
    // attenuation codes.
    for (int v = 0; v < 128; ++v) {
        f.u8(0x1E5E5E + uint32_t(v), v);
        f.u8(0x1E6798 + uint32_t(v), attenuation(v / 127.0, 0.75, 127));
    }
    for (int p = 0; p <= 128; ++p)
        f.u8(0x1E6818 + uint32_t(p), attenuation(p / 128.0, 0.75, 127));
    for (int i = 1; i <= 128; ++i)
        f.u8(0x1B9934 + uint32_t(i), attenuation(i / 128.0, 0.375, 254));
    for (int v = 0; v < 256; ++v)
        f.u8(0x1B99B8 + uint32_t(v), v == 0 ? 255 : v < 128 ? attenuation(v / 127.0, 0.375, 254) : 0);
    for (int v = 0; v < 128; ++v)
        f.u8(0x18AA98 + uint32_t(v), v == 0 ? 255 : attenuation(v / 127.0, 0.375, 254));
    // The default drum note: centred pitch and pan, note-on received.
    {
        static constexpr uint8_t kDrum[11] = {64, 64, 100, 0, 64, 40, 0, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 11; ++i)
            f.u8(0x1F530C + i, kDrum[i]);
    }
    // Element equaliser sections: flat (bypassed) for every index.
    for (uint32_t i = 0; i + 2 < 3600; i += 3) {
        f.u16(0x1EDD98 + 2 * i + 4, 8192);
        f.u16(0x1F0298 + 2 * i + 4, 8192);
    }
    // EQ presets: flat bands.
    static constexpr uint8_t kBands[20] = {0x40, 0x0C, 0x07, 0x00, 0x40, 0x1C, 0x07, 0x00, 0x40, 0x22,
                                           0x07, 0x00, 0x40, 0x2E, 0x07, 0x00, 0x40, 0x34, 0x07, 0x00};
    for (int i = 0; i < 20; ++i)
        f.u8(0x1B98BF + uint32_t(i), kBands[i]);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 20; ++i)
            f.u8(0x181661 + 2u * uint32_t(20 * p + i), kBands[i]);

    // Effect types: variation MSB 05 (delay) to the modulated delay, 49 (distortion) to the
    // distortion, with sub-types of their ranges.
    f.u8(0x162FF8 + 0x05, 0);
    f.u8(0x162FF8 + 0x49, 5);
    f.u8(0x163858 + 0x49, 5);
    f.u8(0x163078 + 5 * 20, 2);
    f.u8(0x1632B2 + (0x49 - 64) * 22, 1);
    f.u8(0x163B12 + (0x49 - 64) * 22, 1);

    // System reverb: type 01 00 is program 1.
    f.u8(0x162E74 + 20, 1);
    {
        static constexpr uint16_t kParams[16] = {40, 10, 20, 0, 50, 0, 0, 0, 0, 0, 10, 3, 64, 20, 64, 0};
        for (int i = 0; i < 16; ++i)
            f.u16(0x181B88 + 32 + 2u * uint32_t(i), kParams[i]);
        const uint32_t k = 1;
        for (int v = 0; v < 128; ++v) {
            f.u8(0x18F6C6 + uint32_t(v), v);            // spread in samples
            f.u16(0x18B09E + 2u * uint32_t(v), 10 * v); // 1 ms per step
            f.u8(0x18F028 + uint32_t(v), 40 + v / 2);   // comb gain index by reverb time
            f.u8(0x18F46E + uint32_t(v), 36 + v / 4);   // damping frequency index
            f.u8(0x18F589 + 2u * uint32_t(v), 0x3F);    // every all-pass on
        }
        f.u16(0x18BDE0 + 6 * k, 0);
        f.u16(0x18BDE2 + 6 * k, 0);
        f.u16(0x18BDE4 + 6 * k, 0);
        static constexpr uint16_t kTaps[4] = {700, 1100, 1700, 2300};
        static constexpr int16_t kGainsL[4] = {20000, -14000, 11000, -7000};
        static constexpr int16_t kGainsR[4] = {-18000, 15000, -10000, 8000};
        for (uint32_t j = 0; j < 4; ++j) {
            f.u16(0x18F5A8 + 2 * j, kTaps[j]);
            f.u16(0x18F5B2 + 2 * j, uint16_t(kGainsL[j]));
            f.u16(0x18F5BE + 2 * j, uint16_t(kGainsR[j]));
        }
        f.u8(0x181F48 + k, 1);
        f.u16(0x18171C + 290, 8192);
        static constexpr uint16_t kDiffusion[12] = {300, 0x4000, 500, 0x3000, 700,  0x2000,
                                                    900, 0x2000, 800, 0x2000, 1000, 0x2000};
        for (uint32_t i = 0; i < 12; ++i)
            f.u16(0x18F510 + 2 * i, kDiffusion[i]);
        static constexpr uint16_t kCombs[6] = {3000, 3300, 3700, 4100, 4500, 4900};
        for (uint32_t n = 0; n < 6; ++n) {
            f.u16(0x18F498 + 4 * n, kCombs[n] / 2 + 97 * n);
            f.u16(0x18F498 + 4 * n + 2, kCombs[n]);
            f.u8(0x18F479 + n, 56);
        }
        // Comb loop and input gains: the loop gain at DC rises with the index (to 0.92 with
        // the damping of the default high-frequency parameter).
        for (uint32_t i = 0; i < 256; ++i) {
            const double g = std::min(0.5 + i * 0.006, 0.92);
            f.u16(0x18F06E + 4 * i, int(std::lround(g * 33000.0)));
            f.u16(0x18F06E + 4 * i + 2, 6000);
        }
        f.u8(0x18B29E + k, 0x20);
    }

    // LCD font: a pattern per code from its bits.
    for (uint32_t c = 32; c < 256; ++c)
        for (uint32_t row = 0; row < 7; ++row)
            r.font[16 * c + row] = uint8_t(((c * 37 + row * 11) ^ (c >> 1)) & 0x1F);

    // Waves: the 16-bit sine and its compressed codes, several periods each.
    const double pi = 3.14159265358979323846;
    const int total = kSinePeriod * kStoredPeriods + 8;
    for (int i = 0; i < total; ++i) {
        const int s = int(std::lround(16000.0 * std::sin(2.0 * pi * i / kSinePeriod)));
        const uint32_t a = kSineWord * 4 + 2u * uint32_t(i);
        waveByte(r, a, uint8_t(s & 0xFF));
        waveByte(r, a + 1, uint8_t((s >> 8) & 0xFF));
    }
    int y = 0;
    for (int i = 0; i < total; ++i) {
        const int target = int(std::lround(16000.0 * std::sin(2.0 * pi * i / kSinePeriod)));
        int best = 0, bestErr = 1 << 30;
        for (int c = 0; c < 256; ++c) {
            const int err = std::abs(decodeStep(y, c) - target);
            if (err < bestErr) {
                bestErr = err;
                best = c;
            }
        }
        y = decodeStep(y, best);
        waveByte(r, kCodesWord * 4 + uint32_t(i), uint8_t(best));
    }
    return r;
}

bool write_kit(const std::string &dir, std::string &message)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    rom_files r = build();
    const std::vector<uint8_t> *files[6] = {&r.program, &r.font, &r.ic49, &r.ic50, &r.ic53, &r.ic54};
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir + "/" + kFileNames[i];
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(files[i]->data()), std::streamsize(files[i]->size()));
        if (!out) {
            message = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace zez2000::kit
