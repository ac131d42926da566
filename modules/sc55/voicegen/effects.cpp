/*
 * Runs a reverb and chorus network over a circular line whose places are phase plus tap, modulo
 * 16,384. A single step moves the feedback ramp, runs the network with its return reads inside it,
 * then advances the chorus modulator. A run splits this up: effects_run_returns moves the
 * modulator and reads the returns, the caller supplies the inputs, and effects_run_network then
 * does the writes. The split holds only while no return reads a place written within the run,
 * which the distance code measures.
 */
#include "modules/sc55/voicegen/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/common/fma_policy.h"
#include "modules/sc55/voicegen/effects_lanes.h"

namespace sc55 {

namespace {

// x < -524288 ? -524288 : x > 524287 ? 524287 : x, without branches (NaN and the sign of zero
// kept: minss and maxss give their second operand unless the first compares true).
inline float clampf(float x)
{
#if VONTA_X86
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(-524288.0f), _mm_min_ss(_mm_set_ss(524287.0f), _mm_set_ss(x))));
#else
    const float m = 524287.0f < x ? 524287.0f : x;
    return -524288.0f > m ? -524288.0f : m;
#endif
}

// Reverses four bits, so that neighbouring counts give widely spaced dither values: 1, 2, 3 become
// 8, 4, 12.
inline uint32_t reverse4(uint32_t x) { return ((x & 1) << 3) | ((x & 2) << 1) | ((x & 4) >> 1) | ((x & 8) >> 3); }

// The feedback ramp's next value from value v with dither n, when it may change.
inline uint32_t rampNext(uint32_t k, uint32_t v, uint32_t n, bool linear, uint32_t d)
{
    // Target and value are compared in sixteenths of a ramp unit, which leaves the low four bits
    // of base free for the dither.
    int32_t target = int32_t((k >> 8) << 11);
    int32_t base = int32_t(v << 4);
    if (linear) {
        // The control's low byte acts like a small floating-point number, with 0x2000 as the
        // hidden bit and the high nibble as the exponent. Low byte 0x0F gives 7680 >> 9 = 15
        // sixteenths per step, 0x10 gives 8192 >> 9 = 16 and 0x20 gives 8192 >> 8 = 32.
        int32_t rate = int32_t((k & 0xF) << 9) + ((k & 0xF0) ? 0x2000 : 0);
        uint32_t shift = (10 - d - 2 * ((k >> 5) & 7)) & 15;
        bool down = target - base < 0;
        // The low six bits of rate are clear, so the exclusive or yields -rate - 64. For rate 2560
        // and shift 9 the step is 5 upward and -6 downward.
        int32_t step = (down ? int32_t(uint32_t(rate) ^ 0xFFFFFFC0u) : rate) >> shift;
        // A step under 16 moves the value only when the dither carries it over: from 0 with step
        // 5, n from 11 to 15 gives 1 and a smaller n gives 0, a mean of 5/16.
        int32_t next = int32_t(base | int32_t(n)) + step;
        bool after = target - (next & 0xFFFF0) < 0;
        // A change of side means that the target was reached or passed, so the value becomes the
        // target itself.
        return after != down ? (k >> 8) << 7 : uint32_t(next >> 4) & 0x7FFF;
    }
    // This curve covers a fraction of the remaining distance: low nibble 3 gives shift 7, so from
    // 0 toward 8192 the first step is 131072 >> 7 = 1024, or 64 ramp units. Rising, it stops a
    // little short: at that shift a gap under 8 units adds nothing, and the dither alone cannot
    // carry.
    int32_t next = base + int32_t(n) + ((target - base) >> ((10 - k) & 15));
    return uint32_t(next >> 4) & 0x7FFF;
}

// Bit 4 of the control, except that a zero high nibble counts as 1. Nibbles 0 and 1 thus share one
// shift and differ by the hidden bit.
inline uint32_t rampDirection(uint32_t k) { return (k & 0xF0) == 0 ? 1 : (k >> 4) & 1; }

