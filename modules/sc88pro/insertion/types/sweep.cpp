// 01/20 "Phaser" and 01/21 "Auto Wah".
#include "modules/sc88pro/insertion/blocks.h"
#include "modules/sc88pro/insertion/types/programs.h"
#include "modules/sc88pro/insertion/types/sweep_layout.h"

namespace gs88::insertion_types {

using namespace fx;

// Per channel four modulated allpass stages with feedback, all swept by one LFO.
namespace type_0120_Phaser {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Coefficient numbers for one channel, so that run can serve both sides with the same code. The
// order of the fields follows the signal path, from the input gain to the closing shelf.
struct Channel {
    int gainIn;
    Mix2Idx feed; // gain: the fed-back last stage, gain2: the input
    DcIdx dc;
    int pre;
    // Each number names the gain on x[n-2] of one allpass; c1 and c2 are not listed because the
    // LFO computes them.
    int stages[4];
    int post;
    Mix2Idx out;
    ShelfPairIdx shelf;
};
constexpr Channel kLeftChannel{gain_1_gain, VONTA_MIX2(mix_1), VONTA_DC(dcBlocker_1), gain_3_gain,
                               {allpass2Mod_1_gain, allpass2Mod_2_gain, allpass2Mod_3_gain, allpass2Mod_4_gain},
                               gain_5_gain, VONTA_MIX2(mix_3), VONTA_SHELF(shelfPair_1)};
constexpr Channel kRightChannel{gain_2_gain, VONTA_MIX2(mix_2), VONTA_DC(dcBlocker_2), gain_4_gain,
                                {allpass2Mod_5_gain, allpass2Mod_6_gain, allpass2Mod_7_gain, allpass2Mod_8_gain},
                                gain_6_gain, VONTA_MIX2(mix_4), VONTA_SHELF(shelfPair_2)};

// Four stages need only five history rows, since the output history of one stage is also the input
// history of the next.
struct ChannelState {
    int32_t dc = 0;
    int32_t h[5][2] = {}; // [0]: the chain input's x[n-1], x[n-2]; [k]: stage k's y[n-1], y[n-2]
    ShelfState shelf;
    bool zero() const {
        for (const auto &w : h)
            if ((w[0] | w[1]) != 0)
                return false;
        return dc == 0 && shelf.zero();
    }
};

// The allpass (c2 - c1 z^-1 + z^-2) / (1 - c1 z^-1 + c2 z^-2), c1 used coarse, c2 fine.
// x and y hold the stage's previous inputs and outputs (newest first).
int32_t allpass(int8_t gain, int32_t c1, int32_t c2, const int32_t x[2], const int32_t y[2],
                int32_t in) {
    // The same c1 and c2 weigh inputs and outputs in mirrored order, which keeps the magnitude
    // flat when gain is unity (32). Shift 5 makes a word count four times as much as shift 7, so
    // c1 can reach the values up to 2 that a middle coefficient may need.
    return sat24(coarse(x[1], gain) + control(c2, in, 7) - control(c1, x[0], 5) +
                 control(c1, y[0], 5) - control(c2, y[1], 7));
}

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // One phase step per sample, taken before either channel runs, so left and right sweep
        // together.
        phase_ = phaseStep(phase_, a.coef[lfo_1_unity], a.coef[lfo_1_rate], a.coef[lfo_1_rateLow]);
        const int32_t tri = magnitude(phase_, a.coef[lfo_1_gain]);
        const int32_t t2 = sat24(k(lfo_1_gain2, tri) + k(lfo_1_gain2Low, tri));
        // The offset pair can exceed the 24-bit range by itself: 16384 * 512 = 8388608, one above
        // the maximum. The sum therefore has to be saturated.
        const int32_t t3 = sat24(k(lfo_1_gain3, t2) +
                                 int64_t(pair16(a.coef[lfo_1_offset], a.coef[lfo_1_offsetLow])) * (1 << 9));
        const int32_t s = sat24(k(lfo_1_gain4, t3) + k(lfo_1_gain4Low, t3));
        // Only the upper limit is enforced here, unlike the two-sided sat24.
        const int32_t c1 = int32_t(std::min<int64_t>(fine(s, a.coef[lfo_1_gain5]), kMax24));
        // c2 is the square of s. When c1 acts as 2s, a stage equals two identical first-order
        // allpasses in series: s = 0.5 gives c1 = 1 and c2 = 0.25, a double pole at 0.5.
        const int32_t c2 = sat24(control(s, s, 7));

