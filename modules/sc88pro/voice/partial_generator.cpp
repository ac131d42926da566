/*
 * Renders looped, delta-coded waves block by block. For each sample a slot steps its interpolated
 * wave, its ramps on an eight-phase schedule, a state-variable filter and a level; render then
 * mixes the slot outputs into buses. renderSlot steps a slot sample by sample, runs it through a
 * loop with its state in locals, or marks it so that the group kernels compute its wave and filter
 * for eight lanes at once. All routes must give the same integers. Setters wake a sleeping slot
 * before changing its ramps, and keep any retained group copy in step or drop it.
 */
#include "modules/sc88pro/voice/partial_generator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "modules/common/startup_const.h"

namespace gs88 {

namespace {

// Rate classes 0 to 3 step a channel on each tick or on each 8th, 32nd or 128th one. The shift is
// the log of that period, so the bit it brings down alternates from one step to the next and
// serves as the dither.
constexpr int kRateShift[4] = {0, 3, 5, 7};
constexpr uint32_t kRateMask[4] = {0, 7, 31, 127};

// One row per 1/128 of an address, picked by the top seven bits of the 14-bit fraction. Its three
// numbers weigh the window's deltas, the oldest first.
constexpr int16_t kInterpolation[128][3] = {
    {3385, 710, 0}, {3401, 726, 0}, {3417, 742, 0}, {3432, 758, 1},
    {3448, 775, 1}, {3463, 792, 1}, {3478, 809, 2}, {3492, 826, 2},
    {3506, 844, 3}, {3521, 861, 3}, {3535, 879, 3}, {3548, 897, 4},
    {3562, 915, 4}, {3575, 933, 5}, {3588, 952, 5}, {3601, 971, 6},
    {3614, 990, 6}, {3626, 1009, 7}, {3638, 1028, 8}, {3650, 1047, 8},
    {3662, 1067, 9}, {3673, 1087, 10}, {3685, 1106, 10}, {3696, 1126, 11},
    {3707, 1147, 12}, {3718, 1167, 13}, {3728, 1188, 14}, {3739, 1208, 15},
    {3749, 1229, 16}, {3759, 1250, 17}, {3768, 1271, 18}, {3778, 1292, 19},
    {3787, 1314, 20}, {3796, 1335, 22}, {3805, 1357, 23}, {3814, 1379, 24},
    {3823, 1400, 26}, {3831, 1423, 27}, {3839, 1445, 29}, {3847, 1467, 30},
    {3855, 1489, 32}, {3863, 1512, 34}, {3870, 1534, 36}, {3878, 1557, 38},
    {3885, 1580, 40}, {3892, 1602, 42}, {3899, 1625, 44}, {3905, 1648, 46},
    {3912, 1671, 49}, {3918, 1695, 51}, {3924, 1718, 53}, {3930, 1741, 56},
    {3936, 1764, 59}, {3942, 1788, 62}, {3948, 1811, 65}, {3953, 1835, 68},
    {3958, 1858, 71}, {3963, 1882, 74}, {3968, 1906, 77}, {3973, 1929, 81},
    {3978, 1953, 84}, {3983, 1977, 88}, {3987, 2000, 92}, {3991, 2024, 96},
    {3995, 2048, 100}, {4000, 2071, 104}, {4004, 2095, 109}, {4007, 2119, 113},
    {4011, 2143, 118}, {4015, 2166, 122}, {4018, 2190, 127}, {4022, 2214, 132},
    {4025, 2237, 137}, {4028, 2261, 143}, {4031, 2284, 148}, {4034, 2308, 154},
    {4037, 2331, 160}, {4040, 2355, 165}, {4042, 2378, 171}, {4045, 2401, 178},
    {4047, 2425, 184}, {4050, 2448, 191}, {4052, 2471, 197}, {4054, 2494, 204},
    {4057, 2517, 211}, {4059, 2539, 219}, {4061, 2562, 226}, {4063, 2585, 234},
    {4064, 2607, 241}, {4066, 2630, 249}, {4068, 2652, 257}, {4070, 2674, 266},
    {4071, 2696, 274}, {4073, 2718, 283}, {4074, 2740, 292}, {4076, 2762, 301},
    {4077, 2783, 310}, {4078, 2805, 319}, {4079, 2826, 329}, {4081, 2847, 339},
    {4082, 2868, 349}, {4083, 2889, 359}, {4084, 2910, 369}, {4085, 2931, 380},
    {4086, 2951, 391}, {4086, 2971, 402}, {4087, 2991, 413}, {4088, 3011, 424},
    {4089, 3031, 436}, {4089, 3051, 448}, {4090, 3070, 460}, {4091, 3089, 472},
    {4091, 3108, 484}, {4092, 3127, 497}, {4092, 3146, 510}, {4093, 3164, 523},
    {4093, 3182, 536}, {4094, 3200, 549}, {4094, 3218, 563}, {4094, 3236, 577},
    {4094, 3253, 591}, {4095, 3271, 605}, {4095, 3288, 619}, {4095, 3304, 634},
    {4095, 3321, 648}, {4095, 3338, 663}, {4095, 3354, 679}, {4095, 3370, 694},
};

// The interpolation table as the wave kernel gathers it.
struct PackedInterpolation {
    // The vector kernel splits a word into the first coefficient less kCoefficient0Base (bits
    // 0-9), the second (bits 10-21) and the third (bits 22-31).
    int32_t row[128];
    PackedInterpolation()
    {
        for (int r = 0; r < 128; ++r)
            row[r] = packInterpolationRow(kInterpolation[r][0], kInterpolation[r][1], kInterpolation[r][2]);
    }
};
// A coefficient too large for its field would spill into the next and alter the vector path alone,
// so a table that does not fit stops the build. The largest first coefficient, 4095, fits ten bits
// only with a base of 3072 or more.
static_assert([] {
    for (const auto &r : kInterpolation)
        if (r[0] < kCoefficient0Base || r[0] - kCoefficient0Base >= 1024 || r[1] < 0 || r[1] >= 4096 || r[2] < 0 ||
            r[2] >= 1024)
            return false;
    return true;
}());
MODULES_STARTUP_CONST(kPackedInterpolation) const PackedInterpolation kPackedInterpolation;

// 2^(i/256) scaled by 16384, from t[0] = 16384 to t[256] = 32768. The 257th entry is there because
// mantissa reads t[e + 1] with e up to 255.
struct ExponentTable {
    int32_t t[257];
    ExponentTable()
    {
        for (int i = 0; i <= 256; ++i)
            t[i] = int32_t(std::lround(std::exp2(i / 256.0) * 16384.0));
    }
};
MODULES_STARTUP_CONST(kExponent) const ExponentTable kExponent;

inline int32_t sat24(int64_t x) { return int32_t(std::clamp<int64_t>(x, -0x800000, 0x7FFFFF)); }

// Divides by 2^19 toward zero. A bare shift rounds down, so a negative value first gets 2^19 - 1:
// -1 becomes 524286 >> 19 = 0, where the shift alone would give -1 and leave a small bias in the
// filter's feedback.
inline int32_t trunc19(int64_t x) { return int32_t((x + ((x >> 63) & 0x7FFFF)) >> 19); }

// The 18-bit logarithmic value as a mantissa and octave.
inline int32_t mantissa(int32_t v, int &octave)
{
    // Bits 14-17 are the octave, bits 6-13 the table index and bits 0-5 the position between two
    // entries. The weights f and 64 - f sum to 64 and the shift takes off 4, so the result is 16
    // times the table's scale, 2^18 up to just under 2^19. Each product is truncated by itself, so
    // merging the two shifts could change the last bit.
    octave = (v >> 14) & 0xF;
    int e = (v >> 6) & 0xFF;
    int f = v & 0x3F;
    return ((f * kExponent.t[e + 1]) >> 2) + ((kExponent.t[e] * (64 - f)) >> 2);
}

// Gives the wave increment, in which 65536 is one address per sample. For v = 229376 the octave is
// 14 and the mantissa 262144, so (262144 >> 1) >> 1 = 65536.
inline int32_t pitchConversion(int32_t v)
{
    // Zero has to be caught here, since the formula would give 131072 >> 15 = 4 and the wave would
    // creep on. An increment of exactly 0 is what lets a slot leave the running path and sleep.
    if (v == 0)
        return 0;
    int o = 0;
    int32_t m = mantissa(v, o);
    return (m >> 1) >> (15 - o);
}

// Same curve as the pitch, four times as large and forced even. The smallest nonzero result is
// 524288 >> 15 = 16, which just survives the filter's masking of the low four bits; zero is kept
// apart so that the filter can stand still.
inline int32_t cutoffConv(int32_t v)
{
    if (v == 0)
        return 0;
    int o = 0;
    int32_t m = mantissa(v, o);
    return ((m << 1) >> (15 - o)) & 0xFFFFE;
}

// Moves v by about r / 8192 of the remaining distance: from 0 toward 8000 with r = 1024 the step
// is (1024 * 1000) >> 10 = 1000, plus the dither.
inline int32_t expMove(int32_t v, int32_t t, int32_t r, int32_t dither)
{
    int32_t d = t - v;
    int32_t m = v + ((r * (d >> 3)) >> 10);
    // When rising, d >> 3 becomes 0 for the last few units, so the dither of 1 on alternate steps
    // carries the value to its target. Falling needs no such help at a nonzero rate, because the
    // shifts round down. With a rate of 0 the dither alone moves the value, upward whichever side
    // the target is on.
    if ((d > 0 && m < t) || (r == 0 && d != 0))
        m += dither;
    return std::clamp(m, 0, 0x3FFFF);
}

// The resonance runs on a scale four times the other channels', hence the shift by 5 and the
// factor 4. It takes no dither: a rise that has not arrived adds 2 on each step, and bit 0 is kept
// clear.
inline int32_t resonanceMove(int32_t v, int32_t t, int32_t r)
{
    int32_t d = t - v;
    int32_t m = v + ((r * ((d + (d < 0 ? 3 : 0)) >> 5)) >> 10) * 4;
    if ((d > 0 && m < t) || (r == 0 && d != 0))
        m += 2;
    return std::clamp(m, 0, 0xFFFFF) & ~1;
}

// The fixed step of a linear ramp in half units, sign-extended from 20 bits. Bit 0 marks a rise,
// so a rising step is never 0. For r = 1024 and d = 8000 it is ((1024 * 1000) >> 9) | 1 = 2001,
// which linearMove turns into moves of 1000 and 1001 in turn.
inline int32_t stepRecompute(int32_t r, int32_t d)
{
    int32_t x = (((r * (d >> 3)) >> 9) & 0xFFFFE) | (d > 0 ? 1 : 0);
    return int32_t(uint32_t(x) << 12) >> 12;
}

inline int32_t linearMove(int32_t v, int32_t t, int32_t step, int32_t dither)
{
    if (v == t)
        return v;
    // The step is in half units, so the dither decides on a rise whether the odd half counts this
    // time. The clamp below makes the value land exactly on its target, which the tests for
    // equality elsewhere rely on.
    int32_t m = v + ((step + (v < t ? dither : 0)) >> 1);
    if (v < t ? m > t : m < t)
        m = t;
    return m;
}

// Combines envelope and amplitude, as a sum in level mode 1 and as a product otherwise. Two full
// 18-bit values give a product near 2096960 after the shift, twice the 20-bit range, so the limit
// at the end does real work in both modes.
inline int32_t levelTargetOf(const Lane &L)
{
    int32_t x;
    if (L.levelMode == 1)
        x = (L.value[kEnvelope] + L.value[kAmplitude]) << 2;
    else
        x = (((L.value[kEnvelope] >> 3) * (L.value[kAmplitude] >> 4)) >> 8) & ~1;
    return std::min(x, 0xFFFFE);
}

// The wave value between addresses: the accumulator holds the sum of the deltas that have left the
// window, and the three still in it are added by weight. The shifts stay in range because fetch
// never stores an exponent above 10.
inline int32_t interpolate(const Lane &L)
{
    int32_t s = (((L.coefficient[0] * L.delta[0]) & ~3) >> (10 - L.exponent[0])) +
                (((L.coefficient[1] * L.delta[1]) & ~3) >> (10 - L.exponent[1])) +
                (((L.coefficient[2] * L.delta[2]) & ~3) >> (10 - L.exponent[2])) + L.accumulator * 4;
    // Keeps the sum modulo 2^20 and restores its sign, which is how the accumulator can be stored
    // as an unsigned 18-bit number: 0x3FFFF * 4 = 0xFFFFC reads as -4.
    s = int32_t(uint32_t(s) << 12) >> 12;
    return s >> (3 - L.outputShift);
}

// Needs a fraction below 16384, so that the index stays within the 128 rows; the callers mask it
// to 14 bits or have just set it to 0.
inline void setCoefficients(Lane &L)
{
    const int16_t *row = kInterpolation[L.fraction >> 7];
    L.coefficient[0] = row[0];
    L.coefficient[1] = row[1];
    L.coefficient[2] = row[2];
}

struct WaveReader {
    const uint8_t *wave;
    uint64_t size;
    bool inside; // the slot's whole bank lies inside the wave memory: no read needs a check

