// 03/00 "Rotary Multi", 04/06 "Rhodes Multi" and 05/00 "KeyboardMulti".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/keyboard_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"
#include "modules/sc88pro/insertion/types/stages/guitar_stages.h"
#include "modules/sc88pro/insertion/types/stages/phaser_stage.h"
#include "modules/sc88pro/insertion/types/stages/pitch_stage.h"
#include "modules/sc88pro/insertion/types/stages/rotary_stage.h"
#include "modules/sc88pro/insertion/types/stages/tremolo_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Overdrive, three-band equaliser and a rotary speaker.
namespace type_0300_Rotary_Multi {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr RotaryIdx kRotary = VONTA_ROTARY(biquad_1, delayWrite_1, iir1_1, delayWrite_2, lfo_1, mix_5, mix_6, lfo_2,
                                           gain_3, gain_4, mix_7, mix_8);
// The drive is given the chain's first index and a count of 5, so the five gains must lie side by
// side. The build stops if the generated layout moves the last one.
static_assert(gainChain_1_gain5 == gainChain_1_gain + 4);

// The signal is mono up to the rotary stage, which makes the two sides. The overdrive keeps no
// state of its own here; its memory is the blocker's dc1_.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t in = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        // Must run before the drive, which mixes x with the dc1_ that this call has just updated.
        const int32_t x = dcBlocker(k, dcBlocker_1, dc1_, sat24(k(gain_1_gain, in)));
        // Overdrive: the blocker's output and its new state into the drive.
        const int32_t r = drive(k, VONTA_DRIVE(gainChain_1, 5, piecewise_1, offset_1, offset_2), mix2(k, mix_2, x, dc1_));
        // Saturates after the first gain as well as the second, so the two cannot be merged into
        // one product without changing loud passages.
        const int32_t driven = sat24(k(gainChain_2_gain2, sat24(k(gainChain_2_gain, r))));
        // mix_3 sets the clean blocked signal x against the driven one.
        const int32_t body = mix2(k, mix_3, x, driven);
        const int32_t eq = sat24(k(gain_2_gain, threeBand(k, ThreeBandIdx{shelfPair_1, svf2_1, mix_4}, eq_, body)));
        // dc2_ removes the offset ahead of the rotary stage, which uses the shared delay memory
        // and returns left and right together.
        const RotaryOut o = rotary(k, kRotary, rotary_, m, dcBlocker(k, dcBlocker_2, dc2_, eq));
        out[0] = kLeft.output(a, o.left);
        out[1] = kRight.output(a, rightOut_);
        // Kept for the next call, after out[1] has taken the old value; the right output therefore
        // trails the left by one call.
        rightOut_ = o.right;
        leftIn_ = kLeft.input(a, left(input));
    }
    // rotary_ answers for its own audio history through zero(), while the delay lines are covered
    // by nonZeroCount.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | rightOut_ | leftIn_) == 0 && eq_.zero() &&
               rotary_.zero();
    }
    // The rotary stage is the one part moved on in silence, so its motion does not stop between
    // notes.
    void idleOutput(int32_t out[2], const Area &a) override {
        rotaryIdle(a, kRotary, rotary_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // rotary_ is spared by resetKeeping and then resets itself, so what survives inside it is
    // decided there. The other fields go back to their initial values.
    void reset() override {
        resetKeeping(*this, &Program::rotary_);
        rotary_.reset();
    }

private:
    int32_t dc1_ = 0;
    ThreeBandState eq_;
    int32_t dc2_ = 0;
    RotaryState rotary_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0300_Rotary_Multi

// Enhancer per channel, mono phaser, chorus and tremolo or auto pan.
namespace type_0406_Rhodes_Multi {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The right channel's blockers take gain (with gainLow) on the input and gain2 on the state.
constexpr DcIdx kDc2{dcBlocker_2_gain, dcBlocker_2_gainLow, dcBlocker_2_gain2, dcBlocker_2_k, dcBlocker_2_kLow,
                     dcBlocker_2_unity};
constexpr DcIdx kDc6{dcBlocker_6_gain, dcBlocker_6_gainLow, dcBlocker_6_gain2, dcBlocker_6_k, dcBlocker_6_kLow,
                     dcBlocker_6_unity};
constexpr PhaserIdx kPhaser =
    VONTA_PHASER(mix_4, dcBlocker_3, gain_4, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3, allpass2Mod_4, gain_5);

// High pass, four gains, low pass, and the mix of that band (gain) with the blocked input
// (gain2).
struct EnhancerIdx {
    Iir1Idx highPass;
    // Indices of the four gains, applied one after another in this order.
    int chain[4];
    Iir1Idx lowPass;
    Mix2Idx mix;
};
// The chain argument is a name prefix: gainChain_1 is pasted into gainChain_1_gain up to
// gainChain_1_gain4, so those names must exist in the layout.
#define VONTA_RHODES_ENHANCER(hp, chain, lp, mix)                                                  \
    EnhancerIdx {                                                                                  \
        hp, {chain##_gain, chain##_gain2, chain##_gain3, chain##_gain4}, lp,                       \
            mix                                                                                    \
    }
constexpr EnhancerIdx kEnhancerL = VONTA_RHODES_ENHANCER(iir1_1, gainChain_1, iir1_3, mix_1);
constexpr EnhancerIdx kEnhancerR = VONTA_RHODES_ENHANCER(iir1_2, gainChain_2, iir1_4, mix_2);
// x1 and y1 are the history of the high pass; c1 and y2 are that of the low pass, with c1 holding
// the previous output of the gain chain.
struct EnhancerState {
    int32_t x1 = 0, y1 = 0, c1 = 0, y2 = 0;
    bool zero() const { return (x1 | y1 | c1 | y2) == 0; }
};
// Takes the blocked input, isolates and drives its upper band, then mixes that band back with the
// input. Left and right need separate states, as both filters write their history there.
int32_t enhance(const Terms &k, const EnhancerIdx &i, EnhancerState &s, int32_t blocked) {
    int32_t c = iir1(k, i.highPass, s.x1, s.y1, blocked);
    // Clipping after each gain is part of the result. With 24-bit limits, 6000000 under gains of 2
    // and 0.5 clips to 8388607 and ends near 4194303, whereas one combined gain of 1 would return
    // 6000000.
    for (int g : i.chain)
        c = sat24(k(g, c));
    return mix2(k, i.mix, iir1(k, i.lowPass, s.c1, s.y2, c), blocked);
}

// Left and right keep their own enhancer and blockers, while the phaser and the chorus line work
// on a mono sum and are mixed back into each side.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // leftIn_ is the left sample of the previous call; the right channel below uses the
        // present one.
        const int32_t l = dcBlocker(k, dcBlocker_1, dc1_, sat24(k(gain_1_gain, leftIn_)));
        const int32_t r = dcBlocker(k, kDc2, dc2_, sat24(k(gain_2_gain, kRight.input(a, right(input)))));
        const int32_t enhL = enhance(k, kEnhancerL, enhancerL_, l);
        const int32_t enhR = enhance(k, kEnhancerR, enhancerR_, r);
        // Phaser on the sum.
        const PhaserControls c = phaserLfo(k, lfo_1, phase1_);
        const int32_t phased = phaser(k, kPhaser, phaser_, c, sat24(k(gain_3_gain, mix2(k, mix_3, enhL, enhR))));
        // The same phased value is blended with each side's own enhanced signal, which keeps the
        // stereo image of the enhancer stage.
        const int32_t phL = mix2(k, mix_5, enhL, phased);
        const int32_t phR = mix2(k, mix_6, enhR, phased);
        // Chorus: the line is written unscaled after iir1_5.
        const int32_t fed = mix2(k, mix_8, sat24(k(gain_6_gain, tap1_)), mix2(k, mix_7, phL, phR));
        // chorusX1_ and chorusY1_ are the history of iir1_5. The filter sits inside the feedback
        // loop, so repeats pass through it again each time round.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   iir1(k, iir1_5, chorusX1_, chorusY1_, dcBlocker(k, dcBlocker_4, dc4_, fed)));
        const ModLfoOut lfo = modLfo(k, a, lfo_2, phase2_);
        // Refreshed after the write, as fed has already used the old tap1_ for feedback through
        // gain_6.
        tap1_ = interpTap(a, m, interpTap_1, lfo.first);
        const int32_t chL = mix2(k, mix_9, phL, tap1_);
        const int32_t chR = mix2(k, mix_10, phR, interpTap(a, m, interpTap_2, lfo.second));
        const int32_t sigL = dcBlocker(k, dcBlocker_5, dc5_, sat24(k(gain_7_gain, chL)));
        const int32_t sigR = dcBlocker(k, kDc6, dc6_, sat24(k(gain_8_gain, chR)));
        // Tremolo or auto pan.
        const TremoloWords w = tremolo(k, lfo_3, tremolo_);
        const int32_t vca = sat24(control(w.left, sigL, 7) + k(vca_1_coefficient, w.right));
        out[0] = kLeft.output(a, mix2(k, mix_12, sigL, vca));
        out[1] = kRight.output(a, rightOut_);
        // The right side is finished now but leaves in the next call; out[1] above has already
        // sent the earlier one.
        rightOut_ = mix2(k, mix_11, sigR, sat24(control(w.right, sigR, 7)));
        leftIn_ = kLeft.input(a, left(input));
    }
    // The two LFO phases and tremolo_ are not tested, since they are controls that keep moving in
    // silence.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 &&
               (dc1_ | dc2_ | dc4_ | chorusX1_ | chorusY1_ | tap1_ | dc5_ | dc6_ | rightOut_ | leftIn_) == 0 &&
               enhancerL_.zero() && enhancerR_.zero() && phaser_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        const Terms k{a, kShift};
        phaserLfoIdle(a, lfo_1, phase1_);
        modLfoIdle(a, lfo_2, phase2_);
        // Called for its effect on tremolo_ alone; the words it returns are not used.
        tremolo(k, lfo_3, tremolo_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The three modulation states run on through a reset, and the audio history is cleared.
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_, &Program::tremolo_); }

private:
    int32_t dc1_ = 0, dc2_ = 0;
    EnhancerState enhancerL_, enhancerR_;
    int32_t phase1_ = 0;
    PhaserState phaser_;
    int32_t dc4_ = 0, chorusX1_ = 0, chorusY1_ = 0;
    int32_t phase2_ = 0;
    int32_t tap1_ = 0;
    int32_t dc5_ = 0, dc6_ = 0;
    TremoloState tremolo_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0406_Rhodes_Multi

// Ring modulator and equaliser per channel, then a mono pitch shifter, a mono phaser and a
// delay.
namespace type_0500_KeyboardMulti {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr ShifterIdx kShifter = VONTA_SHIFTER(lfo_2, interpTap_1, interpTap_2);
// These distances pin the order of the tap coefficients in the generated layout, so a change there
// stops the build instead of shifting the shifter's indices.
static_assert(interpTap_1_gain2 == interpTap_1_offset + 8 && interpTap_2_gain2 == interpTap_2_offset + 8 &&
              interpTap_1_offset3Low == interpTap_1_offset + 7);
constexpr PhaserIdx kPhaser =
    VONTA_PHASER(mix_9, dcBlocker_2, gain_7, allpass2Mod_1, allpass2Mod_2, allpass2Mod_3, allpass2Mod_4, gain_8);

// The ring modulator's word: the phase's triangle times the phase shifted by (gain, offset),
// weighted by gain3, plus the magnitude of a second phase (gain4, then gain6) times that
// phase shifted again (gain5, offset2), weighted by gain7.
int32_t ringWord(const Terms &k, int32_t phase) {
    const int32_t first = sat24(control(scaledPhase(phase, k[lfo_1_gain], int64_t(k[lfo_1_offset]) * (1 << 17)),
                                        magnitude(phase, k[lfo_1_gain2]), 7));
    // A phase has to wrap, not saturate, or it would stick at the end of its range. With a gain of
    // 2, a phase of 5000000 becomes 10000000 and wraps to 10000000 - 16777216 = -6777216.
    const int32_t second = wrap24(k(lfo_1_gain4, phase));
    const int32_t other = sat24(control(scaledPhase(second, k[lfo_1_gain5], int64_t(k[lfo_1_offset2]) * (1 << 17)),
                                        magnitude(second, k[lfo_1_gain6]), 7));
    // ringWord keeps no state: both partial products come from the one phase that process has just
    // stepped, so they stay in step with each other.
    return sat24(k(lfo_1_gain3, first) + k(lfo_1_gain7, other));
}

// Ring modulator and equaliser are stereo. The pitch shifter and the phaser each take a mono sum,
// and their output is mixed back into both sides before the delay.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // Ring modulator on the stored left input and the right input.
        phase1_ = lfoStep(a, lfo_1, phase1_);
        const int32_t word = ringWord(k, phase1_);
        // One word multiplies both sides, so left and right are modulated alike, although the left
        // sample is one call older.
        const int32_t ringL = sat24(control(word, leftIn_, 7));
        const int32_t ringR = sat24(control(word, rightIn, 7));
        const int32_t l = sat24(k(gain_1_gain, mix2(k, mix_1, ringL, leftIn_)));
        const int32_t r = sat24(k(gain_2_gain, mix2(k, mix_2, ringR, rightIn)));
        // Each side has its own coefficients and its own ThreeBandState; sharing a state would mix
        // the histories of the two channels.
        const int32_t eqL = threeBand(k, ThreeBandIdx{shelfPair_1, svf2_1, mix_3}, eqL_, l);
        const int32_t eqR = threeBand(k, ThreeBandIdx{shelfPair_2, svf2_2, mix_4}, eqR_, r);
        // Pitch shifter on the sum.
        const int32_t mono = sat24(k(gain_3_gain, mix2(k, mix_5, eqL, eqR)));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc1_, mono))));
        // Reads the line just written. The shifted signal does not return to that line, so there
        // is no feedback here.
        const int32_t shifted = shifter(k, a, m, kShifter, phase2_);
        const int32_t pL = mix2(k, mix_6, eqL, sat24(k(gain_4_gain, shifted)));
        const int32_t pR = mix2(k, mix_7, eqR, sat24(k(gain_5_gain, shifted)));
        // Phaser on the sum.
        const PhaserControls c = phaserLfo(k, lfo_3, phase3_);
        const int32_t phased = phaser(k, kPhaser, phaser_, c, sat24(k(gain_6_gain, mix2(k, mix_8, pL, pR))));
        const int32_t phL = mix2(k, mix_10, pL, phased);
        // The right mix has a third term, the finished left side, so phL must be computed first.
        const int32_t phR = sat24(k(mix_11_gain, pR) + k(mix_11_gain2, phased) + k(mix_11_gain3, phL));
        const int32_t echo = delayTail(k, VONTA_DELAY_TAIL(delayTap_1, mix_12, dcBlocker_3, delayWrite_2, iir1_1), delay_, m, phL, phR);
        out[0] = kLeft.output(a, mix2(k, mix_13, phL, echo));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_14, phR, echo);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | rightOut_ | leftIn_) == 0 && delay_.zero() &&
               eqL_.zero() && eqR_.zero() && phaser_.zero();
    }
    // Steps the phases of the ring modulator, the shifter and the phaser, so all three have moved
    // on when sound returns.
    void idleOutput(int32_t out[2], const Area &a) override {
        rampIdle(a, lfo_1_unity, lfo_1_rate, lfo_1_rateLow, phase1_);
        rampIdle(a, lfo_2_unity, lfo_2_rate, lfo_2_rateLow, phase2_);
        phaserLfoIdle(a, lfo_3, phase3_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Keeps the three phases and clears the audio history, the delay tail included.
    void reset() override { resetKeeping(*this, &Program::phase1_, &Program::phase2_, &Program::phase3_); }

private:
    int32_t phase1_ = 0;
    ThreeBandState eqL_, eqR_;
    int32_t dc1_ = 0;
    int32_t phase2_ = 0;
    int32_t phase3_ = 0;
    PhaserState phaser_;
    DelayTailState delay_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0500_KeyboardMulti

} // namespace gs88::insertion_types
