// 11/05 "OD / Phaser", 11/06 "OD / AutoWah", 11/07 "PH / Rotary" and 11/08 "PH / AutoWah":
// one effect on the left input beside another on the right, each output a mix of the two.
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/parallel_pair_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"
#include "modules/sc88pro/insertion/types/stages/phaser_stage.h"
#include "modules/sc88pro/insertion/types/stages/rotary_stage.h"
#include "modules/sc88pro/insertion/types/stages/wah_stage.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// A gain pair applied one after the other.
template <class K> int32_t gainPair(const K &k, int gain, int gain2, int32_t x) {
    // The first product is clamped to 24 bits before the second gain is applied, so the two gains
    // can't be folded into one multiply. An input of 6000000 with gains of 2 and then 0.5 gives
    // 4194303, because the doubled value stops at 8388607 first.
    return sat24(k(gain2, sat24(k(gain, x))));
}

// The overdrive channel the two OD types share, on the stored left input.
#define VONTA_PAIR_OVERDRIVE                                                                       \
    DriveChannelIdx {                                                                              \
        gain_1_gain, dcBlocker_1, iir1_1, iir1_2, iir1_3,                                          \
            VONTA_DRIVE(gainChain_1, 6, piecewise_1, offset_1, offset_2), gain_2_gain, iir1_4,     \
            biquad_1, gain_3_gain, VONTA_AMP(iir1_5, svf2_1, biquad_2, svf2_2, fir_1),             \
            mix_1                                                                                  \
    }

} // namespace

