// 01/22 "Rotary", 01/23 "StereoFlanger" and 01/24 "Step Flanger".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/modulation_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/flanger_stage.h"
#include "modules/sc88pro/insertion/types/stages/rotary_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Two branches of a mono signal, each with a speed glide and a rotation: the horn (two
// modulated taps with amplitude modulation and two fixed taps) and the rotor.
namespace type_0122_Rotary {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The table gathers the coefficient numbers of the rotary stage. process and idleOutput both pass
// it, so they work on the same oscillators and delay lines.
constexpr RotaryIdx kRotary =
    VONTA_ROTARY(biquad_1, delayWrite_1, iir1_1, delayWrite_2, lfo_1, mix_2, mix_3, lfo_2, gain_3, gain_4, mix_4, mix_5);

class Program final : public InsertionProgram {
public:
    // Flattened: the rotary stage runs with its coefficient numbers as constants.
    [[gnu::flatten]] void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t sum = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        const int32_t y = dcBlocker(k, dcBlocker_1, dc_, sat24(k(gain_1_gain, sum)));
        // The stage takes the mono signal and returns a left and a right one, so the two sides
        // differ only from here on and need a shelf state each.
        const RotaryOut o = rotary(k, kRotary, rotary_, m, sat24(k(gain_2_gain, y)));
        out[0] = kLeft.output(a, sat24(k(gain_5_gain, shelfPair(k, shelfPair_1, shelfL_, o.left))));
        // The right sample of the previous call goes out before the next line replaces it. The
        // left output above belongs to the current call.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_6_gain, shelfPair(k, shelfPair_2, shelfR_, o.right)));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The delay memory counts as well: a sound may still be inside a delay line while all
        // filter words are zero, and stopping then would cut it off.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | rightOut_ | leftIn_) == 0 && rotary_.zero() &&
               shelfL_.zero() && shelfR_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // process does not run while idling, so the rotary state gets its own idle step here.
        rotaryIdle(a, kRotary, rotary_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // Two steps are needed: the first clears everything but rotary_, and the second lets the
        // rotary state decide by its own reset what to clear. Assigning a fresh Program would wipe
        // all of it.
        resetKeeping(*this, &Program::rotary_);
        rotary_.reset();
    }

private:
    int32_t dc_ = 0;
    RotaryState rotary_;
    ShelfState shelfL_, shelfR_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0122_Rotary

// Per channel a feedback delay read by an LFO-swept interpolating tap, the channels at a
// phase offset.
namespace type_0123_StereoFlanger {
namespace {
// The table is a compile-time constant and is passed as a template argument, so the flanger's
// coefficient numbers are fixed in the instantiated class.
constexpr StereoFlangerIdx kProgram = VONTA_STEREO_FLANGER;
} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<StereoFlangerProgram<kProgram>>(storage); }
} // namespace type_0123_StereoFlanger

// The flanger's delay lines with the tap position stepping between held LFO samples, each
// step smoothed.
namespace type_0124_Step_Flanger {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// The coefficient numbers of one channel. writePosition is the exception: it indexes the delay
// positions of the area, not its coefficients.
struct Channel {
    Mix2Idx feed;
    DcIdx dc;
    int write, writePosition;
    TapIdx tap;
    int wet;
    Mix2Idx out;
    ShelfPairIdx shelf;
};
constexpr Channel kLeftChannel{mix_1, dcBlocker_1, delayWrite_1_gain,
                               at_delayWrite_1_writePosition, interpTap_1, gain_1_gain,
                               mix_3, shelfPair_1};
constexpr Channel kRightChannel{mix_2, dcBlocker_2, delayWrite_2_gain,
                                at_delayWrite_2_writePosition, interpTap_2, gain_2_gain,
                                mix_4, shelfPair_2};

// wet is the last scaled tap output. It is kept between calls because the next write feeds it back
// into the delay line.
struct ChannelState {
    int32_t dc = 0, wet = 0;
    ShelfState shelf;
    bool zero() const { return (dc | wet) == 0 && shelf.zero(); }
};

// The LFO, the step clock with its held sample and the two smoothed tap controls.
struct Steps {
    // These words carry no audio. They are kept apart from the channel state so that they can go
    // on moving during idle and survive a reset as one unit.
    int32_t phase = 0, clock = 0, held = 0, c1 = 0, c2 = 0;
    bool operator==(const Steps &) const = default;
    void step(const Area &a) {
        const Terms k{a, kShift};
        phase = lfoStep(a, lfo_1, phase);
        clock = phaseStep(clock, k[envelope_1_gain], k[envelope_1_offset], k[envelope_1_offsetLow]);
        // The sign of the product tells whether the step is still running. With a gain2 of 1, a
        // clock of -5 keeps the held sample, while 0 or more ends the step. The 64-bit product
        // avoids overflow.
        if (int64_t(clock) * k[envelope_1_gain2] < 0) {
            // During a step the held sample passes through its own gain instead of following the
            // LFO, which goes on moving underneath.
            held = sat24(k(envelope_2_gain, held));
        } else {
            // A new step takes one sample of the LFO and restarts the clock. Without the restart,
            // the sign test would not begin a new hold from the set value.
            held = sat24(k(lfo_1_gain, phase));
            clock = level(k[const_1_value]);
        }
        const int32_t t1 = magnitude(held, k[control_1_gain]);
        // A one-pole smoother, with each coefficient split into a main and a low part. With a1 at
        // 0.75 and b0 at 0.25 in total, c1 goes from 0 toward a t1 of 1000 by way of 250 and about
        // 437.
        c1 = sat24(k(control_1_a1, c1) + k(control_1_a1Low, c1) + k(control_1_b0, t1) + k(control_1_b0Low, t1));
        // The second control comes from the same held sample, moved by an offset, so both channels
        // step at the same moment but to different positions. An offset of 2 with a low byte of 5
        // gives 262144 + 2560 = 264704.
        const int32_t h2 = scaledPhase(held, k[control_2_gain],
                                       int64_t(k[control_2_offset]) * (1 << 17) + lowByte(a, control_2_offsetLow) * (1 << 9));
        const int32_t t2 = magnitude(h2, k[control_2_gain2]);
        c2 = sat24(k(control_2_a1, c2) + k(control_2_a1Low, c2) + k(control_2_b0, t2) + k(control_2_b0Low, t2));
    }
};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // Both lines are written before either is read, and each write uses the wet value of the
        // previous call as feedback.
        write(k, a, m, kLeftChannel, left_, leftIn_);
        write(k, a, m, kRightChannel, right_, rightIn);
        // One step per call serves both channels. Calling it once per channel would double the
        // speed of the LFO and the clock.
        steps_.step(a);
        // The smoothed controls are squared before they set the tap positions, c1 for the left and
        // c2 for the right.
        const int32_t m1 = squared(steps_.c1);
        const int32_t m2 = squared(steps_.c2);
        // The dry part is the same leftIn_ that was written above, which is why the register is
        // refilled only at the end of the call.
        out[0] = kLeft.output(a, read(k, a, m, kLeftChannel, left_, m1, leftIn_));
        // The right output is taken from the shelf state before the read below updates it, so it
        // is one sample late and makes up for the held left input.
        out[1] = kRight.output(a, right_.shelf.y2);
        read(k, a, m, kRightChannel, right_, m2, rightIn);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // steps_ is not tested, because its oscillator and clock keep moving without any sound.
        return input == 0 && m.nonZeroCount == 0 && leftIn_ == 0 && left_.zero() && right_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The controls advance as they do in process, so the sweep does not stand still while the
        // program idles.
        steps_.step(a);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The step generator keeps its place, and only the audio state is cleared.
    void reset() override { resetKeeping(*this, &Program::steps_); }

private:
    static void write(const Terms &k, const Area &a, InsertionDelayMemory &m, const Channel &c,
                      ChannelState &s, int32_t dry) {
        // The feedback is mixed in ahead of the DC blocker, so an offset cannot build up by going
        // round the loop.
        const int32_t x = dcBlocker(k, c.dc, s.dc, mix2(k, c.feed, s.wet, dry));
        delayWrite(m, a.delayPosition[c.writePosition], sat24(k(c.write, x)));
    }
    static int32_t read(const Terms &k, const Area &a, const InsertionDelayMemory &m, const Channel &c,
                        ChannelState &s, int32_t control, int32_t dry) {
        // The new tap output replaces the feedback value here, after this sample's write has used
        // the old one. Reading before writing would change the loop delay.
        s.wet = sat24(k(c.wet, interpTap(a, m, c.tap, control)));
        return shelfPair(k, c.shelf, s.shelf, mix2(k, c.out, dry, s.wet));
    }

    ChannelState left_, right_;
    Steps steps_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0124_Step_Flanger

} // namespace gs88::insertion_types