// When primed, high nibbles 0 to A select the linear curve and B to F the fractional one.
inline bool rampLinear(uint32_t k, bool primed)
{
    const uint32_t d = rampDirection(k);
    return primed && (!(k & 0x80) || (!(k & 0x40) && (!(k & 0x20) || d == 0)));
}

// One step of the feedback ramp.
void rampStep(ChorusModulator &m, uint32_t t, bool primed, bool settled)
{
    uint32_t k = m.ramp_control;
    uint32_t v = m.ramp_value & 0x7FFF;
    uint32_t d = rampDirection(k);
    bool linear = rampLinear(k, primed);
    uint32_t n;
    bool may_change;
    // Once settled, high nibbles C to F step only where the low bits of t are zero, once in 4, 16,
    // 64 or 128 values. The dither therefore comes from higher bits of t.
    if ((k & 0xC0) == 0xC0) {
        static const uint32_t kShift[4] = {2, 4, 6, 8}, kMask[4] = {3, 15, 63, 127};
        uint32_t i = 2 * ((k >> 5) & 1) + d;
        n = reverse4((t >> kShift[i]) & 15);
        may_change = primed && ((kMask[i] & t) == 0 || !settled);
    } else {
        n = reverse4(t & 15);
        may_change = primed;
    }
    if (may_change)
        v = rampNext(k, v, n, linear, d);
    m.ramp_value = uint16_t(v);
}

// Whether primed steps leave the ramp as it is, whatever the dither.
bool rampHolds(const ChorusModulator &m)
{
    const uint32_t k = m.ramp_control, v = m.ramp_value;
    // A step clears bit 15, so a value with that bit set would change.
    if (v & 0x8000)
        return false;
    const bool linear = rampLinear(k, true);
    const uint32_t d = rampDirection(k);
    // A slow ramp can stand still for some dithers and move for others, so all 16 must agree.
    for (uint32_t n = 0; n < 16; ++n)
        if (rampNext(k, v, n, linear, d) != v)
            return false;
    return true;
}

// The chorus modulator's step after the network, and its taps.
void advanceModulator(ChorusModulator &m, bool primed, bool settled)
{
    if (primed) {
        // The phase is a 14-bit fraction, and only its overflow moves the delay, by at most one
        // place per call. A rate of 0x1000 moves it on every fourth sample.
        uint32_t s = uint32_t(m.phase) + m.rate;
        m.phase = uint16_t(s & 0x3FFF);
        if (s >= 0x4000) {
            // With bounce 1 and rising 0 the delay sweeps between the limits and repeats each end:
            // 100 and 102 give 100, 101, 102, 102, 101, 100, 100. The repeat keeps the
            // interpolated position continuous, since the weights turn round there too. Without
            // bounce the delay restarts from lower.
            uint32_t target = m.direction == 0 ? m.upper : m.lower;
            uint32_t at = (m.delay & 0xFFFFF) == (target & 0xFFFFF) ? 1 : 0;
            uint32_t next;
            if (!at)
                next = uint32_t(m.bounce ? m.direction : 0) == m.rising ? m.delay + 1 : m.delay - 1;
            else
                next = m.bounce ? m.delay : m.lower;
            // While not settled the delay is held, yet phase and direction go on.
            if (settled)
                m.delay = next & 0xFFFFF;
            m.direction = m.direction == at ? 0 : m.bounce;
        }
    }
    // The taps mirror each other between the limits: with 100 and 300, a delay of 120 gives tap_b
    // 120 and tap_a 280. The next sample reads them.
    m.tap_b = uint16_t(m.delay);
    m.tap_a = uint16_t(m.lower + m.upper - m.delay);
}

} // namespace

void clearEffects(effects_state &fx)
{
    // The modulator, taps, cells and counters are left alone, so the chorus sweep continues.
    std::memset(fx.line, 0, sizeof fx.line);
    fx.input_a_state = fx.input_b_state = fx.comb1_state = fx.comb2_state = 0.0f;
}

