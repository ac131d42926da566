// The control steps of a group of eight slots that share one phase counter, in AVX2 lanes: each
// sample steps the same channel in every lane, so the lanes differ only in their rates, curves
// and holds, which become masks. Only this file's own functions are compiled for AVX2.
#include "modules/sc88pro/voice/generator_kernels.h"

#if VONTA_X86

#include <immintrin.h>

VONTA_AVX2_BEGIN

namespace gs88::avx2 {

namespace {

#include "modules/sc88pro/voice/avx2_lanes.h"

inline VI add(VI a, VI b) { return _mm256_add_epi32(a, b); }
inline VI sub(VI a, VI b) { return _mm256_sub_epi32(a, b); }
inline VI mul(VI a, VI b) { return _mm256_mullo_epi32(a, b); }
inline VI band(VI a, VI b) { return _mm256_and_si256(a, b); }
inline VI bor(VI a, VI b) { return _mm256_or_si256(a, b); }
inline VI andnot(VI mask, VI b) { return _mm256_andnot_si256(mask, b); }
inline VI gt(VI a, VI b) { return _mm256_cmpgt_epi32(a, b); }
inline VI eq(VI a, VI b) { return _mm256_cmpeq_epi32(a, b); }
inline VI clamp(VI x, int32_t lo, int32_t hi) { return _mm256_min_epi32(_mm256_max_epi32(x, seti(lo)), seti(hi)); }
inline bool none(VI m) { return _mm256_testz_si256(m, m) != 0; }

// One step of the exponential curve: v moves by r/1024 of an eighth of the distance. A rise of
// less than 8 shifts to zero and would stall, so a lane still below t also takes the dither: going
// from 100 to 105, m stays 100 and the value gains 1 on each dithered step. A fall needs no help
// because the arithmetic shifts round down: 105 to 100 at rate 64 moves by -1.
inline VI expMove(VI v, VI t, VI r, VI dither)
{
    const VI zero = _mm256_setzero_si256();
    const VI d = sub(t, v);
    const VI m = add(v, _mm256_srai_epi32(mul(r, _mm256_srai_epi32(d, 3)), 10));
    const VI up = bor(band(gt(d, zero), gt(t, m)), andnot(eq(d, zero), eq(r, zero)));
    return clamp(add(m, band(up, dither)), 0, 0x3FFFF);
}

// The value is 20 bits and stays even. A rise from closer than 32 shifts to nothing, so a fixed 2
// is added where expMove adds a dither. Adding 3 to a negative distance lets a fall rest once it
// is less than 4 above the target: a distance of -3 gives 0, while -4 gives -1 and, at a small
// rate, a move of -4.
inline VI resonanceMove(VI v, VI t, VI r)
{
    const VI zero = _mm256_setzero_si256();
    const VI d = sub(t, v);
    const VI rounded = add(d, band(gt(zero, d), seti(3)));
    const VI m = add(v, _mm256_slli_epi32(_mm256_srai_epi32(mul(r, _mm256_srai_epi32(rounded, 5)), 10), 2));
    const VI up = bor(band(gt(d, zero), gt(t, m)), andnot(eq(d, zero), eq(r, zero)));
    return band(clamp(add(m, band(up, seti(2))), 0, 0xFFFFF), seti(~1));
}

// The step is kept in half units, which linearMove halves: r = 16 and d = 1600 give 3200 >> 9 = 6,
// and the low bit set for a rise makes it 7, so the moves alternate between 3 and 4 with the
// dither. The two shifts by 12 extend the sign from bit 19.
inline VI stepRecompute(VI r, VI d)
{
    const VI x = bor(band(_mm256_srai_epi32(mul(r, _mm256_srai_epi32(d, 3)), 9), seti(0xFFFFE)),
                     band(gt(d, _mm256_setzero_si256()), seti(1)));
    return _mm256_srai_epi32(_mm256_slli_epi32(x, 12), 12);
}

// An overshoot lands on the target, and a lane already there ignores its step. The side comes from
// v and t, not from the sign of the step, so the step must have been computed for this target.
inline VI linearMove(VI v, VI t, VI step, VI dither)
{
    const VI rising = gt(t, v);
    const VI m = add(v, _mm256_srai_epi32(add(step, band(rising, dither)), 1));
    const VI past = select(rising, gt(m, t), gt(t, m));
    return select(eq(v, t), v, select(past, t, m));
}

// The 18-bit logarithmic value as a mantissa, and its octave.
inline VI mantissa(VI v, VI &octave, const int32_t *exponent)
{
    // Bits 14-17 are the octave, bits 6-13 the table index and bits 0-5 the fraction. The result
    // is 16 times the interpolated entry: a fraction of 32 weighs both neighbours by 32 / 4 = 8.
    // Index 255 reads exponent[256], so the table needs 257 entries.
    octave = band(_mm256_srai_epi32(v, 14), seti(0xF));
    const VI e = band(_mm256_srai_epi32(v, 6), seti(0xFF));
    const VI f = band(v, seti(0x3F));
    return add(_mm256_srai_epi32(mul(f, loadLanes(exponent + 1, e)), 2),
               _mm256_srai_epi32(mul(loadLanes(exponent, e), sub(seti(64), f)), 2));
}

// The shift shrinks by one for each octave, which doubles the increment. A value of 0 gives 0
// instead of the lowest pitch, and controlKernel gives up on that.
inline VI pitchConversion(VI v, const int32_t *exponent)
{
    VI o;
    const VI m = mantissa(v, o, exponent);
    return andnot(eq(v, _mm256_setzero_si256()), _mm256_srav_epi32(_mm256_srai_epi32(m, 1), sub(seti(15), o)));
}

inline VI cutoffConversion(VI v, const int32_t *exponent)
{
    VI o;
    const VI m = mantissa(v, o, exponent);
    return andnot(eq(v, _mm256_setzero_si256()),
                  band(_mm256_srav_epi32(_mm256_slli_epi32(m, 1), sub(seti(15), o)), seti(0xFFFFE)));
}

// A channel's rate: the mask of its tick gate and the shift of its dither bit, by class.
struct Rate {
    VI mask, shift;
    explicit Rate(const int32_t *rateClass)
    {
        const VI rc = loadi(rateClass);
        // The permute looks at the low three bits of the class, hence the repeated tables. Class 1
        // is due at ticks 0, 8 and 16, where its shift of 3 gives the dithers 1, 0 and 1: the
        // dither alternates between due ticks instead of standing still.
        mask = _mm256_permutevar8x32_epi32(_mm256_setr_epi32(0, 7, 31, 127, 0, 7, 31, 127), rc);
        shift = _mm256_permutevar8x32_epi32(_mm256_setr_epi32(0, 3, 5, 7, 0, 3, 5, 7), rc);
    }
    // The lanes whose channel steps at this tick, and their dither.
    VI due(uint32_t tick) const { return eq(band(seti(int32_t(tick)), mask), _mm256_setzero_si256()); }
    VI dither(uint32_t tick) const
    {
        return sub(seti(1), band(_mm256_srlv_epi32(seti(int32_t(tick)), shift), seti(1)));
    }
};

// One channel of the eight slots, held in registers during a kernel call. changed, free and linear
// are lane masks. write stores only what the steps alter and turns changed back into 0 or 1.
struct Channel {
    VI value, target, rate, step, changed, free, linear;
    Rate rates;
    Channel(const ControlGroup &g, int c)
        : value(loadi(g.value[c])), target(loadi(g.target[c])), rate(loadi(g.rate[c])), step(loadi(g.step[c])),
          changed(gt(loadi(g.targetChanged[c]), _mm256_setzero_si256())),
          free(eq(loadi(g.hold[c]), _mm256_setzero_si256())), linear(eq(loadi(g.curve[c]), seti(1))),
          rates(g.rateClass[c])
    {
    }
    void write(ControlGroup &g, int c) const
    {
        storei(g.value[c], value);
        storei(g.step[c], step);
        storei(g.targetChanged[c], band(changed, seti(1)));
    }
    // The step of the cutoff or pitch channel.
    void ramp(uint32_t tick)
    {
        const VI due = rates.due(tick);
        if (none(due))
            return;
        const VI dither = rates.dither(tick);
        const VI moveExp = band(band(due, free), _mm256_xor_si256(linear, seti(-1)));
        const VI moveLinear = andnot(changed, band(band(due, free), linear));
        // A linear lane with a new target spends its due tick on the step and moves from the next
        // one on, since the old step belongs to the old target. The hold is ignored here, so a
        // held lane has its step ready when it is let go.
        const VI recompute = band(band(due, linear), changed);
        value = select(moveExp, expMove(value, target, rate, dither),
                       select(moveLinear, linearMove(value, target, step, dither), value));
        step = select(recompute, stepRecompute(rate, sub(target, value)), step);
        changed = andnot(bor(moveExp, recompute), changed);
    }
};

} // namespace

// Returns false as soon as a pitch conversion leaves a lane with a zero increment. The group is
// written back only after the loop, so it then still holds its state from entry, although control
// and rows are partly filled.
bool controlKernel(ControlGroup &g, ControlRow *control, FilterInputRow *rows, int n)
{
    Channel amplitude(g, 0), resonance(g, 1), cutoff(g, 2), pitch(g, 3), envelope(g, 4);
    VI final = gt(loadi(g.envelopeFinal), _mm256_setzero_si256());
    VI shapeChanged = loadi(g.envelopeShapeChanged), done = loadi(g.envelopeDone), envelopeHold = loadi(g.hold[4]);
    VI increment = loadi(g.increment), cutoffCoefficient = loadi(g.cutoffCoefficient),
       levelTarget = loadi(g.levelTarget);
    const VI product = _mm256_xor_si256(eq(loadi(g.levelMode), seti(1)), seti(-1)); // mode 1 adds, others multiply
    const VI envelopeLinear = envelope.linear;
    // An envelope at its target with nothing pending, held or on the exponential curve without
    // the final flag, steps to itself: where every lane's does, the steps are skipped.
    const VI zero = _mm256_setzero_si256();
    const VI settled = band(band(eq(envelope.value, envelope.target), andnot(envelope.changed, eq(shapeChanged, zero))),
                            bor(gt(envelopeHold, zero), andnot(final, eq(loadi(g.curve[4]), zero))));
    const bool envelopeSettled = _mm256_movemask_epi8(settled) == -1;
    const int32_t *exponent = g.exponent;
    int phase = g.phase;
    bool ok = true;
    int i = 0;
    for (; i < n; ++i) {
        const uint32_t T = g.time + uint32_t(i);
        const uint32_t tick = T >> 3;
        // Stored ahead of the switch, so an increment or level computed in this sample counts from
        // the next one. The filter rows are stored after it and follow at once.
        storei(control[i].increment, increment);
        storei(control[i].levelTarget, levelTarget);
        phase = (phase + 1) & 7;
        switch (phase) {
        case 0: {
            const VI due = band(amplitude.rates.due(tick), amplitude.free);
            if (!none(due)) {
                amplitude.value = select(
                    due, expMove(amplitude.value, amplitude.target, amplitude.rate, amplitude.rates.dither(tick)),
                    amplitude.value);
                amplitude.changed = andnot(due, amplitude.changed);
            }
            break;
        }
        case 2: {
            const VI due = band(resonance.rates.due(tick), resonance.free);
            if (!none(due)) {
                resonance.value =
                    select(due, resonanceMove(resonance.value, resonance.target, resonance.rate), resonance.value);
                resonance.changed = andnot(due, resonance.changed);
            }
            break;
        }
        case 4:
            // Converted before the ramp, so a cutoff step reaches the coefficient eight samples
            // later, at the next phase 4. Pitch keeps the same order.
            cutoffCoefficient = cutoffConversion(cutoff.value, exponent);
            cutoff.ramp(tick);
            break;
        case 6:
            increment = pitchConversion(pitch.value, exponent);
            pitch.ramp(tick);
            ok = none(eq(increment, _mm256_setzero_si256()));
            break;
        default: {
            const VI env = envelope.value, amp = amplitude.value;
            const VI sum = _mm256_slli_epi32(add(env, amp), 2);
            const VI scaled =
                band(_mm256_srai_epi32(mul(_mm256_srai_epi32(env, 3), _mm256_srai_epi32(amp, 4)), 8), seti(~1));
            // Both forms can pass 20 bits: 0x20000 in both inputs gives 0x80000 as a product but
            // 0x100000 as a sum, which is cut to 0xFFFFE.
            levelTarget = _mm256_min_epi32(select(product, scaled, sum), seti(0xFFFFE));
            if (envelopeSettled)
                break;
            // The envelope step, on the tick of every other sample.
            const uint32_t tick2 = T >> 1;
            const VI due = envelope.rates.due(tick2);
            const VI dither = envelope.rates.dither(tick2);
            // Taken from the running envelopeHold and not from envelope.free, because a lane that
            // finishes in this loop must stay held for the rest of it.
            const VI free = eq(envelopeHold, _mm256_setzero_si256());
            const VI v = envelope.value, t = envelope.target;
            // With the final flag, an exponential lane finishes at an odd phase after the one that
            // reached the target, due or not, while a linear lane finishes in the step that lands
            // on it.
            const VI atTarget = band(final, eq(v, t));
            const VI exponential = andnot(envelopeLinear, free);
            const VI doneExp = band(exponential, atTarget);
            const VI moveExp = andnot(atTarget, band(exponential, due));
            const VI recompute = band(band(envelopeLinear, due), envelope.changed);
            const VI moveLinear = andnot(envelope.changed, band(band(envelopeLinear, free), due));
            const VI linear = linearMove(v, t, envelope.step, dither);
            const VI doneLinear = band(band(moveLinear, final), eq(linear, t));
            envelope.value = select(moveExp, expMove(v, t, envelope.rate, dither), select(moveLinear, linear, v));
            envelope.step = select(recompute, stepRecompute(envelope.rate, sub(t, v)), envelope.step);
            envelope.changed = andnot(bor(moveExp, recompute), envelope.changed);
            const VI finished = bor(doneExp, doneLinear);
            done = select(finished, seti(1), done);
            envelopeHold = select(finished, seti(1), envelopeHold);
            shapeChanged = andnot(free, shapeChanged);
            break;
        }
        }
        if (!ok)
            return false;
        storei(rows[i].cutoff, band(cutoffCoefficient, seti(~0xF)));
        storei(rows[i].resonance, band(resonance.value, seti(~0xF)));
    }
    amplitude.write(g, 0);
    resonance.write(g, 1);
    cutoff.write(g, 2);
    pitch.write(g, 3);
    envelope.write(g, 4);
    storei(g.hold[4], envelopeHold);
    storei(g.envelopeShapeChanged, shapeChanged);
    storei(g.envelopeDone, done);
    storei(g.increment, increment);
    storei(g.cutoffCoefficient, cutoffCoefficient);
    storei(g.levelTarget, levelTarget);
    g.phase = phase;
    return true;
}

} // namespace gs88::avx2

VONTA_AVX2_END

#endif
