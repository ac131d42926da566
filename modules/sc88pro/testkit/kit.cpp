/*
 * Builds synthetic ROM sets in memory for tests, with no dump needed. The control ROM starts as a
 * zeroed Image into which the helpers write pointers, scalar tables, effect tables and tone
 * records at the addresses of the ROM catalogue; what none of them writes reads as zero. Wave ROM
 * A gets delta-coded sines, laid out as the engine reads them and then scrambled into dump order.
 * minimalSet and audibleSet put the parts together, writeSet stores a set as files, and dataSet
 * separately builds a SysEx message with its checksum.
 */
#include "modules/sc88pro/testkit/kit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "modules/common/testkit/rom_files.h"
#include "modules/sc88pro/data/rom_map.h"
#include "modules/sc88pro/data/rom_set.h"

namespace sc88kit {

namespace {

using namespace gs88;

constexpr double kPi = 3.14159265358979323846;

// A zero-filled ROM image with big-endian writers. Every write goes through vector::at, so an
// address past the end throws instead of corrupting memory.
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
        // A name shorter than n is padded with spaces and a longer one is cut at n; no terminator
        // is written.
        for (int i = 0; i < n; ++i)
            u8(a + i, *s ? *s++ : ' ');
    }
    // A tone reference to the record at 'address', with further flags.
    void reference(uint32_t a, uint32_t address, int flags = 0)
    {
        // The bank and the flags share one byte, so flags must stay clear of the bits that a bank
        // number uses.
        u8(a + kReferenceFlags, romBank(address) | flags);
        u16(a + kReferenceOffset, romOffset(address));
    }
    void noReference(uint32_t a)
    {
        u8(a + kReferenceFlags, 0);
        u16(a + kReferenceOffset, kNoRecord);
    }
};

// Element i (before the table's bias) of a catalogued table.
uint32_t at(const RomTableDescriptor &d, int64_t i) { return d.address + uint32_t(i + d.firstIndex) * elementSize(d); }

// A curve pointer of the tones: the low 16 bits of the family's first curve.
int curve(const RomTableDescriptor &family) { return romOffset(family.address); }

// An effect coefficient word: 14-bit mantissa and a shift code.
int coefficientWord(int value)
{
    // Takes the smallest shift that gives the value exactly with a mantissa of -8192 to 8191. 8192
    // is one too large for shift 0, so it becomes 4096 with shift 1, the word 0x5000. A value that
    // no shift gives exactly, such as 8193, returns 0, the same word as the value 0, so callers
    // have to pass representable values.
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
    // The pointers are taken from the same catalogue constants that the other helpers write their
    // tables by, so the image and its pointers agree even when a catalogue address changes.
    const uint32_t a = kTablePointerRecord.address;
    r.u8(a + kPointerLastToneGroup, kLastToneGroup);
    r.u8(a + kPointerToneBank, romBank(kToneAddressTable.address));
    r.u16(a + kPointerToneOffset, romOffset(kToneAddressTable.address));
    r.u8(a + kPointerDrumBank, romBank(kDrumSetAddressTable.address));
    r.u16(a + kPointerDrumOffset, romOffset(kDrumSetAddressTable.address));
    for (int i = 0; i < 4; ++i) {
        const uint32_t p = at(kIndexTablePointers, i);
        r.u8(p + kIndexMarker, kIndexMarkerValue);
        r.u8(p + kIndexBank, romBank(kIndexTables[i]->address));
        r.u16(p + kIndexOffset, romOffset(kIndexTables[i]->address));
    }
}

// A ramp word for a stage lasting 'samples' at the exponential rate of class 0 'r0'.
int rampWord(double r0)
{
    // Each class scales the rate up by its period, and the first one to reach 32 is taken, which
    // keeps the rounding error of the 12-bit mantissa small. A rate of 1.5 gives 1.5, 12 and then
    // 48, so class 2 and the word 0x2030. Class 3 takes whatever is left, with a mantissa of at
    // least 1, so the loop always returns.
    static constexpr double kPeriod[4] = {1, 8, 32, 128};
    for (int c = 0; c < 4; ++c) {
        double r = r0 * kPeriod[c];
        if (r >= 32 || c == 3)
            return c << 12 | std::clamp(int(std::lround(r)), 1, 4095);
    }
    return 0;
}

