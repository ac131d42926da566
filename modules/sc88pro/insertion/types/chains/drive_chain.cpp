// The overdrive and distortion stage into a chorus or flanger (02/00, 02/01, 02/03, 02/04:
// one program) or into a feedback delay (02/02, 02/05: one program).
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/drive_chain_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// The mono drive of a layout L (both layouts name the same blocks).
#define VONTA_DRIVE_CHANNEL(L)                                                                     \
    DriveChannelIdx {                                                                              \
        L::gain_1_gain, L::dcBlocker_1, L::iir1_1, L::iir1_2,                                      \
            L::iir1_3, VONTA_DRIVE(L::gainChain_1, 6, L::piecewise_1, L::offset_1, L::offset_2),   \
            L::gain_2_gain, L::iir1_4, L::biquad_1, L::gain_3_gain,                                \
            VONTA_AMP(L::iir1_5, L::svf2_1, L::biquad_2, L::svf2_2, L::fir_1), L::mix_2            \
    }
// The input mix (mix_1) into the drive, its output to the left (gain_4) and right (gain_5);
// their sum (mix_3) with the line's feedback (mix_4) through a DC blocker into the line.
struct DriveLineIdx {
    Mix2Idx input;
    DriveChannelIdx drive;
    int left, right;
    Mix2Idx sum, fed;
    DcIdx dc;
    int write, writePosition;
};
#define VONTA_DRIVE_LINE(L)                                                                        \
    DriveLineIdx {                                                                                 \
        L::mix_1, VONTA_DRIVE_CHANNEL(L), L::gain_4_gain, L::gain_5_gain,                          \
            L::mix_3, L::mix_4, L::dcBlocker_2, L::delayWrite_1_gain,                              \
            L::at_delayWrite_1_writePosition                                                       \
    }
struct DriveLineState {
    DriveChannelState drive;
    int32_t dc = 0;
    bool zero() const { return dc == 0 && drive.zero(); }
};
struct Dry {
    int32_t left, right;
};
// Flattened: the drive and the mixes run inline in it.
[[gnu::flatten]] inline Dry driveLine(const Terms &k, InsertionDelayMemory &m, const DriveLineIdx &i, DriveLineState &s,
                                      int32_t leftIn, int32_t rightIn, int32_t feedback) {
    const int32_t x = driveChannel(k, i.drive, s.drive, mix2(k, i.input, leftIn, rightIn)).mixed;
    const Dry dry{sat24(k(i.left, x)), sat24(k(i.right, x))};
    const int32_t fed = mix2(k, i.fed, feedback, mix2(k, i.sum, dry.left, dry.right));
    delayWrite(m, k.a.delayPosition[i.writePosition], sat24(k(i.write, dcBlocker(k, i.dc, s.dc, fed))));
    return dry;
}
namespace modulation = type_0200_OD_Chorus;
namespace delay = type_0202_OD_Delay;
constexpr DriveLineIdx kModulationLine = VONTA_DRIVE_LINE(modulation);
constexpr DriveLineIdx kDelayLine = VONTA_DRIVE_LINE(delay);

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
        const Dry dry = driveLine(k, m, kModulationLine, front_, leftIn_, kRight.input(a, right(input)), feedback_);
        const auto [m1, m2] = chorusLfo(k, lfo_1, phase_);
        feedback_ = sat24(k(gain_6_gain, interpTap(a, m, interpTap_1, m1)));
        const int32_t wetR = sat24(k(gain_7_gain, interpTap(a, m, interpTap_2, m2)));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_5, dry.left, feedback_),
                     mix2(k, mix_6, dry.right, wetR));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (feedback_ | leftIn_) == 0 && front_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        phase_ = lfoStep(a, lfo_1.lfo, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    DriveLineState front_;
    int32_t phase_ = 0;
    int32_t feedback_ = 0; // the previous gain_6 output
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0200_OD_Chorus


// The drive, then one feedback delay line whose return goes to both channels.
namespace type_0202_OD_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const Dry dry = driveLine(k, m, kDelayLine, front_, leftIn_, kRight.input(a, right(input)), return_);
        // The read follows the write: a tap at the write position returns this sample's value.
        const int32_t tap = delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]);
        return_ = delayReturn(k, gainChain_2, tap);
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_5, dry.left, return_),
                     mix2(k, mix_6, dry.right, return_));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (return_ | leftIn_) == 0 && front_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    DriveLineState front_;
    int32_t return_ = 0; // the delay return
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0202_OD_Delay


} // namespace gs88::insertion_types