bool clearFadedEffects(effects_state &fx)
{
    bool loud = false;
    // The negated comparison counts a NaN as loud, because every ordered comparison with a NaN is
    // false.
    auto add = [&loud](float x) { loud |= !(std::fabs(x) < kEffectsFaded); };
    for (float x : fx.line)
        add(x);
    for (float x : {fx.input_a_state, fx.input_b_state, fx.comb1_state, fx.comb2_state})
        add(x);
    if (loud)
        return false;
    clearEffects(fx);
    return true;
}

void fadeUnfedReturns(const effects_state &fx, int32_t returns_a[6], int32_t returns_b[6])
{
    if (fx.unfed < kEffectsSilenceTime)
        return;
    // The cap keeps the unsigned subtraction from wrapping. The gain is 16383/16384 when the
    // silence time is reached, one half 8191 samples later and 0 from kEffectsUnfedMax - 1 on.
    const uint32_t left = kEffectsUnfedMax - 1 - std::min(fx.unfed, kEffectsUnfedMax - 1);
    const float gain = float(left) / float(kEffectsFadeTime);
    for (int k = 0; k < 6; ++k) {
        returns_a[k] = int32_t(std::nearbyint(float(returns_a[k]) * gain));
        returns_b[k] = int32_t(std::nearbyint(float(returns_b[k]) * gain));
    }
}

void effects_idle_step(effects_state &fx, uint32_t t, bool settled)
{
    rampStep(fx.mod, t, (t >> 16) & 1, settled);
    advanceModulator(fx.mod, (t >> 16) & 1, settled);
}

void effects_idle_steps(effects_state &fx, const uint16_t *phases, uint32_t n, bool settled)
{
    ChorusModulator m = fx.mod;
    // Nothing in the loop writes the control, so one test serves for all n samples. For a ramp
    // that holds, the phases are not read.
    if (!rampHolds(m))
        for (uint32_t i = 0; i < n; ++i) {
            // The primed flag is bit 16, which a 16-bit phase cannot carry.
            rampStep(m, phases[i] | 0x10000u, true, settled);
            advanceModulator(m, true, settled);
        }
    else
        for (uint32_t i = 0; i < n; ++i)
            advanceModulator(m, true, settled);
    fx.mod = m;
}

void writeCellHigh(EffectCell &cell, uint16_t word)
{
    // The byte is signed, so values run from -4 to 3.96875; 0x4000 gives value 2 and companion 1.
    cell.value = float(int8_t(word >> 8)) / 32.0f;
    cell.companion = cell.value / 2.0f;
}

void writeCellLow(EffectCell &cell, uint16_t word)
{
    cell.value = float(int8_t(word & 0xFF)) / 32.0f;
    // A companion of 0 or 1 suits the network's tests of cells 7 and 9 against zero.
    cell.companion = (word & 0x30) ? 1.0f : 0.0f;
}

void initEffectsState(effects_state &fx, vonta::CpuLevel level)
{
    std::memset(&fx, 0, sizeof fx);
    fx.mod.bounce = 1;
    fx.runs = 1;
    // Zeroed tap and lane_taps already agree, so effects_run_network would not work this out
    // before the taps change.
    fx.lanes_hold = network_lanes_hold(fx.tap);
    fx.kernels = &effects_kernels_for(level);
}

