// The enhancer into a chorus or flanger (02/06, 02/07: one program) or into a feedback delay
// (02/08).
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/enhancer_chain_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// gain -> dcBlocker -> high pass -> four saturating gains -> low pass -> mix of the blocker
// output and the clipped band.
struct EnhancerIdx {
    int gain;
    DcIdx dc;
    Iir1Idx highPass;
    // Base index of the run: enhance adds 0 to 3 to it, so the four gains must be neighbours in
    // the coefficient table.
    int chain; // four gains from here
    Iir1Idx smooth;
    Mix2Idx mix;
};
// The macro appends _gain to the two gain names; the filters and the mix are passed whole, as
// index structs.
#define VONTA_ENHANCER(g, dc, hp, chain, lp, mix)                                                  \
    EnhancerIdx { g##_gain, dc, hp, chain##_gain, lp, mix }
// History of one enhanced channel: dc for the blocker, x1 and y1 for the high pass, c1 and y2 for
// the low pass. Two channels must not share one.
struct EnhancerState {
    int32_t dc = 0, x1 = 0, y1 = 0, c1 = 0, y2 = 0;
    bool zero() const { return (dc | x1 | y1 | c1 | y2) == 0; }
};
template <class K> int32_t enhance(const K &k, const EnhancerIdx &i, EnhancerState &s, int32_t x) {
    const int32_t d = dcBlocker(k, i.dc, s.dc, sat24(k(i.gain, x)));
    int32_t c = iir1(k, i.highPass, s.x1, s.y1, d);
    // The clamp is inside the loop, so the four stages differ from one combined gain. With gains
    // of 4 and then 1/4, a half-scale sample clips at the first stage and leaves the second at a
    // quarter of full scale, not a half.
    for (int n = 0; n < 4; ++n)
        c = sat24(k(i.chain + n, c));
    return mix2(k, i.mix, d, iir1(k, i.smooth, s.c1, s.y2, c));
}

} // namespace

// Only the left input is enhanced; the right passes a gain, a DC blocker and a gain.
namespace type_0206_EH_Chorus {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr EnhancerIdx kEnhancer = VONTA_ENHANCER(gain_1, dcBlocker_1, iir1_1, gainChain_1, iir1_2, mix_1);
// Guards the i.chain + n indexing in enhance, which would read other coefficients if the layout
// split the run.
static_assert(gainChain_1_gain4 == gainChain_1_gain + 3);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t dryR = sat24(k(gain_3_gain, dcBlocker(k, dcBlocker_2, dc2_,
                                                            sat24(k(gain_2_gain, kRight.input(a, right(input)))))));
        // leftIn_ still holds the left input of the previous call, while dryR comes from the
        // current one.
        const int32_t dryL = enhance(k, kEnhancer, enhancer_, leftIn_);
        // The inner mix makes a mono sum; the outer one adds wetL_ from the previous sample, which
        // closes the feedback loop.
        const int32_t fed = mix2(k, mix_3, wetL_, mix2(k, mix_2, dryL, dryR));
        // The blocker is inside the loop, so a constant offset cannot build up as the signal
        // recirculates.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_3, dc3_, fed))));
        const auto [m1, m2] = chorusLfo(k, lfo_1, phase_);
        // Replaced after the line has been fed: this new value goes to the left output now and
        // into the line on the next call. The right tap stays local and is never fed back.
        wetL_ = sat24(k(gain_4_gain, interpTap(a, m, interpTap_1, m1)));
        const int32_t wetR = sat24(k(gain_5_gain, interpTap(a, m, interpTap_2, m2)));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_4, dryL, wetL_),
                     mix2(k, mix_5, dryR, wetR));
        leftIn_ = kLeft.input(a, left(input));
    }
    // phase_ is left out because a moving LFO makes no sound over an empty line. Stored samples
    // and filter memories do count, so tails are not cut off.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc2_ | dc3_ | wetL_ | leftIn_) == 0 && enhancer_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Moves the LFO on during silence, so the sweep does not stand still until sound returns.
        phase_ = lfoStep(a, lfo_1.lfo, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    EnhancerState enhancer_;
    int32_t dc2_ = 0, dc3_ = 0;
    int32_t phase_ = 0;
    int32_t wetL_ = 0; // the previous gain_4 output
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
// Program has internal linkage, so other source files reach it through this function.
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0206_EH_Chorus


// Both inputs enhanced, summed into one feedback delay.
namespace type_0208_EH_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr EnhancerIdx kLeftEnhancer = VONTA_ENHANCER(gain_1, dcBlocker_1, iir1_1, gainChain_1, iir1_2, mix_1);
constexpr EnhancerIdx kRightEnhancer = VONTA_ENHANCER(gain_2, dcBlocker_2, iir1_3, gainChain_2, iir1_4, mix_2);
static_assert(gainChain_1_gain4 == gainChain_1_gain + 3 && gainChain_2_gain4 == gainChain_2_gain + 3);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // The two calls use separate indices and states; the left one works on the previous call's
        // input, the right one on the current input.
        const int32_t l = enhance(k, kLeftEnhancer, left_, leftIn_);
        const int32_t r = enhance(k, kRightEnhancer, right_, kRight.input(a, right(input)));
        // return_ is still the value from the previous sample here, so the echo re-enters the line
        // one call after it was read.
        const int32_t fed = mix2(k, mix_4, return_, mix2(k, mix_3, l, r));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_3, dc3_, fed))));
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        // One return serves both output mixes below, so the echo itself is mono while the enhanced
        // signals stay separate.
        return_ = delayReturn(k, gainChain_3, tap);
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_5, l, return_),
                     mix2(k, mix_6, r, return_));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc3_ | return_ | leftIn_) == 0 && left_.zero() &&
               right_.zero() && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    // There is no LFO phase to preserve here, so the whole object goes back to its initial values.
    void reset() override { *this = Program(); }

private:
    EnhancerState left_, right_;
    int32_t dc3_ = 0;
    int32_t return_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0208_EH_Delay

} // namespace gs88::insertion_types
