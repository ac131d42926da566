// The stereo chorus and the stereo flanger: per channel a filtered feedback line read by its
// own modulated tap, the two taps swept by the two outputs of one LFO.
#pragma once

#include "modules/sc88pro/insertion/framework/blocks.h"

namespace gs88::fx {

struct FlangerChannelIdx {
    Mix2Idx feed; // gain: the fed-back wet signal, gain2: the input
    DcIdx dc;
    Iir1Idx filter;
    // write is a coefficient index, but writePosition selects an entry of delayPosition, so the
    // two numbers are not interchangeable.
    int write, writePosition;
    TapIdx tap;
    int wet;
    Mix2Idx out;
    ShelfPairIdx shelf;
};
// By block name: the feedback mix, DC blocker, filter, line write, tap, wet gain, output mix
// and shelf pair.
#define VONTA_FLANGER_CHANNEL(feed, dc, filter, write, tap, wet, out, shelf)                       \
    ::gs88::fx::FlangerChannelIdx {                                                                \
        feed, dc, filter, write##_gain, at_##write##_writePosition,                                \
            tap, wet##_gain, out, shelf                                                            \
    }
struct FlangerChannelState {
    // wet is the tap after its gain, stored by read so that the next call's write can feed it
    // back.
    int32_t dc = 0, x1 = 0, y1 = 0, wet = 0;
    ShelfState shelf;
    bool zero() const { return (dc | x1 | y1 | wet) == 0 && shelf.zero(); }
};

struct StereoFlangerIdx {
    const uint8_t *shift;
    WrapperSide left, right;
    FlangerChannelIdx leftChannel, rightChannel;
    ChorusLfoIdx lfo;
};
// The program's coefficients by the block names its layouts share.
#define VONTA_STEREO_FLANGER                                                                                          \
    ::gs88::fx::StereoFlangerIdx {                                                                                    \
        kShift, {wrapper_levelLeft}, {wrapper_levelRight},                                                            \
            VONTA_FLANGER_CHANNEL(mix_1, dcBlocker_1, iir1_1, delayWrite_1, interpTap_1, gain_1, mix_3, shelfPair_1), \
            VONTA_FLANGER_CHANNEL(mix_2, dcBlocker_2, iir1_2, delayWrite_2, interpTap_2, gain_2, mix_4, shelfPair_2), \
            lfo_1                                                                                                     \
    }

template <const StereoFlangerIdx &I> class StereoFlangerProgram final : public InsertionProgram {
public:
    // Both lines are written before either is read, and the LFO steps once for the two taps. The
    // left channel works on the previous call's sample throughout, so leftIn_ is replaced only at
    // the end, after write and read have both used it.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, I.shift};
        const int32_t rightIn = I.right.input(a, right(input));
        write(k, m, I.leftChannel, left_, leftIn_);
        write(k, m, I.rightChannel, right_, rightIn);
        const LfoPair lfo = chorusLfo(k, I.lfo, phase_);
        out[0] = I.left.output(a, read(k, m, I.leftChannel, left_, lfo.first, leftIn_));
        // Taken before the right channel's read, which updates this shelf state. The right result
        // therefore leaves one call late, matching the left side's delay at the input.
        out[1] = I.right.output(a, right_.shelf.y2);
        read(k, m, I.rightChannel, right_, lfo.second, rightIn);
        leftIn_ = I.left.input(a, left(input));
    }
    // The channel states alone are not enough: a sample can sit in the delay line with the tap yet
    // to reach it while wet and the filters are zero, so the memory's count of non-zero words must
    // be zero too.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && leftIn_ == 0 && left_.zero() && right_.zero();
    }
    // Only the LFO moves in silence, which keeps the sweep running without touching the delay
    // lines.
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, I.lfo.lfo, phase_);
        idleOutputs(out, a, I.left, I.right);
    }
    void reset() override { resetKeeping(*this, &StereoFlangerProgram::phase_); }

private:
    // Mixes the fed-back wet signal, one call old, with the input. The DC blocker and filter sit
    // inside the feedback loop, so they act again on each pass round it, and a constant offset
    // cannot build up there.
    static void write(const Terms &k, InsertionDelayMemory &m, const FlangerChannelIdx &c, FlangerChannelState &s,
                      int32_t dry) {
        const int32_t x = iir1(k, c.filter, s.x1, s.y1, dcBlocker(k, c.dc, s.dc, mix2(k, c.feed, s.wet, dry)));
        delayWrite(m, k.a.delayPosition[c.writePosition], sat24(k(c.write, x)));
    }
    // Runs after write in the same call, so s.wet is replaced only once the old value has gone
    // into the line. The output mix takes dry without the loop's DC blocker or filter.
    static int32_t read(const Terms &k, const InsertionDelayMemory &m, const FlangerChannelIdx &c,
                        FlangerChannelState &s, int32_t control, int32_t dry) {
        s.wet = sat24(k(c.wet, interpTap(k.a, m, c.tap, control)));
        return shelfPair(k, c.shelf, s.shelf, mix2(k, c.out, dry, s.wet));
    }

    FlangerChannelState left_, right_;
    int32_t phase_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace gs88::fx