namespace {

// The chorus weights (halved) from the modulator's phase, then the feedback ramp's step (when
// 'steps') and its gain.
inline void modulatorWeights(ChorusModulator &m, uint32_t t, bool primed, bool settled, bool steps, float &hA,
                             float &hB, float &b)
{
    uint32_t p = m.phase & 0x3FFF;
    float wa = float((0x4000 - p) >> 8) / 32.0f, wb = float(p >> 8) / 32.0f;
    // The weights run in opposite directions: phase 0x1000 gives 48/32 and 16/32, halved to 0.75
    // and 0.25. With rising 0, swapping them by direction lets each weight reach its end just as
    // its tap moves by one, so the position read does not jump.
    hA = 0.5f * (m.direction ? wb : wa);
    hB = 0.5f * (m.direction ? wa : wb);
    if (steps)
        rampStep(m, t, primed, settled);
    // The network halves this gain, so a ramp value of 0x4000 gives 2.0 and a factor of 1 on D1
    // and D2.
    b = float(int8_t(uint8_t(m.ramp_value >> 8))) / 32.0f;
}

// The network of one sample at phase u with feedback gain b. The reads of the returns are
// 'reads(k)', called at the four places k = 1-4 where the sample takes them.
template <class Reads> inline void network(effects_state &fx, uint32_t u, float b, float in_a, float in_b, Reads &&reads)
{
    float *line = fx.line;
    const uint16_t *T = fx.tap;
    const EffectCell *C = fx.cell;
    auto r = [&](uint32_t tap) { return line[(u + tap) & 0x3FFF]; };
    // Only the stored word is clamped; the sums that follow use the unclamped value.
    auto w = [&](uint32_t tap, float x) { line[(u + tap) & 0x3FFF] = clampf(x); };

    float SA = 0.5f * (C[0].value * fx.input_a_state + C[1].value * in_a);
    float SB = 0.5f * (C[2].value * fx.input_b_state + C[3].value * in_b);
    // The order of reads and writes is part of the result: where two taps name one place, a read
    // sees only the writes before it. kAccesses in effects_lanes.cpp lists the same order and has
    // to change with it.
    float p1 = r(T[1]), p2 = r(T[2]), p3 = r(T[3]), p5 = r(T[5]), p4 = r(T[4]), q8 = r(T[8]), q9 = r(T[9]);
    bool ff1 = C[7].companion != 0.0f, ff2 = C[9].companion != 0.0f;
    float f1 = ff1 ? 0.5f * p1 : 0.0f, f2 = ff1 ? 0.5f * p2 : 0.0f, f3 = ff1 ? 0.5f * p3 : 0.0f;
    float f4 = ff2 ? 0.5f * p4 : 0.0f;
    const float E = C[6].companion, F = C[7].value, W = C[9].value, G1 = C[4].value, G2 = C[5].value;
    // Four all-pass stages in series. With ascending taps, each tap ends one delay and starts the
    // next: p1 is the x1 written T[1] - T[0] samples earlier, and x2 then takes its place. With F
    // = 1 and the companion set, the factors are 0.5 forward and -0.5 back; a zero companion
    // removes the back path.
    float x1 = E * SA - f1;
    w(T[0], x1);
    float q12 = r(T[12]);
    float x2 = 0.5f * F * x1 + p1 - f2;
    w(T[1], x2);
    float x3 = 0.5f * F * x2 + p2 - f3;
    w(T[2], x3);
    float x4 = 0.5f * F * x3 + p3 - f4;
    w(T[3], x4);
    float y = 0.5f * W * x4 + p4;
    // Two loops start from y. With ascending taps, the first runs from tap 4 to tap 8 and returns
    // through D1, the second from tap 8 to tap 12 and returns through D2.
    float D1 = 0.5f * (fx.comb1_state * C[10].value + q8 * C[11].value);
    float z1 = y + 0.5f * b * D1 + 0.5f * G1 * p5;
    float p7 = r(T[7]), p6 = r(T[6]), p11 = r(T[11]);
    w(T[4], z1);
    float p10 = r(T[10]);
    w(T[5], 0.5f * G2 * z1 + p5);
    float D2 = 0.5f * (fx.comb2_state * C[12].value + q12 * C[13].value);
    float z2 = y + 0.5f * b * D2 + 0.5f * G1 * q9;
    w(T[8], z2);
    reads(1);
    w(T[9], 0.5f * G2 * z2 + q9);
    float a6 = 0.5f * G1 * p7 + p6;
    w(T[6], a6);
    reads(2);
    w(T[7], 0.5f * G2 * a6 + p7);
    reads(3);
    float a10 = 0.5f * G1 * p11 + p10;
    w(T[10], a10);
    reads(4);
    w(T[11], 0.5f * G2 * a10 + p11);
    // As the last write, it is seen by no read of the same sample.
    w(T[21], SB);
    fx.input_a_state = clampf(SA);
    fx.input_b_state = clampf(SB);
    fx.comb1_state = clampf(D1);
    fx.comb2_state = clampf(D2);
}

inline void stepNetwork(effects_state &fx, uint32_t t, bool settled, float ra[6], float rb[6], float in_a, float in_b)
{
    const bool primed = (t >> 16) & 1;
    const uint32_t u = t & 0x3FFF;
    const float *line = fx.line;
    const uint16_t *T = fx.tap;
    const EffectCell *C = fx.cell;
    auto r = [&](uint32_t tap) { return line[(u + tap) & 0x3FFF]; };
    ChorusModulator &m = fx.mod;

    float hA, hB, b;
    // The ramp steps before its gain is used, while phase and taps still stand as the previous
    // call left them; those move only after the network.
    modulatorWeights(m, t, primed, settled, true, hA, hB, b);
    float sum1 = 0, sum2 = 0, a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    // The returns are read inside the network because a tap may name a place that this same sample
    // writes.
    network(fx, u, b, in_a, in_b, [&](int at) {
        if (at == 1) {
            // Float addition depends on grouping, so runReturns has to keep this one to give equal
            // results.
            sum1 = (r(T[16]) + r(T[15])) + (r(T[13]) + r(T[14]));
            sum2 = r(T[19]) + ((r(T[17]) + r(T[18])) + r(T[20]));
        } else if (at == 2) {
            a1 = line[(u + m.tap_a + 1) & 0x3FFF];
        } else if (at == 3) {
            a0 = line[(u + m.tap_a) & 0x3FFF];
            b1 = line[(u + m.tap_b + 1) & 0x3FFF];
        } else {
            b0 = line[(u + m.tap_b) & 0x3FFF];
        }
    });
    // Interpolates from a0 to a1: hA 0.25, a0 100 and a1 200 give 75 in the inner step, then 125.
    float chA = std::fma(hA, a1, std::fma(-hA, a0, a0));
    float chB = std::fma(hB, b1, std::fma(-hB, b0, b0));
    ra[0] = clampf(sum1 * C[14].value);
    rb[0] = clampf(sum1 * C[15].value);
    ra[1] = clampf(sum2 * C[16].value);
    rb[1] = clampf(sum2 * C[17].value);
    ra[2] = clampf(chA * C[18].value);
    rb[2] = clampf(chA * C[19].value);
    ra[3] = clampf(chA * C[20].value);
    rb[3] = clampf(chA * C[21].value);
    ra[4] = clampf(chB * C[22].value);
    rb[4] = clampf(chB * C[23].value);
    ra[5] = clampf(chB * C[24].value);
    rb[5] = clampf(chB * C[25].value);

    advanceModulator(m, primed, settled);
}

MODULES_PLAIN_KERNEL void step_plain(effects_state &fx, uint32_t t, bool settled, float ra[6], float rb[6], float in_a,
                                     float in_b)
{
    stepNetwork(fx, t, settled, ra, rb, in_a, in_b);
}

#if VONTA_X86
// The fused multiply-adds as single instructions.
MODULES_FMA_KERNEL void step_avx2(effects_state &fx, uint32_t t, bool settled, float ra[6], float rb[6], float in_a,
                                  float in_b)
{
    stepNetwork(fx, t, settled, ra, rb, in_a, in_b);
}
#endif

} // namespace