    // Reads the delta at the slot's address into window position p and steps the address.
    inline void read(Lane &L, SlotRecord &R, int p) const { fetch(R, L.delta[p], L.exponent[p]); }

    inline void fetch(SlotRecord &R, int32_t &delta, int32_t &exponent) const
    {
        // The delta byte lies at the address itself, and its exponent is a nibble shared by 16
        // addresses, four to a little-endian word at the start of the same bank. For address 4660
        // the word is at offset (4660 >> 6) * 2 = 144 and the nibble is number 291 & 3 = 3, bits
        // 12-15.
        uint32_t a = R.address;
        uint64_t at = R.base + a;
        uint64_t word = R.base + uint64_t(a >> 6) * 2;
        int32_t d = 0, e = 0;
        if (inside || (at < size && word + 1 < size)) {
            uint32_t w = wave[word] | uint32_t(wave[word + 1]) << 8;
            uint32_t nibble = (w >> (((a >> 4) & 3) * 4)) & 0xF;
            // A nibble above 10, like a read outside the memory, yields a delta of 0 with exponent
            // 0. The address still steps, so loop and end handling run on as usual.
            if (nibble <= 10) {
                d = int8_t(wave[at]);
                e = int32_t(nibble);
            }
        }
        delta = d;
        exponent = e;
        // The end counts as reached when its delta is read, in either direction. A ping-pong turn
        // leaves the address where it is, so both turning points are read twice: a loop from 10 to
        // 12 gives 10, 11, 12, 12, 11, 10, 10, 11. The test for loopStart inside this branch
        // serves a loop of a single address.
        if (a == R.end) {
            R.waveEnded = 1;
            if (!R.pingPong)
                a = R.loopStart;
            else if (R.direction > 0)
                R.direction = -1;
            else if (a == R.loopStart)
                R.direction = 1;
            else
                a += uint32_t(R.direction);
        } else if (!R.pingPong || R.direction > 0) {
            a += uint32_t(R.direction);
        } else if (a == R.loopStart) {
            R.direction = 1;
        } else {
            a += uint32_t(R.direction);
        }
        // Addresses wrap within their 1 MB bank, so a backward step from 0 goes to 0xFFFFF.
        R.address = a & 0xFFFFF;
    }