// Pitch entries count 16384 units to the octave. Times assume 32 samples per millisecond and a
// control tick of 256 samples. Negative entries of the 16-bit tables are masked to two's
// complement.
void scalarTables(Image &r)
{
    // Key pitch: 1/12 octave per key distance.
    for (int d = -168; d <= 24; ++d)
        r.s32(at(kKeyPitchTable, d), int32_t(std::lround(d * 16384.0 / 12.0)));
    // Scale tuning: cents.
    for (int i = -128; i <= 127; ++i)
        r.u16(at(kScaleTuningTable, i), int(std::lround(i * 16384.0 / 1200.0)) & 0xFFFF);
    // Master tune in tenths of a cent around 0x400: coarse + fine - 1398.
    for (int h = 0; h < 8; ++h)
        r.u16(at(kCoarsePitchTable, h), int(std::lround((h * 256 - 1024) * 16384.0 / 12000.0)) + 1398);
    // The low byte adds 0 to 348 units, just under the coarse step of about 349.5, so the sum
    // keeps rising where the high byte changes.
    for (int l = 0; l < 256; ++l)
        r.u16(at(kFinePitchTable, l), int(std::lround(l * 16384.0 / 12000.0)));
    // Levels: 4096 units per octave of amplitude; the TVA level curve is 40 log10(127 / x) dB.
    const double unitsPerDb = 4096.0 / (20.0 * std::log10(2.0));
    // The formula comes to 8192 * log2(127 / x): 0 at 127 and about 57251 at 1. Entry 0 would be
    // infinite, so it gets the largest attenuation directly.
    for (int x = 0; x < 128; ++x)
        r.u16(at(kTvaLevelCurve, x),
              x == 0 ? 0xFFFF : std::min(0xFFFF, int(std::lround(40.0 * std::log10(127.0 / x) * unitsPerDb))));
    // The high and low byte of a level word index two tables whose product is 2^((word - 65535) /
    // 4096) of full scale. Word 65535 gives full scale in both; coarse entry 239 lies 4096 units
    // lower and gives half.
    for (int h = 0; h < 256; ++h)
        r.u16(at(kExponentCoarseTable, h), int(std::lround(65535.0 * std::exp2((h * 256 - 65280) / 4096.0))));
    for (int l = 0; l < 256; ++l)
        r.u16(at(kExponentFineTable, l), int(std::lround(65535.0 * std::exp2((l - 255) / 4096.0))));
    // Times: value t lasts 2^(t/10) ms.
    for (int t = 0; t < 128; ++t) {
        const double ms = std::exp2(t / 10.0);
        // A stage of t = 50 lasts 32 ms or 4 ticks, so its step is 65536 / 4 = 16384. Stages
        // shorter than one tick take the largest step, and t = 30, exactly one tick, is clamped
        // from 65536 to 65535 to fit the word.
        const double ticks = ms * 32.0 / 256.0;
        const double samples = ms * 32.0;
        r.u16(at(kEnvelopeTimeTable, t), ticks < 1 ? 0xFFFF : std::clamp(int(std::lround(65536.0 / ticks)), 16, 65535));
        r.u16(at(kTvaTimeTableA, t), rampWord(49152.0 / samples));
        r.u16(at(kTvaTimeTableB, t), rampWord(16384.0 / samples));
    }
    // The entry is 256 at 0 and doubles every 16 steps: 16 at -64, 512 at 16.
    for (int i = -64; i <= 63; ++i)
        r.u16(at(kTimeScaleTable, i), std::clamp(int(std::lround(256.0 * std::exp2(i / 16.0))), 1, 65535));
    // Only entry 127 needs the bound: 512 + 512 * 127 is 65536, one more than a word holds.
    for (int i = 0; i < 128; ++i)
        r.u16(at(kDamperReleaseTable, i), std::min(65535, 512 + 512 * i));
    // LFOs.
    for (int i = 0; i < 128; ++i) {
        r.u16(at(kLfoRateTable, i), i * 40);
        // Entry 0 is set apart to avoid a division by zero; from 1 on the word falls from 32767 to
        // 258.
        r.u16(at(kLfoDelayTable, i), i == 0 ? 0xFFFF : std::max(16, 65535 / (2 * i)));
    }
    for (int i = -127; i <= 127; ++i)
        r.u16(at(kLfo1PitchDepthTable, i), (i * 32) & 0xFFFF);
    // Entry 128 repeats entry 0 and closes the cycle.
    for (int i = 0; i <= 128; ++i)
        r.u16(at(kLfoShapeTable, i), int(std::lround(32767.0 * std::sin(2.0 * kPi * i / 128.0))) & 0xFFFF);
    // Filter: cutoff 127 opens the filter fully, 0 is eight octaves lower.
    for (int i = 0; i < 128; ++i) {
        // From 0x7000 to 0xF000 is 32768 units, which makes 4096 units to each of the eight
        // octaves.
        r.u16(at(kTvfCutoffTable, i), 0x7000 + i * 0x8000 / 127);
        r.u16(at(kTvfCutoffLimitTable, i), 0xFFFF);
        // Damping falls from 1.414 to 0.114 as resonance rises, and is stored times 32768, so
        // entry 0 is 46334.
        const double damping = 1.414 - i * 1.3 / 127.0;
        r.u16(at(kTvfResonanceTable, i), int(std::lround(damping * 524288.0 / 16.0)));
        // 0xB500 is 46336, again a damping of about 1.414, so in this table and the next the
        // resonance value makes no difference.
        r.u16(at(kTvfFlatResonanceTable, i), 0xB500);
        r.u16(at(kTvfType8ResonanceTable, i), 0xB500);
    }
    // Glide: 16 / t keys per tick.
    for (int t = 0; t < 128; ++t)
        r.s32(at(kPortamentoRateTable, t), t == 0 ? 0 : int32_t(std::lround(65536.0 * 16.0 / t)));
    // Pan law (gain << 6), send levels, buses and pan routing.
    for (int x = 0; x <= 128; ++x)
        r.u16(at(kPanLawTable, x), int(std::lround(1023.0 * std::sin(kPi / 2.0 * x / 128.0))) << 6);
    static constexpr int kSendBus[16] = {8, 9, 8, 9, 12, 13, 12, 13, 8, 9, 8, 9, 12, 13, 12, 13};
    for (int i = 0; i < 16; ++i)
        r.u16(at(kSendBusTable, i), kSendBus[i]);
    for (int m = 0; m < 12; ++m) {
        // Only side 0 varies within a group of modes: 22 for modes 0 and 2, 10 for 1 and 3, 52 for
        // 4 to 7, 8 for 8 to 11.
        for (int s = 0; s < kPanSides; ++s) {
            int left;
            if (m < 4)
                left = s == 0 ? ((m & 1) ? 10 : 22) : s == 2 ? 20 : 18;
            else
                left = s == 0 ? ((m & 8) ? 8 : 52) : s == 2 ? 50 : 48;
            // The partner word before this one gets the next number up, so each mode and side
            // names two neighbouring buses.
            r.u16(at(kPanRoutingTable, (m * kPanSides + s) * 2 + 1), left);
            r.u16(at(kPanRoutingTable, (m * kPanSides + s) * 2), left + 1);
        }
    }
    // Curves: velocity curve 0 of the TVF and TVA families is the identity.
    for (int x = 0; x < kCurveLength; ++x) {
        r.u8(at(kTvfVelocityCurves, x), x);
        r.u8(at(kTvaVelocityCurves, x), x);
    }
}