        // The left channel works on the input held from the previous call, while the right one
        // delays its output instead. Both sides end up one sample late, and out[1] must be read
        // before the right channel runs and overwrites it.
        out[0] = kLeft.output(a, run(k, kLeftChannel, left_, c1, c2, leftIn_));
        out[1] = kRight.output(a, right_.shelf.y2); // the right shelf's previous output
        run(k, kRightChannel, right_, c1, c2, kRight.input(a, right(input)));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // The held left input counts as sound still to be played. The LFO phase is left out
        // because it moves on during idle samples too.
        return input == 0 && leftIn_ == 0 && left_.zero() && right_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Same step as in process, so the sweep has not stood still when sound returns.
        phase_ = phaseStep(phase_, a.coef[lfo_1_unity], a.coef[lfo_1_rate], a.coef[lfo_1_rateLow]);
        out[0] = kLeft.idle(a);
        out[1] = kRight.idle(a);
    }
    void reset() override {
        // The phase survives the wholesale reassignment, so clearing the audio does not restart
        // the sweep.
        const int32_t phase = phase_;
        *this = Program();
        phase_ = phase;
    }

private:
    static int32_t run(const Terms &k, const Channel &c, ChannelState &s, int32_t c1, int32_t c2,
                       int32_t dry) {
        const int32_t in = sat24(k(c.gainIn, dry));
        // The feedback comes from the last stage's output of the previous sample, which keeps the
        // loop computable.
        const int32_t fed = mix2(k, c.feed, s.h[4][0], in);
        int32_t x = sat24(k(c.pre, dcBlocker(k, c.dc, s.dc, fed)));
        // Stage i reads h[i] as its input history and h[i + 1] as its output history, all
        // from the previous sample; then every history moves on by one.
        int32_t now[5];
        now[0] = x;
        for (int i = 0; i < 4; ++i)
            now[i + 1] = x = allpass(k[c.stages[i]], c1, c2, s.h[i], s.h[i + 1], x);
        // This waits until the four stages are done. If stage 0 stored its output in h[1][0] at
        // once, stage 1 would read its current input as x[n-1].
        for (int i = 0; i < 5; ++i) {
            s.h[i][1] = s.h[i][0];
            s.h[i][0] = now[i];
        }
        const int32_t wet = sat24(k(c.post, x));
        // The dry side of the mix is the channel input before gainIn, so that gain affects the wet
        // path alone.
        return shelfPair(k, c.shelf, s.shelf, mix2(k, c.out, dry, wet));
    }

