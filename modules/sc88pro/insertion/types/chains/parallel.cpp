// Two effects side by side, the left input into one, the right into the other: a chorus or
// flanger with a delay (11/00, 11/01: one program) and a chorus with a flanger (11/02).
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/parallel_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace type_1100_Cho_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    // The two effects stay apart until the final mixes: each has its own line, blocker and
    // feedback word. The left effect works on the previous call's input, the right one on the
    // current input.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // Left effect: a modulated line fed by the left input and its own first tap.
        const int32_t fedL = mix2(k, mix_1, tap1_, leftIn_);
        // The blocker acts on the sum of input and feedback, so an offset is removed on each trip
        // round the loop.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc1_, fedL))));
        const auto [m1, m2] = chorusLfo(k, lfo_1, phase_);
        // Stored without gain_1, so that gain changes the loudness of the effect but not the
        // feedback, whose amount is set by mix_1.
        tap1_ = interpTap(a, m, interpTap_1, m1);
        // Both taps are folded into one signal, so the modulation effect is mono here and its
        // place in the stereo field is left to the last mixes.
        const int32_t taps = sat24(k(gain_1_gain, mix2(k, mix_2, tap1_, interpTap(a, m, interpTap_2, m2))));
        const int32_t effL = sat24(k(gain_2_gain, mix2(k, mix_3, leftIn_, taps)));
        // Right effect: a feedback delay.
        const int32_t rightIn = kRight.input(a, right(input));
        // return_ comes from the previous sample; it is replaced further down, once the line has
        // been written.
        const int32_t fedR = mix2(k, mix_4, return_, rightIn);
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, dcBlocker_2, dc2_, fedR))));
        // Read after the write, so a tap placed at the write position would deliver the sample
        // just stored.
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        return_ = delayReturn(k, gainChain_1, tap);
        // Blends the input with the new return_, which the next call will also feed back.
        const int32_t effR = sat24(k(gain_3_gain, mix2(k, mix_5, rightIn, return_)));
        // Both outputs receive both effects, each with its own pair of gains. The pairs act as
        // pan: with gains of 1 and 0 in mix_6, and 0 and 1 in mix_7, the effects would stay fully
        // left and right.
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_6, effL, effR),
                     mix2(k, mix_7, effL, effR));
        leftIn_ = kLeft.input(a, left(input));
    }
    // tap1_ and return_ are checked as well as the line, because either could start a new round of
    // feedback by itself.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | tap1_ | return_ | leftIn_) == 0 &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The delay has nothing to advance in silence; the LFO does, so that its sweep continues.
        phase_ = lfoStep(a, lfo_1.lfo, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dc1_ = 0, dc2_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;   // the previous raw interpTap_1 output
    int32_t return_ = 0; // the delay return
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1100_Cho_Delay


namespace type_1102_Cho_Flanger {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // The chorus line takes the left input alone, with no feedback term.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc1_, sat24(k(gain_1_gain, leftIn_))))));
        const int32_t rightIn = kRight.input(a, right(input));
        // The flanger line adds tap3_ from the previous sample. Both lines are written before any
        // tap of this sample is read.
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, dcBlocker_2, dc2_,
                                                        mix2(k, mix_3, tap3_, rightIn)))));
        // One phase step serves both chorus taps; c2 is the shifted reading of the same phase.
        phase1_ = lfoStep(a, lfo_1, phase1_);
        const int32_t c1 = magnitude(phase1_, k[lfo_1_gain]);
        const int32_t c2 = lfoOutput(a, phase1_, lfo_1_gain2, lfo_1_offset, -1, lfo_1_gain3);
        // The taps are summed to mono before gain_2, and mix_2 then sets the balance against the
        // left input.
        const int32_t chorus = sat24(k(gain_2_gain, mix2(k, mix_1, interpTap(a, m, interpTap_1, c1),
                                                         interpTap(a, m, interpTap_2, c2))));
        const int32_t effL = sat24(k(gain_3_gain, mix2(k, mix_2, leftIn_, chorus)));
        // A second, independent phase drives the flanger, and its two controls are squared before
        // use, unlike those of the chorus.
        phase2_ = lfoStep(a, lfo_2, phase2_);
        const int32_t s1 = magnitude(phase2_, k[lfo_2_gain]);
        const int32_t f1 = sat24(k(lfo_2_gain2, squared(s1)));
        const int32_t s2 = lfoOutput(a, phase2_, lfo_2_gain3, lfo_2_offset, -1, lfo_2_gain4);
        const int32_t f2 = sat24(k(lfo_2_gain5, squared(s2)));
        // Kept raw, ahead of mix_4 and gain_4, so neither of them alters the feedback level.
        tap3_ = interpTap(a, m, interpTap_3, f1);
        const int32_t flanger = sat24(k(gain_4_gain, mix2(k, mix_4, tap3_, interpTap(a, m, interpTap_4, f2))));
        const int32_t effR = sat24(k(gain_5_gain, mix2(k, mix_5, rightIn, flanger)));
        // The first point where the two sides meet: each output is its own blend of the chorus and
        // the flanger.
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_6, effL, effR),
                     mix2(k, mix_7, effL, effR));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // Only the flanger has a feedback word to test; the chorus taps are not stored between
        // calls.
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | tap3_ | leftIn_) == 0 && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        phase1_ = lfoStep(a, lfo_1, phase1_);
        phase2_ = lfoStep(a, lfo_2, phase2_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Keeps both sweeps running while the audio state returns to zero.
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_); }

private:
    int32_t dc1_ = 0, dc2_ = 0;
    int32_t phase1_ = 0, phase2_ = 0;
    int32_t tap3_ = 0; // the previous raw interpTap_3 output
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1102_Cho_Flanger

} // namespace gs88::insertion_types