void reverbCharacter(Image &r, int character)
{
    const uint32_t a = at(kReverbCharacterTable, character);
    // The silent character gets placements only; its coefficients and input level stay at the
    // image's zeros.
    if (character == kSilentCharacter) {
        for (int i = 0; i < kPlacementWords; ++i)
            r.u16(a + kCharacterPlacement + 2 * uint32_t(i), 4096);
        return;
    }
    // Two feedback branches of about 75 and 85 ms behind a cascade of short delays.
    int w[kCharacterWords] = {};
    // k16, k20, k40 and k44 stay 0: each branch is a chain of plain delays closed through its
    // low-pass (k0, k4) and the feedback ramp; k56 (1.0) passes G on to the branch's last line.
    for (int b = 0; b < 2; ++b) {
        w[kCharacterBranchLowPass + 2 * b] = coefficientWord(2000);     // k4: the branch low-pass
        w[kCharacterBranchLowPass + 2 * b + 1] = coefficientWord(4000); // k0
    }
    for (int i = 0; i < kCharacterWords; ++i)
        r.u16(a + kCharacterCoefficients + 2 * uint32_t(i), w[i]);
    // Shifts some taps so that the characters differ in their delays. Branch A grows by twice the
    // spread, while in branch B the two shifts cancel.
    const int spread = character * 7;
    const int lines[13] = {0, 0, 1000, 2000, 3000, 4000, 5500, 7000, 8500, 10000, 11500, 13000, 14500};
    // A delay is its tap minus the start of its line. With no spread, branch A is 700 + 900 + 10 +
    // 800 = 2410 samples, 75 ms at 32 per ms, and branch B is 650 + 950 + 10 + 1100 = 2710, 85 ms.
    // A changed tap has to stay between its line's start and the next one's.
    int taps[20] = {150, 1200, 2250, 3300,                              // stage taps T1-T4
                    4700 + spread, 6400, 7010, 9300 + spread,           // branch A: H, F, G, input
                    10650, 12450 + spread, 13010, 15600 - spread,       // branch B: H, F, G, input
                    4300, 6000, 7200, 8900, 10350, 11950, 13250, 15100}; // output taps O1-O8
    // The catalogue's map gives the order of the words: its first byte chooses between line starts
    // and taps, its second is the index there.
    for (int i = 0; i < kPlacementWords; ++i) {
        const uint8_t *place = kCharacterPlacementMap[i];
        r.u16(a + kCharacterPlacement + 2 * uint32_t(i), place[0] ? lines[place[1]] : taps[place[1]]);
    }
    r.u16(a + kCharacterInputLevel, 96);
}