    int32_t phase_ = 0;
    ChannelState left_, right_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0120_Phaser

// A mono resonant filter whose frequency follows an envelope of the input and an LFO.
namespace type_0121_Auto_Wah {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// The level follower of the envelope: release below a fraction of the envelope, else attack.
int32_t follow(const Terms &k, int32_t r, int32_t rectified) {
    // The gain pair has to be negative for a release to occur. With a pair worth -0.5 and r =
    // 1000, a level of 400 gives d = -100 and releases, while 600 gives +100 and attacks.
    const int64_t d = int64_t(rectified) + k(envelope_1_gain, r) + k(envelope_1_gainLow, r);
    if (d < 0)
        return sat24(k(envelope_1_gain2, r) + k(envelope_1_gain2Low, r));
    const int32_t m = magnitude(r, k[envelope_1_gain3]);
    // The input level only selects the branch; the attack grows from the envelope's own value. The
    // unscaled offset lets it leave zero, where the product terms vanish.
    return sat24(int64_t(k[envelope_1_offset]) + k(envelope_1_gain4, m) + k(envelope_1_gain4Low, m));
}

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // Left is the held sample and right the current one, so the mono sum pairs inputs one call
        // apart. The output side evens this out by holding right.
        const int32_t sum = mix2(k, VONTA_MIX2(mix_1), leftIn_, kRight.input(a, right(input)));
        const int32_t x = sat24(k(gain_1_gain, sum));
        // Detector: iir1_1 over x and x[n-1], iir1_2 over its output and previous output.
        const int32_t d1 = sat24(k(iir1_1_b0, x) + k(iir1_1_b1, x1_) + k(iir1_1_a1, y1_));
        // y1_ serves as the first filter's feedback and as the second filter's x[n-1], so it may
        // be replaced only after this line.
        int32_t det = sat24(k(iir1_2_b0, d1) + k(iir1_2_b1, y1_) + k(iir1_2_a1, y2_));
        y1_ = d1;
        y2_ = det;
        det = sat24(k(gainChain_1_gain, det));
        det = sat24(k(gainChain_1_gain2, det));
        const int32_t rectified = magnitudeRaw(det, a.coef[rectifier_1_gain]);
        // This local hides the helper function of the same name, hence the fx:: qualifier in the
        // filter below.
        const int32_t control = controlChain(a, rectified);

        // Filter frequency and damping from the smoothed control.
        const int32_t g2 = int32_t(std::min<int64_t>(k(gain_2_gain, control), kMax24));
        const int32_t o1 = sat24(int64_t(pair16(k[offset_1_offset], k[offset_1_offsetLow])) * (1 << 9) +
                                 k(offset_1_gain, g2) + k(offset_1_gainLow, g2));
        const int32_t o2 = sat24(int64_t(pair16(k[offset_2_offset], k[offset_2_offsetLow])) * (1 << 9) +
                                 k(offset_2_gain, o1));
        const int32_t f = sat24(k(gain_3_gain, o2) + k(gain_3_gainLow, o2));
        // Uses x1_ and i1_ from the previous sample. x1_ is shared with the detector, so it is
        // updated only after both have read it.
        const int32_t h = sat24(k(svf2_1_gain, x) + k(svf2_1_gain2, x1_) + k(svf2_1_gain3, i1_) +
                                k(svf2_1_gain3Low, i1_));
        const int32_t g = sat24(fx::control(f, h, 7) + k(svf2_1_gain4, i2_));
        i1_ = sat24(fx::control(control, g, 7) + k(svf2_1_gain5, i1_));
        // Takes the i1_ just computed, not the previous one; swapping the two integrator lines
        // would add a sample of delay inside the loop.
        i2_ = sat24(fx::control(control, i1_, 7) + k(svf2_1_gain6, i2_));
        x1_ = x;
        // The mix weights set the filter's character: i2_ is the low-pass side of the loop and i1_
        // the band-pass side.
        const int32_t y = shelfPair(k, VONTA_SHELF(shelfPair_1), shelf_, mix2(k, VONTA_MIX2(mix_2), i2_, i1_));
        out[0] = kLeft.output(a, sat24(k(gain_4_gain, y)));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_5_gain, y));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && (x1_ | y1_ | y2_ | i1_ | i2_ | rightOut_ | leftIn_) == 0 &&
               shelf_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // A zero level lets the envelope, LFO and smoother keep running without input. The
        // returned word is not needed, as the filter stands still.
        controlChain(a, 0);
        out[0] = kLeft.idle(a);
        out[1] = kRight.idle(a);
    }
    void reset() override {
        // These words carry on through a reset; only the audio memory and the held samples are
        // cleared.
        const int32_t phase = phase_, envelope = envelope_, control = control_;
        *this = Program();
        phase_ = phase;
        envelope_ = envelope;
        control_ = control;
    }

