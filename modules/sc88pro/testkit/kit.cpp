#include "modules/sc88pro/testkit/kit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "modules/common/testkit/rom_files.h"
#include "modules/sc88pro/rom_set.h"

namespace sc88kit {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Image {
    std::vector<uint8_t> b;
    explicit Image(size_t size) : b(size, 0) {}
    void u8(uint32_t a, int v) { b.at(a) = uint8_t(v); }
    void u16(uint32_t a, int v)
    {
        b.at(a) = uint8_t(v >> 8);
        b.at(a + 1) = uint8_t(v);
    }
    void u24(uint32_t a, uint32_t v)
    {
        u8(a, int(v >> 16));
        u16(a + 1, int(v & 0xFFFF));
    }
    void s32(uint32_t a, int32_t v)
    {
        u16(a, int(uint32_t(v) >> 16));
        u16(a + 2, int(uint32_t(v) & 0xFFFF));
    }
    void bytes(uint32_t a, std::initializer_list<int> v)
    {
        for (int x : v)
            u8(a++, x);
    }
    void text(uint32_t a, const char *s, int n)
    {
        for (int i = 0; i < n; ++i)
            u8(a + i, *s ? *s++ : ' ');
    }
};

// An effect coefficient word: 14-bit mantissa and a shift code.
int coefficientWord(int value)
{
    static constexpr int kShift[4] = {0, 1, 2, 4};
    for (int code = 0; code < 4; ++code) {
        int m = value / (1 << kShift[code]);
        if (m * (1 << kShift[code]) == value && m >= -8192 && m <= 8191)
            return code << 14 | (m & 0x3FFF);
    }
    return 0;
}

void validationBytes(Image &r)
{
    r.bytes(0x2FFA0, {150, 2, 0x00, 0x00, 0, 2, 0xF0, 0x00});
    r.bytes(0x2FFF0, {0xFF, 2, 0xF7, 0x80, 0xFF, 2, 0xF9, 0x80, 0xFF, 2, 0xF8, 0x00, 0xFF, 2, 0xFD, 0x00});
}

// A ramp word for a stage lasting 'samples' at the exponential rate of class 0 'r0'.
int rampWord(double r0)
{
    static constexpr double kPeriod[4] = {1, 8, 32, 128};
    for (int c = 0; c < 4; ++c) {
        double r = r0 * kPeriod[c];
        if (r >= 32 || c == 3)
            return c << 12 | std::clamp(int(std::lround(r)), 1, 4095);
    }
    return 0;
}

void scalarTables(Image &r)
{
    // Key pitch: 1/12 octave per key distance.
    for (int d = -168; d <= 24; ++d)
        r.s32(0x0BAF4 + 4 * uint32_t(d + 168), int32_t(std::lround(d * 16384.0 / 12.0)));
    // Scale tuning: cents.
    for (int i = -128; i <= 127; ++i)
        r.u16(0x16B44 + 2 * uint32_t(i + 128), int(std::lround(i * 16384.0 / 1200.0)) & 0xFFFF);
    // Master tune in tenths of a cent around 0x400: coarse + fine - 1398.
    for (int h = 0; h < 8; ++h)
        r.u16(0x16934 + 2 * uint32_t(h), int(std::lround((h * 256 - 1024) * 16384.0 / 12000.0)) + 1398);
    for (int l = 0; l < 256; ++l)
        r.u16(0x16944 + 2 * uint32_t(l), int(std::lround(l * 16384.0 / 12000.0)));
    // Levels: 4096 units per octave of amplitude; the TVA level curve is 40 log10(127 / x) dB.
    const double unitsPerDb = 4096.0 / (20.0 * std::log10(2.0));
    for (int x = 0; x < 128; ++x)
        r.u16(0x16D44 + 2 * uint32_t(x),
              x == 0 ? 0xFFFF : std::min(0xFFFF, int(std::lround(40.0 * std::log10(127.0 / x) * unitsPerDb))));
    for (int h = 0; h < 256; ++h)
        r.u16(0x16E44 + 2 * uint32_t(h), int(std::lround(65535.0 * std::exp2((h * 256 - 65280) / 4096.0))));
    for (int l = 0; l < 256; ++l)
        r.u16(0x17044 + 2 * uint32_t(l), int(std::lround(65535.0 * std::exp2((l - 255) / 4096.0))));
    // Times: value t lasts 2^(t/10) ms.
    for (int t = 0; t < 128; ++t) {
        const double ms = std::exp2(t / 10.0);
        const double ticks = ms * 32.0 / 256.0;
        const double samples = ms * 32.0;
        r.u16(0x17244 + 2 * uint32_t(t), ticks < 1 ? 0xFFFF : std::clamp(int(std::lround(65536.0 / ticks)), 16, 65535));
        r.u16(0x17444 + 2 * uint32_t(t), rampWord(49152.0 / samples));
        r.u16(0x17344 + 2 * uint32_t(t), rampWord(16384.0 / samples));
    }
    for (int i = -64; i <= 63; ++i)
        r.u16(0x17544 + 2 * uint32_t(i + 64), std::clamp(int(std::lround(256.0 * std::exp2(i / 16.0))), 1, 65535));
    for (int i = 0; i < 128; ++i)
        r.u16(0x0C9F6 + 2 * uint32_t(i), std::min(65535, 512 + 512 * i));
    // LFOs.
    for (int i = 0; i < 128; ++i) {
        r.u16(0x0367C + 2 * uint32_t(i), i * 40);
        r.u16(0x0377C + 2 * uint32_t(i), i == 0 ? 0xFFFF : std::max(16, 65535 / (2 * i)));
    }
    for (int i = -127; i <= 127; ++i)
        r.u16(0x0BDF8 + 2 * uint32_t(i + 127), (i * 32) & 0xFFFF);
    for (int i = 0; i <= 128; ++i)
        r.u16(0x08C18 + 2 * uint32_t(i), int(std::lround(32767.0 * std::sin(2.0 * kPi * i / 128.0))) & 0xFFFF);
    // Filter: cutoff 127 opens the filter fully, 0 is eight octaves lower.
    for (int i = 0; i < 128; ++i) {
        r.u16(0x0C1F6 + 2 * uint32_t(i), 0x7000 + i * 0x8000 / 127);
        r.u16(0x0C3F6 + 2 * uint32_t(i), 0xFFFF);
        const double damping = 1.414 - i * 1.3 / 127.0;
        r.u16(0x0C4F6 + 2 * uint32_t(i), int(std::lround(damping * 524288.0 / 16.0)));
        r.u16(0x0C5F6 + 2 * uint32_t(i), 0xB500);
        r.u16(0x0C6F6 + 2 * uint32_t(i), 0xB500);
    }
    // Glide: 16 / t keys per tick.
    for (int t = 0; t < 128; ++t)
        r.s32(0x0BFF6 + 4 * uint32_t(t), t == 0 ? 0 : int32_t(std::lround(65536.0 * 16.0 / t)));
    // Pan law (gain << 6), send levels, buses and pan routing.
    for (int x = 0; x <= 128; ++x)
        r.u16(0x17BBA + 2 * uint32_t(x), int(std::lround(1023.0 * std::sin(kPi / 2.0 * x / 128.0))) << 6);
    static constexpr int kSendBus[16] = {8, 9, 8, 9, 12, 13, 12, 13, 8, 9, 8, 9, 12, 13, 12, 13};
    for (int i = 0; i < 16; ++i)
        r.u16(0x18552 + 2 * uint32_t(i), kSendBus[i]);
    for (int m = 0; m < 12; ++m) {
        for (int s = 0; s < 3; ++s) {
            int left;
            if (m < 4)
                left = s == 0 ? ((m & 1) ? 10 : 22) : s == 2 ? 20 : 18;
            else
                left = s == 0 ? ((m & 8) ? 8 : 52) : s == 2 ? 50 : 48;
            r.u16(0x184C2 + 2 * uint32_t((m * 3 + s) * 2 + 1), left);
            r.u16(0x184C2 + 2 * uint32_t((m * 3 + s) * 2), left + 1);
        }
    }
    // Curves: velocity curve 0 of the TVF and TVA families is the identity.
    for (int x = 0; x < 128; ++x) {
        r.u8(0x4AF00 + uint32_t(x), x);
        r.u8(0x4C680 + uint32_t(x), x);
    }
}

void reverbCharacter(Image &r, int character)
{
    const uint32_t a = 0x17798 + 106 * uint32_t(character);
    if (character == 9) {
        for (int i = 0; i < 32; ++i)
            r.u16(a + 40 + 2 * uint32_t(i), 4096);
        return;
    }
    // Two feedback branches of about 75 and 85 ms behind a cascade of short delays.
    int w[20] = {};
    // k16, k20, k40 and k44 stay 0: each branch is a chain of plain delays closed through its
    // low-pass (k0, k4) and the feedback ramp; k56 (1.0) passes G on to the branch's last line.
    w[16] = w[18] = coefficientWord(2000); // k4: the branch low-pass
    w[17] = w[19] = coefficientWord(4000); // k0
    for (int i = 0; i < 20; ++i)
        r.u16(a + 2 * uint32_t(i), w[i]);
    const int spread = character * 7;
    const int lines[13] = {0, 0, 1000, 2000, 3000, 4000, 5500, 7000, 8500, 10000, 11500, 13000, 14500};
    int taps[20] = {150, 1200, 2250, 3300,                              // stage taps T1-T4
                    4700 + spread, 6400, 7010, 9300 + spread,           // branch A: H, F, G, input
                    10650, 12450 + spread, 13010, 15600 - spread,       // branch B: H, F, G, input
                    4300, 6000, 7200, 8900, 10350, 11950, 13250, 15100}; // output taps O1-O8
    static constexpr int kPlacement[32][2] = {
        {1, 1},  {0, 0},  {1, 2},  {0, 1},  {1, 3},  {0, 2},  {1, 4},  {0, 3},  {1, 5},  {0, 4},  {1, 6},
        {0, 12}, {0, 16}, {0, 5},  {1, 7},  {0, 6},  {1, 8},  {0, 13}, {0, 17}, {0, 7},  {1, 9},  {0, 8},
        {1, 10}, {0, 14}, {0, 18}, {0, 9},  {1, 11}, {0, 10}, {1, 12}, {0, 15}, {0, 19}, {0, 11},
    };
    for (int i = 0; i < 32; ++i)
        r.u16(a + 40 + 2 * uint32_t(i), kPlacement[i][0] ? lines[kPlacement[i][1]] : taps[kPlacement[i][1]]);
    r.u16(a + 104, 96);
}

void effectTables(Image &r)
{
    for (int i = 0; i < 8; ++i)
        r.u16(0x0DBEE + 2 * uint32_t(i), 128);
    for (int m = 0; m < 8; ++m) {
        r.bytes(0x17644 + 8 * uint32_t(m), {m, 0, 64, 64, 0, 0, 0, 0});
        r.bytes(0x17684 + 8 * uint32_t(m), {0, 64, 8, 80, 3, 19, 0, 0});
    }
    for (int m = 0; m < 10; ++m)
        r.bytes(0x176C4 + 16 * uint32_t(m), {0, 97, 1, 1, 127, 0, 0, 64, 80, 0});
    for (int i = 0; i < 8; ++i) {
        r.u16(0x17778 + 4 * uint32_t(i), coefficientWord(i * 900));
        r.u16(0x17778 + 4 * uint32_t(i) + 2, coefficientWord(8192 - i * 900));
    }
    for (int c = 0; c < 10; ++c)
        reverbCharacter(r, c);
    for (int i = 0; i < 116; ++i)
        r.u16(0x17DBA + 2 * uint32_t(i), 0x8000 + std::min(32000, i * 278));
    for (int ratio = 1; ratio <= 120; ++ratio)
        r.u16(0x183D2 + 2 * uint32_t(ratio - 1), int(std::lround(ratio * 256.0 / 24.0)));
    for (int i = 0; i < 50; ++i) {
        r.u16(0x17EA2 + 6 * uint32_t(i), coefficientWord(8192));
        r.u16(0x17FCE + 6 * uint32_t(i), coefficientWord(8192));
    }
    // The send level curve's last entry shares its word with the unused delay time 0.
    for (int v = 0; v < 128; ++v)
        r.u16(0x17CBC + 2 * uint32_t(v), int(std::lround(v * 1023.0 / 127.0)));
}

struct PartialSpec {
    uint16_t split = 0x0600;
    int filterType = -1;
    int cutoff = 127;
    int resonance = 0;
    int lfo1PitchDepth = 0;
    int lfo2Waveform = 0;
    int lfo2Rate = 0;
    int lfo2TvfDepth = 0;
    int lfo2TvaDepth = 0;
    int pitchOffset = 0;
    int levels[4] = {0, 0, 0, 0};
    int times[4] = {0, 10, 10, 10};
    int release = 60;
};

void partial(Image &r, uint32_t a, const PartialSpec &s)
{
    r.u16(a + 0, s.split);
    r.u8(a + 7, s.lfo2Waveform * 2);
    r.u16(a + 10, s.lfo2Rate & 0xFFFF);
    r.u16(a + 12, 0xFFFF);
    r.u16(a + 14, 0xFFFF);
    r.u16(a + 16, s.pitchOffset & 0xFFFF);
    r.u16(a + 20, 0x4000);
    r.u8(a + 23, s.lfo1PitchDepth);
    r.u16(a + 48, 0xAE00);
    r.u16(a + 50, 0xAE00);
    r.u16(a + 58, 0xAF00);
    r.u8(a + 60, s.cutoff);
    r.u8(a + 61, s.resonance);
    r.u8(a + 62, s.filterType & 0xFF);
    r.u16(a + 64, 0xB480);
    r.u16(a + 70, s.lfo2TvfDepth & 0xFFFF);
    r.u16(a + 90, 0xC080);
    r.u16(a + 92, 0xC380);
    r.u16(a + 100, 0xC680);
    r.u16(a + 104, 0xCB80);
    r.u8(a + 108, 0);
    r.u8(a + 109, 127);
    r.u16(a + 112, 256);
    r.u16(a + 114, 256);
    r.u16(a + 118, s.lfo2TvaDepth & 0xFFFF);
    for (int i = 0; i < 4; ++i) {
        r.u16(a + 120 + 2 * uint32_t(i), s.levels[i]);
        r.u8(a + 128 + uint32_t(i), s.times[i]);
    }
    r.u8(a + 132, s.release);
    r.u16(a + 138, 0xCF00);
    r.u16(a + 140, 0xD200);
    r.u8(a + 146, 0xFF);
}

void toneHeader(Image &r, uint32_t a, const char *name, int structure, int lfo1Rate)
{
    r.text(a, name, 12);
    r.u16(a + 14, 0xAD00);
    r.u16(a + 16, 0xA900);
    r.u8(a + 26, lfo1Rate);
    r.u16(a + 28, 0xFFFF);
    r.u8(a + 31, structure);
    r.u8(a + 32, 3);
    r.u8(a + 33, 4);
}

// The sine of the audible set: 11 cycles in 800 samples, delta-coded with shift 6.
void waves(Image &w)
{
    constexpr double kAmplitude = 60000.0;
    auto code = [&](uint32_t start, int cycles, int zeros) {
        const int n = cycles * 800;
        int32_t acc = 0;
        for (int i = 0; i < n + zeros; ++i) {
            const uint32_t a = start + uint32_t(i);
            int delta = 0;
            if (i < n) {
                const double next = kAmplitude * std::sin(2.0 * kPi * 11.0 * (i + 1) / 800.0);
                delta = std::clamp(int(std::lround((next - acc) / 64.0)), -127, 127);
                if (i == n - 1)
                    delta = -acc / 64;
                acc += delta * 64;
            }
            w.u8(a, delta & 0xFF);
            const uint32_t word = (a >> 6) * 2;
            const int nibble = (a >> 4) & 3;
            uint32_t v = uint32_t(w.b[word]) | uint32_t(w.b[word + 1]) << 8;
            v = (v & ~(0xFu << (4 * nibble))) | (6u << (4 * nibble));
            w.b[word] = uint8_t(v);
            w.b[word + 1] = uint8_t(v >> 8);
        }
    };
    code(0x100, 1, 0);
    code(0x1000, 4, 16);
}

void toneData(Image &r)
{
    // Maps 1-3 lead to row 0-2 of the tone group index; bank 0 of each row is group 0.
    for (int m = 0; m < 128; ++m) {
        r.u8(0x2F780 + uint32_t(m), m >= 1 && m <= 3 ? m - 1 : 0x80);
        r.u8(0x2F800 + uint32_t(m), m >= 1 && m <= 3 ? 0 : 0x80);
    }
    for (int i = 0; i < 768; ++i)
        r.u8(0x2F980 + uint32_t(i), (i % 128) == 0 && i / 128 <= 2 ? 0 : 255);
    for (int i = 0; i < 19328; ++i)
        r.bytes(0x20000 + 3 * uint32_t(i), {0, 0xFF, 0xFF});
    const uint16_t tones[3] = {0x0000, 0x0100, 0x0200};
    for (int p = 0; p < 3; ++p)
        r.bytes(0x20000 + 3 * uint32_t(p), {3, tones[p] >> 8, tones[p] & 0xFF});
    // Program 3: a two-tone combination of the sine (base) and the LFO tone (switched after
    // 4 control ticks of held notes).
    r.bytes(0x20000 + 3 * uint32_t(kProgramCombination), {0x80 | 3, 0x03, 0x80});
    r.text(0x30380, "Combination", 12);
    r.bytes(0x30380 + 12, {4, 3, 0, kProgramSine, 3, 0, kProgramLfo, 0, 0, 0, 0, 0});
    for (int i = 0; i < 512; ++i)
        r.u8(0x2FD00 + uint32_t(i), i == 0 ? 0 : 0x80);
    for (int i = 0; i < 64; ++i)
        r.bytes(0x2F000 + 3 * uint32_t(i), i == 0 ? std::initializer_list<int>{3, 0x0A, 0x00}
                                                  : std::initializer_list<int>{0, 0xFF, 0xFF});

    PartialSpec sine;
    toneHeader(r, 0x30000, "Sine Wave", 0x01, 64);
    partial(r, 0x30000 + 34, sine);

    PartialSpec moving;
    moving.filterType = 0;
    moving.cutoff = 100;
    moving.resonance = 20;
    moving.lfo1PitchDepth = 10;
    moving.lfo2Waveform = 3;
    moving.lfo2Rate = 2000;
    moving.lfo2TvfDepth = 800;
    moving.lfo2TvaDepth = 500;
    toneHeader(r, 0x30100, "Sine LFO", 0x01, 64);
    partial(r, 0x30100 + 34, moving);

    PartialSpec octave;
    octave.pitchOffset = 16384;
    toneHeader(r, 0x30200, "Two Sines", 0x83, 64);
    partial(r, 0x30200 + 34, sine);
    partial(r, 0x30200 + 182, octave);

    PartialSpec drum;
    drum.split = 0x0700;
    drum.levels[1] = 0x1000;
    drum.levels[2] = 0x4000;
    drum.levels[3] = 0xFFFF;
    drum.times[1] = 20;
    drum.times[2] = 40;
    drum.times[3] = 40;
    drum.release = 40;
    toneHeader(r, 0x30400, "Drum Sine", 0x01, 64);
    partial(r, 0x30400 + 34, drum);

    // Key-split lists: one range each, to the looping sine and to the one-shot sine.
    r.text(0x30602, "SINE", 12);
    r.u8(0x30600 + 14, 3);
    r.bytes(0x30610, {127, 255, 0, 0, 0x08, 0x00});
    r.text(0x30702, "ONE SHOT", 12);
    r.u8(0x30700 + 14, 3);
    r.bytes(0x30710, {127, 255, 0, 0, 0x08, 0x20});
    // Wave records: location, start, pitch offset, root key, loop start, flags, end, ...
    r.u8(0x30800, 0x00);
    r.u24(0x30801, 0x100);
    r.u8(0x30806, 69);
    r.u24(0x30807, 0x100);
    r.u8(0x3080A, 0x00);
    r.u24(0x3080B, 0x100 + 799);
    r.u8(0x30820, 0x00);
    r.u24(0x30821, 0x1000);
    r.u8(0x30826, 60);
    r.u24(0x30827, 0x1000);
    r.u8(0x3082A, 0x80);
    r.u24(0x3082B, 0x1000 + 3200 + 15);

    // Drum set 0: keys 35-81 play the one-shot sine.
    const uint32_t d = 0x30A00;
    for (int k = 0; k < 128; ++k) {
        const bool used = k >= 35 && k <= 81;
        r.bytes(d + 3 * uint32_t(k), used ? std::initializer_list<int>{3, 0x04, 0x00} : std::initializer_list<int>{0, 0xFF, 0xFF});
        r.u8(d + 384 + uint32_t(k), k);
        r.u8(d + 512 + uint32_t(k), 127);
        r.u8(d + 640 + uint32_t(k), (k == 42 || k == 44 || k == 46) ? 1 : 0);
        r.u8(d + 768 + uint32_t(k), 64);
        r.u8(d + 896 + uint32_t(k), 64);
        r.u8(d + 1024 + uint32_t(k), 0);
        r.u8(d + 1152 + uint32_t(k), used ? 0x11 : 0);
    }
    r.text(d + 1280, "STANDARD", 12);
}

} // namespace