void effectTables(Image &r)
{
    for (int i = 0; i < 8; ++i)
        r.u16(at(kMasterLevelTable, i), 128);
    for (int m = 0; m < 8; ++m) {
        r.bytes(at(kReverbMacroTable, m), {m, 0, 64, 64, 0, 0, 0, 0});
        r.bytes(at(kChorusMacroTable, m), {0, 64, 8, 80, 3, 19, 0, 0});
    }
    for (int m = 0; m < 10; ++m)
        r.bytes(at(kDelayMacroTable, m), {0, 97, 1, 1, 127, 0, 0, 64, 80, 0});
    for (int i = 0; i < 8; ++i) {
        // Pass and feed add up to 8192 at every index, for instance 2700 + 5492 at 3.
        r.u16(at(kPreLpfTable, i) + kPreLpfPass, coefficientWord(i * 900));
        r.u16(at(kPreLpfTable, i) + kPreLpfFeed, coefficientWord(8192 - i * 900));
    }
    for (int c = 0; c < 10; ++c)
        reverbCharacter(r, c);
    // Entry 0 is overwritten by the last send level below, so this loop has to run before that
    // one. The largest offset, 115 * 278 = 31970, stays under the bound.
    for (int i = 0; i < 116; ++i)
        r.u16(at(kDelayTimeTable, i), 0x8000 + std::min(32000, i * 278));
    // Ratio 24 gives 256, a factor of one, and 120 gives 1280, five times as long.
    for (int ratio = 1; ratio <= 120; ++ratio)
        r.u16(at(kDelayRatioTable, ratio), int(std::lround(ratio * 256.0 / 24.0)));
    for (int i = 0; i < 50; ++i) {
        r.u16(at(kLowEqTable, i), coefficientWord(8192));
        r.u16(at(kHighEqTable, i), coefficientWord(8192));
    }
    // The send level curve's last entry shares its word with the unused delay time 0.
    for (int v = 0; v < 128; ++v)
        r.u16(at(kSendLevelCurve, v), int(std::lround(v * 1023.0 / 127.0)));
}