private:
    // Envelope, its two-segment map, the LFO, the second map and the smoothing: X.
    int32_t controlChain(const Area &a, int32_t rectified) {
        const Terms k{a, kShift};
        envelope_ = follow(k, envelope_, rectified);
        const int32_t e = envelope_;
        // The sign picks the segment, and zero belongs to the upper one. An offset pair of -100
        // contributes -12800, so the switch comes when the scaled envelope reaches 12800.
        const int64_t test1 = int64_t(pair16(k[piecewise_1_offset], k[piecewise_1_offsetLow])) * (1 << 7) +
                              magnitudeRaw(e, k[piecewise_1_gain]);
        const int32_t p1 = test1 < 0 ? sat24(k(piecewise_1_gain3, sat24(k(piecewise_1_gain2, e))))
                                     : sat24(int64_t(pair16(k[piecewise_1_offset2], k[piecewise_1_offset2Low])) * (1 << 7) +
                                             k(piecewise_1_gain4, e) + k(piecewise_1_gain4Low, e));
        phase_ = phaseStep(phase_, k[lfo_1_unity], k[lfo_1_rate], k[lfo_1_rateLow]);
        const int32_t tri = magnitude(phase_, k[lfo_1_gain]);
        const int32_t d = sat24(k(lfo_1_gain2, tri) + k(lfo_1_gain2Low, tri));
        const int64_t offsets = int64_t(k[piecewise_2_offset]) + k[piecewise_2_offset2] + k[piecewise_2_offset3];
        // offset3 and its low byte form one 16-bit number at scale 128, so the low byte must be
        // read unsigned: 1 and 200 give 32768 + 25600 = 456 * 128. As a signed byte, 200 would
        // count as -56.
        int32_t s = sat24(k(piecewise_2_gain, d) + offsets * (1 << 15) +
                          int64_t(uint8_t(k[piecewise_2_offset3Low])) * (1 << 7) + k(piecewise_2_gain2, p1));
        // These two stages multiply with shift 5 (unity 32).
        s = sat24(coarse(s, k[piecewise_2_gain3]) + int64_t(k[piecewise_2_offset4]) * (1 << 17));
        // Saturation after each stage is part of the curve, so the two stages cannot be merged
        // into one gain and offset.
        s = sat24(coarse(s, k[piecewise_2_gain4]) + int64_t(k[piecewise_2_offset5]) * (1 << 17));
        const int64_t test2 = int64_t(magnitudeRaw(s, k[piecewise_2_gain5])) + int64_t(k[piecewise_2_offset6]) * (1 << 15);
        const int32_t w = test2 < 0
                              ? sat24(int64_t(pair16(k[piecewise_2_offset7], k[piecewise_2_offset7Low])) * (1 << 9) +
                                      k(piecewise_2_gain6, s) + k(piecewise_2_gain6Low, s))
                              : sat24(int64_t(pair16(k[piecewise_2_offset8], k[piecewise_2_offset8Low])) * (1 << 9) +
                                      k(piecewise_2_gain7, s) + k(piecewise_2_gain7Low, s));
        // One-pole smoothing: the previous control word feeds back, so a jump between segments or
        // in the level reaches the filter gradually.
        control_ = sat24(k(iir1_3_b0, w) + k(iir1_3_b0Low, w) + k(iir1_3_a1, control_) +
                         k(iir1_3_a1Low, control_));
        return control_;
    }

    int32_t x1_ = 0;                  // previous gain_1 output
    int32_t y1_ = 0, y2_ = 0;         // detector filters
    int32_t i1_ = 0, i2_ = 0;         // filter integrators
    ShelfState shelf_;
    // Right output computed in the previous call, still waiting to be sent.
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
    int32_t phase_ = 0, envelope_ = 0, control_ = 0; // control words
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0121_Auto_Wah

} // namespace gs88::insertion_types
