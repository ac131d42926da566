// 01/72 "Lo-Fi 1" and 01/73 "Lo-Fi 2". Each keeps an input half, which the silence test and
// reset look at, and an output half that runs on while the host idles the program.
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/lofi_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

// Levelled by a look-ahead gain, quantised, sampled and held, then filtered.
namespace type_0172_Lo_Fi_1 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Topology A with gain on the previous input and gain2 on the current one.
int32_t band(const Terms &k, const Svf2AIdx &i, SvfState &s, int32_t x) {
    // Uses s2 from the previous sample. The order is fixed: s1 from the old s2, then v from the
    // new s1 and the old s2, and only then the new s2.
    const int32_t s1 = sat24(k(i.unity, s.s1) + k(i.k, s.s2));
    // The input enters as a weighted pair of previous and current sample, and the old s2 is
    // subtracted or added in two parts, gain3 and gain4. The five products share one clip.
    const int32_t v = sat24(k(i.gain, s.x1) + k(i.gain2, x) + k(i.gain3, s.s2) + k(i.gain4, s.s2) + k(i.gain5, s1));
    s.s2 = sat24(k(i.unity2, s.s2) + k(i.k2, v));
    s.s1 = s1;
    s.x1 = x;
    return s.s2;
}

// State that depends on the input signal. gain2Prev is the previous output of the gain_2 stage,
// needed by the two-point filter after it; the x and y pairs belong to the two low-order filters.
struct InputHalf {
    int32_t dc = 0, gain2Prev = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    SvfState pre;
    int32_t leftIn = 0;
    bool zero() const { return (dc | gain2Prev | x2 | y2 | x3 | y3 | leftIn) == 0 && pre.zero(); }
};

// State that idleOutput() keeps running. held and counter form the sample and hold, gain6Prev
// serves the second two-point filter, and rightOut is the right sample waiting for the next call.
struct OutputHalf {
    int32_t g = 0, smooth = 0; // the gain word and its smoothing
    int32_t dc2 = 0, held = 0, counter = 0, gain6Prev = 0;
    int32_t x4 = 0, y4 = 0, x5 = 0, y5 = 0;
    SvfState post;
    ShelfState shelfL, shelfR;
    int32_t rightOut = 0;
};

class Program final : public InsertionProgram {
public:
    // The input half makes d, the DC-free mono signal, and uses it three ways: into the look-ahead
    // line, into the gain computer and as the dry part of the later mixes. outputHalf() then does
    // the rest, and is shared with idleOutput().
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        InputHalf &s = in_;
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t d = dcBlocker(k, dcBlocker_1, s.dc,
                                    sat24(k(gain_1_gain, mix2(k, mix_1, s.leftIn, rightIn))));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition], sat24(k(delayWrite_1_gain, d)));
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        // The gain computer sees the undelayed d while the gain is applied to the delayed tap, so
        // the level starts to fall before a loud passage arrives at the multiplier.
        const int32_t smooth = gainStep(a, d);
        int32_t y = sat24(control(smooth, tap, 5));
        y = sat24(k(gain_2_gain, y) + k(gain_2_gainLow, y));
        // A two-point filter over the previous and current gained sample; gain2Prev may be
        // replaced only after this line.
        int32_t x = sat24(k(fir_1_gain, s.gain2Prev) + k(fir_1_gain2, y));
        s.gain2Prev = y;
        x = sat24(k(gainChain_1_gain, x));
        x = sat24(k(gainChain_1_gain2, x));
        x = mix2(k, mix_2, d, x);
        x = sat24(k(gain_3_gain, iir1(k, iir1_2, s.x2, s.y2, x)));
        x = sat24(k(gain_4_gain, iir1(k, iir1_3, s.x3, s.y3, x)));
        // band() takes x by value and changes only s.pre, so the unfiltered x beside it is the
        // same sample whichever argument is evaluated first.
        x = mix2(k, mix_3, x, band(k, svf2_1, s.pre, x));
        outputHalf(out, a, x, d);
        s.leftIn = kLeft.input(a, left(input));
    }
    // Looks at the input side alone. The gain word, the held sample and the post-filters may still
    // be moving, and idleOutput() carries them on.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && in_.zero();
    }
    // Feeds zeros through the same two steps as process(), so the gain recovers and the output
    // filters decay naturally. The gain returned by gainStep() is not needed, only its effect on
    // out_.
    void idleOutput(int32_t out[2], const Area &a) override {
        gainStep(a, 0);
        outputHalf(out, a, 0, 0);
    }
    // out_ is left alone, in step with idleOutput(), which lets that half run on.
    void reset() override { in_ = InputHalf(); }

