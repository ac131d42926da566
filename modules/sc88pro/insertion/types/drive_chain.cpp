// The overdrive and distortion stage into a chorus or flanger (02/00, 02/01, 02/03, 02/04:
// one program) or into a feedback delay (02/02, 02/05: one program).
#include "modules/sc88pro/insertion/blocks.h"
#include "modules/sc88pro/insertion/types/drive_chain_layout.h"
#include "modules/sc88pro/insertion/types/drive_stage.h"
#include "modules/sc88pro/insertion/types/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// The mono drive of the left and right inputs, panned to a left and a right dry signal. The
// blocks carry the same numbers in both layouts.
#define VONTA_DRIVE_CHANNEL(L)                                                                    \
    DriveChannelIdx {                                                                             \
        L::gain_1_gain, VONTA_DC(L::dcBlocker_1), VONTA_IIR1(L::iir1_1), VONTA_IIR1(L::iir1_2),   \
            VONTA_IIR1(L::iir1_3), VONTA_DRIVE(L::gainChain_1, 6, L::piecewise_1, L::offset_1, L::offset_2), \
            L::gain_2_gain, VONTA_IIR1(L::iir1_4), VONTA_BIQUAD_PLAIN(L::biquad_1), L::gain_3_gain,  \
            VONTA_AMP(L::iir1_5, L::svf2_1, L::biquad_2, L::svf2_2, L::fir_1), VONTA_MIX2(L::mix_2) \
    }
struct Dry {
    int32_t left, right;
};
template <int MixGain, int MixGain2, int GainLeft, int GainRight>
Dry driveFront(const Terms &k, const DriveChannelIdx &i, DriveChannelState &s, int32_t leftIn, int32_t rightIn) {
    const int32_t m = driveChannel(k, i, s, mix2(k, Mix2Idx{MixGain, MixGain2}, leftIn, rightIn)).mixed;
    return {sat24(k(GainLeft, m)), sat24(k(GainRight, m))};
}
namespace modulation = type_0200_OD_Chorus;
namespace delay = type_0202_OD_Delay;
constexpr DriveChannelIdx kModulationDrive = VONTA_DRIVE_CHANNEL(modulation);
constexpr DriveChannelIdx kDelayDrive = VONTA_DRIVE_CHANNEL(delay);

} // namespace

// The drive, then a mono line read by two modulated taps mixed into opposite channels.
namespace type_0200_OD_Chorus {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const Dry dry = driveFront<mix_1_gain, mix_1_gain2, gain_4_gain, gain_5_gain>(k, kModulationDrive, front_, leftIn_,
                                                                                   kRight.input(a, right(input)));
        const int32_t sum = mix2(k, VONTA_MIX2(mix_3), dry.left, dry.right);
        const int32_t fed = mix2(k, VONTA_MIX2(mix_4), feedback_, sum);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, VONTA_DC(dcBlocker_2), dc2_, fed))));
        const auto [m1, m2] = chorusLfo(k, VONTA_CHORUS_LFO_NO_LOW(lfo_1), phase_);
        feedback_ = sat24(k(gain_6_gain, interpTap(a, m, VONTA_TAP(interpTap_1), m1)));
        const int32_t wetR = sat24(k(gain_7_gain, interpTap(a, m, VONTA_TAP(interpTap_2), m2)));
        shelves_.run(out, k, VONTA_SHELVED_OUT, mix2(k, VONTA_MIX2(mix_5), dry.left, feedback_),
                     mix2(k, VONTA_MIX2(mix_6), dry.right, wetR));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc2_ | feedback_ | leftIn_) == 0 && front_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, VONTA_LFO(lfo_1), phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    DriveChannelState front_;
    int32_t dc2_ = 0;
    int32_t phase_ = 0;
    int32_t feedback_ = 0; // the previous gain_6 output
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0200_OD_Chorus

// The same program with the flanger and distortion defaults.
namespace type_0201_OD_Flanger {
static_assert(int(kCoefficientCount) == int(type_0200_OD_Chorus::kCoefficientCount));
InsertionProgram *create(void *storage) { return type_0200_OD_Chorus::create(storage); }
} // namespace type_0201_OD_Flanger
namespace type_0203_DS_Chorus {
static_assert(int(kCoefficientCount) == int(type_0200_OD_Chorus::kCoefficientCount));
InsertionProgram *create(void *storage) { return type_0200_OD_Chorus::create(storage); }
} // namespace type_0203_DS_Chorus
namespace type_0204_DS_Flanger {
static_assert(int(kCoefficientCount) == int(type_0200_OD_Chorus::kCoefficientCount));
InsertionProgram *create(void *storage) { return type_0200_OD_Chorus::create(storage); }
} // namespace type_0204_DS_Flanger

// The drive, then one feedback delay line whose return goes to both channels.
namespace type_0202_OD_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const Dry dry = driveFront<mix_1_gain, mix_1_gain2, gain_4_gain, gain_5_gain>(k, kDelayDrive, front_, leftIn_,
                                                                                   kRight.input(a, right(input)));
        const int32_t sum = mix2(k, VONTA_MIX2(mix_3), dry.left, dry.right);
        const int32_t fed = mix2(k, VONTA_MIX2(mix_4), return_, sum);
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, VONTA_DC(dcBlocker_2), dc2_, fed))));
        // The read follows the write: a tap at the write position returns this sample's value.
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        return_ = delayReturn(k, VONTA_RETURN(gainChain_2), tap);
        shelves_.run(out, k, VONTA_SHELVED_OUT, mix2(k, VONTA_MIX2(mix_5), dry.left, return_),
                     mix2(k, VONTA_MIX2(mix_6), dry.right, return_));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc2_ | return_ | leftIn_) == 0 && front_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    DriveChannelState front_;
    int32_t dc2_ = 0;
    int32_t return_ = 0; // the delay return
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0202_OD_Delay

// The same program with the distortion defaults.
namespace type_0205_DS_Delay {
static_assert(int(kCoefficientCount) == int(type_0202_OD_Delay::kCoefficientCount));
InsertionProgram *create(void *storage) { return type_0202_OD_Delay::create(storage); }
} // namespace type_0205_DS_Delay

} // namespace gs88::insertion_types