    inline void advance(Lane &L, SlotRecord &R) const
    {
        // The oldest delta moves into the running sum before the window shifts over it; swapping
        // these steps would lose it. The mask drops only bits that interpolate discards too.
        L.accumulator = (L.accumulator + L.delta[0] * (1 << L.exponent[0])) & 0x3FFFF;
        L.delta[0] = L.delta[1];
        L.exponent[0] = L.exponent[1];
        L.delta[1] = L.delta[2];
        L.exponent[1] = L.exponent[2];
        read(L, R, 2);
    }
};

// Channel step of the cutoff and pitch channels.
inline void channelStep(Lane &L, int c, uint32_t tick)
{
    // Steps on ticks divisible by the class's period only. A flag set between such ticks waits for
    // the next one.
    int rc = L.rateClass[c];
    if (tick & kRateMask[rc])
        return;
    int32_t dither = 1 - int32_t((tick >> kRateShift[rc]) & 1);
    if (!L.hold[c]) {
        if (L.curve[c] != 1) {
            L.value[c] = expMove(L.value[c], L.target[c], L.rate[c], dither);
            // A linear ramp spends its first step after a new target on computing the step size
            // and does not move then. An exponential ramp derives its move anew each time and just
            // clears the flag.
            L.targetChanged[c] = 0;
        } else if (L.targetChanged[c]) {
            L.step[c] = stepRecompute(L.rate[c], L.target[c] - L.value[c]);
            L.targetChanged[c] = 0;
        } else {
            L.value[c] = linearMove(L.value[c], L.target[c], L.step[c], dither);
        }
    } else if (L.curve[c] == 1 && L.targetChanged[c]) {
        L.step[c] = stepRecompute(L.rate[c], L.target[c] - L.value[c]);
        L.targetChanged[c] = 0;
    }
}

inline void envelopeStep(Lane &L, uint32_t T)
{
    // The envelope is stepped at the odd phases, once every two samples, so its tick is T >> 1 and
    // not the T >> 3 of the other channels.
    uint32_t tick2 = T >> 1;
    int rc = L.rateClass[kEnvelope];
    uint32_t gate = tick2 & kRateMask[rc];
    int32_t dither = 1 - int32_t((tick2 >> kRateShift[rc]) & 1);
    int32_t &v = L.value[kEnvelope];
    const int32_t t = L.target[kEnvelope];
    if (L.hold[kEnvelope]) {
        // A held linear segment still takes in a new target, so that its step size is ready when
        // the hold ends. The return leaves envelopeShapeChanged set, and a curve 2 segment
        // therefore takes its knee from the value at release.
        if (gate == 0 && L.curve[kEnvelope] == 1 && L.targetChanged[kEnvelope]) {
            L.step[kEnvelope] = stepRecompute(L.rate[kEnvelope], t - v);
            L.targetChanged[kEnvelope] = 0;
        }
        return;
    }
    switch (L.curve[kEnvelope]) {
    case 0:
        // A final segment that has arrived marks itself done and holds the channel. This is tested
        // on each call, not only on the gated ones, whereas the linear curve notices its arrival
        // in the step that makes it.
        if (L.envelopeFinal && v == t) {
            L.envelopeDone = 1;
            L.hold[kEnvelope] = 1;
        } else if (gate == 0) {
            v = expMove(v, t, L.rate[kEnvelope], dither);
            L.targetChanged[kEnvelope] = 0;
        }
        break;
    case 1:
        if (gate != 0)
            break;
        if (L.targetChanged[kEnvelope]) {
            L.step[kEnvelope] = stepRecompute(L.rate[kEnvelope], t - v);
            L.targetChanged[kEnvelope] = 0;
        } else {
            v = linearMove(v, t, L.step[kEnvelope], dither);
            if (v == t && L.envelopeFinal) {
                L.envelopeDone = 1;
                L.hold[kEnvelope] = 1;
            }
        }
        break;
    case 2: {
        if (L.envelopeShapeChanged) {
            // Curve 2 ignores the target and falls to 0. The knee is half the starting value,
            // rounded down to a multiple of 4: above it the fall speeds up by the rate on each
            // step, below it the fall slows down again, never to less than -1.
            L.knee = (v >> 1) & ~3;
            if (gate == 0)
                L.slope = 0;
        }
        if (L.envelopeFinal && v <= 1) {
            L.envelopeDone = 1;
            L.hold[kEnvelope] = 1;
        } else if (gate == 0) {
            int32_t slope = L.slope;
            int32_t r = L.rate[kEnvelope];
            int32_t next;
            if (v <= 1)
                next = slope < 0 ? std::min(slope + r, -1) : -1;
            else if (v <= L.knee)
                next = std::min(slope + r, -1);
            else
                next = std::min(slope - r, -1);
            // The value moves by the slope from before this step; the new slope counts from the
            // next one. Slopes are in half units: -20 moves the value by -10 with either dither,
            // -21 by -11 or -10.
            int32_t nv = v + ((slope + dither) >> 1);
            // Stepping below 0 ends at 0, which with a slope of -1 is a resting point; sleepTest
            // looks for exactly that pair.
            if (nv < 0 || nv >= 0x40000)
                nv = 0;
            v = nv;
            L.slope = next;
        }
        break;
    }
    default: break;
    }
    L.envelopeShapeChanged = 0;
}

// The step of sample T once the phase has become P.
template <int P>
__attribute__((always_inline)) inline void phaseStep(Lane &L, uint32_t T)
{
    // Eight samples make one tick, and each ramp but the envelope gets one phase of it. Code that
    // predicts these steps, such as the deadlines in sleepTest, has to follow the phases used
    // here.
    const uint32_t tick = T >> 3;
    if constexpr (P == 0) {
        const int rc = L.rateClass[kAmplitude];
        if (L.hold[kAmplitude] || (tick & kRateMask[rc]))
            return;
        const int32_t dither = 1 - int32_t((tick >> kRateShift[rc]) & 1);
        L.value[kAmplitude] = expMove(L.value[kAmplitude], L.target[kAmplitude], L.rate[kAmplitude], dither);
        L.targetChanged[kAmplitude] = 0;
    } else if constexpr (P == 2) {
        const int rc = L.rateClass[kResonance];
        if (L.hold[kResonance] || (tick & kRateMask[rc]))
            return;
        L.value[kResonance] = resonanceMove(L.value[kResonance], L.target[kResonance], L.rate[kResonance]);
        L.targetChanged[kResonance] = 0;
    } else if constexpr (P == 4) {
        // The coefficient is taken before the ramp moves, so the filter uses a cutoff one tick
        // behind the channel's value. The increment at phase 6 and the level target at the odd
        // phases lag in the same way.
        L.cutoffCoefficient = cutoffConv(L.value[kCutoff]);
        channelStep(L, kCutoff, tick);
    } else if constexpr (P == 6) {
        L.increment = pitchConversion(L.value[kPitch]);
        channelStep(L, kPitch, tick);
    } else {
        L.levelTarget = levelTargetOf(L);
        envelopeStep(L, T);
    }
}

__attribute__((always_inline)) inline void scheduleStep(Lane &L, uint32_t T)
{
    // The phase counts up before it is used: a slot resting at phase 7 performs phase 0 on its
    // next sample.
    L.phase = (L.phase + 1) & 7;
    switch (L.phase) {
    case 0: phaseStep<0>(L, T); break;
    case 2: phaseStep<2>(L, T); break;
    case 4: phaseStep<4>(L, T); break;
    case 6: phaseStep<6>(L, T); break;
    default: phaseStep<1>(L, T); break;
    }
}

inline void startupStep(Lane &L, int c, uint32_t T)
{
    // Unlike channelStep, a linear ramp here computes its step size and moves in the same call,
    // and the dither is the lowest tick bit whatever the rate class.
    int rc = L.rateClass[c];
    if (L.hold[c] || ((T >> 3) & kRateMask[rc]) || L.value[c] == L.target[c])
        return;
    int32_t dither = 1 - int32_t((T >> 3) & 1);
    if (L.curve[c] == 1) {
        L.step[c] = stepRecompute(L.rate[c], L.target[c] - L.value[c]);
        L.targetChanged[c] = 0;
        L.value[c] = linearMove(L.value[c], L.target[c], L.step[c], dither);
    } else {
        L.value[c] = expMove(L.value[c], L.target[c], L.rate[c], dither);
        L.targetChanged[c] = 0;
    }
}

struct FilterResult {
    int32_t low, band, out, output;
};

// Works out one sample without touching the lane, so that sleepTest can try a step and compare it
// with the present state.
inline FilterResult filterStep(const Lane &L, int32_t w)
{
    int32_t f = L.cutoffCoefficient & ~0xF;
    int32_t q = L.value[kResonance] & ~0xF;
    FilterResult r;
    r.low = sat24(int64_t(L.low) + trunc19(int64_t(L.band) * f));
    // The high part uses the new low but the old band, and band is then updated from the high.
    // Keep this order: the fast loop and the vector kernels compute in the same one.
    int64_t high = int64_t(w) - r.low - trunc19(int64_t(L.band) * q);
    int32_t h = int32_t(std::clamp<int64_t>(high, -0x7FFFFF, 0x7FFFFF));
    r.band = sat24(int64_t(L.band) + trunc19(int64_t(h) * f));
    switch (L.filterMode) {
    case 0: r.out = r.low; break;
    case 1: r.out = r.band; break;
    case 2: r.out = h; break;
    default: r.out = sat24(int64_t(h) - r.low); break;
    }
    // The level is scaled so that 32768 is a gain of 1: 32768 << 4 = 2^19, which trunc19 divides
    // out again.
    r.output = sat24(trunc19(int64_t(r.out) * (int64_t(L.level) << 4)));
    return r;
}

// One sample of a slot.
inline void computeSample(Lane &L, SlotRecord &R, uint32_t T, const WaveReader &wave)
{
    if (R.active) {
        // Closes about an eighth of the gap to the target per sample. It rests once the gap lies
        // between -3 and 4, where gap * 2 + 7 is 1 to 15 and shifts to 0, so the level need not
        // reach its target.
        if (R.startupCount >= 2)
            L.level += ((((L.levelTarget >> 4) - L.level) * 2 + 7) >> 4);
        if (R.startupCount >= 3) {
            // The output is interpolated at the present position first; only then do the fraction,
            // the window and the ramps move on to the next sample.
            L.waveOut = interpolate(L);
            int32_t n = L.fraction + (L.increment >> 2);
            // Spreads the increment's low two bits over four samples. The thresholds for T & 3 are
            // 0, 2, 1, 3, so a remainder of 2 adds one unit in the first and third sample, half a
            // unit on average.
            if ((L.increment & 3) > int32_t((T & 1) * 2 + ((T >> 1) & 1)))
                n += 1;
            for (int k = n >> 14; k > 0; --k)
                wave.advance(L, R);
            L.fraction = n & 0x3FFF;
            setCoefficients(L);
            scheduleStep(L, T);
        } else {
            L.waveOut = 0;
            // A new slot takes three samples to start: the first fills the window, the second
            // converts pitch and cutoff, the third starts the cutoff ramp and the level. The count
            // then stays at 3, the mark of a running slot.
            switch (R.startupCount) {
            case 0:
                wave.read(L, R, 0);
                wave.read(L, R, 1);
                wave.read(L, R, 2);
                setCoefficients(L);
                break;
            case 1:
                L.increment = pitchConversion(L.value[kPitch]);
                L.cutoffCoefficient = cutoffConv(L.value[kCutoff]);
                startupStep(L, kPitch, T);
                break;
            default: startupStep(L, kCutoff, T); break;
            }
            R.startupCount++;
        }
    } else {
        L.waveOut = 0;
    }
    // The filter also runs on a zero input during startup and for an inactive slot, so a remaining
    // filter state can still ring out.
    FilterResult f = filterStep(L, L.waveOut);
    L.low = f.low;
    L.band = f.band;
    L.filterOut = f.out;
    L.output = f.output;
}

// Whether the slot may sleep after sample T, and until when (0: no deadline).
bool sleepTest(const Lane &L, const SlotRecord &R, uint32_t T, uint32_t &deadline)
{
    // A slot may sleep if another sample would leave its output as it is. The first half checks
    // that wave, level and filter stand still, the second finds the first later sample at which a
    // control step could change something.
    int32_t w = 0;
    if (R.active) {
        if (R.startupCount != 3 || L.increment != 0)
            return false;
        // The same expression as the level smoothing in computeSample: within 0 to 15 it shifts to
        // 0 and the level stays put.
        int32_t x = ((L.levelTarget >> 4) - L.level) * 2 + 7;
        if (x < 0 || x > 15)
            return false;
        w = L.waveOut;
        // A silent slot's wave and filter state cannot reach its output while it sleeps.
        if (L.level != 0 || L.output != 0) {
            const int16_t *row = kInterpolation[L.fraction >> 7];
            // The waveform has to repeat as well, so the coefficients must already belong to the
            // present fraction and a trial interpolation and filter step must reproduce the stored
            // values.
            if (L.coefficient[0] != row[0] || L.coefficient[1] != row[1] || L.coefficient[2] != row[2])
                return false;
            if (interpolate(L) != L.waveOut)
                return false;
            FilterResult f = filterStep(L, w);
            if (f.low != L.low || f.band != L.band || f.out != L.filterOut || f.output != L.output)
                return false;
        }
    } else {
        if (L.waveOut != 0)
            return false;
        FilterResult f = filterStep(L, w);
        if (f.low != L.low || f.band != L.band || f.out != L.filterOut || f.output != L.output)
            return false;
    }
    deadline = 0;
    if (!R.active)
        return true;

    const uint32_t a = T + 1;
    const int p = L.phase;
    bool have = false;
    uint32_t best = 0;
    // Offsets are counted from the next sample in unsigned arithmetic, so the comparison holds
    // when the sample counter wraps.
    auto consider = [&](uint32_t x) {
        uint32_t offset = x - a;
        if (!have || offset < best) {
            best = offset;
            have = true;
        }
    };
    auto moving = [&](int c) { return L.targetChanged[c] || (!L.hold[c] && L.value[c] != L.target[c]); };
    if (moving(kAmplitude)) {
        // The phase is p after sample T, so phase 0 comes 7 - p samples after the next one. The
        // line below adds the ticks missing to the class's period: for class 1 and x = 83, tick 10
        // lacks 6 and x becomes 83 + 48 = 131, tick 16.
        uint32_t x = a + uint32_t(7 - p);
        x += ((0u - (x >> 3)) & kRateMask[L.rateClass[kAmplitude]]) * 8;
        consider(x);
    }
    // One less than the channel's phase, plus 16 to keep the difference positive: 17, 19 and 21
    // stand for phases 2, 4 and 6. With p = 3 the cutoff gives (19 - 3) & 7 = 0, the very next
    // sample.
    static constexpr int kPhaseBase[4] = {0, 17, 19, 21};
    for (int c = kResonance; c <= kPitch; ++c) {
        if (moving(c)) {
            uint32_t x = a + uint32_t((kPhaseBase[c] - p) & 7);
            x += ((0u - (x >> 3)) & kRateMask[L.rateClass[c]]) * 8;
            consider(x);
        }
    }
    // The coefficient lags its ramp by a tick, so a ramp that has stopped may still owe one
    // refresh at phase 4.
    if (L.cutoffCoefficient != cutoffConv(L.value[kCutoff]))
        consider(a + uint32_t((19 - p) & 7));
    // A nonzero pitch makes the increment nonzero at the next phase 6 and the wave runs again, so
    // the slot must be awake by then.
    if (pitchConversion(L.value[kPitch]) != 0)
        consider(a + uint32_t((21 - p) & 7));
    // The next sample with an odd phase, where level target and envelope are stepped.
    uint32_t E = ((p + 1) & 1) == 0 ? a + 1 : a;
    if (L.levelTarget != levelTargetOf(L) || L.envelopeShapeChanged || (L.envelopeFinal && !L.hold[kEnvelope]))
        consider(E);
    const bool held = L.hold[kEnvelope] != 0;
    const int curve = L.curve[kEnvelope];
    // Curve 2 has no target, so its resting state is value 0 with slope -1. A held linear segment
    // counts while it still has a step size to compute. Envelope ticks are two samples long, hence
    // the factor 2.
    if ((!held && curve != 2 && (L.targetChanged[kEnvelope] || L.value[kEnvelope] != L.target[kEnvelope])) ||
        (!held && curve == 2 && (L.value[kEnvelope] != 0 || L.slope != -1)) ||
        (held && curve == 1 && L.targetChanged[kEnvelope]))
        consider(E + ((0u - (E >> 1)) & kRateMask[L.rateClass[kEnvelope]]) * 2);
    if (!have)
        return true;
    // Something is due on the very next sample, so sleeping would skip it.
    if (best == 0)
        return false;
    deadline = a + best;
    return true;
}

} // namespace

// Takes 0 to 256 without a check.
int32_t PartialGenerator::exponentEntry(int i) { return kExponent.t[i]; }
int32_t PartialGenerator::pitchIncrement(int32_t value) { return pitchConversion(value); }
int32_t PartialGenerator::cutoffConversion(int32_t value) { return cutoffConv(value); }
const int16_t (*PartialGenerator::interpolationTable())[3] { return kInterpolation; }

PartialGenerator::PartialGenerator(int activeSlots)
{
    std::memset(lanes_, 0, sizeof lanes_);
    std::memset(outputs_, 0, sizeof outputs_);
    std::memset(filterInputs_, 0, sizeof filterInputs_);
    std::memset(controlRows_, 0, sizeof controlRows_);
    for (int n = 0; n < kPartialSlots; ++n) {
        records_[n] = SlotRecord{};
        // Spreads the periodic idle tests over the eight samples of a tick, so that not all slots
        // are tested at the same one.
        records_[n].lane = uint8_t(n % 8);
    }
    idleSkipping_ = 1;
    // Rounds up to whole groups of eight, since the group code handles slots by eights: 25 slots
    // become 32.
    activeCount_ = std::clamp((activeSlots + 7) / 8 * 8, 0, kPartialSlots);
}

void PartialGenerator::setWaveMemory(const uint8_t *start, uint64_t size)
{
    // Kept groups passed laneRunnable against the old size, so they must be gathered and tested
    // afresh. Only the pointer is stored; the memory has to outlive all rendering from it.
    forgetGroups();
    wave_ = start;
    waveSize_ = size;
}

void PartialGenerator::wake(int slot)
{
    SlotRecord &R = records_[slot];
    if (!R.sleeping)
        return;
    // The lane's phase is about to change, and a kept group would carry on with its own copy.
    forgetGroup(slot);
    R.sleeping = 0;
    // The phase catches up on the samples slept through: with phase 5, asleep since sample 1000
    // and woken at 1013, it becomes (5 + 13) & 7 = 2. No ramp needs catching up, because the
    // deadline ends the sleep before any of them would move.
    if (R.active)
        lanes_[slot].phase = int32_t((uint32_t(time_) + uint32_t(lanes_[slot].phase) - uint32_t(R.sleepTime)) & 7);
    // Makes the next stepped sample run the idle test at once, instead of waiting for the slot's
    // turn in the tick.
    R.woken = 1;
}

void PartialGenerator::startPartial(int slot, const PartialStart &s)
{
    // Waking must come first: done later, it would add the slept time to the new phase.
    wake(slot);
    forgetGroup(slot);
    SlotRecord &R = records_[slot];
    Lane &L = lanes_[slot];
    // A region is 4 MB and a bank 1 MB; addresses within the bank have 20 bits.
    R.base = uint64_t(s.region) * 4194304 + uint64_t(s.bank) * 1048576;
    R.address = s.start & 0xFFFFF;
    R.loopStart = s.loopStart & 0xFFFFF;
    R.end = s.end & 0xFFFFF;
    R.direction = s.reverse ? -1 : 1;
    R.pingPong = s.pingPong;
    L.fraction = 0;
    L.increment = 0;
    L.accumulator = int32_t(s.initialAccumulator & 0x3FFFF);
    L.outputShift = s.outputShift & 3;
    L.waveOut = 0;
    const PartialStart::Ramp *ramps[5] = {&s.amplitude, &s.resonance, &s.cutoff, &s.pitch, &s.envelope};
    for (int c = 0; c < 5; ++c) {
        // The resonance value has 20 bits on its fourfold scale, the others 18.
        L.value[c] = int32_t(ramps[c]->initial & (c == kResonance ? 0xFFFFF : 0x3FFFF));
        L.step[c] = 0;
        setRampShape(slot, c, ramps[c]->shape);
        setRampTarget(slot, c, ramps[c]->target);
    }
    // The window's deltas and coefficients are not cleared here, since the first startup sample
    // loads them before anything reads them.
    L.knee = L.slope = L.cutoffCoefficient = L.low = L.band = L.filterOut = 0;
    L.filterMode = s.filterMode;
    L.levelMode = s.levelMode;
    L.levelTarget = int32_t(s.levelTarget & 0xFFFFF);
    L.level = s.level;
    L.output = 0;
    for (int i = 0; i < 4; ++i)
        setSend(slot, i, s.sends[i]);
    L.envelopeDone = 0;
    R.waveEnded = 0;
    L.phase = 0;
    R.active = 1;
    // Sends the slot through the three startup samples, and also keeps it off the fast and grouped
    // paths until they are done.
    R.startupCount = 0;
}

void PartialGenerator::setRampShape(int slot, int channel, const RampShape &shape)
{
    // Wakes first, as a sleeping slot's deadline was worked out from the old shape.
    wake(slot);
    Lane &L = lanes_[slot];
    L.rate[channel] = shape.rate & 0xFFF;
    L.rateClass[channel] = shape.rateClass & 3;
    L.curve[channel] = shape.curve;
    L.hold[channel] = shape.hold;
    if (channel == kEnvelope) {
        L.envelopeFinal = shape.final;
        L.envelopeShapeChanged = 1;
    }
    // The control lanes step envelopes of curves 0 and 1 only.
    if (channel == kEnvelope && shape.curve > 1)
        forgetGroup(slot);
    // A kept control group is not gathered again from the lanes, so a change made to the lane
    // alone would be missed by the kernel and parts of it later overwritten by the group's copy.
    if (ControlGroup *group = keptControl(slot)) {
        const int k = slot % kGroupLanes;
        group->rate[channel][k] = L.rate[channel];
        group->rateClass[channel][k] = L.rateClass[channel];
        group->curve[channel][k] = L.curve[channel];
        group->hold[channel][k] = L.hold[channel];
        group->envelopeFinal[k] = L.envelopeFinal;
        group->envelopeShapeChanged[k] = L.envelopeShapeChanged;
    }
    if (observer_)
        observer_(slot, channel, 0, &shape);
}

void PartialGenerator::setRampTarget(int slot, int channel, uint32_t value)
{
    wake(slot);
    Lane &L = lanes_[slot];
    // Clears bit 0, and the resonance target is brought to its fourfold scale: 0x3FFFF becomes
    // 0x3FFFE, or 0xFFFF8 for the resonance. The observer gets the value before that scaling.
    int32_t v = int32_t(value & 0x3FFFE);
    L.target[channel] = channel == kResonance ? v * 4 : v;
    L.targetChanged[channel] = 1;
    if (ControlGroup *group = keptControl(slot)) {
        group->target[channel][slot % kGroupLanes] = L.target[channel];
        group->targetChanged[channel][slot % kGroupLanes] = 1;
    }
    if (observer_)
        observer_(slot, channel, v, nullptr);
}

void PartialGenerator::setSend(int slot, int send, uint32_t word)
{
    // The level is in bits 0-9 and the bus in bits 16-21. No wake is needed, because render reads
    // the sends anew for each block and no slot state depends on them.
    records_[slot].sendLevel[send] = word & 0x3FF;
    records_[slot].sendBus[send] = uint8_t((word >> 16) & 0x3F);
}

void PartialGenerator::setRampHold(int slot, int channel, int flag)
{
    wake(slot);
    lanes_[slot].hold[channel] = flag & 1;
    // The kernel steps from its own copy of the hold flags, so a kept group needs the new flag
    // too.
    if (ControlGroup *group = keptControl(slot))
        group->hold[channel][slot % kGroupLanes] = flag & 1;
}

void PartialGenerator::setLevelMode(int slot, int mode)
{
    wake(slot);
    lanes_[slot].levelMode = mode & 0xFF;
    if (ControlGroup *group = keptControl(slot))
        group->levelMode[slot % kGroupLanes] = mode & 0xFF;
}

void PartialGenerator::stopPartial(int slot)
{
    wake(slot);
    // The group must not go on with a lane that no longer runs; laneRunnable will turn it away at
    // the next gathering.
    forgetGroup(slot);
    Lane &L = lanes_[slot];
    records_[slot].active = 0;
    L.waveOut = L.low = L.band = L.filterOut = L.output = 0;
}

int32_t PartialGenerator::readField(int slot, int field) const
{
    // The field number counts 32-bit words from the start of Lane, so reordering its members
    // changes what callers read. Numbers outside 0 to 68 give 0.
    if (field < 0 || field >= 69)
        return 0;
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(&lanes_[slot]) + 4 * field, 4);
    return v;
}