private:
    // The gain word falls by its attack factor above the threshold, else rises by a step;
    // returns it smoothed.
    int32_t gainStep(const Area &a, int32_t d) {
        const Terms k{a, kShift};
        OutputHalf &o = out_;
        // The detector works on the input times the current gain word, so the loop judges the
        // level after correction. The gain settles when that product meets the threshold and does
        // not depend on the raw input alone.
        const int32_t scaled = sat24(k(envelope_1_gain, o.g));
        const int32_t r = magnitude(int32_t(control(scaled, d, 7)), k[envelope_1_gain2]);
        const int32_t q = sat24(k(envelope_1_gain3, r) + k(envelope_1_gain3Low, r));
        // The sign of Q makes the decision, so it stays unclipped in 64 bits; sat24 is applied
        // only where Q becomes the attack factor in the next line.
        const int64_t Q = int64_t(pair16(k[envelope_1_offset], k[envelope_1_offsetLow])) * (1 << 7) + k(envelope_1_gain4, q);
        const int32_t mm = sat24(k(envelope_1_gain5, sat24(Q)) + int64_t(k[envelope_1_offset2]) * (1 << 17));
        // The recovery step is additive: with offset3 = 3 and a Low byte of 20 it is 96 + 2 = 98,
        // the division dropping the lowest bits. The fall in the other branch is a product, so
        // loud input is caught in proportion to the gain.
        if (Q < 0)
            o.g = sat24(int64_t(k[envelope_1_offset3]) * 32 + lowByte(a, envelope_1_offset3Low) / 8 +
                        magnitude(o.g, k[envelope_1_gain6]));
        else
            o.g = sat24(control(mm, o.g, 7));
        // Filters the gain word itself, while the loop above goes on with the unsmoothed g. This
        // rounds off steps in the gain without slowing the detector.
        o.smooth = sat24(k(iir1_1_b0, o.g) + k(iir1_1_a1, o.smooth));
        return o.smooth;
    }
    // Quantiser, DC blocker, sample and hold, post-filters and the two mixes.
    void outputHalf(int32_t out[2], const Area &a, int32_t x, int32_t d) {
        const Terms k{a, kShift};
        OutputHalf &o = out_;
        x = sat24(k(gainChain_2_gain, x) + k(gainChain_2_gainLow, x));
        x = sat24(k(gainChain_2_gain2, x));
        // Relies on the indices from gain3 to gain10 being consecutive. A Low slot placed between
        // two of them would be applied as a further gain.
        for (int i = gainChain_2_gain3; i <= gainChain_2_gain10; ++i)
            x = sat24(k(i, x));
        x = sat24(k(offset_1_gain, x) + int64_t(pair16(k[offset_1_offset], k[offset_1_offsetLow])) * (1 << 7));
        const int32_t y = dcBlocker(k, dcBlocker_2, o.dc2, x);
        int32_t X;
        // Decides between holding and sampling by the sign of a weighted sum of the blocker's
        // state and the counter, with zero counting as hold. The blocker has just updated o.dc2,
        // so the test must come after it.
        if (k(envelope_2_gain3, o.dc2) + k(envelope_2_gain2, o.counter) >= 0) {
            o.held = sat24(k(envelope_3_gain, o.held));
            X = sat24(k(envelope_2_gain2, o.counter));
        } else {
            // A negative sum takes a fresh sample and reloads the counter from two constants,
            // where one step of value weighs as much as four of value2.
            o.held = sat24(k(gain_5_gain, y));
            X = sat24(int64_t(k[const_1_value2]) * (1 << 15) + int64_t(k[const_1_value]) * (1 << 17));
        }
        // Sets the hold length. With all gains acting as one, no weight on dc2, a reload of 3 *
        // 32768 and an offset of -1, the counter reads 65536 after sampling, then 32768, 0 and
        // -32768, so one call in four takes a new sample.
        o.counter = sat24(k(envelope_2_gain4, X) + int64_t(k[envelope_2_offset]) * (1 << 15));
        const int32_t g6 = sat24(k(gain_6_gain, o.held));
        int32_t w = sat24(k(fir_2_gain, o.gain6Prev) + k(fir_2_gain2, g6));
        o.gain6Prev = g6;
        w = sat24(k(gain_7_gain, iir1(k, iir1_4, o.x4, o.y4, w)));
        w = sat24(k(gain_8_gain, iir1(k, iir1_5, o.x5, o.y5, w)));
        w = mix2(k, mix_4, w, band(k, svf2_2, o.post, w));
        // The indices are given as gain2, gain because the processed signal is passed first and
        // the dry one second; putting them back in name order would swap the two levels.
        const int32_t l = mix2(k, Mix2Idx{mix_5_gain2, mix_5_gain}, sat24(k(gain_10_gain, w)), sat24(k(gain_9_gain, d)));
        const int32_t r = mix2(k, Mix2Idx{mix_6_gain2, mix_6_gain}, sat24(k(gain_12_gain, w)), sat24(k(gain_11_gain, d)));
        out[0] = kLeft.output(a, shelfPair(k, shelfPair_1, o.shelfL, l));
        // Sends the right sample of the previous call before the next line stores the new one.
        out[1] = kRight.output(a, o.rightOut);
        o.rightOut = shelfPair(k, shelfPair_2, o.shelfR, r);
    }

    InputHalf in_;
    OutputHalf out_;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0172_Lo_Fi_1