// The defaults make the plain steady sine, and each tone overrides only what differs. Filter type
// -1 is stored as 0xFF.
struct PartialSpec {
    uint16_t split = romOffset(kSineSplit);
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
    r.u16(a + kPartialSplitList, s.split);
    r.u8(a + kPartialLfo2Waveform, s.lfo2Waveform * 2);
    r.u16(a + kPartialLfo2Rate, s.lfo2Rate & 0xFFFF);
    // 0xFFFF is also what the LFO delay table holds for delay 0.
    r.u16(a + kPartialLfo2Delay, 0xFFFF);
    r.u16(a + kPartialLfo2Fade, 0xFFFF);
    r.u16(a + kPartialPitchOffset, s.pitchOffset & 0xFFFF);
    r.u16(a + kPartialKeyFollow, 0x4000);
    r.u8(a + kPartialLfo1PitchDepth, s.lfo1PitchDepth);
    // Of the curve families only the two velocity ones are filled, by scalarTables; the others
    // stay zero, so they add no shape of their own.
    r.u16(a + kPartialPitchEnvTimeCurve, curve(kPitchEnvelopeCurves));
    r.u16(a + kPartialPitchEnvReleaseCurve, curve(kPitchEnvelopeCurves));
    r.u16(a + kPartialTvfVelocityCurve, curve(kTvfVelocityCurves));
    r.u8(a + kPartialTvfCutoff, s.cutoff);
    r.u8(a + kPartialTvfResonance, s.resonance);
    r.u8(a + kPartialFilterType, s.filterType & 0xFF);
    r.u16(a + kPartialTvfKeyCurve, curve(kTvfCutoffCurves));
    r.u16(a + kPartialLfo2TvfDepth, s.lfo2TvfDepth & 0xFFFF);
    r.u16(a + kPartialTvfEnvTimeCurve, curve(kTvfTimeCurves));
    r.u16(a + kPartialTvfReleaseCurve, curve(kTvfReleaseCurves));
    r.u16(a + kPartialTvaVelocityCurve, curve(kTvaVelocityCurves));
    r.u16(a + kPartialTvaKeyCurve, curve(kTvaKeyCurves));
    r.u8(a + kPartialLowestVelocity, 0);
    r.u8(a + kPartialHighestVelocity, 127);
    r.u16(a + kPartialVelocityRangeScale, 256);
    r.u16(a + kPartialTvaVelocityScale, 256);
    r.u16(a + kPartialLfo2TvaDepth, s.lfo2TvaDepth & 0xFFFF);
    for (int i = 0; i < 4; ++i) {
        r.u16(a + kPartialTvaEnvLevels + 2 * uint32_t(i), s.levels[i]);
        r.u8(a + kPartialTvaEnvTimes + uint32_t(i), s.times[i]);
    }
    r.u8(a + kPartialTvaReleaseTime, s.release);
    r.u16(a + kPartialTvaEnvTimeCurve, curve(kTvaTimeCurves));
    r.u16(a + kPartialTvaReleaseCurve, curve(kTvaReleaseCurves));
    r.u8(a + kPartialRandomLevel, 0xFF);
}