RampShape PartialGenerator::packRampShape(uint16_t word)
{
    // Bits 0-11 are the rate, bits 12-13 the class, and the top two bits choose the curve, with 2
    // and 3 both giving curve 2. The word 0x5123 gives rate 0x123, class 1, curve 1.
    RampShape s;
    s.rate = word & 0xFFF;
    s.rateClass = uint8_t((word >> 12) & 3);
    s.curve = word < 0x4000 ? 0 : word < 0x8000 ? 1 : 2;
    return s;
}

bool PartialGenerator::eventCapable(int slot) const
{
    const SlotRecord &R = records_[slot];
    const Lane &L = lanes_[slot];
    // An event is the wave's first arrival at its end or the end of a final envelope. A slot with
    // neither ahead of it cannot cut a block short, so render need not run it in the first pass.
    return R.active && (!R.waveEnded || (L.envelopeFinal && !L.envelopeDone));
}

void PartialGenerator::idleTest(Lane &L, SlotRecord &R, uint32_t T)
{
    R.woken = 0;
    // Snaps an almost silent, stationary slot to full silence. A target below 80 is at most 4
    // after the shift, and from level 0 a gap of 4 gives 15 >> 4 = 0, so the zeroed level stays at
    // 0.
    if (R.active && R.startupCount == 3 && L.increment == 0 && L.levelTarget < 80 && L.level <= 3)
        L.level = L.output = L.filterOut = L.low = L.band = 0;
    uint32_t deadline = 0;
    if (idleSkipping_ && sleepTest(L, R, T, deadline)) {
        R.sleeping = 1;
        R.sleepTime = int32_t(T + 1);
        R.deadline = int32_t(deadline);
        R.hasDeadline = deadline != 0;
    }
}