// Waveshaped and filtered channels under random and periodic level modulation, with noise,
// pulse-gated noise and hum added.
namespace type_0173_Lo_Fi_2 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// DC blocker and filter states of both shapers plus the held left input. Once these are zero the
// input no longer contributes, whatever the generators do.
struct InputHalf {
    int32_t dc1 = 0, x1 = 0, y1 = 0, dc2 = 0, x2 = 0, y2 = 0, leftIn = 0;
    bool zero() const { return (dc1 | x1 | y1 | dc2 | x2 | y2 | leftIn) == 0; }
};

// Generators, modulation words and everything behind the waveshapers.
struct OutputHalf {
    // square is the previous raw square-wave value, kept because the hum filter needs both the
    // current and the last input. The same pairing recurs below as scaled with noiseOut and pulse
    // with pulseOut.
    int32_t hum = 0, square = 0, humOut = 0;
    int32_t clock = 0, v1 = 0, v2 = 0, n1 = 0, n2 = 0, scaled = 0, noiseOut = 0;
    // Two independent phases used in alternate calls; patternIndex is 0 or 1 and names the one due
    // next.
    int32_t pattern[2] = {0, 0};
    int32_t patternIndex = 0;
    int32_t pulse = 0, pulseOut = 0;
    int32_t u = 0, w = 0, z = 0;
    int32_t phaseA = 0, phaseB = 0;
    ShelfState shelfL, shelfR;
    int32_t rightOut = 0;
};

struct Generated {
    int32_t noise, hum, pulse;
};

// Indices for one channel's shaper. chainS and chainT name the first of two gains each, and
// shape() finds the second two slots further on.
struct Shaper {
    int e, pw, chainS, chainT;
    int mix, mixGain2, mixGain3;
    int post;
    Iir1Idx filter;
    int out;
};
constexpr Shaper kLeftShaper{gain_2_gain, piecewise_1_gain, gainChain_1_gain, gainChain_2_gain, mix_3_gain,
                             mix_3_gain2, mix_3_gain3, gain_3_gain, iir1_1, gain_6_gain};
constexpr Shaper kRightShaper{gain_4_gain, piecewise_2_gain, gainChain_4_gain, gainChain_5_gain, mix_4_gain,
                              mix_4_gain2, mix_4_gain3, gain_5_gain, iir1_2, gain_7_gain};
// shape() reaches the second gain of each chain by adding 2, so a layout with another spacing must
// not compile.
static_assert(gainChain_1_gain2 == gainChain_1_gain + 2 && gainChain_2_gain2 == gainChain_2_gain + 2 &&
              gainChain_4_gain2 == gainChain_4_gain + 2 && gainChain_5_gain2 == gainChain_5_gain + 2);

// The signed square and the cube of D, mixed with D and low-passed.
int32_t shape(const Terms &k, const Shaper &s, int32_t D, int32_t &x1, int32_t &y1) {
    // Multiplying D by its scaled copy e gives the square F, and F by e again gives the cube T.
    const int32_t e = sat24(k(s.e, D));
    const int64_t F = control(e, D, 5);
    const int64_t T = control(e, sat24(F), 5);
    // The square has lost the sign of D but the cube still has it, so T chooses the half. For D =
    // -0.5 and unit gains, F = 0.25 and T = -0.125, and the piecewise gain is applied to F; at -1
    // it would give -0.25.
    const int64_t S2 = T >= 0 ? F : fine(sat24(F), k[s.pw]);
    int32_t cs = sat24(k(s.chainS, S2));
    cs = sat24(k(s.chainS + 2, cs));
    int32_t ct = sat24(k(s.chainT, T));
    ct = sat24(k(s.chainT + 2, ct));
    const int32_t m = sat24(k(s.mix, D) + k(s.mixGain2, cs) + k(s.mixGain3, ct));
    const int32_t f = iir1(k, s.filter, x1, y1, sat24(k(s.post, m)));
    return sat24(k(s.out, f));
}