void effects_step(effects_state &fx, uint32_t t, bool settled, float ra[6], float rb[6], float in_a, float in_b)
{
    fx.kernels->step(fx, t, settled, ra, rb, in_a, in_b);
}

namespace {

// The network's 13 write taps as 16 lanes (the chorus write three more times).
struct WriteTaps {
    // This fills two aligned vectors; the repeats of tap 21 change neither minimum nor maximum.
    alignas(16) uint16_t tap[16];
    explicit WriteTaps(const uint16_t *T)
        : tap{T[0], T[1], T[2], T[3], T[4], T[5], T[8], T[9], T[6], T[7], T[10], T[11], T[21], T[21], T[21], T[21]}
    {
    }
};

// The distances of a run, one at a time: the fewest samples between a write of the network and
// a later read of any of the width + 1 positions from 'from' on (0 where a read could see a
// write of its own sample or the positions wrap past one), between a write and a later read
// of the reverb's eight return taps, and those of a chorus tap over the run (its circular
// span from the first sample's).
struct Distances_plain {
    static uint32_t write(const WriteTaps &w, uint32_t from, uint32_t width)
    {
        uint32_t low = 0x3FFF, high = 0;
        for (uint16_t tap : w.tap) {
            // The phase falls by one per sample, so a write at tap 100 is read at tap 500 exactly
            // 400 samples later, and a run of up to 400 samples may read ahead of it.
            const uint32_t d = (from - tap) & 0x3FFF;
            low = d < low ? d : low;
            high = d > high ? d : high;
        }
        // Position from + k is k samples further from each write, so the first position gives the
        // least distance, while the last must not pass 0x3FFF and wrap to 0.
        return high + width > 0x3FFF ? 0 : low;
    }
    static uint32_t returns(const uint16_t *T)
    {
        uint32_t best = 0x3FFF;
        for (int r = 13; r <= 20; ++r)
            for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21}) {
                const uint32_t d = (uint32_t(T[r]) - T[k]) & 0x3FFF;
                best = d < best ? d : best;
            }
        return best;
    }
    static uint32_t chorus(const WriteTaps &w, const uint16_t *taps, uint32_t n)
    {
        uint32_t low = 0x3FFF, high = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // Offsets are centred on 0x2000 so that a tap can move either way: taps 100, 99, 98
            // give 0x2000 down to 0x1FFE, hence from = 98 and width 3, which includes the place
            // after the highest tap.
            const uint32_t off = (taps[i] - taps[0] + 0x2000u) & 0x3FFF;
            low = off < low ? off : low;
            high = off > high ? off : high;
        }
        return write(w, taps[0] + low - 0x2000u, high - low + 1);
    }
};