// Samples i.. of a running slot (active, started up, awake, increment not 0), the same steps as
// computeSample with the hot state in locals. Stops after the sample in which the increment
// becomes 0; returns the index after the last sample done.
template <bool Defer>
int PartialGenerator::runFast(Lane &L, SlotRecord &R, int32_t *out, int i, int n, uint32_t t0, int &event,
                              const WaveReaderRef &reader, int slot)
{
    // With Defer the loop does everything but the filter and leaves the filter's inputs in the
    // group's rows; runDeferredFilters later turns them into output. Without it the filter runs
    // inline.
    FilterInputRow *rows = filterInputs_[slot / kGroupLanes];
    const int lane = slot % kGroupLanes;
    const int first = i;
    const WaveReader &wave = *static_cast<const WaveReader *>(reader.p);
    int32_t level = L.level, levelTarget = L.levelTarget, fraction = L.fraction, increment = L.increment;
    int32_t acc = L.accumulator, d0 = L.delta[0], d1 = L.delta[1], d2 = L.delta[2];
    int32_t e0 = L.exponent[0], e1 = L.exponent[1], e2 = L.exponent[2];
    // (bit 0 of T) x 2 + (bit 1 of T), by the low two bits of T.
    static constexpr int32_t kIncrementDither[4] = {0, 2, 1, 3};
    int32_t c0 = L.coefficient[0], c1 = L.coefficient[1], c2 = L.coefficient[2];
    int32_t low = L.low, band = L.band, filterOut = L.filterOut, output = L.output, waveOut = L.waveOut;
    int32_t cutoff = L.cutoffCoefficient;
    const int shift = 3 - L.outputShift;
    const int mode = L.filterMode;
    uint8_t ended = R.waveEnded;
    int32_t done = L.envelopeDone;
    // An event needs the wave's first arrival at its end, or the end of a final envelope segment
    // (the final flag changes only by register writes, between runs).
    bool armed = event == n && (!ended || (L.envelopeFinal && !done));
    auto store = [&] {
        L.level = level;
        L.levelTarget = levelTarget;
        L.fraction = fraction;
        L.increment = increment;
        L.accumulator = acc;
        L.delta[0] = d0;
        L.delta[1] = d1;
        L.delta[2] = d2;
        L.exponent[0] = e0;
        L.exponent[1] = e1;
        L.exponent[2] = e2;
        L.coefficient[0] = c0;
        L.coefficient[1] = c1;
        L.coefficient[2] = c2;
        L.low = low;
        L.band = band;
        L.filterOut = filterOut;
        L.output = output;
        L.waveOut = waveOut;
        L.cutoffCoefficient = cutoff;
    };
    // The filter and amplitude stage of one sample.
    auto filterSample = [&](int32_t w, int64_t f, int64_t q, int32_t lv) {
        low = sat24(int64_t(low) + trunc19(band * f));
        const int32_t h = int32_t(std::clamp<int64_t>(int64_t(w) - low - trunc19(band * q), -0x7FFFFF, 0x7FFFFF));
        band = sat24(int64_t(band) + trunc19(h * f));
        filterOut = mode == 0 ? low : mode == 1 ? band : mode == 2 ? h : sat24(int64_t(h) - low);
        output = sat24(trunc19(int64_t(filterOut) * (int64_t(lv) << 4)));
    };
    // The deferred filter for samples first..i-1 when a deferred run ends early.
    auto filterNow = [&] {
        for (int j = first; j < i; ++j) {
            const FilterInputRow &r = rows[j];
            out[j] = output;
            filterSample(r.wave[lane], r.cutoff[lane], r.resonance[lane], r.level[lane]);
        }
    };
    while (i < n) {
        const uint32_t T = t0 + uint32_t(i);
        // The output written is the one from before this sample's step, a delay of one sample that
        // all paths share.
        if (!Defer)
            out[i] = output;
        level += ((((levelTarget >> 4) - level) * 2 + 7) >> 4);
        const int32_t s = (((c0 * d0) & ~3) >> (10 - e0)) + (((c1 * d1) & ~3) >> (10 - e1)) +
                          (((c2 * d2) & ~3) >> (10 - e2)) + acc * 4;
        waveOut = (int32_t(uint32_t(s) << 12) >> 12) >> shift;
        const int32_t next = fraction + (increment >> 2) + ((increment & 3) > kIncrementDither[T & 3]);
        for (int k = next >> 14; k > 0; --k) {
            acc = (acc + d0 * (1 << e0)) & 0x3FFFF;
            d0 = d1;
            e0 = e1;
            d1 = d2;
            e1 = e2;
            wave.fetch(R, d2, e2);
        }
        fraction = next & 0x3FFF;
        const int16_t *row = kInterpolation[fraction >> 7];
        c0 = row[0];
        c1 = row[1];
        c2 = row[2];
        // The control step works on L in memory, while the wave and filter state is in locals.
        // Only the three values it may change are read back, and they are taken after the wave
        // step, so a new increment counts from the next sample.
        scheduleStep(L, T);
        increment = L.increment;
        cutoff = L.cutoffCoefficient;
        levelTarget = L.levelTarget;
        if (Defer) {
            FilterInputRow &r = rows[i];
            r.wave[lane] = waveOut;
            r.cutoff[lane] = cutoff & ~0xF;
            r.resonance[lane] = L.value[kResonance] & ~0xF;
            r.level[lane] = level;
        } else {
            filterSample(waveOut, cutoff & ~0xF, L.value[kResonance] & ~0xF, level);
        }
        if (armed) {
            if ((!ended && R.waveEnded) || (!done && L.envelopeDone)) {
                event = i;
                armed = false;
            }
            ended = R.waveEnded;
            done = L.envelopeDone;
        }
        ++i;
        // A running slot's idle test only clears its woken flag, which is clear in this loop.
        if (increment == 0) {
            // The rest of the block is no longer this loop's, so the postponed samples are
            // filtered now. The slot is then up to date and is not marked as deferred.
            if (Defer)
                filterNow();
            store();
            // Comes after store, since idleTest reads and may clear the state in L.
            if ((T & 7) == R.lane)
                idleTest(L, R, T);
            return i;
        }
    }
    if (Defer)
        deferred_[slot] = 1;
    store();
    return i;
}