void toneHeader(Image &r, uint32_t a, const char *name, int structure, int lfo1Rate, uint8_t splitBank)
{
    r.text(a + kToneName, name, kNameLength);
    r.u16(a + kTonePanKeyCurve, curve(kPanKeyCurves));
    r.u16(a + kTonePitchKeyCurve, curve(kPitchKeyCurves));
    r.u8(a + kToneLfo1Rate, lfo1Rate);
    r.u16(a + kToneLfo1Fade, 0xFFFF);
    r.u8(a + kToneStructure, structure);
    r.u8(a + kToneSplitBank, splitBank);
    // Curve pointers hold only 16 bits and this is the one bank byte written for them, so all the
    // curve families a tone uses have to lie in the bank of the pitch key curves.
    r.u8(a + kToneCurveBank, romBank(kPitchKeyCurves.address));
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
                // The delta is taken from the decoded value so far, not from the ideal previous
                // sample, so rounding errors do not add up. The steepest step is about 5184, or 81
                // units of 64, well inside the clamp.
                delta = std::clamp(int(std::lround((next - acc) / 64.0)), -127, 127);
                // The last delta brings the accumulator back to exactly 0, so a loop can repeat
                // without drifting. acc is always a multiple of 64, so the division is exact.
                if (i == n - 1)
                    delta = -acc / 64;
                acc += delta * 64;
            }
            w.u8(a, delta & 0xFF);
            // Each group of 16 samples has a 4-bit shift, four groups to a little-endian word near
            // the start of the ROM. Sample address 0x12350 uses nibble 1 of the word at 0x91A.
            // Waves have to start beyond the area that these words take up.
            const uint32_t word = (a >> 6) * 2;
            const int nibble = (a >> 4) & 3;
            uint32_t v = uint32_t(w.b[word]) | uint32_t(w.b[word + 1]) << 8;
            v = (v & ~(0xFu << (4 * nibble))) | (6u << (4 * nibble));
            w.b[word] = uint8_t(v);
            w.b[word + 1] = uint8_t(v >> 8);
        }
    };
    code(kSineWave, 1, 0);
    code(kOneShotWave, 4, 16);
}

// A key-split list of one range, to one wave.
void splitList(Image &r, uint32_t a, const char *name, uint32_t wave)
{
    r.text(a + kSplitName, name, kNameLength);
    r.u8(a + kSplitDefaultBank, romBank(wave));
    const uint32_t e = a + kSplitHeaderSize;
    // The single range ends at the last key, so it covers the whole keyboard, and its bank comes
    // from the list's default.
    r.u8(e + kSplitHighestKey, kSplitLastKey);
    r.u8(e + kSplitBank, kSplitUseDefaultBank);
    r.u16(e + kSplitWaveOffset, romOffset(wave));
}

void waveRecord(Image &r, uint32_t a, uint32_t start, int rootKey, uint32_t end, int flags)
{
    r.u8(a + kWaveLocation, 0x00);
    r.u24(a + kWaveStart, start);
    r.u8(a + kWaveRootKey, rootKey);
    r.u24(a + kWaveLoopStart, start);
    r.u8(a + kWaveFlags, flags);
    r.u24(a + kWaveEnd, end);
}

