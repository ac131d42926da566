// 01/60 "2PitchShifter" and 01/61 "Fb P.Shifter": pairs of taps swept by sawtooth ramps half
// a cycle apart, each faded out by a triangle window while its ramp wraps.
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/pitch_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/pitch_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Two independent shifters on one line, panned.
namespace type_0160_2PitchShifter {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr ShifterIdx kFirst = VONTA_SHIFTER(lfo_1, interpTap_1, interpTap_2);
constexpr ShifterIdx kSecond = VONTA_SHIFTER(lfo_2, interpTap_3, interpTap_4);
// Pins the generated layout at compile time: gain2 must sit 8 places after offset and offset3Low 7
// places after it. A regenerated layout that moves these entries stops the build instead of
// letting index arithmetic pick up other coefficients.
static_assert(interpTap_1_gain2 == interpTap_1_offset + 8 && interpTap_4_gain2 == interpTap_4_offset + 8 &&
              interpTap_1_offset3Low == interpTap_1_offset + 7);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // leftIn_ still holds the left input of the previous call while rightIn is from this one,
        // so the left side runs one sample behind the right here.
        const int64_t s = k(mix_2_gain, leftIn_) + k(mix_2_gain2, rightIn);
        // The 64-bit sum s goes in unsaturated, and only the copy weighted by gain3 is clipped
        // first. Clipping s itself before the addition would change the result for loud input.
        const int32_t mono = sat24(s + k(mix_2_gain3, sat24(s)));
        // The line is written before either shifter reads it, so a tap that lies 0 samples back
        // would already see this sample.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc_, mono))));
        const int32_t one = shifter(k, a, m, kFirst, phase1_);
        const int32_t two = shifter(k, a, m, kSecond, phase2_);
        // Each shifter has one gain per side: gain_1 and gain_2 place the first on left and right,
        // gain_3 and gain_4 the second.
        const int32_t l = mix2(k, mix_3, sat24(k(gain_1_gain, one)), sat24(k(gain_3_gain, two)));
        const int32_t r = mix2(k, mix_4, sat24(k(gain_2_gain, one)), sat24(k(gain_4_gain, two)));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_5, leftIn_, l),
                     mix2(k, mix_6, rightIn, r));
        // Must stay last, because the sums and the dry mix above need the previous call's value.
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // OR-ing the words gives zero only if each of them is zero. The two phases are left out:
        // they keep moving during silence and would otherwise hold the program awake.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | leftIn_) == 0 && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Both ramps go on stepping while process is not run, so the sweep does not stand still
        // during silence.
        rampIdle(a, lfo_1_unity, lfo_1_rate, lfo_1_rateLow, phase1_);
        rampIdle(a, lfo_2_unity, lfo_2_rate, lfo_2_rateLow, phase2_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The phases are named as the members to keep, while the signal state starts again from its
    // initial values.
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_); }

private:
    int32_t dc_ = 0;
    int32_t phase1_ = 0, phase2_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0160_2PitchShifter

// One shifter whose output returns to its line.
namespace type_0161_Fb_P_Shifter {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr ShifterIdx kShifter = VONTA_SHIFTER(lfo_1, interpTap_1, interpTap_2);
static_assert(interpTap_2_gain2 == interpTap_2_offset + 8 && interpTap_1_offset3Low == interpTap_1_offset + 7);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        const int32_t mono = mix2(k, mix_1, leftIn_, rightIn);
        // shifted_ is the shifter output of the previous call at this point, which closes the
        // feedback path with one sample of extra delay.
        const int32_t fed = mix2(k, mix_2, sat24(k(gain_1_gain, shifted_)), mono);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc_, fed))));
        // Runs after the write above, so the new output reaches the line only through the next
        // call's fed.
        shifted_ = shifter(k, a, m, kShifter, phase_);
        const int32_t l = sat24(k(gain_2_gain, shifted_));
        const int32_t r = sat24(k(gain_3_gain, shifted_));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_3, leftIn_, l),
                     mix2(k, mix_4, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // shifted_ counts as signal here: even with an empty line, a non-zero value would be fed
        // back by the next call.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | shifted_ | leftIn_) == 0 && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        rampIdle(a, lfo_1_unity, lfo_1_rate, lfo_1_rateLow, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dc_ = 0;
    int32_t phase_ = 0;
    int32_t shifted_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0161_Fb_P_Shifter

} // namespace gs88::insertion_types
