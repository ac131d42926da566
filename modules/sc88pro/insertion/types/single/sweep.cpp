// 01/20 "Phaser" and 01/21 "Auto Wah".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/generated/sweep_layout.h"
#include "modules/sc88pro/insertion/types/stages/phaser_stage.h"
#include "modules/sc88pro/insertion/types/stages/wah_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Per channel four modulated allpass stages with feedback, all swept by one LFO.
namespace type_0120_Phaser {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// Coefficient indices of one side, so that run can serve both sides with a single body.
struct Channel {
    int gainIn;
    PhaserIdx phaser;
    Mix2Idx out;
    ShelfPairIdx shelf;
};
// VONTA_PHASER pastes the field name onto its plain gains, so gain_3 becomes gain_3_gain, while
// mix_1 and dcBlocker_1 pass through as whole index groups. The left side uses allpass blocks 1 to
// 4, the right side 5 to 8.
constexpr Channel kLeftChannel{gain_1_gain,
                               VONTA_PHASER(mix_1, dcBlocker_1, gain_3, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3,
                                            allpass2Mod_4, gain_5),
                               mix_3, shelfPair_1};
constexpr Channel kRightChannel{gain_2_gain,
                                VONTA_PHASER(mix_2, dcBlocker_2, gain_4, allpass2Mod_5, allpass2Mod_6, allpass2Mod_7,
                                             allpass2Mod_8, gain_6),
                                mix_4, shelfPair_2};

struct ChannelState {
    PhaserState phaser;
    ShelfState shelf;
    bool zero() const { return phaser.zero() && shelf.zero(); }
};

class Program final : public InsertionProgram {
public:
    // Both sides come out one call late, the left delayed at its input and the right at its
    // output. A left sample of call n waits in leftIn_ and is phased in call n + 1; a right sample
    // is phased in call n, and its result is picked up from the shelf state in call n + 1.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // Moves phase_, so it runs once per call and both channels share the result; a second call
        // would double the sweep rate.
        const PhaserControls c = phaserLfo(k, lfo_1, phase_);
        out[0] = kLeft.output(a, run(k, kLeftChannel, left_, c, leftIn_));
        out[1] = kRight.output(a, right_.shelf.y2); // the right shelf's previous output
        run(k, kRightChannel, right_, c, kRight.input(a, right(input)));
        leftIn_ = kLeft.input(a, left(input));
    }
    // A left sample still waiting in leftIn_ counts as signal, or it would be lost. phase_ is left
    // out because it is a sweep position, not sound.
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && leftIn_ == 0 && left_.zero() && right_.zero();
    }
    // Steps phase_ with the same three coefficients as phaserLfo but skips the control words, so
    // the sweep resumes where continuous processing would have put it.
    void idleOutput(int32_t out[2], const Area &a) override {
        phaserLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    // Only the phaser path gets the input gain and its clipping; the output mix takes dry as it
    // came in.
    static int32_t run(const Terms &k, const Channel &c, ChannelState &s, PhaserControls ctl, int32_t dry) {
        const int32_t in = sat24(k(c.gainIn, dry));
        return shelfPair(k, c.shelf, s.shelf, mix2(k, c.out, dry, phaser(k, c.phaser, s.phaser, ctl, in)));
    }

    int32_t phase_ = 0;
    ChannelState left_, right_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0120_Phaser

// A mono resonant filter whose frequency follows an envelope of the input and an LFO.
namespace type_0121_Auto_Wah {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr WahIdx kWah = VONTA_WAH(lfo_1, iir1_1, iir1_2, gainChain_1, rectifier_1, envelope_1, piecewise_1, piecewise_2,
                                  iir1_3, gain_2, offset_1, offset_2, gain_3, svf2_1);

class Program final : public InsertionProgram {
public:
    // The mono sum pairs the previous call's left sample with the current right one. A right
    // sample of call n reaches out[0] in call n and out[1] in call n + 1, held in rightOut_; a
    // left sample arrives one call later on each.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t sum = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        const int32_t x = sat24(k(gain_1_gain, sum));
        // Must run before the mix below, which takes the filter's results from wah_.i2 and
        // wah_.i1.
        wah(k, kWah, wah_, x, x);
        const int32_t y = shelfPair(k, shelfPair_1, shelf_, mix2(k, mix_2, wah_.i2, wah_.i1));
        out[0] = kLeft.output(a, sat24(k(gain_4_gain, y)));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_5_gain, y));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // The OR is zero only when both words are: 5 and -5 give -1, where a sum would give 0.
        return input == 0 && (rightOut_ | leftIn_) == 0 && wah_.zero() && shelf_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        wahIdle(Terms{a, kShift}, kWah, wah_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        resetKeeping(*this, &Program::wah_);
        wah_.reset();
    }

private:
    WahState wah_;
    ShelfState shelf_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0121_Auto_Wah

} // namespace gs88::insertion_types