std::vector<uint8_t> scrambleWaveRom(const std::vector<uint8_t> &logical)
{
    constexpr uint32_t kBlock = 1048576;
    uint8_t inverse[256];
    for (int v = 0; v < 256; ++v)
        inverse[gs88::waveDataMap(uint8_t(v))] = uint8_t(v);
    std::vector<uint32_t> map(kBlock);
    for (uint32_t j = 0; j < kBlock; ++j)
        map[j] = gs88::waveAddressMap(j);
    std::vector<uint8_t> dump(logical.size(), 0);
    for (size_t b = 0; b + kBlock <= logical.size(); b += kBlock)
        for (uint32_t j = 0; j < kBlock; ++j)
            dump[b + map[j]] = inverse[logical[b + j]];
    return dump;
}

RomFiles minimalSet()
{
    RomFiles f;
    Image control(gs88::kControlRomSize);
    validationBytes(control);
    f.control = std::move(control.b);
    f.waveA.assign(gs88::kWaveRomABSize, 0);
    f.waveB.assign(gs88::kWaveRomABSize, 0);
    f.waveC.assign(gs88::kWaveRomCSize, 0);
    return f;
}

RomFiles audibleSet()
{
    RomFiles f;
    Image control(gs88::kControlRomSize);
    validationBytes(control);
    scalarTables(control);
    effectTables(control);
    toneData(control);
    f.control = std::move(control.b);
    Image wave(gs88::kWaveRomABSize);
    waves(wave);
    f.waveA = scrambleWaveRom(wave.b);
    f.waveB.assign(gs88::kWaveRomABSize, 0);
    f.waveC.assign(gs88::kWaveRomCSize, 0);
    return f;
}

bool writeSet(const std::string &dir, const RomFiles &files, std::string &message)
{
    return modules::testkit::write_rom_files(dir,
                                             {{"sc88pro_valid.bin", &files.control},
                                              {"Sample_ROM_A.bin", &files.waveA},
                                              {"Sample_ROM_B.bin", &files.waveB},
                                              {"Sample_ROM_C.bin", &files.waveC}},
                                             message);
}

std::vector<uint8_t> dataSet(uint32_t address, const std::vector<uint8_t> &data, uint8_t device, uint8_t model)
{
    std::vector<uint8_t> m = {0xF0, 0x41, device, model, 0x12, uint8_t(address >> 16), uint8_t(address >> 8),
                              uint8_t(address)};
    for (uint8_t d : data)
        m.push_back(d);
    unsigned sum = 0;
    for (size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    m.push_back(uint8_t((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

} // namespace sc88kit
