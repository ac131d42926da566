// 04/03 "CleanGtMulti1", 04/04 "CleanGtMulti2" and 04/05 "Bass Multi".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/clean_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/guitar_stages.h"
#include "modules/sc88pro/insertion/types/stages/wah_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// Compressor, three-band equaliser, chorus or flanger and delay.
namespace type_0403_CleanGtMulti1 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The macro takes no arguments, so the block names inside it resolve to the layout of the
// namespace it is used in.
constexpr CompressorFrontIdx kCompressor = VONTA_MULTI_COMPRESSOR_FRONT;
// The damping filter is mix_8 (16-bit pairs) followed by gain_8.
constexpr DelayTailIdx kDelay{at_delayTap_2_tapPosition,
                              mix_7_gain,
                              mix_7_gain2,
                              mix_7_gain3,
                              dcBlocker_3,
                              delayWrite_3_gain,
                              at_delayWrite_3_writePosition,
                              mix_8_gain,
                              mix_8_gainLow,
                              mix_8_gain2,
                              mix_8_gain2Low,
                              gain_8_gain};

class Program final : public InsertionProgram {
public:
    // The stages run in series on a mono signal up to the equaliser, and the two sides part from
    // there. Left input and right output are each held for one call. Apart from delays inside the
    // stages, left to left and right to right thus both take one sample, left to right takes two
    // and right to left none.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t compressed =
            compressorFront(k, kCompressor, comp_, m, leftIn_, kRight.input(a, right(input))).selected;
        // The result serves as the left dry signal and as the source of the right one.
        const int32_t dryL = sat24(k(gain_3_gain, threeBand(k, ThreeBandIdx{shelfPair_1, svf2_1, mix_3}, eq_, compressed)));
        // Derived from dryL, so gain_3 affects both sides and gain_4 sets right relative to left.
        // If both were one half, the right would be a quarter of the equaliser output.
        const int32_t dryR = sat24(k(gain_4_gain, dryL));
        // Modulation.
        const int32_t fed = mix2(k, mix_4, dryR, sat24(k(gain_5_gain, gain6_)));
        // fed contains the gain6_ of the previous sample, scaled by gain_5. The blocker is inside
        // that loop and stops an offset from accumulating.
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, dcBlocker_2, dc2_, fed))));
        // Steps the phase once and returns two controls. The second is shifted by a fixed offset:
        // a value of 64 with a low byte of 0 gives 64 * 131072 = 8388608 before gain5 scales it,
        // and the shifted phase is wrapped rather than clamped.
        const ModLfoOut lfo = modLfo(k, a, lfo_1, phase_);
        // byteTap counts 1024 units to a sample, so an offset byte of 3 puts the tap 3072 units
        // along before the LFO moves it.
        gain6_ = sat24(k(gain_6_gain, byteTap(a, m, interpTap_1, lfo.first)));
        const int32_t modL = mix2(k, mix_5, dryL, gain6_);
        const int32_t modR = mix2(k, mix_6, dryR, sat24(k(gain_7_gain, byteTap(a, m, interpTap_2, lfo.second))));
        // The tail is fed after the modulation, so echoes repeat the modulated sound. Its single
        // output goes to both sides.
        const int32_t echo = delayTail(k, kDelay, delay_, m, modL, modR);
        out[0] = kLeft.output(a, mix2(k, mix_9, modL, echo));
        // Sends out the right mix of the previous call. It must come before rightOut_ is replaced,
        // or the one-sample hold disappears.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_10, modR, echo);
        leftIn_ = kLeft.input(a, left(input));
    }
    // rightOut_ is included because it is a finished sample not yet sent; going idle with it
    // nonzero would drop it.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc2_ | gain6_ | rightOut_ | leftIn_) == 0 && delay_.zero() &&
               comp_.zero() && eq_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The compressor state also moves on in silence, so it does not resume from where the last
        // sound left it.
        compressorFrontIdle(Terms{a, kShift}, kCompressor, comp_);
        // Applies the same phaseStep as modLfo without computing the controls.
        modLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // comp_ is spared from the general clear so that its own reset, called next, decides which
        // parts of it go.
        resetKeeping(*this, &Program::comp_, &Program::phase_);
        comp_.reset();
    }

private:
    CompressorFrontState comp_;
    ThreeBandState eq_;
    int32_t dc2_ = 0;
    int32_t phase_ = 0;
    int32_t gain6_ = 0; // the gain_6 output: the modulation feedback
    DelayTailState delay_;
    // The right mix waiting for the next call.
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0403_CleanGtMulti1

// Auto wah (on the LFO and the pedal position), three-band equaliser, chorus or flanger and
// delay.
namespace type_0404_CleanGtMulti2 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr WahIdx kWah = VONTA_WAH(lfo_1, iir1_1, iir1_2, gainChain_1, rectifier_1, envelope_1, piecewise_1, piecewise_2,
                                  iir1_3, gain_3, offset_1, offset_2, gain_4, svf2_1);

