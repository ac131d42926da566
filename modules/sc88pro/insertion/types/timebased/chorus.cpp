// 01/40 "Hexa Chorus", 01/41 "TremoloChorus", 01/42 "Stereo Chorus" and 01/43 "Space D".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/chorus_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/flanger_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Six taps of one mono line, each modulated by its own phase of one LFO, mixed with their
// own weights to each side.
namespace type_0140_Hexa_Chorus {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr TapIdx kTaps[6] = {interpTap_1, interpTap_2, interpTap_3,
                             interpTap_4, interpTap_5, interpTap_6};
// One row of coefficient indices for lfoOutput, which turns the shared phase into the control word
// of one tap.
struct Output {
    int gain, offset, offsetLow, gain2;
};
// Rows for the second to sixth tap, so tap t uses row t - 1. The first tap has no row because it
// takes the plain magnitude of the phase, without an offset.
constexpr Output kOutputs[5] = {{lfo_1_gain2, lfo_1_offset, lfo_1_offsetLow, lfo_1_gain3},
                                {lfo_1_gain4, lfo_1_offset2, lfo_1_offset2Low, lfo_1_gain5},
                                {lfo_1_gain6, lfo_1_offset3, lfo_1_offset3Low, lfo_1_gain7},
                                {lfo_1_gain8, lfo_1_offset4, lfo_1_offset4Low, lfo_1_gain9},
                                {lfo_1_gain10, lfo_1_offset5, lfo_1_offset5Low, lfo_1_gain11}};
// weigh() walks twelve consecutive indices from the first gain, the last being first + 2 * 5 + 1 =
// first + 11. A layout that breaks this distance would make it read foreign coefficients, so it
// stops the build here.
static_assert(mix_2_gain6Low == mix_2_gain + 11 && mix_4_gain6Low == mix_4_gain + 11);

class Program final : public InsertionProgram {
public:
    // The left input is held for one call, so the mono mix joins the previous left sample with the
    // current right one. The mix is written to the line first, then the LFO moves one step, and
    // all six taps are read with that same phase.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = sat24(k(gain_1_gain, mix2(k, mix_1, leftIn_, rightIn)));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc_, mono))));
        phase_ = lfoStep(a, lfo_1, phase_);
        int32_t taps[6];
        taps[0] = interpTap(a, m, kTaps[0], magnitude(phase_, k[lfo_1_gain]));
        for (int t = 1; t < 6; ++t) {
            const Output &o = kOutputs[t - 1];
            taps[t] = interpTap(a, m, kTaps[t], lfoOutput(a, phase_, o.gain, o.offset, o.offsetLow, o.gain2));
        }
        // The weights of each side: gain, gainLow, gain2, gain2Low ... in table order.
        auto weigh = [&](int first) {
            // The twelve products add up in 64 bits and are clipped once at the end, so a partial
            // sum may pass the 24-bit range and come back without being distorted.
            int64_t sum = 0;
            for (int t = 0; t < 6; ++t)
                sum += k(first + 2 * t, taps[t]) + k(first + 2 * t + 1, taps[t]);
            return sat24(sum);
        };
        const int32_t l = sat24(k(gain_2_gain, weigh(mix_2_gain)));
        const int32_t r = sat24(k(gain_3_gain, weigh(mix_4_gain)));
        // The dry signals are the same leftIn_ and rightIn that fed the mono mix, so dry and wet
        // stay aligned.
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_3, leftIn_, l),
                     mix2(k, mix_5, rightIn, r));
        // Has to come last: the mono mix and the dry mix above both need the left sample of the
        // previous call.
        leftIn_ = kLeft.input(a, left(input));
    }
    // The line must hold no nonzero word, so the chorus tail plays out first. The states are
    // joined with OR and not added, since 4 and -4 would add up to 0 while their OR is nonzero.
    // The phase is left out because it carries no sound.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | leftIn_) == 0 && shelves_.zero();
    }
    // Moves the LFO by the same single step as process(), so the modulation goes on through a
    // pause and does not resume from a stale phase.
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Names phase_ as the member to keep, in line with idleOutput(), which also lets the LFO run
    // on.
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dc_ = 0;
    int32_t phase_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0140_Hexa_Chorus