// The input half shapes the two channels; the output half adds the modulation and the generated
// noise, hum and pulses. Because the generators need no input, the program still makes sound when
// idle.
class Program final : public InsertionProgram {
public:
    // Uses no delay memory, which is why isSilent() below does not test it either.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        InputHalf &s = in_;
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = mix2(k, mix_1, s.leftIn, rightIn);
        const int32_t D = dcBlocker(k, dcBlocker_1, s.dc1,
                                    sat24(k(gain_1_gain, mix2(k, mix_2, s.leftIn, mono))));
        const int32_t XL = shape(k, kLeftShaper, D, s.x1, s.y1);
        int32_t Eraw = sat24(k(gainChain_3_gain, rightIn));
        Eraw = sat24(k(gainChain_3_gain2, Eraw));
        const int32_t E = dcBlocker(k, dcBlocker_2, s.dc2, Eraw);
        const int32_t XR = shape(k, kRightShaper, E, s.x2, s.y2);
        // The blocked but unshaped D and E go along as the dry signals of the last mixes.
        outputHalf(out, a, XL, XR, D, E);
        s.leftIn = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override { return input == 0 && in_.zero(); }
    // Zero input still runs the generators and filters one step, so noise and hum continue without
    // a gap when the host stops calling process().
    void idleOutput(int32_t out[2], const Area &a) override { outputHalf(out, a, 0, 0, 0, 0); }
    void reset() override { in_ = InputHalf(); }

private:
    // Advances all generators by one sample and returns their filtered outputs. Phases and the
    // noise recursion wrap at 24 bits, while audio values are clipped; mixing the two up would
    // stall the phases or kill the noise.
    Generated generate(const Area &a) {
        const Terms k{a, kShift};
        OutputHalf &o = out_;
        // Hum: a square wave from its own phase, filtered.
        o.hum = wrap24(((int64_t(o.hum) * k[lfo_1_unity]) >> 5) + int64_t(k[lfo_1_rate]) * 4096 +
                       int64_t(lowByte(a, lfo_1_rateLow)) * 16);
        // The phase's sign, after its gain, picks one of two levels, so the two constants set the
        // height and polarity of the square wave.
        const int32_t square = (int64_t(o.hum) * k[lfo_1_gain] < 0 ? k[lfo_1_value] : k[lfo_1_value2]) * (1 << 15);
        o.humOut = sat24(fine(square, k[lfo_1_b0]) + fine(o.square, k[lfo_1_b1]) + fine(o.humOut, k[lfo_1_a1]));
        o.square = square;
        // Noise: a wrapping recursion scaled by a clocked level, then filtered.
        o.clock = wrap24(((int64_t(o.clock) * k[lfo_1_unity2]) >> 5) + int64_t(k[lfo_1_rate2]) * 4096);
        // The noise level follows the clock phase plus a constant, so the noise swells and drops
        // at the clock's rate.
        const int32_t h = sat24(fine(o.clock, k[lfo_1_gain2]) + int64_t(k[lfo_1_value3]) * k[lfo_1_gain3] * 1024);
        // Turns h into a multiplier in 128ths, capped at 127. For h = 4194304 and a gain of 100
        // the product shifted down by 23 is 50, so the noise is scaled by 50/128.
        const int64_t scale = std::min<int64_t>((int64_t(h) * k[lfo_1_gain4]) >> 23, 127);
        const int32_t v = int32_t(k[lfo_1_value4]) * (1 << 15);
        // A second-order recursion driven by the constant v. Its overflow has to wrap, because the
        // folding is what makes the sequence irregular; clipping would leave it stuck at a limit.
        const int32_t n = wrap24(coarse(o.v1, k[lfo_1_b12]) + fine(o.v2, k[lfo_1_b2]) + fine(v, k[lfo_1_b02]) +
                                 coarse(o.n1, k[lfo_1_a12]) + fine(o.n2, k[lfo_1_a2]));
        // The older entry is overwritten first; the other order would put the same value in both.
        o.v2 = o.v1;
        o.v1 = v;
        o.n2 = o.n1;
        o.n1 = n;
        const int32_t scaled = int32_t(std::min<int64_t>((int64_t(n) * scale) >> 7, kMax24));
        o.noiseOut = sat24(fine(o.noiseOut, k[lfo_1_a13]) + fine(o.scaled, k[lfo_1_b13]) + fine(scaled, k[lfo_1_b03]));
        o.scaled = scaled;
        // Two pattern phases in turn; the newest is P.
        const int32_t step = int32_t(k[lfo_1_offset]) * 128 | (lowByte(a, lfo_1_offsetLow) >> 1);
        // A reference, so the update below is written back into the pattern array; each word
        // advances in every second call.
        int32_t &word = o.pattern[o.patternIndex];
        word = wrap24(coarse(word, k[lfo_1_gain5]) + step);
        const int32_t P = word;
        o.patternIndex ^= 1;
        // Pulses from the pattern, clock and hum phases.
        const int32_t tP = magnitude(P, k[lfo_1_gain6]);
        const int32_t tK = magnitude(o.clock, k[lfo_1_gain8]);
        const int32_t tH = magnitude(o.hum, k[lfo_1_gain9]);
        const int32_t tM = magnitude(o.clock, k[lfo_1_gain13]);
        // The second pattern wave is phase-modulated by the hum. Fifteen bits of tH, times 512,
        // span nearly a full 24-bit cycle, and the sum wraps as a phase should.
        const int32_t tQ = magnitude(wrap24(fine(P, k[lfo_1_gain10]) + int64_t((tH >> 8) & 0x7FFF) * 512), k[lfo_1_gain11]);
        // Below zero the pulse rests at a constant level. Otherwise it follows half the clock
        // triangle with the low seven bits cleared, plus an offset: tK = 100000 gives 32768 +
        // 17152 = 49920, which is 50000 rounded down to a multiple of 128.
        const int64_t testA = fine(tP, k[lfo_1_gain7]) + int64_t(k[lfo_1_offset2]) * (1 << 15) + low(tP, k[lfo_1_gain7Low], 7);
        const int32_t pulseA = sat24(testA < 0 ? int64_t(k[lfo_1_value5]) * (1 << 17)
                                               : int64_t(k[lfo_1_offset3]) * (1 << 17) + int64_t(tK >> 16) * (1 << 15) +
                                                     ((tK >> 1) & 0x7F80));
        const int64_t testB = fine(tQ, k[lfo_1_gain12]) + int64_t(k[lfo_1_offset4]) * (1 << 15) + low(tQ, k[lfo_1_gain12Low], 7);
        const int32_t pulseB = sat24(testB < 0 ? int64_t(k[lfo_1_value6]) * (1 << 17)
                                               : int64_t(k[lfo_1_offset5]) * (1 << 17) + int64_t(tM >> 16) * (1 << 15) +
                                                     ((tM >> 1) & 0x7F80));
        const int32_t pulse = sat24(coarse(pulseB, k[lfo_1_gain15]) + coarse(pulseA, k[lfo_1_gain14]));
        o.pulseOut = sat24(fine(o.pulse, k[lfo_1_b14]) + fine(o.pulseOut, k[lfo_1_a14]) + fine(pulse, k[lfo_1_b04]));
        o.pulse = pulse;
        return {o.noiseOut, o.humOut, o.pulseOut};
    }