class Program final : public InsertionProgram {
public:
    // Follows the same plan as the first program, with the wah in place of the compressor. The
    // same one-sample holds apply to the left input and the right output.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t in = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        // x is the conditioned copy for the wah; in stays untouched, as it is needed again for the
        // direct path.
        const int32_t x = dcBlocker(k, dcBlocker_1, dc1_, sat24(k(gain_1_gain, in)));
        // The wah detects on x and filters x through gain_2.
        wah(k, kWah, wah_, x, sat24(k(gain_2_gain, x)));
        // The wah leaves its results in wah_.i1 and wah_.i2, so these must be read after the call
        // above. mix_2 chooses the blend of the two.
        const int32_t wet = sat24(k(gain_5_gain, mix2(k, mix_2, wah_.i1, wah_.i2)));
        // The direct part is taken ahead of gain_1 and the DC blocker, so neither affects it.
        const int32_t body = mix2(k, mix_3, in, wet);
        const int32_t dryL = sat24(k(gain_6_gain, threeBand(k, ThreeBandIdx{shelfPair_1, svf2_2, mix_4}, eq_, body)));
        const int32_t dryR = sat24(k(gain_7_gain, dryL));
        // Modulation.
        const int32_t fed = mix2(k, mix_5, dryR, sat24(k(gain_8_gain, tap1_)));
        // tap1_ is still last sample's tap at this point.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_2, dc2_, fed))));
        const ModLfoOut lfo = modLfo(k, a, lfo_2, phase_);
        // Stored raw, without an output gain; the feedback is scaled by gain_8 when it is used,
        // and the output level is left to mix_6.
        tap1_ = byteTap(a, m, interpTap_1, lfo.first);
        const int32_t modL = mix2(k, mix_6, dryL, tap1_);
        const int32_t modR = mix2(k, mix_7, dryR, byteTap(a, m, interpTap_2, lfo.second));
        // Both modulated sides enter the tail, and one echo comes back for the two outputs.
        const int32_t echo = delayTail(k, VONTA_DELAY_TAIL(delayTap_1, mix_8, dcBlocker_3, delayWrite_2, iir1_4), delay_, m, modL, modR);
        out[0] = kLeft.output(a, mix2(k, mix_9, modL, echo));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_10, modR, echo);
        leftIn_ = kLeft.input(a, left(input));
    }
    // The wah is asked as a whole through wah_.zero(), while phase_ is ignored because it is
    // silent by itself.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc1_ | dc2_ | tap1_ | rightOut_ | leftIn_) == 0 && delay_.zero() &&
               wah_.zero() && eq_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The wah has its own state to advance during silence, separate from the modulation phase
        // below.
        wahIdle(Terms{a, kShift}, kWah, wah_);
        modLfoIdle(a, lfo_2, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        // The wah, like the compressor in the first program, is kept out of the general clear and
        // then resets itself.
        resetKeeping(*this, &Program::wah_, &Program::phase_);
        wah_.reset();
    }

private:
    int32_t dc1_ = 0;
    WahState wah_;
    ThreeBandState eq_;
    int32_t dc2_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;
    DelayTailState delay_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0404_CleanGtMulti2