namespace type_1105_OD_Phaser {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The macro's names are looked up where it is expanded, so both OD types must name these blocks
// alike. Renaming one of them in a layout breaks the expansion here.
constexpr DriveChannelIdx kDrive = VONTA_PAIR_OVERDRIVE;
constexpr PhaserIdx kPhaser =
    VONTA_PHASER(mix_2, dcBlocker_2, gain_5, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3, allpass2Mod_4, gain_6);

// Storing the left input and the right output gives each route its own lag. Leaving the effects'
// own memory aside, a left sample taken in call n reaches out[0] in call n+1 and out[1] in n+2,
// while a right sample reaches out[0] in call n and out[1] in n+1. The three programs after this
// one hand samples over the same way.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // leftIn_ still holds the left sample of the previous call here. The channel advances
        // drive_, so it has to run once per call and its result is kept for both mixes.
        const int32_t od = sat24(k(gain_7_gain, driveChannel(k, kDrive, drive_, leftIn_).mixed));
        const int32_t dry = sat24(k(gain_4_gain, kRight.input(a, right(input))));
        const int32_t phased = phaser(k, kPhaser, phaser_, phaserLfo(k, lfo_1, phase_), dry);
        // The phaser's result is mixed with the same dry sample that fed it, and the level gain
        // then acts on the sum.
        const int32_t ph = sat24(k(gain_8_gain, mix2(k, mix_3, dry, phased)));
        // The two effects are computed once and mixed twice, with mix_4 for the left and mix_5 for
        // the right, so each side can have its own balance.
        out[0] = kLeft.output(a, mix2(k, mix_4, od, ph));
        // This sends the mix made in the previous call, so it must stay above the line that stores
        // the new one.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_5, od, ph);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // OR-ing the words gives zero just when both are zero. The LFO phase is left out, since a
        // non-zero phase doesn't mean that sound remains.
        return input == 0 && (rightOut_ | leftIn_) == 0 && drive_.zero() && phaser_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The phase is moved on without running the phaser, so the sweep doesn't stand still while
        // idle output is produced.
        phaserLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // phase_ survives, so clearing the audio state doesn't restart the sweep.
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    DriveChannelState drive_;
    int32_t phase_ = 0;
    PhaserState phaser_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1105_OD_Phaser

namespace type_1106_OD_AutoWah {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DriveChannelIdx kDrive = VONTA_PAIR_OVERDRIVE;
constexpr WahIdx kWah = VONTA_WAH(lfo_1, iir1_6, iir1_7, gainChain_2, rectifier_1, envelope_1, piecewise_2, piecewise_3,
                                  iir1_8, gain_5, offset_3, offset_4, gain_6, svf2_3);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t od = sat24(k(gain_7_gain, driveChannel(k, kDrive, drive_, leftIn_).mixed));
        const int32_t x = sat24(k(gain_4_gain, kRight.input(a, right(input))));
        // The return value is not used. The call leaves its filter results in wah_.i1 and wah_.i2,
        // which the next line mixes, so the two lines can't be swapped.
        wah(k, kWah, wah_, x, x);
        const int32_t w = gainPair(k, gainChain_3_gain, gainChain_3_gain2, mix2(k, mix_2, wah_.i2, wah_.i1));
        out[0] = kLeft.output(a, mix2(k, mix_3, od, w));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_4, od, w);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && (rightOut_ | leftIn_) == 0 && drive_.zero() && wah_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The wah gets its whole state here, not just a phase, because its idle step belongs to
        // the stage itself.
        wahIdle(Terms{a, kShift}, kWah, wah_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // wah_ is held back from the general reset so that wah_.reset() still finds its running
        // values and can choose what to clear. In the reverse order the stage would be handled
        // before the other members, with the same split of duties.
        resetKeeping(*this, &Program::wah_);
        wah_.reset();
    }

private:
    DriveChannelState drive_;
    WahState wah_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1106_OD_AutoWah

namespace type_1107_PH_Rotary {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr RotaryIdx kRotary = VONTA_ROTARY(biquad_1, delayWrite_1, iir1_1, delayWrite_2, lfo_1, mix_1, mix_2, lfo_2,
                                           gain_2, gain_3, mix_3, mix_4);
// The phaser takes dcBlocker_2 because dcBlocker_1 conditions the rotary's input in process.
constexpr PhaserIdx kPhaser =
    VONTA_PHASER(mix_5, dcBlocker_2, gain_4, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3, allpass2Mod_4, gain_5);

class Program final : public InsertionProgram {
public:
    // The sides are swapped against the OD types: the phaser works on the stored left input and
    // the rotary on the current right input.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t in = gainPair(k, gainChain_1_gain, gainChain_1_gain2, kRight.input(a, right(input)));
        const int32_t u = sat24(k(gain_1_gain, dcBlocker(k, dcBlocker_1, dc1_, in)));
        // The rotary gets the delay memory and returns a separate left and right signal. Each of
        // them goes to its own output below, while the phaser's single signal is shared by both.
        const RotaryOut rot = rotary(k, kRotary, rotary_, m, u);
        const int32_t dry = gainPair(k, gainChain_4_gain, gainChain_4_gain2, leftIn_);
        const int32_t phased = phaser(k, kPhaser, phaser_, phaserLfo(k, lfo_3, phase_), dry);
        const int32_t ph = sat24(k(gain_6_gain, mix2(k, mix_6, dry, phased)));
        // The rotary leg passes two gains and the phaser leg one before they meet, and each leg is
        // clamped on its own ahead of the mix.
        out[0] = kLeft.output(a, mix2(k, mix_7, gainPair(k, gainChain_2_gain, gainChain_2_gain2, rot.left),
                                      sat24(k(gain_7_gain, ph))));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_8, gainPair(k, gainChain_3_gain, gainChain_3_gain2, rot.right),
                         sat24(k(gain_8_gain, ph)));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The delay memory must be empty too, because sound written for the rotary can still be
        // waiting there after the input and the state words have reached zero.
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | rightOut_ | leftIn_) == 0 && rotary_.zero() &&
               phaser_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Both modulators are stepped, the rotary's and the phaser's, so neither falls behind the
        // other during idle calls.
        rotaryIdle(a, kRotary, rotary_);
        phaserLfoIdle(a, lfo_3, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // rotary_ is left untouched here and then resets itself, while phase_ is simply kept.
        resetKeeping(*this, &Program::rotary_, &Program::phase_);
        rotary_.reset();
    }

private:
    int32_t dc1_ = 0;
    RotaryState rotary_;
    int32_t phase_ = 0;
    PhaserState phaser_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1107_PH_Rotary

namespace type_1108_PH_AutoWah {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr WahIdx kWah = VONTA_WAH(lfo_1, iir1_1, iir1_2, gainChain_2, rectifier_1, envelope_1, piecewise_1, piecewise_2,
                                  iir1_3, gain_1, offset_1, offset_2, gain_2, svf2_1);
constexpr PhaserIdx kPhaser =
    VONTA_PHASER(mix_2, dcBlocker_1, gain_6, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3, allpass2Mod_4, gain_7);

class Program final : public InsertionProgram {
public:
    // The wah works on the current right input and the phaser on the stored left one.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t x = gainPair(k, gainChain_1_gain, gainChain_1_gain2, kRight.input(a, right(input)));
        wah(k, kWah, wah_, x, x);
        // The wah's output is a blend of the two filter values that the call above left in wah_.
        const int32_t w = sat24(k(gain_3_gain, mix2(k, mix_1, wah_.i2, wah_.i1)));
        const int32_t dry = gainPair(k, gainChain_3_gain, gainChain_3_gain2, leftIn_);
        const int32_t phased = phaser(k, kPhaser, phaser_, phaserLfo(k, lfo_2, phase_), dry);
        const int32_t ph = sat24(k(gain_8_gain, mix2(k, mix_3, dry, phased)));
        // w and ph already carry a common gain. gain_4 and gain_9 set their levels for the left,
        // gain_5 and gain_10 for the right.
        out[0] = kLeft.output(a, mix2(k, mix_4, sat24(k(gain_4_gain, w)), sat24(k(gain_9_gain, ph))));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_5, sat24(k(gain_5_gain, w)), sat24(k(gain_10_gain, ph)));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && (rightOut_ | leftIn_) == 0 && wah_.zero() && phaser_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        wahIdle(Terms{a, kShift}, kWah, wah_);
        phaserLfoIdle(a, lfo_2, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // The wah decides for itself what to clear, and the phaser's phase carries on across the
        // reset.
        resetKeeping(*this, &Program::wah_, &Program::phase_);
        wah_.reset();
    }

private:
    WahState wah_;
    int32_t phase_ = 0;
    PhaserState phaser_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1108_PH_AutoWah

} // namespace gs88::insertion_types