#if VONTA_X86

// The least and the greatest of eight 14-bit lanes.
inline uint32_t lanesMin(__m128i v)
{
    // Each fold leaves its result in the lower lanes; the zeros shifted in reach only lanes that
    // are not used. Signed minima serve because 14-bit values are not negative.
    v = _mm_min_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_min_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_min_epi16(v, _mm_srli_si128(v, 2));
    return uint32_t(_mm_cvtsi128_si32(v) & 0xFFFF);
}

inline uint32_t lanesMax(__m128i v)
{
    v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
    v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
    return uint32_t(_mm_cvtsi128_si32(v) & 0xFFFF);
}

// The distances of Distances_plain, eight lanes at a time.
struct Distances_sse2 {
    static uint32_t write(const WriteTaps &w, uint32_t from, uint32_t width)
    {
        const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i *>(w.tap));
        const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i *>(w.tap + 8));
        const __m128i f = _mm_set1_epi16(int16_t(from)), mask = _mm_set1_epi16(0x3FFF);
        // 16-bit wraparound does no harm, since 16384 divides 65536.
        const __m128i d1 = _mm_and_si128(_mm_sub_epi16(f, low), mask), d2 = _mm_and_si128(_mm_sub_epi16(f, high), mask);
        if (lanesMax(_mm_max_epi16(d1, d2)) + width > 0x3FFF)
            return 0;
        return lanesMin(_mm_min_epi16(d1, d2));
    }
    static uint32_t returns(const uint16_t *T)
    {
        const __m128i reads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + 13)), mask = _mm_set1_epi16(0x3FFF);
        __m128i best = mask;
        for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21})
            best = _mm_min_epi16(best, _mm_and_si128(_mm_sub_epi16(reads, _mm_set1_epi16(int16_t(T[k]))), mask));
        return lanesMin(best);
    }
    static uint32_t chorus(const WriteTaps &w, const uint16_t *taps, uint32_t n)
    {
        // Offsets in 16-bit lanes, eight samples at a time, then the rest one at a time.
        const __m128i first = _mm_set1_epi16(int16_t(taps[0] - 0x2000)), mask = _mm_set1_epi16(0x3FFF);
        // These starting values are neutral, so with n below 8 the remainder loop alone decides.
        __m128i lows = mask, highs = _mm_setzero_si128();
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i off =
                _mm_and_si128(_mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(taps + i)), first), mask);
            lows = _mm_min_epi16(lows, off);
            highs = _mm_max_epi16(highs, off);
        }
        uint32_t low = lanesMin(lows), high = lanesMax(highs);
        for (; i < n; ++i) {
            const uint32_t off = (taps[i] - taps[0] + 0x2000u) & 0x3FFF;
            low = off < low ? off : low;
            high = off > high ? off : high;
        }
        return write(w, taps[0] + low - 0x2000u, high - low + 1);
    }
};