    void outputHalf(int32_t out[2], const Area &a, int32_t XL, int32_t XR, int32_t D, int32_t E) {
        const Terms k{a, kShift};
        OutputHalf &o = out_;
        const Generated g = generate(a);
        // Random modulation.
        o.u = wrap24(coarse(o.u, k[control_1_gain]) + int64_t(k[control_1_offset]) * (1 << 15) + fine(o.w, k[control_1_gain2]));
        o.w = wrap24(coarse(o.w, k[control_1_a1]) + coarse(o.u, k[control_1_b0]));
        o.z = sat24(fine(sat24(coarse(o.w, k[leakyLoop_1_gain2]) + fine(o.z, k[leakyLoop_1_gain])), k[leakyLoop_1_k]) +
                    coarse(o.z, k[leakyLoop_1_unity]));
        const int32_t R = sat24(fine(o.z, k[control_2_gain]));
        // Periodic modulation.
        const int32_t vg = int32_t(k[lfo_2_value]) * k[lfo_2_gain];
        // Scales to 24 bits with clipping at both ends: -8192 * 1024 is exactly -2^23, so values
        // of vg from there down take the minimum, and positive ones above the range are capped.
        const int32_t Y = vg < -8191 ? kMin24 : std::min(vg * 1024, kMax24);
        // The mask and the factor 128 keep negative steps correct: -1 becomes 131071, times 128 is
        // 2^24 - 128, and wrap24 makes that a step of -128.
        o.phaseA = wrap24(coarse(o.phaseA, k[lfo_2_gain3]) + int64_t((sat24(fine(Y, k[lfo_2_gain2])) >> 8) & 0x1FFFF) * 128);
        const int64_t pa = coarse(o.phaseA, k[lfo_2_gain5]);
        // Multiplies two waves of the same phase, the second shifted by up to 127/128 of a cycle.
        // An offset of 32 shifts by 32 * 2^17 = 2^22, a quarter of the 2^24 cycle.
        const int32_t Ma = sat24(control(magnitude(sat24(pa), k[lfo_2_gain6]),
                                         std::min<int64_t>(fine(wrap24(pa + int64_t(k[lfo_2_offset] & 0x7F) * (1 << 17)), k[lfo_2_gain7]), kMax24),
                                         5));
        const int32_t c = sat24(fine(Y, k[lfo_2_gain8]) + int64_t(k[lfo_2_offset2]) * (1 << 17));
        // Half of c with its low seven bits cleared. It is subtracted from the phase below, so a
        // positive c makes this oscillator run downward.
        const int32_t bPrime = (c >> 16) * (1 << 15) + ((c >> 1) & 0x7F80);
        o.phaseB = wrap24(coarse(o.phaseB, k[lfo_2_gain9]) - bPrime);
        const int64_t pb = coarse(o.phaseB, k[lfo_2_gain11]);
        const int64_t Mb = control(magnitude(sat24(pb), k[lfo_2_gain12]),
                                   std::min<int64_t>(fine(wrap24(pb + int64_t(k[lfo_2_offset3] & 0x7F) * (1 << 17)), k[lfo_2_gain13]), kMax24),
                                   5);
        // The two periodic waves combine into one level word M, while V and J below are depth
        // words that follow the constant Y.
        const int32_t M = sat24(coarse(Ma, k[lfo_2_gain14]) + coarse(sat24(Mb), k[lfo_2_gain15]));
        const int32_t V = sat24(coarse(Y, k[lfo_2_gain16]) + int64_t(k[lfo_2_offset4]) * (1 << 17));
        const int32_t J = sat24(coarse(Y, k[lfo_2_gain17]));
        // Modulation of both channels.
        const int64_t dL = control(V, XL, 7), dR = control(V, XR, 7);
        // The random signal R less the input share dL, multiplied by the periodic word M. dL is
        // taken off again in modL, so its weight V affects both the modulated and the direct part.
        const int32_t L2 = sat24(control(M, sat24(fine(R, k[modmix_1_gain]) - dL), 5));
        const int32_t R2 = sat24(control(M, sat24(fine(R, k[modmix_2_gain]) - dR), 5));
        const int64_t modL = control(J, L2, 7) - dL, modR = control(J, R2, 7) - dR;
        // Joins the modulated part, the shaped channel and the three generators in 64 bits with a
        // single clip. The generators enter here, behind the modulation, so their level does not
        // follow M.
        const int32_t l5 = sat24(k(mix_5_gain, modL) + k(mix_5_gain2, XL) + k(mix_5_gain3, g.noise) +
                                 k(mix_5_gain4, g.hum) + k(mix_5_gain5, g.pulse));
        const int32_t r6 = sat24(k(mix_6_gain, modR) + k(mix_6_gain2, XR) + k(mix_6_gain3, g.noise) +
                                 k(mix_6_gain4, g.hum) + k(mix_6_gain5, g.pulse));
        const int32_t sl = shelfPair(k, shelfPair_1, o.shelfL, mix2(k, mix_7, D, l5));
        const int32_t sr = shelfPair(k, shelfPair_2, o.shelfR, mix2(k, mix_8, E, r6));
        out[0] = kLeft.output(a, mix2(k, mix_9, sl, sat24(k(gain_8_gain, sl))));
        // The right sample computed in the previous call goes out now, and the next line stores
        // its successor.
        out[1] = kRight.output(a, o.rightOut);
        o.rightOut = mix2(k, mix_10, sr, sat24(k(gain_9_gain, sl)));
    }

    InputHalf in_;
    OutputHalf out_;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0173_Lo_Fi_2

} // namespace gs88::insertion_types