// A mono chorus line feeding a left and a right line, whose taps pass a tremolo each.
namespace type_0141_TremoloChorus {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Two LFOs with separate phases: the first moves the four taps, the second makes the level words A
// and B for the left and right tremolo. Tap results feed later lines, so the order of writes and
// reads in process() matters.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = sat24(k(gain_1_gain, mix2(k, mix_1, leftIn_, rightIn)));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc_, mono))));
        phase1_ = lfoStep(a, lfo_1, phase1_);
        const int32_t o1 = magnitude(phase1_, k[lfo_1_gain]);
        // The -1 fills the slot where the lfo_2 call below passes the index of an offset's Low
        // part; these three offsets are given without one.
        const int32_t o2 = lfoOutput(a, phase1_, lfo_1_gain2, lfo_1_offset, -1, lfo_1_gain3);
        const int32_t o3 = lfoOutput(a, phase1_, lfo_1_gain4, lfo_1_offset2, -1, lfo_1_gain5);
        const int32_t o4 = lfoOutput(a, phase1_, lfo_1_gain6, lfo_1_offset3, -1, lfo_1_gain7);
        // These two taps need the mono line already written, and must be read before the next two
        // writes, which mix them with the dry left and right samples.
        const int32_t t1 = interpTap(a, m, interpTap_1, o1);
        const int32_t t2 = interpTap(a, m, interpTap_2, o2);
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, leftIn_) + k(delayWrite_2_gain2, t1)));
        delayWrite(m, a.delayPosition[at_delayWrite_3_writePosition],
                   sat24(k(delayWrite_3_gain, rightIn) + k(delayWrite_3_gain2, t2)));
        // The first-stage taps are added again here, so t3 and t4 each hold a second-stage tap
        // plus a weighted copy of t1 or t2.
        const int32_t t3 = sat24(interpTap(a, m, interpTap_3, o3) + k(interpTap_3_gain3, t1));
        const int32_t t4 = sat24(interpTap(a, m, interpTap_4, o4) + k(interpTap_4_gain3, t2));
        phase2_ = lfoStep(a, lfo_2, phase2_);
        // The offset sets the resting level and the LFO swings around it. One offset step is 1 <<
        // 17, so an offset of 32 adds 32 * 131072 = 4194304, half of the 24-bit full scale of
        // 2^23. The 64-bit cast keeps the product and sum from overflowing before sat24.
        const int32_t A = sat24(k(lfo_2_gain2, magnitude(phase2_, k[lfo_2_gain])) + int64_t(k[lfo_2_offset]) * (1 << 17));
        const int32_t B = sat24(k(lfo_2_gain5, lfoOutput(a, phase2_, lfo_2_gain3, lfo_2_offset2, lfo_2_offset2Low, lfo_2_gain4)) +
                                int64_t(k[lfo_2_offset3]) * (1 << 17));
        // The tremolo product is clipped before the output gain and again after it, so a gain
        // below one does not undo the first clipping.
        const int32_t l = sat24(k(gain_2_gain, sat24(control(A, mix2(k, mix_2, t3, t1), 7))));
        const int32_t r = sat24(k(gain_3_gain, sat24(control(B, mix2(k, mix_4, t4, t2), 7))));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_3, leftIn_, l),
                     mix2(k, mix_5, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc_ | leftIn_) == 0 && shelves_.zero();
    }
    // Both phases advance, because tremolo and chorus each have their own rate and would otherwise
    // drift from where continuous playing would have put them.
    void idleOutput(int32_t out[2], const Area &a) override {
        phase1_ = lfoStep(a, lfo_1, phase1_);
        phase2_ = lfoStep(a, lfo_2, phase2_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_); }

private:
    int32_t dc_ = 0;
    int32_t phase1_ = 0, phase2_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0141_TremoloChorus

// Per channel a filtered line with its own modulated tap, the two taps half a cycle apart.
namespace type_0142_Stereo_Chorus {
namespace {
// The index table is a compile-time constant passed as a template argument, so this type has no
// processing code of its own: a change to the shared flanger program changes this chorus too.
constexpr StereoFlangerIdx kProgram = VONTA_STEREO_FLANGER;
} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<StereoFlangerProgram<kProgram>>(storage); }
} // namespace type_0142_Stereo_Chorus

// Two modulated taps, their difference on the left and its negation on the right.
namespace type_0143_Space_D {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDcLeft{dcBlocker_1_gain2, dcBlocker_1_gain2Low, dcBlocker_1_gain,
                        dcBlocker_1_k,     dcBlocker_1_kLow,     dcBlocker_1_unity};
// The second entry is the Low part of gain2, which for this blocker sits in the slot named after
// the write position. The left table has a slot named for the purpose, so the two cannot be
// derived from each other by renumbering.
constexpr DcIdx kDcRight{dcBlocker_2_gain2, delayWrite_2_writePositionLow, dcBlocker_2_gain,
                         dcBlocker_2_k,     dcBlocker_2_kLow,              dcBlocker_2_unity};

// Each channel has its own line and DC blocker, and neither line gets feedback. The stereo effect
// comes from mixing both taps into both sides with separate weights.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // The input gain is applied and clipped before the blocker here, and the blocker's result
        // goes to the line without a further gain.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   dcBlocker(k, kDcLeft, dcL_, sat24(k(gain_1_gain, leftIn_))));
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   dcBlocker(k, kDcRight, dcR_, sat24(k(gain_2_gain, rightIn))));
        phase_ = lfoStep(a, lfo_1, phase_);
        // One phase serves both taps. The left takes its plain magnitude, the right the same wave
        // with its own offset and gains, so the distance between the taps is set by coefficients
        // and not by a second oscillator.
        const int32_t tl = interpTap(a, m, interpTap_1, magnitude(phase_, k[lfo_1_gain]));
        const int32_t tr = interpTap(a, m, interpTap_2,
                                     lfoOutput(a, phase_, lfo_1_gain2, lfo_1_offset, lfo_1_offsetLow, lfo_1_gain3));
        // Both sides read both taps; only the weights in mix_1 and mix_3 make left and right
        // differ.
        const int32_t l = sat24(k(gain_3_gain, mix2(k, mix_1, tl, tr)));
        const int32_t r = sat24(k(gain_4_gain, mix2(k, mix_3, tl, tr)));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_2, leftIn_, l),
                     mix2(k, mix_4, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dcL_ | dcR_ | leftIn_) == 0 && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dcL_ = 0, dcR_ = 0;
    int32_t phase_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0143_Space_D

} // namespace gs88::insertion_types