#endif

// The modulator over n samples: the weights, the feedback gain and the chorus taps each sample
// reads.
void modulatorCourse(ChorusModulator &m, const uint16_t *phases, uint32_t n, EffectsRun &run)
{
    const bool holds = rampHolds(m);
    for (uint32_t i = 0; i < n; ++i) {
        modulatorWeights(m, phases[i] | 0x10000u, true, true, !holds, run.weight_a[i], run.weight_b[i],
                         run.feedback[i]);
        // Recorded before the advance, because stepNetwork also reads with the taps left by the
        // sample before.
        run.tap_a[i] = m.tap_a;
        run.tap_b[i] = m.tap_b;
        advanceModulator(m, true, true);
    }
}

inline int32_t roundReturn(float x)
{
#if VONTA_X86
    // clampf lets a NaN through, and its conversion would give the most negative integer.
    return x == x ? _mm_cvtss_si32(_mm_set_ss(x)) : 0;
#else
    return x == x ? int32_t(std::nearbyint(x)) : 0;
#endif
}

// The returns of samples 'from' to n one at a time.
inline void runReturns(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run, uint32_t from)
{
    const float *line = fx.line;
    const uint16_t *T = fx.tap;
    const EffectCell *C = fx.cell;
    for (uint32_t i = from; i < n; ++i) {
        const uint32_t u = phases[i];
        auto r = [&](uint32_t tap) { return line[(u + tap) & 0x3FFF]; };
        float sum1 = (r(T[16]) + r(T[15])) + (r(T[13]) + r(T[14]));
        float sum2 = r(T[19]) + ((r(T[17]) + r(T[18])) + r(T[20]));
        const float a1 = r(run.tap_a[i] + 1u), a0 = r(run.tap_a[i]), b1 = r(run.tap_b[i] + 1u), b0 = r(run.tap_b[i]);
        const float hA = run.weight_a[i], hB = run.weight_b[i];
        float chA = std::fma(hA, a1, std::fma(-hA, a0, a0));
        float chB = std::fma(hB, b1, std::fma(-hB, b0, b0));
        const float from[6] = {sum1, sum2, chA, chA, chB, chB};
        for (int j = 0; j < 6; ++j) {
            run.returns_a[j][i] = roundReturn(clampf(from[j] * C[14 + 2 * j].value));
            run.returns_b[j][i] = roundReturn(clampf(from[j] * C[15 + 2 * j].value));
        }
    }
}

MODULES_PLAIN_KERNEL void returns_plain(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run,
                                        uint32_t from)
{
    runReturns(fx, phases, n, run, from);
}

