// 00/00 "Thru", 01/00 "Stereo-EQ", 01/01 "Spectrum" and 01/02 "Enhancer".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/eq_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

// Each channel through the wrapper and one coarse gain, one sample late.
namespace type_0000_Thru {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        // The right input is scaled now but sent by the next call, while the left input is stored
        // now and scaled by the next call. Either way sample n leaves in call n+1, so the channels
        // stay aligned.
        const int32_t r = sat24(coarse(kRight.input(a, right(input)), a.coef[gain_2_gain]));
        // The held sample must go out before rightOut_ takes the new one.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = r;
        out[0] = kLeft.output(a, sat24(coarse(leftIn_, a.coef[gain_1_gain])));
        // Written after the left output has used the old value. Storing it earlier would remove
        // the left delay and put the left channel one sample ahead of the right.
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // The two registers are the whole state, so the program is at rest one call after the last
        // nonzero input at the latest, provided that call gets zero input and stores zeros.
        return input == 0 && leftIn_ == 0 && rightOut_ == 0;
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { leftIn_ = rightOut_ = 0; }

private:
    int32_t leftIn_ = 0;
    int32_t rightOut_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0000_Thru

// Per channel a gain, two shelving sections and two peaking bands.
namespace type_0100_Stereo_EQ {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// The coefficient numbers of one channel. With them in a table, a single run function serves both
// sides and only the table and the state differ.
struct Channel {
    int gainIn, gainOut;
    Mix2Idx mix1, mix2;
    ShelfPairIdx shelf;
    Svf2AIdx band1, band2;
};
constexpr Channel kLeftChannel{gain_1_gain, gain_2_gain, mix_1, mix_2,
                               shelfPair_1, svf2_1, svf2_2};
constexpr Channel kRightChannel{gain_3_gain, gain_4_gain, mix_3, mix_4,
                                shelfPair_2, svf2_3, svf2_4};

// The filter memory of one channel. Each side needs its own object, because a shared one would mix
// the channels through the filters.
struct ChannelState {
    ShelfState shelf;
    SvfState band1, band2;
    bool zero() const { return shelf.zero() && band1.zero() && band2.zero(); }
};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // The right channel is filtered on its current input and the result waits in rightOut_.
        // The left channel below is filtered on the input held from the previous call, so both
        // outputs are one sample late.
        const int32_t r = run(k, kRightChannel, right_, kRight.input(a, right(input)));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = r;
        // run changes left_, so it may be called only once per sample for each channel.
        out[0] = kLeft.output(a, run(k, kLeftChannel, left_, leftIn_));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // Besides the two registers, the filter states must be zero, since shelves and bands can
        // ring on after the input has stopped.
        return input == 0 && leftIn_ == 0 && rightOut_ == 0 && left_.zero() && right_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    // The sections run in series: gain, shelves, first band, second band, output gain. Saturating
    // the input gain first bounds what enters the filters.
    static int32_t run(const Terms &k, const Channel &c, ChannelState &s, int32_t x) {
        const int32_t g = sat24(k(c.gainIn, x));
        const int32_t shelf = shelfPair(k, c.shelf, s.shelf, g);
        const int32_t b1 = svf2A(k, c.band1, s.band1, shelf);
        // The band filter's output is mixed with its own input, so the section passes the whole
        // signal and the mix coefficients set how strongly the band is raised or cut. The second
        // band then works on this mix, not on the shelf output.
        const int32_t m1 = mix2(k, c.mix1, shelf, b1);
        const int32_t b2 = svf2A(k, c.band2, s.band2, m1);
        const int32_t m2 = mix2(k, c.mix2, m1, b2);
        return sat24(k(c.gainOut, m2));
    }
    ChannelState left_, right_;
    int32_t leftIn_ = 0;
    int32_t rightOut_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0100_Stereo_EQ

// A mono sum through eight peaking bands in series.
namespace type_0101_Spectrum {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr Svf2AIdx kBands[8] = {svf2_1, svf2_2, svf2_3,
                                svf2_4, svf2_5, svf2_6,
                                svf2_7, svf2_8};
// The mixes start at mix_2 because mix_1 forms the mono sum, so entry b pairs band svf2_(b+1) with
// mix_(b+2). For b = 3 that is svf2_4 with mix_5.
constexpr Mix2Idx kMixes[8] = {mix_2, mix_3, mix_4,
                               mix_5, mix_6, mix_7,
                               mix_8, mix_9};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // The left part of the sum is one sample older than the right part, because leftIn_ is
        // refilled only at the end of the call.
        int32_t x = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        // x is both the input of band b and the dry part of its mix, and the result becomes the
        // input of band b+1. Each band has its own state at the same index.
        for (int b = 0; b < 8; ++b)
            x = mix2(k, kMixes[b], x, svf2A(k, kBands[b], bands_[b], x));
        out[1] = kRight.output(a, rightOut_);
        // Both outputs come from the same x, with gain_2 for the right and gain_1 for the left,
        // but the right one waits for the next call.
        rightOut_ = sat24(k(gain_2_gain, x));
        out[0] = kLeft.output(a, sat24(k(gain_1_gain, x)));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        if (input != 0 || leftIn_ != 0 || rightOut_ != 0)
            return false;
        // One band that still rings is enough to keep the program running.
        for (const SvfState &b : bands_)
            if (!b.zero())
                return false;
        return true;
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    SvfState bands_[8];
    int32_t leftIn_ = 0;
    int32_t rightOut_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0101_Spectrum

// Per channel the high band is driven into clipping, filtered and added back.
namespace type_0102_Enhancer {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// The coefficient numbers of one channel. chain is the number of the first of four gains, and run
// reaches the others by adding 1 to 3.
struct Channel {
    int gain;
    DcIdx dc;
    Iir1Idx highPass, smooth;
    int chain;
    Mix2Idx mix;
    ShelfPairIdx shelf;
};
constexpr Channel kLeftChannel{gain_1_gain, dcBlocker_1, iir1_1,
                               iir1_2, gainChain_1_gain, mix_1,
                               shelfPair_1};
constexpr Channel kRightChannel{gain_2_gain, dcBlocker_2, iir1_3,
                                iir1_4, gainChain_2_gain, mix_2,
                                shelfPair_2};
// run steps through the chain by index, so the fourth gain of each channel must lie three numbers
// after the first.
static_assert(gainChain_1_gain4 == gainChain_1_gain + 3 && gainChain_2_gain4 == gainChain_2_gain + 3);

// d1 and yA are the memory of the first filter, chain1 and yB that of the filter after the
// clipping.
struct ChannelState {
    int32_t dc = 0, d1 = 0, yA = 0, chain1 = 0, yB = 0;
    ShelfState shelf;
    bool zero() const { return (dc | d1 | yA | chain1 | yB) == 0 && shelf.zero(); }
};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // This must stay ahead of the right channel's run, which moves the shelf state on. Since
        // the waiting sample lives in that state, the class needs no separate right output
        // register.
        out[1] = kRight.output(a, right_.shelf.y2); // the right shelf's previous output
        // The return value is dropped because the next call takes it from the shelf state.
        run(k, kRightChannel, right_, kRight.input(a, right(input)));
        out[0] = kLeft.output(a, run(k, kLeftChannel, left_, leftIn_));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // There is no output register to test here, as the waiting right sample is part of right_.
        return input == 0 && leftIn_ == 0 && left_.zero() && right_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    static int32_t run(const Terms &k, const Channel &c, ChannelState &s, int32_t x) {
        const int32_t d = dcBlocker(k, c.dc, s.dc, sat24(k(c.gain, x)));
        // Only the output of this filter enters the gain chain, while d itself goes past it to the
        // mix at the end.
        const int32_t hp = iir1(k, c.highPass, s.d1, s.yA, d);
        int32_t chain = hp;
        for (int i = 0; i < 4; ++i) // four gains, each stage saturated
            chain = sat24(k(c.chain + i, chain));
        // The filter follows the clipping, so it also shapes the harmonics that the clipping has
        // added.
        const int32_t band = iir1(k, c.smooth, s.chain1, s.yB, chain);
        // The unclipped d and the processed band are joined before the shelves, which therefore
        // act on both.
        return shelfPair(k, c.shelf, s.shelf, mix2(k, c.mix, d, band));
    }
    ChannelState left_, right_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0102_Enhancer

} // namespace gs88::insertion_types