// Two groups at a time, so that their rows are still in the cache for their vector stages.
template <class Slot, class Laned>
void PartialGenerator::renderGroups(int n, const Slot &slot, const Laned &laned)
{
    const int groups = activeCount_ / kGroupLanes;
    for (int g = 0; g < groups; g += 2) {
        const int end = std::min(g + 2, groups);
        // The control kernel must run before the slots are visited, because renderSlot takes its
        // controlled mark as the sign that a slot is done but for its wave and filter.
        for (int k = g; k < end; ++k) {
            bool all = true;
            for (int s = k * kGroupLanes; s < (k + 1) * kGroupLanes && all; ++s)
                all = laned(s);
            if (all)
                runGroupControl(k, n);
        }
        for (int s = g * kGroupLanes; s < end * kGroupLanes; ++s)
            slot(s);
        // Waves first: they write the wave and level columns of the rows that the filters read.
        runDeferredWaves(n, g, end);
        runDeferredFilters(n, g, end);
    }
}

void PartialGenerator::gatherFilterGroup(int g, FilterGroup &group)
{
    const int base = g * kGroupLanes;
    // A lane without a run takes the mode of one with a run, so that a group of one mode runs
    // as one.
    int32_t mode = 0;
    // Runs downward, so the lowest lane with a run has the last word.
    for (int k = kGroupLanes - 1; k >= 0; --k)
        if (deferred_[base + k])
            mode = lanes_[base + k].filterMode;
    for (int k = 0; k < kGroupLanes; ++k) {
        const Lane &L = lanes_[base + k];
        const bool on = deferred_[base + k] != 0;
        group.low[k] = on ? L.low : 0;
        group.band[k] = on ? L.band : 0;
        group.filterOut[k] = on ? L.filterOut : 0;
        group.output[k] = on ? L.output : 0;
        group.mode[k] = on ? L.filterMode : mode;
        // A lane without a run computes on whatever its inputs hold, into the scratch buffer.
        group.out[k] = on ? outputs_[base + k] : outputs_[kPartialSlots];
    }
}

void PartialGenerator::scatterFilterGroup(int g, const FilterGroup &group)
{
    const int base = g * kGroupLanes;
    for (int k = 0; k < kGroupLanes; ++k) {
        if (!deferred_[base + k])
            continue;
        // Clearing the mark here makes sure a slot's deferred block is finished only once.
        deferred_[base + k] = 0;
        Lane &L = lanes_[base + k];
        L.low = group.low[k];
        L.band = group.band[k];
        L.filterOut = group.filterOut[k];
        L.output = group.output[k];
    }
}

void PartialGenerator::gatherWaveGroup(int g, WaveGroup &group) const
{
    const int base = g * kGroupLanes;
    for (int k = 0; k < kGroupLanes; ++k) {
        const bool on = waveDeferred_[base + k] != 0;
        const Lane &L = lanes_[base + k];
        const SlotRecord &R = records_[base + k];
        group.level[k] = on ? L.level : 0;
        group.fraction[k] = on ? L.fraction : 0;
        group.accumulator[k] = on ? L.accumulator : 0;
        for (int j = 0; j < 3; ++j) {
            group.delta[j][k] = on ? L.delta[j] : 0;
            group.exponent[j][k] = on ? L.exponent[j] : 0;
            group.coefficient[j][k] = on ? L.coefficient[j] : 0;
        }
        group.address[k] = on ? int32_t(R.address) : 0;
        group.direction[k] = on ? R.direction : 1;
        group.loopStart[k] = on ? int32_t(R.loopStart) : 0;
        group.end[k] = on ? int32_t(R.end) : 0;
        group.pingPong[k] = on && R.pingPong ? -1 : 0;
        group.base[k] = on ? int32_t(R.base) : 0;
        group.ended[k] = on && R.waveEnded ? -1 : 0;
        group.shift[k] = on ? 3 - L.outputShift : 0;
        // Flags are all ones or zero because the kernels use them as vector masks.
        group.running[k] = on ? -1 : 0;
    }
}

void PartialGenerator::runDeferredWaves(int n, int from, int to)
{
    for (int g = from; g < to; ++g) {
        const int base = g * kGroupLanes;
        bool any = false, all = true;
        for (int k = 0; k < kGroupLanes; ++k) {
            any = any || waveDeferred_[base + k];
            all = all && waveDeferred_[base + k];
        }
        if (!any)
            continue;
        WaveGroup &group = waveGroups_[g];
        // The group's own copy can be used only if all eight lanes ran last time and run now; a
        // partly filled group has zeros in its idle lanes. The results are still copied to the
        // lanes each time, so the lanes are current for readers.
        if (!all || !(kept_[g] & kWaveKept))
            gatherWaveGroup(g, group);
        group.wave = wave_;
        group.coefficients = kPackedInterpolation.row;
        group.time = uint32_t(time_);
        // One scratch serves all groups, which is possible because they are computed one after
        // another and keep nothing in it.
        group.scratch = &waveScratch_;
        kernels_->wave(group, controlRows_[g], filterInputs_[g], n);
        for (int k = 0; k < kGroupLanes; ++k) {
            if (!waveDeferred_[base + k])
                continue;
            waveDeferred_[base + k] = 0;
            Lane &L = lanes_[base + k];
            SlotRecord &R = records_[base + k];
            L.level = group.level[k];
            L.fraction = group.fraction[k];
            L.accumulator = group.accumulator[k];
            for (int j = 0; j < 3; ++j) {
                L.delta[j] = group.delta[j][k];
                L.exponent[j] = group.exponent[j][k];
                L.coefficient[j] = group.coefficient[j][k];
            }
            L.waveOut = group.waveOut[k];
            R.address = uint32_t(group.address[k]);
            R.direction = group.direction[k];
            R.waveEnded = group.ended[k] ? 1 : 0;
        }
        kept_[g] = all ? kept_[g] | kWaveKept : kept_[g] & uint8_t(~kWaveKept);
    }
}