#if VONTA_X86
MODULES_FMA_KERNEL void returns_avx2(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run,
                                     uint32_t from)
{
    runReturns(fx, phases, n, run, from);
}
#endif

// The run's length (0: none) with the modulator moved over it and its course in 'run'.
template <class D> uint32_t runLength(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run)
{
    uint32_t limit = std::min(n, D::returns(fx.tap));
    if (limit == 0)
        return 0;
    // A copy is moved so that fx.mod stays untouched when the length is 0; effects_step then moves
    // the modulator itself.
    ChorusModulator m = fx.mod;
    modulatorCourse(m, phases, limit, run);
    const WriteTaps writes(fx.tap);
    const uint32_t chorus = std::min(D::chorus(writes, run.tap_a, limit), D::chorus(writes, run.tap_b, limit));
    if (chorus < limit) {
        // A chorus tap comes nearer a write than the run is long: the run stops short of it.
        limit = chorus;
        if (limit == 0)
            return 0;
        // The copy has gone too far, so the course is taken again from fx.mod. The shorter run
        // reads a subset of the same taps and needs no second check.
        m = fx.mod;
        modulatorCourse(m, phases, limit, run);
    }
    fx.mod = m;
    return limit;
}

} // namespace

uint32_t effects_run_returns(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run)
{
    if (!fx.runs || n == 0)
        return 0;
    const EffectsKernels &k = *fx.kernels;
    const uint32_t limit = k.run_length(fx, phases, n, run);
    if (limit == 0)
        return 0;
    // run_length has already filled the taps and weights used here. The lanes report how many
    // samples they finished, for example 88 of 90, and the one-sample kernel takes the rest.
    const uint32_t done = k.returns_lanes ? k.returns_lanes(fx, phases, limit, run) : 0;
    k.returns(fx, phases, limit, run, done);
    return limit;
}

void effects_run_network(effects_state &fx, const uint16_t *phases, uint32_t n, const EffectsRun &run)
{
    // The taps can change between runs, and a stale answer could let the lanes reorder accesses
    // that meet at one place.
    if (std::memcmp(fx.lane_taps, fx.tap, sizeof fx.tap) != 0) {
        std::memcpy(fx.lane_taps, fx.tap, sizeof fx.tap);
        fx.lanes_hold = network_lanes_hold(fx.tap);
    }
    uint32_t i = fx.lanes_hold && fx.kernels->network_lanes ? fx.kernels->network_lanes(fx, phases, n, run) : 0;
    // The returns were read ahead, so the hook does nothing.
    for (; i < n; ++i)
        network(fx, phases[i], run.feedback[i], run.in_a[i], run.in_b[i], [](int) {});
}

const EffectsKernels &effects_kernels_for(vonta::CpuLevel level)
{
    // The rows stand in the order of cpu_level_index, and static storage keeps the pointer in
    // fx.kernels valid.
    static const EffectsKernels sets[] = {
        {.step = &step_plain,
         .run_length = &runLength<Distances_plain>,
         .returns_lanes = nullptr,
         .returns = &returns_plain,
         .network_lanes = nullptr,
         .mix_run_lanes = nullptr,
         .roundLanes = false},
#if VONTA_X86
        {.step = &step_plain,
         .run_length = &runLength<Distances_sse2>,
         .returns_lanes = nullptr,
         .returns = &returns_plain,
         .network_lanes = &network_lanes_sse2,
         .mix_run_lanes = &mix_run_lanes_sse2,
         .roundLanes = true},
        {.step = &step_avx2,
         .run_length = &runLength<Distances_sse2>,
         .returns_lanes = &returns_lanes_avx2,
         .returns = &returns_avx2,
         .network_lanes = &network_lanes_sse2,
         .mix_run_lanes = &mix_run_lanes_sse2,
         .roundLanes = true},
#endif
    };
    return sets[vonta::cpu_level_index(level)];
}

} // namespace sc55