// The tone, drum set, split and wave records, in 'bank' (the constants give them in bank 3).
void toneData(Image &r, uint8_t bank)
{
    // Swaps the bank and keeps the offset, so the records can move to another bank while the index
    // and address tables stay where the catalogue has them.
    auto in = [bank](uint32_t address) { return uint32_t(bank) << 16 | romOffset(address); };
    // Maps 1-3 lead to row 0-2 of the tone group index; bank 0 of each row is group 0.
    for (int m = 0; m < 128; ++m) {
        r.u8(at(kToneMapTable, m), m >= 1 && m <= 3 ? m - 1 : kNoIndex);
        r.u8(at(kDrumMapTable, m), m >= 1 && m <= 3 ? 0 : kNoIndex);
    }
    for (int i = 0; i < int(kToneGroupIndex.count); ++i)
        r.u8(at(kToneGroupIndex, i), (i % kIndexRow) == 0 && i / kIndexRow <= 2 ? 0 : kNoToneGroup);
    // Every entry is first marked as having no record; the programs written below then replace
    // theirs, so this loop has to come first.
    for (int i = 0; i < int(kToneAddressTable.count); ++i)
        r.noReference(at(kToneAddressTable, i));
    const uint32_t tones[3] = {in(kSineTone), in(kLfoTone), in(kTwoSinesTone)};
    for (int p = 0; p < 3; ++p)
        r.reference(at(kToneAddressTable, p), tones[p]);
    // Program 3: a two-tone combination of the sine (base) and the LFO tone (switched after
    // 4 control ticks of held notes).
    r.reference(at(kToneAddressTable, kProgramCombination), in(kCombinationRecord), kReferenceCombination);
    r.text(in(kCombinationRecord) + kCombinationName, "Combination", kNameLength);
    const uint32_t data = in(kCombinationRecord) + kCombinationData;
    r.u8(data + kCombinationSwitchDelay, 4);
    r.bytes(data + kCombinationSubTones, {3, 0, kProgramSine});
    r.bytes(data + kCombinationSubTones + kSubToneSize, {3, 0, kProgramLfo});
    for (int i = 0; i < int(kDrumSetIndex.count); ++i)
        r.u8(at(kDrumSetIndex, i), i == 0 ? 0 : kNoIndex);
    for (int i = 0; i < int(kDrumSetAddressTable.count); ++i) {
        if (i == 0)
            r.reference(at(kDrumSetAddressTable, i), in(kStandardDrumSet));
        else
            r.noReference(at(kDrumSetAddressTable, i));
    }

    PartialSpec sine;
    toneHeader(r, in(kSineTone), "Sine Wave", 0x01, 64, bank);
    partial(r, in(kSineTone) + kTonePartials, sine);

    PartialSpec moving;
    moving.filterType = 0;
    moving.cutoff = 100;
    moving.resonance = 20;
    moving.lfo1PitchDepth = 10;
    moving.lfo2Waveform = 3;
    moving.lfo2Rate = 2000;
    moving.lfo2TvfDepth = 800;
    moving.lfo2TvaDepth = 500;
    toneHeader(r, in(kLfoTone), "Sine LFO", 0x01, 64, bank);
    partial(r, in(kLfoTone) + kTonePartials, moving);

    PartialSpec octave;
    // 16384 units are one octave, so the second partial sounds an octave above the first.
    octave.pitchOffset = 16384;
    toneHeader(r, in(kTwoSinesTone), "Two Sines", kStructureOneOfTwo | 0x03, 64, bank);
    partial(r, in(kTwoSinesTone) + kTonePartials, sine);
    partial(r, in(kTwoSinesTone) + kTonePartials + kPartialRecordSize, octave);

    PartialSpec drum;
    drum.split = romOffset(kOneShotSplit);
    // Levels act as attenuation at 4096 units per halving: 0x1000 is about 6 dB down, 0x4000 about
    // 24 dB, and 0xFFFF is silence. The drum therefore dies away by itself, where the default
    // levels of 0 hold the sine.
    drum.levels[1] = 0x1000;
    drum.levels[2] = 0x4000;
    drum.levels[3] = 0xFFFF;
    drum.times[1] = 20;
    drum.times[2] = 40;
    drum.times[3] = 40;
    drum.release = 40;
    toneHeader(r, in(kDrumTone), "Drum Sine", 0x01, 64, bank);
    partial(r, in(kDrumTone) + kTonePartials, drum);

    // Key-split lists: one range each, to the looping sine and to the one-shot sine.
    splitList(r, in(kSineSplit), "SINE", in(kSineWaveRecord));
    splitList(r, in(kOneShotSplit), "ONE SHOT", in(kOneShotWaveRecord));
    // 11 cycles in 800 samples at 32000 per second are 440 Hz, which is key 69. The end address is
    // inclusive, hence 799.
    waveRecord(r, in(kSineWaveRecord), kSineWave, 69, kSineWave + 799, 0x00);
    // The end takes in the 3200 samples of sine and the 16 zero deltas after them.
    waveRecord(r, in(kOneShotWaveRecord), kOneShotWave, 60, kOneShotWave + 3200 + 15, kWaveOneShot);

    // Drum set 0: keys 35-81 play the one-shot sine.
    const uint32_t d = in(kStandardDrumSet);
    for (int k = 0; k < 128; ++k) {
        const bool used = k >= 35 && k <= 81;
        // A key's reference takes three bytes, the flags with the bank and then a 16-bit offset.
        const uint32_t key = d + kDrumSetKeys + 3 * uint32_t(k);
        if (used)
            r.reference(key, in(kDrumTone));
        else
            r.noReference(key);
        r.u8(d + kDrumSetPlayKey + uint32_t(k), k);
        r.u8(d + kDrumSetLevel + uint32_t(k), 127);
        // Keys 42, 44 and 46, the hi-hats of General MIDI, share group 1 so that one can cut off
        // another.
        r.u8(d + kDrumSetAssignGroup + uint32_t(k), (k == 42 || k == 44 || k == 46) ? 1 : 0);
        r.u8(d + kDrumSetPan + uint32_t(k), 64);
        r.u8(d + kDrumSetReverb + uint32_t(k), 64);
        r.u8(d + kDrumSetChorus + uint32_t(k), 0);
        r.u8(d + kDrumSetFlags + uint32_t(k), used ? 0x11 : 0); // receive note off and note on
    }
    r.text(d + kDrumSetName, "STANDARD", kNameLength);
}

} // namespace