// Compressor, drive, bass amplifier, three-band equaliser and chorus or flanger.
namespace type_0405_Bass_Multi {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr CompressorFrontIdx kCompressor = VONTA_MULTI_COMPRESSOR_FRONT;

// The bass amplifier's memories: h' (iir1_5), x' (its input), u' and w' (the two integrators
// of shelfPair_1) and the svf2_1 states.
struct BassAmpState {
    // The order matters: bassAmp assigns all six by position, and since they share one type, a
    // reordering would compile and swap memories silently.
    int32_t h = 0, x = 0, u = 0, w = 0, s1 = 0, s2 = 0;
    bool zero() const { return (h | x | u | w | s1 | s2) == 0; }
};

// One sample of the amplifier; its output comes from the previous sample's memories.
int32_t bassAmp(const Terms &k, BassAmpState &s, int32_t x) {
    // Built from stored values alone. The k and kLow terms are two parts of one coefficient, added
    // before the clamp.
    const int32_t s1 = sat24(k(svf2_1_k, s.s2) + k(svf2_1_kLow, s.s2) + k(svf2_1_unity, s.s1));
    // x cannot reach this value in the same call. From zero memories, an impulse at sample n
    // passes through h, m3, m4, p and q into s2, and first shows in s1 and out at sample n + 1.
    const int32_t out = sat24(k(gain_5_gain, s1));
    const int32_t h = sat24(k(iir1_5_b0, x) + k(iir1_5_b1, s.x) + k(iir1_5_a1, s.h));
    // Reads the old w, as do m3 and the new w below, so the stored word must not be updated before
    // the end.
    const int32_t u = sat24(k(shelfPair_1_b1, s.w) + k(shelfPair_1_b1Low, s.w) + k(shelfPair_1_a1, s.u));
    const int32_t m3 = sat24(k(mix_3_gain, h) + k(mix_3_gain2, s.w));
    const int32_t m4 = sat24(k(mix_4_gain, u) + k(mix_4_gain2, m3));
    // Takes s2 from the previous sample, while the next line uses the s1 just computed. Exchanging
    // old and new values here would change the filter response.
    const int32_t p = sat24(k(svf2_1_gain, m4) + k(svf2_1_gain2, s.s2));
    const int32_t q = sat24(k(svf2_1_gain4, p) + k(svf2_1_gain3, s1));
    // Integrates the current q onto the old s2; this is what the next call turns into output.
    const int32_t s2 = sat24(k(svf2_1_k2, q) + k(svf2_1_k2Low, q) + k(svf2_1_unity2, s.s2));
    const int32_t w = sat24(k(shelfPair_1_b0, m4) + k(shelfPair_1_b0Low, m4) + k(shelfPair_1_a12, s.w));
    // Written in one go after all reads, with x kept as the next call's previous input.
    s = {h, x, u, w, s1, s2};
    return out;
}

class Program final : public InsertionProgram {
public:
    // The signal is mono from the compressor to the equaliser, and the two sides differ only by
    // their modulation taps and final mixes.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t compressed =
            compressorFront(k, kCompressor, comp_, m, leftIn_, kRight.input(a, right(input))).selected;
        // Drive between its filters.
        const int32_t blocked = dcBlocker(k, dcBlocker_2, dc2_, compressed);
        // Array slots follow the order of use: 0 before the drive, 1 and 2 after it, 3 in the
        // modulation loop. Two filters sharing a slot would corrupt each other's history.
        int32_t x = iir1(k, iir1_2, x1_[0], y1_[0], blocked);
        x = biquad(k, biquad_1, shape_[0], x);
        // The drive is nonlinear, so the filters before it shape what distorts and those after it
        // shape the result; they cannot trade places.
        x = sat24(k(gain_3_gain, drive(k, VONTA_DRIVE(gainChain_2, 6, piecewise_1, offset_1, offset_2), x)));
        x = iir1(k, iir1_3, x1_[1], y1_[1], x);
        x = iir1(k, iir1_4, x1_[2], y1_[2], x);
        x = biquad(k, biquad_2, shape_[1], x);
        x = biquad(k, biquad_3, shape_[2], x);
        x = sat24(k(gain_4_gain, x));
        // Blends the driven signal with the amplifier output, which lags behind it by a sample.
        const int32_t amp = mix2(k, mix_5, x, bassAmp(k, amp_, x));
        // Brings back the compressed signal from ahead of the drive, so some undistorted bass can
        // be kept.
        const int32_t body = mix2(k, mix_6, blocked, amp);
        const int32_t dry = sat24(k(gain_6_gain, threeBand(k, ThreeBandIdx{shelfPair_2, svf2_2, mix_7}, eq_, body)));
        // Modulation: the line is written unscaled after iir1_6.
        const int32_t send = sat24(k(gain_8_gain, dry) + k(gain_8_gain2, dry));
        // Combines the new send with the tap of the previous sample. Both products are added
        // before the clamp, so a large sum is limited once.
        const int32_t fed = sat24(k(mix_8_gain2, send) + k(mix_8_gain, sat24(k(gain_7_gain, tap1_))));
        // iir1_6 is inside the feedback loop, so a recirculating sound is filtered again on each
        // pass.
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   iir1(k, iir1_6, x1_[3], y1_[3], dcBlocker(k, dcBlocker_3, dc3_, fed)));
        const ModLfoOut lfo = modLfo(k, a, lfo_1, phase_);
        // The raw tap is used for the left output now and for feedback on the next call; the right
        // tap is not fed back.
        tap1_ = byteTap(a, m, interpTap_1, lfo.first);
        out[0] = kLeft.output(a, mix2(k, mix_9, dry, tap1_));
        // The held right sample leaves before its replacement is computed, as in the other two
        // programs.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_10, dry, byteTap(a, m, interpTap_2, lfo.second));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        int32_t words = dc2_ | dc3_ | tap1_ | rightOut_ | leftIn_;
        // Covers all four first-order filters, including the one in the feedback loop.
        for (int i = 0; i < 4; ++i)
            words |= x1_[i] | y1_[i];
        return input == 0 && m.nonZeroCount == 0 && words == 0 && comp_.zero() && shape_[0].zero() &&
               shape_[1].zero() && shape_[2].zero() && amp_.zero() && eq_.zero();
    }
    // Compressor and LFO advance; the drive and amplifier memories are left alone.
    void idleOutput(int32_t out[2], const Area &a) override {
        compressorFrontIdle(Terms{a, kShift}, kCompressor, comp_);
        modLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Filters, equaliser and amplifier go to zero and the phase is kept, while comp_ handles its
    // own reset.
    void reset() override {
        resetKeeping(*this, &Program::comp_, &Program::phase_);
        comp_.reset();
    }

private:
    CompressorFrontState comp_;
    int32_t dc2_ = 0;
    int32_t x1_[4] = {}, y1_[4] = {}; // iir1_2, iir1_3, iir1_4, iir1_6
    BiquadState shape_[3];            // biquad_1, biquad_2, biquad_3
    BassAmpState amp_;
    ThreeBandState eq_;
    int32_t dc3_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0405_Bass_Multi

} // namespace gs88::insertion_types
