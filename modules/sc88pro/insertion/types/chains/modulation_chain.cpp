// A chorus or flanger into a feedback delay (02/09, 02/0A: one program) and a chorus into a
// flanger (02/0B), each stage on its own line fed with a mono sum.
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/modulation_chain_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace type_0209_Cho_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    // The order within a sample matters: each line is written before its taps are read, and the
    // feedback words are used before they are replaced. The second stage receives the finished
    // output of the first.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t dryR = kRight.input(a, right(input));
        // Pairs the previous call's left input with the current right input; leftIn_ is not
        // refreshed until the end.
        const int32_t sum = mix2(k, mix_1, leftIn_, dryR);
        // Uses the wetL_ of the previous sample, as this sample's tap has not been read yet.
        const int32_t fed = mix2(k, mix_2, wetL_, sum);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc1_, fed))));
        const auto [m1, m2] = chorusLfo(k, lfo_1, phase_);
        // From here on wetL_ is the current tap. It goes into stageL at once and returns to the
        // first line on the next call.
        wetL_ = sat24(k(gain_1_gain, interpTap(a, m, interpTap_1, m1)));
        const int32_t stageL = mix2(k, mix_3, leftIn_, wetL_);
        const int32_t stageR = mix2(k, mix_4, dryR, sat24(k(gain_2_gain, interpTap(a, m, interpTap_2, m2))));
        // The two stage outputs are folded to mono for the delay, but they also go separately to
        // the output mixes, which keeps the stereo modulation in the direct sound.
        const int32_t fed2 = mix2(k, mix_6, return_, mix2(k, mix_5, stageL, stageR));
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, dcBlocker_2, dc2_, fed2))));
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        // Overwrites the value that fed2 has just used; the output mixes below need the new one.
        return_ = delayReturn(k, gainChain_1, tap);
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_7, stageL, return_),
                     mix2(k, mix_8, stageR, return_));
        leftIn_ = kLeft.input(a, left(input));
    }
    // Both lines share m, so one count covers their contents. The OR is zero only if all five
    // words are zero, negative values included.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | wetL_ | return_ | leftIn_) == 0 &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Takes the plain LFO indices out of the chorus set, since silence needs the phase step
        // but not the two tap controls.
        phase_ = lfoStep(a, lfo_1.lfo, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Clears the audio history but lets the LFO continue from its present phase.
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dc1_ = 0, dc2_ = 0;
    int32_t phase_ = 0;
    int32_t wetL_ = 0;   // the previous gain_1 output
    int32_t return_ = 0; // the delay return
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0209_Cho_Delay


namespace type_020b_Cho_Flanger {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t dryR = kRight.input(a, right(input));
        // Unlike the flanger stage below, this line gets no feedback: the sum of the inputs is its
        // whole source.
        const int32_t sum = sat24(k(gain_1_gain, mix2(k, mix_1, leftIn_, dryR)));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc1_, sum))));
        // The phase moves once per sample, and c1 and c2 are both derived from it. lfo_1_offset
        // separates the two sweeps, so no second phase has to be stored.
        phase1_ = lfoStep(a, lfo_1, phase1_);
        const int32_t c1 = magnitude(phase1_, k[lfo_1_gain]);
        const int32_t c2 = lfoOutput(a, phase1_, lfo_1_gain2, lfo_1_offset, -1, lfo_1_gain3);
        const int32_t chorusL = mix2(k, mix_2, leftIn_, sat24(k(gain_2_gain, interpTap(a, m, interpTap_1, c1))));
        const int32_t chorusR = mix2(k, mix_3, dryR, sat24(k(gain_3_gain, interpTap(a, m, interpTap_2, c2))));
        // flangerFb_ is the left flanger tap of the previous sample, added to a mono sum of the
        // two chorus outputs.
        const int32_t fed = mix2(k, mix_5, flangerFb_, mix2(k, mix_4, chorusL, chorusR));
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, dcBlocker_2, dc2_, fed))));
        // The flanger has its own phase and can therefore run at a rate unrelated to the chorus.
        phase2_ = lfoStep(a, lfo_2, phase2_);
        const int32_t s1 = magnitude(phase2_, k[lfo_2_gain]);
        // Squaring bends the triangle so that it moves slowly near zero and faster further out:
        // before rounding and saturation, inputs in the ratio 1 to 2 give controls in the ratio 1
        // to 4.
        const int32_t f1 = sat24(k(lfo_2_gain2, squared(s1)));
        const int32_t s2 = lfoOutput(a, phase2_, lfo_2_gain3, lfo_2_offset, -1, lfo_2_gain4);
        const int32_t f2 = sat24(k(lfo_2_gain5, squared(s2)));
        // Must follow the write above, which still needed the old value. The right tap is kept in
        // a local because it does not recirculate.
        flangerFb_ = sat24(k(gain_4_gain, interpTap(a, m, interpTap_3, f1)));
        const int32_t flangerR = sat24(k(gain_5_gain, interpTap(a, m, interpTap_4, f2)));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_6, chorusL, flangerFb_),
                     mix2(k, mix_7, chorusR, flangerR));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The chorus taps have no word here, as they live in locals and leave nothing behind
        // except what is in the lines.
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | flangerFb_ | leftIn_) == 0 && shelves_.zero();
    }
    // Both phases advance, so the chorus and the flanger keep their relative position through
    // silence.
    void idleOutput(int32_t out[2], const Area &a) override {
        phase1_ = lfoStep(a, lfo_1, phase1_);
        phase2_ = lfoStep(a, lfo_2, phase2_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The two phases survive; filter memories, feedback and the held left input are cleared.
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_); }

private:
    int32_t dc1_ = 0, dc2_ = 0;
    int32_t phase1_ = 0, phase2_ = 0;
    int32_t flangerFb_ = 0; // the previous gain_4 output
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_020b_Cho_Flanger

} // namespace gs88::insertion_types