// The inverse of the wiring: a reader that takes dump byte waveAddressMap(j) of a block and maps
// it by waveDataMap gets logical byte j back. This needs both maps to be one-to-one. Only whole
// blocks of 1 MiB are converted; a shorter rest would stay zero.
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

namespace {

// A wave ROM that holds no sample the sets play: zeros, with a mark in its last byte (which the
// wiring leaves in place) so that it is no blank dump.
std::vector<uint8_t> unusedWaveRom(uint32_t size)
{
    std::vector<uint8_t> dump(size, 0);
    dump.back() = 0x5A;
    return dump;
}

// Wave ROM A with the sines of the sets; B and C unused.
void sineWaves(RomFiles &f)
{
    Image wave(gs88::kWaveRomABSize);
    waves(wave);
    f.waveA = scrambleWaveRom(wave.b);
    f.waveB = unusedWaveRom(gs88::kWaveRomABSize);
    f.waveC = unusedWaveRom(gs88::kWaveRomCSize);
}

} // namespace

RomFiles minimalSet()
{
    RomFiles f;
    Image control(gs88::kControlRomSize);
    validationBytes(control);
    // Passing the constants' own bank leaves every record at its catalogue address. The scalar and
    // effect tables are left out, so they read as zero.
    toneData(control, romBank(kSineTone));
    f.control = std::move(control.b);
    sineWaves(f);
    return f;
}

// recordBank moves only the tone, drum, split and wave records; the tables and validation pointers
// are the same for any bank.
RomFiles audibleSet(uint8_t recordBank)
{
    RomFiles f;
    Image control(gs88::kControlRomSize);
    validationBytes(control);
    scalarTables(control);
    effectTables(control);
    toneData(control, recordBank);
    f.control = std::move(control.b);
    sineWaves(f);
    return f;
}

bool writeSet(const std::string &dir, const RomFiles &files, std::string &message)
{
    // These names are the ones rom_slot_of recognises, so a written set can go through the normal
    // intake.
    return modules::testkit::write_rom_files(dir,
                                             {{"sc88pro_valid.bin", &files.control},
                                              {"Sample_ROM_A.bin", &files.waveA},
                                              {"Sample_ROM_B.bin", &files.waveB},
                                              {"Sample_ROM_C.bin", &files.waveC}},
                                             message);
}

// Address bytes and data go in unmasked, so each has to be below 0x80 to be valid inside SysEx.
std::vector<uint8_t> dataSet(uint32_t address, const std::vector<uint8_t> &data, uint8_t device, uint8_t model)
{
    std::vector<uint8_t> m = {0xF0, 0x41, device, model, 0x12, uint8_t(address >> 16), uint8_t(address >> 8),
                              uint8_t(address)};
    for (uint8_t d : data)
        m.push_back(d);
    unsigned sum = 0;
    for (size_t i = 5; i < m.size(); ++i)
        sum += m[i];
    // Brings the sum of address, data and checksum to a multiple of 128. Address 0x40007F with
    // data 0 sums to 191, which leaves 63, so the checksum is 65. The outer remainder turns 128
    // into 0 when the sum is already a multiple.
    m.push_back(uint8_t((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

} // namespace sc88kit
