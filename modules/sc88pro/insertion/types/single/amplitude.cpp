// 01/25 "Tremolo", 01/26 "Auto Pan" (one program; the auto pan's defaults invert the right
// modulation), 01/30 "Compressor" and 01/31 "Limiter".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/amplitude_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/tremolo_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// A five-waveform LFO, smoothed, driving a signal-controlled gain per channel.
namespace type_0125_Tremolo {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The right blocker's indices are spelled out by position, so their order must follow the fields
// of DcIdx.
constexpr DcIdx kDcRight{dcBlocker_2_gain, dcBlocker_2_gainLow, dcBlocker_2_gain2,
                         dcBlocker_2_k,    dcBlocker_2_kLow,    dcBlocker_2_unity};

// The gain words for one call. advance makes them, and both the audio path and the idle path use
// them.
struct Controls {
    int32_t left, right;
};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // The left side uses the sample stored by the previous call, while the right side uses the
        // current one and delays its output instead.
        const int32_t xL = dcBlocker(k, dcBlocker_1, dcL_, sat24(k(gain_1_gain, leftIn_)));
        const int32_t xR = dcBlocker(k, kDcRight, dcR_, sat24(k(gain_2_gain, kRight.input(a, right(input)))));
        // The LFO is stepped once per call and both channels use that one result. A second call
        // would double its speed.
        const Controls c = advance(a);
        out[0] = kLeft.output(a, leftPath(a, c, xL));
        out[1] = kRight.output(a, shelfR_.y2); // the right shelf's previous output
        const int32_t r = sat24(control(c.right, xR, 7));
        // The return value is dropped here. The shelf keeps its result in y2, which the next call
        // sends out.
        shelfPair(k, shelfPair_2, shelfR_, mix2(k, mix_2, xR, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // shelfL_ is left out on purpose. The right control word leaks into the left path, so that
        // shelf can stay non-zero with no input, and testing it could keep this function from ever
        // returning true.
        return input == 0 && (dcL_ | dcR_ | leftIn_) == 0 && shelfR_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        const Controls c = advance(a);
        // The left path is run with a zero sample rather than skipped, so the leaked control word
        // still goes through the shelf and reaches the output. The right side has no such leak and
        // uses the plain idle value.
        out[0] = kLeft.output(a, leftPath(a, c, 0));
        out[1] = kRight.idle(a);
    }
    // The left shelf may carry the right control on its own, so it is kept with the LFO.
    void reset() override { resetKeeping(*this, &Program::lfo_, &Program::shelfL_); }

private:
    Controls advance(const Area &a) {
        const TremoloWords w = tremolo(Terms{a, kShift}, lfo_1, lfo_);
        return {w.left, w.right};
    }
    int32_t leftPath(const Area &a, const Controls &c, int32_t xL) {
        const Terms k{a, kShift};
        // Part of the right control word is added to the controlled left sample. With xL at zero
        // this term can be all that is left.
        const int32_t vca = sat24(control(c.left, xL, 7) + k(vca_1_coefficient, c.right));
        return shelfPair(k, shelfPair_1, shelfL_, mix2(k, mix_1, xL, vca));
    }

    int32_t dcL_ = 0, dcR_ = 0;
    TremoloState lfo_;
    ShelfState shelfL_, shelfR_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0125_Tremolo


// The gain computer's first steps, shared by compressor and limiter: the level after the
// previous gain, its distance above the threshold (u, unsaturated) and the attack factor v.
struct GainLevel {
    // The sign of u picks the branch in computeGain: below zero the gain recovers, and at zero or
    // above it is cut.
    int64_t u;
    int32_t v;
};
// Indices of the coefficients used by gainLevel. The release words are not among them, since the
// compressor and the limiter release in different ways.
struct GainIdx {
    int gain, gain2, gain3, gain3Low, gain4, offset, offsetLow, gain5, offset2;
};
#define VONTA_GAIN(p)                                                                              \
    GainIdx {                                                                                      \
        p##_gain, p##_gain2, p##_gain3, p##_gain3Low, p##_gain4, p##_offset, p##_offsetLow,        \
            p##_gain5, p##_offset2                                                                 \
    }
template <class K> GainLevel gainLevel(const K &k, const GainIdx &c, int32_t g, int32_t d) {
    // The detector works on the input as the last gain would have left it, so the loop is a
    // feedback one: once the gain has fallen, the same input measures lower.
    const int32_t scaled = sat24(k(c.gain, g));
    const int32_t lvl = magnitude(sat24(control(scaled, d, 7)), k[c.gain2]);
    const int32_t t = sat24(k(c.gain3, lvl) + k(c.gain3Low, lvl));
    // The offset pair is the threshold term and counts in steps of 128. With a level of zero, u is
    // the offset alone.
    const int64_t u = int64_t(pair16(k[c.offset], k[c.offsetLow])) * (1 << 7) + k(c.gain4, t);
    // u is clamped for this product but returned unclamped. The constant counts in steps of
    // 131072: a coefficient of 64 gives 8388608, which by itself is clamped to 8388607, the
    // largest 24-bit value.
    const int32_t v = sat24(k(c.gain5, sat24(u)) + int64_t(k[c.offset2]) * (1 << 17));
    return {u, v};
}

namespace {

// The compressor's and the limiter's mono input: the left and right mixed, a gain and a DC
// blocker (the detector's signal), written into the look-ahead line after its tap is read.
struct LookAheadIdx {
    // The fields are filled by position from VONTA_LOOK_AHEAD, so a change of order here must be
    // made there as well.
    Mix2Idx input;
    int gain;
    DcIdx dc;
    int tap, write, writeGain;
};
#define VONTA_LOOK_AHEAD                                                                           \
    LookAheadIdx {                                                                                 \
        mix_1, gain_1_gain, dcBlocker_1, at_delayTap_1_tapPosition,                                \
            at_delayWrite_1_writePosition, delayWrite_1_gain                                       \
    }
// detected is the current sample and delayed an older one from the line. The gain is computed from
// the first and applied to the second.
struct LookAhead {
    int32_t detected, delayed;
};
[[gnu::always_inline]] inline LookAhead lookAhead(const Terms &k, InsertionDelayMemory &m, const LookAheadIdx &i,
                                                  int32_t &dc, int32_t l, int32_t r) {
    const int32_t d = dcBlocker(k, i.dc, dc, sat24(k(i.gain, mix2(k, i.input, l, r))));
    // The tap is read before the write. If both positions were the same, the other order would
    // return the new sample and lose the delay.
    const int32_t tap = delayTap(m, k.a.delayPosition[i.tap]);
    delayWrite(m, k.a.delayPosition[i.write], sat24(k(i.writeGain, d)));
    // The sample is returned without the write gain, so that gain affects the delayed path but not
    // the detector or the dry mix.
    return {d, tap};
}

// Their output: the controlled signal mixed with the input through a shelf pair, to each side
// through a pair of gains.
struct DynamicsOutIdx {
    Mix2Idx mix;
    ShelfPairIdx shelf;
    int left, left2, right, right2;
};
#define VONTA_DYNAMICS_OUT                                                                         \
    DynamicsOutIdx {                                                                               \
        mix_2, shelfPair_1, gainChain_2_gain, gainChain_2_gain2,                                   \
            gainChain_3_gain, gainChain_3_gain2                                                    \
    }
struct DynamicsOut {
    int32_t left, right;
};
[[gnu::always_inline]] inline DynamicsOut dynamicsOut(const Terms &k, const DynamicsOutIdx &i, ShelfState &shelf,
                                                      int32_t in, int32_t controlled) {
    // There is a single shelf state because the signal is still mono here. The sides part
    // afterwards, each through two gains with a clamp after each.
    const int32_t s = shelfPair(k, i.shelf, shelf, mix2(k, i.mix, in, controlled));
    return {sat24(k(i.left2, sat24(k(i.left, s)))), sat24(k(i.right2, sat24(k(i.right, s))))};
}

} // namespace

// The mono input, its look-ahead line and the gain applied to the delayed signal.
namespace type_0130_Compressor {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

constexpr GainIdx kGain = VONTA_GAIN(envelope_1);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const LookAhead in = lookAhead(k, m, VONTA_LOOK_AHEAD, dc_, leftIn_, kRight.input(a, right(input)));
        // The gain already reacts to the current sample while the sample it is applied to comes
        // from the line, so it can start to fall before a peak reaches the output.
        const int32_t G = computeGain(a, in.detected);
        int32_t y = sat24(control(G, in.delayed, 5));
        y = sat24(k(gain_2_gain, y) + k(gain_2_gainLow, y));
        // A two-point filter over this sample and the one before. y1_ must be replaced after this
        // line, or both terms would use the same sample.
        int32_t chain = sat24(k(fir_1_gain, y) + k(fir_1_gain2, y1_));
        y1_ = y;
        chain = sat24(k(gainChain_1_gain, chain));
        chain = sat24(k(gainChain_1_gain2, chain));
        // The dry side of the mix is the undelayed signal, so it runs ahead of the controlled one
        // by the length of the line.
        const DynamicsOut o = dynamicsOut(k, VONTA_DYNAMICS_OUT, shelf_, in.detected, chain);
        out[0] = kLeft.output(a, o.left);
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = o.right;
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // g_ and smoothed_ are not tested: they are gain words, and can rest at a non-zero value
        // when no sound is left.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | y1_ | rightOut_ | leftIn_) == 0 && shelf_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // A zero input keeps the gain moving during idle calls. The result is dropped, but g_ and
        // smoothed_ are updated.
        computeGain(a, 0);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Keeping both gain words avoids a jump in level after the reset.
    void reset() override { resetKeeping(*this, &Program::g_, &Program::smoothed_); }

private:
    // The gain falls by the attack factor while the level is above the threshold and climbs by
    // a fixed step otherwise; smoothed by iir1_1.
    int32_t computeGain(const Area &a, int32_t d) {
        const Terms k{a, kShift};
        const GainLevel l = gainLevel(k, kGain, g_, d);
        int64_t g;
        // The release step is joined from two coefficients: the main one counts in 32s and the top
        // five bits of the low byte fill in below. A main value of 2 with a low byte of 80 gives
        // 64 + 10 = 74, added to the scaled magnitude of the old gain. In the other branch the old
        // gain is multiplied by v.
        if (l.u < 0)
            g = int64_t(k[envelope_1_offset3]) * 32 + (lowByte(a, envelope_1_offset3Low) >> 3) +
                magnitude(g_, k[envelope_1_gain6]);
        else
            g = control(l.v, g_, 7);
        // The clamp is what ends the climb: however long the release runs, the gain stops at the
        // 24-bit maximum.
        g_ = sat24(g);
        // A one-pole smoother. gainLevel is fed with g_ and not with smoothed_, so the smoothing
        // doesn't slow the detector loop.
        smoothed_ = sat24(k(iir1_1_b0, g_) + k(iir1_1_a1, smoothed_));
        return smoothed_;
    }

    int32_t dc_ = 0;
    int32_t g_ = 0, smoothed_ = 0; // control words
    int32_t y1_ = 0;
    ShelfState shelf_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0130_Compressor

// The compressor's structure with a longer look-ahead, a recovering release and the gain
// mapped through a three-segment curve.
namespace type_0131_Limiter {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

constexpr GainIdx kGain = VONTA_GAIN(envelope_1);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const LookAhead in = lookAhead(k, m, VONTA_LOOK_AHEAD, dc_, leftIn_, kRight.input(a, right(input)));
        const int32_t G = computeGain(a, in.detected);
        // The gain is applied to the delayed sample. The three gains that follow are clamped one
        // by one, so their order and number affect loud signals.
        int32_t chain = sat24(control(G, in.delayed, 7));
        chain = sat24(k(gainChain_1_gain, chain));
        chain = sat24(k(gainChain_1_gain2, chain));
        chain = sat24(k(gainChain_1_gain3, chain));
        const DynamicsOut o = dynamicsOut(k, VONTA_DYNAMICS_OUT, shelf_, in.detected, chain);
        out[0] = kLeft.output(a, o.left);
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = o.right;
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | rightOut_ | leftIn_) == 0 && shelf_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Lets the gain recover on a zero input, as in the compressor.
        computeGain(a, 0);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::g_, &Program::smoothed_); }

private:
    int32_t computeGain(const Area &a, int32_t d) {
        const Terms k{a, kShift};
        const GainLevel l = gainLevel(k, kGain, g_, d);
        // The old gain scaled by a main and a low coefficient. It enters the release below as a
        // second term, so the step depends on where the gain stands and isn't fixed.
        const int32_t mm = sat24(k(envelope_1_gain6, g_) + k(envelope_1_gain6Low, g_));
        int64_t g;
        // The old gain's magnitude, the constant step and the term from mm are added in 64 bits
        // and clamped once, after the branch.
        if (l.u < 0)
            g = int64_t(magnitude(g_, k[envelope_1_gain7])) + int64_t(k[envelope_1_offset3]) * 32 +
                (lowByte(a, envelope_1_offset3Low) >> 3) + k(envelope_1_gain8, mm) + k(envelope_1_gain8Low, mm);
        else
            g = control(l.v, g_, 7);
        g_ = sat24(g);
        // The curve acts on the way out, just before the smoother. g_ itself stays unmapped, so
        // the next call's detector and release work on the plain gain.
        smoothed_ = sat24(k(iir1_1_b0, curve(a, g_)) + k(iir1_1_a1, smoothed_));
        return smoothed_;
    }
    // Three segments chosen by two tests on the gain; each pair of offsets adds as integers.
    static int32_t curve(const Area &a, int32_t g) {
        const Terms k{a, kShift};
        // Joins two offsets, each split into a high word and a low byte. High words 1 and 2 with
        // low bytes 200 and 100 give 300 * 128 + 3 * 32768 = 136704. The low bytes may add up to
        // more than 255, and the excess carries into the high part: 256 * 128 is one high step.
        auto offsets = [&](int hi1, int lo1, int hi2, int lo2) {
            return (int64_t(lowByte(a, lo1)) + lowByte(a, lo2)) * (1 << 7) +
                   (int64_t(k[hi1]) + k[hi2]) * (1 << 15);
        };
        const int64_t test1 = offsets(piecewise_1_offset, piecewise_1_offsetLow, piecewise_1_offset2,
                                      piecewise_1_offset2Low) + k(piecewise_1_gain, g);
        int64_t y;
        // A sum of exactly zero doesn't count as the first segment and goes on to the second test.
        if (test1 < 0) {
            // In this segment the gain is scaled and clamped before the slope is applied. The
            // other two apply their slopes to g directly.
            const int32_t scaled = sat24(k(piecewise_1_gain2, g) + k(piecewise_1_gain2Low, g));
            y = offsets(piecewise_1_offset3, piecewise_1_offset3Low, piecewise_1_offset4, piecewise_1_offset4Low) +
                k(piecewise_1_gain3, scaled);
        } else if (offsets(piecewise_1_offset5, piecewise_1_offset5Low, piecewise_1_offset6,
                           piecewise_1_offset6Low) + k(piecewise_1_gain4, g) < 0) {
            // The middle segment: the first test was zero or above and the second below zero. It
            // is a line with one slope, split into a main and a low part.
            y = offsets(piecewise_1_offset7, piecewise_1_offset7Low, piecewise_1_offset8, piecewise_1_offset8Low) +
                k(piecewise_1_gain5, g) + k(piecewise_1_gain5Low, g);
        } else {
            // The last segment adds two slopes, each with its low part. Nothing here forces
            // neighbouring segments to meet, so that rests on the coefficients, and a change to
            // one segment's words can put a step in the gain.
            y = offsets(piecewise_1_offset9, piecewise_1_offset9Low, piecewise_1_offset10,
                        piecewise_1_offset10Low) +
                k(piecewise_1_gain6, g) + k(piecewise_1_gain6Low, g) + k(piecewise_1_gain7, g) +
                k(piecewise_1_gain7Low, g);
        }
        // The segments are summed in 64 bits and clamped once here, so a passing overflow between
        // terms does no harm.
        return sat24(y);
    }

    int32_t dc_ = 0;
    int32_t g_ = 0, smoothed_ = 0; // control words
    ShelfState shelf_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0131_Limiter

} // namespace gs88::insertion_types