void PartialGenerator::runDeferredFilters(int n, int from, int to)
{
    FilterGroup *pointers[kPartialSlots / kGroupLanes];
    const FilterInputRow *inputs[kPartialSlots / kGroupLanes];
    int index[kPartialSlots / kGroupLanes];
    bool full[kPartialSlots / kGroupLanes];
    int count = 0;
    for (int g = from; g < to; ++g) {
        bool any = false, all = true;
        for (int k = 0; k < kGroupLanes; ++k) {
            any = any || deferred_[g * kGroupLanes + k];
            all = all && deferred_[g * kGroupLanes + k];
        }
        if (!any)
            continue;
        if (!(all && (kept_[g] & kFilterKept)))
            gatherFilterGroup(g, filterGroups_[g]);
        // The groups are packed without gaps, since the kernel takes them in pairs; index
        // remembers which group each entry came from.
        pointers[count] = &filterGroups_[g];
        inputs[count] = filterInputs_[g];
        index[count] = g;
        full[count] = all;
        ++count;
    }
    if (count == 0)
        return;
    kernels_->filter(pointers, inputs, count, n);
    for (int c = 0; c < count; ++c) {
        const int g = index[c];
        scatterFilterGroup(g, filterGroups_[g]);
        kept_[g] = full[c] ? kept_[g] | kFilterKept : kept_[g] & uint8_t(~kFilterKept);
    }
}

// The control steps of a running slot for the whole block into the group's rows, on L; false
// (L then partly stepped) where the increment falls to 0 in the block.
bool PartialGenerator::runControl(Lane &L, int slot, int n, uint32_t t0)
{
    ControlRow *control = controlRows_[slot / kGroupLanes];
    FilterInputRow *rows = filterInputs_[slot / kGroupLanes];
    const int lane = slot % kGroupLanes;
    // One sample at the phase the slot's counter gives; false where the increment falls to 0.
    auto single = [&](int at) {
        // Increment and level target are recorded before the step and the filter values after it,
        // just as runFast uses them: the wave and level of a sample see the old values, its filter
        // the new ones.
        control[at].increment[lane] = L.increment;
        control[at].levelTarget[lane] = L.levelTarget;
        scheduleStep(L, t0 + uint32_t(at));
        if (L.increment == 0)
            return false;
        rows[at].cutoff[lane] = L.cutoffCoefficient & ~0xF;
        rows[at].resonance[lane] = L.value[kResonance] & ~0xF;
        return true;
    };
    int i = 0;
    // Single samples up to phase 7, then runs of eight with the phases known (the counter stays
    // at 7); each row value is kept in a local, changed only by its own phase's step.
    for (; i < n && L.phase != 7; ++i)
        if (!single(i))
            return false;
    int32_t increment = L.increment, levelTarget = L.levelTarget;
    int32_t cutoff = L.cutoffCoefficient & ~0xF, resonance = L.value[kResonance] & ~0xF;
    auto sample = [&]<int P>(int at) {
        control[at].increment[lane] = increment;
        control[at].levelTarget[lane] = levelTarget;
        // The phase is passed as a constant and the counter is left alone: it is 7 before and
        // after each run of eight, so the single samples that follow can go on from it.
        phaseStep<P>(L, t0 + uint32_t(at));
        if constexpr (P == 0 || P == 2 || P == 4 || P == 6) {
            if constexpr (P == 2)
                resonance = L.value[kResonance] & ~0xF;
            if constexpr (P == 4)
                cutoff = L.cutoffCoefficient & ~0xF;
            if constexpr (P == 6)
                increment = L.increment;
        } else {
            levelTarget = L.levelTarget;
        }
        rows[at].cutoff[lane] = cutoff;
        rows[at].resonance[lane] = resonance;
    };
    for (; i + 8 <= n; i += 8) {
        sample.template operator()<0>(i);
        sample.template operator()<1>(i + 1);
        sample.template operator()<2>(i + 2);
        sample.template operator()<3>(i + 3);
        sample.template operator()<4>(i + 4);
        sample.template operator()<5>(i + 5);
        sample.template operator()<6>(i + 6);
        // Phase 6 is the only one that changes the increment, so one test per eight samples is
        // enough.
        if (increment == 0)
            return false;
        sample.template operator()<7>(i + 7);
    }
    for (; i < n; ++i)
        if (!single(i))
            return false;
    return true;
}

bool PartialGenerator::laneRunnable(int slot) const
{
    const SlotRecord &R = records_[slot];
    const Lane &L = lanes_[slot];
    // The vector kernels read without bounds checks, so the whole 1 MB bank must lie inside the
    // wave memory, its size rounded down to a multiple of 4.
    return fastPath_ && kernels_ && kernels_->wave && !R.sleeping && R.active && R.startupCount == 3 &&
           L.increment != 0 && R.base + 1048576 <= (waveSize_ & ~uint64_t(3));
}

void PartialGenerator::gatherControlLane(int slot, ControlGroup &group) const
{
    const Lane &L = lanes_[slot];
    const int k = slot % kGroupLanes;
    // The fields copied here and those setters write into a kept group belong together: a setting
    // the kernel reads must be handled in both places.
    for (int c = 0; c < 5; ++c) {
        group.value[c][k] = L.value[c];
        group.target[c][k] = L.target[c];
        group.rate[c][k] = L.rate[c];
        group.step[c][k] = L.step[c];
        group.rateClass[c][k] = L.rateClass[c];
        group.curve[c][k] = L.curve[c];
        group.hold[c][k] = L.hold[c];
        group.targetChanged[c][k] = L.targetChanged[c];
    }
    group.envelopeFinal[k] = L.envelopeFinal;
    group.envelopeShapeChanged[k] = L.envelopeShapeChanged;
    group.envelopeDone[k] = L.envelopeDone;
    group.increment[k] = L.increment;
    group.cutoffCoefficient[k] = L.cutoffCoefficient;
    group.levelTarget[k] = L.levelTarget;
    group.levelMode[k] = L.levelMode;
}

bool PartialGenerator::runGroupControl(int g, int n)
{
    const int base = g * kGroupLanes;
    // A refused block is not lost: the lanes are unchanged, and renderSlot then steps each slot by
    // itself.
    if (!kernels_ || !kernels_->control || n < 16)
        return false;
    ControlGroup &group = controlGroups_[g];
    // A kept state passed these tests when its group last stepped, and nothing they read has
    // changed since.
    if (!(kept_[g] & kControlKept)) {
        for (int k = 0; k < kGroupLanes; ++k) {
            const Lane &L = lanes_[base + k];
            // One phase counter serves the whole group, so all lanes must agree on it.
            if (!laneRunnable(base + k) || L.phase != lanes_[base].phase || uint32_t(L.curve[kEnvelope]) > 1)
                return false;
        }
        for (int k = 0; k < kGroupLanes; ++k)
            gatherControlLane(base + k, group);
        group.phase = lanes_[base].phase;
        group.exponent = kExponent.t;
    }
    group.time = uint32_t(time_);
    if (!kernels_->control(group, controlRows_[g], filterInputs_[g], n)) {
        // The kernel may have stepped the group's copy partway, so it must be gathered again from
        // the lanes, which still hold the state from before the block.
        kept_[g] &= uint8_t(~kControlKept);
        return false;
    }
    for (int k = 0; k < kGroupLanes; ++k) {
        Lane &L = lanes_[base + k];
        for (int c = 0; c < 5; ++c) {
            L.value[c] = group.value[c][k];
            L.step[c] = group.step[c][k];
            L.targetChanged[c] = group.targetChanged[c][k];
        }
        // Of the hold flags only the envelope's is copied back, because a finished envelope sets
        // its own and no control step changes the others.
        L.hold[kEnvelope] = group.hold[kEnvelope][k];
        L.envelopeShapeChanged = group.envelopeShapeChanged[k];
        L.envelopeDone = group.envelopeDone[k];
        L.increment = group.increment[k];
        L.cutoffCoefficient = group.cutoffCoefficient[k];
        L.levelTarget = group.levelTarget[k];
        L.phase = group.phase;
        controlled_[base + k] = 1;
    }
    kept_[g] |= kControlKept;
    return true;
}

int PartialGenerator::renderSlot(int slot, int n, bool lanes)
{
    // Returns the index of the first sample with an event, or n. The grouped paths return n
    // without looking, so render allows them only where no event is wanted or possible.
    deferred_[slot] = waveDeferred_[slot] = 0;
    if (controlled_[slot]) {
        controlled_[slot] = 0;
        records_[slot].woken = 0;
        deferred_[slot] = waveDeferred_[slot] = 1;
        return n;
    }
    // The slot is about to change outside the kernels, which would leave a kept copy behind.
    forgetGroup(slot);
    if (lanes && laneRunnable(slot)) {
        SlotRecord &R = records_[slot];
        Lane &L = lanes_[slot];
        // Stepped on a copy, because a failure in mid-block must leave the lane as it was for the
        // loop below; row entries already written are simply overwritten or not used.
        Lane stepped = L;
        if (runControl(stepped, slot, n, uint32_t(time_))) {
            L = stepped;
            R.woken = 0;
            deferred_[slot] = waveDeferred_[slot] = 1;
            return n;
        }
    }
    // The slot's state lives in locals for the run: the output stores cannot alias it.
    Lane L = lanes_[slot];
    SlotRecord R = records_[slot];
    int32_t *out = outputs_[slot];
    // Writes the locals back on every way out of the function.
    struct WriteBack {
        Lane &L;
        SlotRecord &R;
        Lane &dl;
        SlotRecord &dr;
        ~WriteBack()
        {
            dl = L;
            dr = R;
        }
    } writeBack{L, R, lanes_[slot], records_[slot]};
    // Checks the bank once per block, sparing fetch a test on each read.
    const WaveReader wave{wave_, waveSize_, R.base + 1048576 <= waveSize_};
    const uint32_t t0 = uint32_t(time_);
    int event = n;
    for (int i = 0; i < n; ++i) {
        if (fastPath_ && !R.sleeping && R.active && R.startupCount == 3 && L.increment != 0) {
            R.woken = 0;
            // Deferral covers whole blocks only, so it is tried just at the first sample. The 1 is
            // taken off because the loop adds it back.
            if (i == 0 && kernels_)
                i = runFast<true>(L, R, out, i, n, t0, event, WaveReaderRef{&wave}, slot) - 1;
            else
                i = runFast<false>(L, R, out, i, n, t0, event, WaveReaderRef{&wave}, slot) - 1;
            continue;
        }
        uint32_t T = t0 + uint32_t(i);
        if (R.sleeping) {
            // A sleeping slot repeats its output up to its deadline.
            int until = n;
            if (R.hasDeadline) {
                // Unsigned, so that the distance is right across a wrap of the counter. A deadline
                // beyond the block lets the slot sleep through all of it.
                uint32_t offset = uint32_t(R.deadline) - T;
                if (offset < uint32_t(n - i))
                    until = i + int(offset);
            }
            for (; i < until; ++i)
                out[i] = L.output;
            if (i == n)
                break;
            T = t0 + uint32_t(i);
            R.sleeping = 0;
            // The same catching up as in wake, for the samples between falling asleep and the
            // deadline.
            if (R.active)
                L.phase = int32_t((uint32_t(L.phase) + T - uint32_t(R.sleepTime)) & 7);
            R.woken = 1;
        }
        out[i] = L.output;
        const int32_t doneBefore = L.envelopeDone;
        const uint8_t endedBefore = R.waveEnded;
        computeSample(L, R, T, wave);
        if (event == n && ((!doneBefore && L.envelopeDone) || (!endedBefore && R.waveEnded)))
            event = i;
        // The quiet-slot test runs whether or not slots may sleep, so that skipping changes
        // nothing in the output.
        if (R.woken || (T & 7) == R.lane)
            idleTest(L, R, T);
    }
    return event;
}

int PartialGenerator::render(MixCell *cells, int n, int flags)
{
    if (n < 1)
        return 0;
    n = std::min(n, kMaxBlock);
    const int count = activeCount_;
    stoppedAtEvent_ = 0;
    // Bit 0 of flags asks for the block to stop after the first event. Slots that may have one are
    // run first on snapshots, and each event found shortens the block for the slots after it.
    if ((flags & 1) && count >= 8) {
        bool capable[kPartialSlots];
        int renderedFor[kPartialSlots];
        for (int s = 0; s < count; ++s)
            capable[s] = eventCapable(s);
        for (int s = 0; s < count; ++s) {
            if (!capable[s])
                continue;
            snapshotRecords_[s] = records_[s];
            snapshotLanes_[s] = lanes_[s];
            int e = renderSlot(s, n);
            renderedFor[s] = n;
            if (e < n) {
                // The sample with the event is the block's last: an event at index 20 gives a
                // block of 21.
                n = e + 1;
                stoppedAtEvent_ = 1;
            }
        }
        renderGroups(
            n,
            [&](int s) {
                if (!capable[s]) {
                    renderSlot(s, n, true);
                } else if (renderedFor[s] > n) {
                    // This slot was run past the shortened end, so it goes back to its snapshot
                    // and is run again for n samples. That includes the slot with the event,
                    // unless the event fell on its last sample.
                    records_[s] = snapshotRecords_[s];
                    lanes_[s] = snapshotLanes_[s];
                    forgetGroup(s);
                    renderSlot(s, n);
                }
            },
            [&](int s) { return !capable[s]; });
    } else {
        renderGroups(n, [&](int s) { renderSlot(s, n, true); }, [](int) { return true; });
    }

    uint64_t used = 0;
    for (int s = 0; s < count; ++s) {
        const int32_t *out = outputs_[s];
        bool any = false;
        for (int i = 0; i < n && !any; ++i)
            any = out[i] != 0;
        // A silent slot adds nothing, so its buses are not even marked as used.
        if (!any)
            continue;
        const SlotRecord &R = records_[s];
        int32_t *buses[4];
        int32_t levels[4];
        int sends = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t level = int32_t(R.sendLevel[k]);
            // Send 2 is dropped if it goes to the same bus as send 3, whatever the level of send
            // 3.
            if (level == 0 || (k == 2 && R.sendBus[2] == R.sendBus[3]))
                continue;
            const int bus = R.sendBus[k];
            int32_t *b = buses_[bus];
            // A bus is cleared when the first slot of the block reaches it, and its bit then tells
            // later slots to add. Bus numbers have six bits, so a 64-bit mask holds them.
            if (!(used >> bus & 1)) {
                std::memset(b, 0, sizeof(int32_t) * size_t(n));
                used |= uint64_t(1) << bus;
            }
            buses[sends] = b;
            levels[sends++] = level;
        }
        // The scalar loops take the plain mix.
        if (sends > 0)
            (kernels_ ? kernels_->mix : &mixSends_plain)(buses, levels, sends, out, n);
    }
    std::memset(cells, 0, sizeof(MixCell) * size_t(n));
    for (int bus = 0; bus < kMixBuses; ++bus) {
        if (!(used >> bus & 1))
            continue;
        // The buses are stored bus by bus and the cells sample by sample, so this also turns the
        // data around.
        const int32_t *b = buses_[bus];
        for (int i = 0; i < n; ++i)
            cells[i][bus] = b[i];
    }
    // Added as unsigned numbers, so that the counter may wrap.
    time_ = int32_t(uint32_t(time_) + uint32_t(n));
    std::memcpy(lastCell_, cells[n - 1], sizeof lastCell_);
    bool zero = true;
    for (int b = 0; b < kMixBuses; ++b)
        zero = zero && lastCell_[b] == 0;
    silent_ = idleSkipping_ && zero;
    return n;
}

int32_t PartialGenerator::idleSamples() const
{
    // How many coming samples are sure to be silent: 0 unless the last cell was zero and all
    // active slots sleep with a zero output, and INT32_MAX if no deadline limits it. The time is
    // not moved on.
    if (!idleSkipping_ || !silent_)
        return 0;
    if (activeCount_ == 0)
        return INT32_MAX;
    uint32_t best = UINT32_MAX;
    for (int s = 0; s < activeCount_; ++s) {
        const SlotRecord &R = records_[s];
        if (!R.sleeping || lanes_[s].output != 0)
            return 0;
        if (R.hasDeadline)
            best = std::min(best, uint32_t(R.deadline) - uint32_t(time_));
    }
    return int32_t(std::min<uint32_t>(best, INT32_MAX));
}

void PartialGenerator::setIdleSkipping(bool on)
{
    idleSkipping_ = on ? 1 : 0;
    // Slots asleep at this point would otherwise go on sleeping until their deadline or a register
    // write.
    if (!on)
        for (int s = 0; s < activeCount_; ++s)
            wake(s);
}

void PartialGenerator::renderOneSample()
{
    // The cell is thrown away; what remains is the stepped state, the time and lastCell_.
    MixCell cell;
    render(&cell, 1, 0);
}

void PartialGenerator::renderSamples(MixCell *cells, int n)
{
    while (n > 0) {
        // render may do fewer samples than asked, up to kMaxBlock at a time. With flags 0 no event
        // stops it, and it does at least one sample, so the loop ends.
        int r = render(cells, n, 0);
        cells += r;
        n -= r;
    }
}

} // namespace gs88
