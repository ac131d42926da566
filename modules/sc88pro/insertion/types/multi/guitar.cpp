// 04/00 "GTR Multi 1", 04/01 "GTR Multi 2" and 04/02 "GTR Multi 3".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/guitar_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"
#include "modules/sc88pro/insertion/types/stages/guitar_stages.h"

namespace gs88::insertion_types {

using namespace fx;

// The drive of GTR Multi 1 and 2, and the DC blocker of their modulation line, whose k Low
// byte stands in the line's write position Low slot.
#define VONTA_GTR_DRIVE                                                                            \
    DriveChannelIdx {                                                                              \
        -1, dcBlocker_2, iir1_2, iir1_3, iir1_4,                                                   \
            VONTA_DRIVE(gainChain_2, 6, piecewise_1, offset_1, offset_2), gain_3_gain, iir1_5,     \
            biquad_1, gain_4_gain, VONTA_AMP(iir1_6, svf2_1, biquad_2, svf2_2, fir_2),             \
            mix_3                                                                                  \
    }
// In DcIdx order the entries are the input gain, its Low byte, the state gain, k, the Low byte of
// k and unity. Here gain2 weighs the input and gain the state, so the two names stand the other
// way round from kDc2 in keyboard.cpp.
#define VONTA_GTR_MODULATION_DC                                                                    \
    DcIdx {                                                                                        \
        dcBlocker_3_gain2, dcBlocker_3_gain2Low, dcBlocker_3_gain, dcBlocker_3_k,                  \
            delayWrite_2_writePositionLow, dcBlocker_3_unity                                       \
    }

// Compressor, drive, two-band equaliser, amplifier, chorus or flanger and delay.
namespace type_0400_GTR_Multi_1 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DriveChannelIdx kDrive = VONTA_GTR_DRIVE;
constexpr CompressorFrontIdx kCompressor = VONTA_MULTI_COMPRESSOR_FRONT;
constexpr DcIdx kModulationDc = VONTA_GTR_MODULATION_DC;

// One process call handles one stereo pair: compressor, drive, shelves, amplifier, modulation
// line, delay tail. Stages hand over through local variables, while what must outlive the call
// sits in the fields below. The modulation line and the delay tail share the one
// InsertionDelayMemory.
class Program final : public InsertionProgram {
public:
    // Left input is used one call late, so the compressor pairs the left sample of call n-1 with
    // the right sample of call n. The right output in turn leaves one call late. Several fields
    // are read before they are overwritten, so moving a line can add or remove a sample of delay.
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t compressed =
            compressorFront(k, kCompressor, comp_, m, leftIn_, kRight.input(a, right(input))).selected;
        // Drive, equaliser, amplifier.
        const DriveChannelOut d = driveDry(k, kDrive, drive_, compressed);
        // driveDry stops ahead of the amplifier because the shelves sit between the two here. The
        // amplifier and mix_3 are therefore written out by hand, with eq as both the amplifier's
        // input and the direct leg of the mix.
        const int32_t eq = sat24(k(gain_5_gain, shelfPair(k, shelfPair_1, shelf_, d.dry)));
        const int32_t amp = mix2(k, mix_3, eq, amplifier(k, kDrive.amp, drive_.amp, eq));
        // d.blocked comes in without passing the shelves or the amplifier, so mix_4 sets the
        // balance between that path and the full chain.
        const int32_t body = mix2(k, mix_4, d.blocked, amp);
        // Modulation.
        const int32_t dry1 = sat24(k(gain_6_gain, body)), dry2 = sat24(k(gain_7_gain, body));
        // tap1_ still holds the value read in the previous call, which closes the feedback loop:
        // line, tap, gain_8, mix_5 gain3, line. Refreshing tap1_ ahead of this sum would change
        // the length of the loop.
        const int32_t fed = sat24(k(mix_5_gain, dry1) + k(mix_5_gain2, dry2) + k(mix_5_gain3, sat24(k(gain_8_gain, tap1_))));
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, kModulationDc, dc3_, fed))));
        // modLfo gives two tap words out of the one phase_, first for the left tap and second for
        // the right, so the sides stay locked to each other.
        const ModLfoOut lfo = modLfo(k, a, lfo_1, phase_);
        // The left tap is the wet signal of this call and the feedback of the next. The right tap
        // stays a local value and takes no part in the loop.
        tap1_ = byteTap(a, m, interpTap_1, lfo.first);
        const int32_t modL = mix2(k, mix_6, dry1, tap1_);
        const int32_t modR = mix2(k, mix_7, dry2, byteTap(a, m, interpTap_2, lfo.second));
        // The tail takes both modulated sides and returns one mono echo, which mix_9 and mix_10
        // blend into left and right.
        const int32_t echo = delayTail(k, VONTA_DELAY_TAIL(delayTap_2, mix_8, dcBlocker_4, delayWrite_3, iir1_7), delay_, m, modL, modR);
        out[0] = kLeft.output(a, mix2(k, mix_9, modL, echo));
        // The right side sends the result kept from the previous call before the next line
        // replaces it. Swapping the two lines would remove that lag.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_10, modR, echo);
        leftIn_ = kLeft.input(a, left(input));
    }
    // The audio fields are OR-ed, so one set bit is enough to fail the test: tap1_ = 4 with the
    // others at 0 gives 4, not 0. phase_ is left out because it is a control that runs on without
    // carrying signal.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc3_ | tap1_ | rightOut_ | leftIn_) == 0 && delay_.zero() && comp_.zero() &&
               drive_.zero() && shelf_.zero();
    }
    // Moves the compressor front and the LFO on while the audio path is skipped, so both have kept
    // time when sound returns.
    void idleOutput(int32_t out[2], const Area &a) override {
        const Terms k{a, kShift};
        compressorFrontIdle(k, kCompressor, comp_);
        modLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // resetKeeping spares the members named and clears the others. phase_ runs on through a reset,
    // while comp_ is spared as a whole and then handles its own reset. A new field is cleared
    // unless it is added to this list.
    void reset() override {
        resetKeeping(*this, &Program::comp_, &Program::phase_);
        comp_.reset();
    }

private:
    CompressorFrontState comp_;
    DriveChannelState drive_;
    ShelfState shelf_;
    int32_t dc3_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;
    DelayTailState delay_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
// Program sits in an unnamed namespace, so this function is the way to reach it from outside. The
// enclosing type namespace lets the names Program and create repeat for the other types.
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0400_GTR_Multi_1

// Compressor, drive, amplifier, three-band equaliser and flanger or chorus.
namespace type_0401_GTR_Multi_2 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DriveChannelIdx kDrive = VONTA_GTR_DRIVE;
constexpr CompressorFrontIdx kCompressor = VONTA_MULTI_COMPRESSOR_FRONT;
constexpr DcIdx kModulationDc = VONTA_GTR_MODULATION_DC;

// The equaliser follows the amplifier and there is no delay tail, so the modulation mix goes
// straight to the outputs. Both sides start from the same eq and differ in their mix and in the
// tap they add.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t compressed =
            compressorFront(k, kCompressor, comp_, m, leftIn_, kRight.input(a, right(input))).selected;
        // driveChannel covers the amplifier and its mix as well, so d.mixed can go straight into
        // mix_4 beside d.blocked.
        const DriveChannelOut d = driveChannel(k, kDrive, drive_, compressed);
        const int32_t body = sat24(k(gain_5_gain, mix2(k, mix_4, d.blocked, d.mixed)));
        // Three-band equaliser.
        const int32_t eq = sat24(k(gain_6_gain, threeBand(k, ThreeBandIdx{shelfPair_1, svf2_3, mix_5}, eq_, body)));
        // Flanger.
        const int32_t fed = sat24(k(mix_6_gain, eq) + k(mix_6_gain2, eq) + k(mix_6_gain3, sat24(k(gain_7_gain, tap1_))));
        // fed holds eq under two gains that add up, so 0.5 and 0.5 would feed the line at the
        // level of eq, plus the feedback from the last call's tap1_.
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition],
                   sat24(k(delayWrite_2_gain, dcBlocker(k, kModulationDc, dc3_, fed))));
        const ModLfoOut lfo = modLfo(k, a, lfo_1, phase_);
        tap1_ = byteTap(a, m, interpTap_1, lfo.first);
        out[0] = kLeft.output(a, mix2(k, mix_7, eq, tap1_));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_8, eq, byteTap(a, m, interpTap_2, lfo.second));
        leftIn_ = kLeft.input(a, left(input));
    }
    // New audio history has to be added to this test, or the effect could count as silent while a
    // filter still rings.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc3_ | tap1_ | rightOut_ | leftIn_) == 0 && comp_.zero() &&
               drive_.zero() && eq_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        const Terms k{a, kShift};
        compressorFrontIdle(k, kCompressor, comp_);
        modLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override {
        resetKeeping(*this, &Program::comp_, &Program::phase_);
        comp_.reset();
    }

private:
    CompressorFrontState comp_;
    DriveChannelState drive_;
    ThreeBandState eq_;
    int32_t dc3_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0401_GTR_Multi_2

// Pedal wah, drive, tone, amplifier, chorus or flanger with a delay fed beside it.
namespace type_0402_GTR_Multi_3 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The -1 entries mark slots without a coefficient; the second stands where the other two types
// have gain_3_gain. The amplifier's set holds no input filter, because process computes that with
// iir1_6 and enters the amplifier behind it.
constexpr DriveChannelIdx kDrive{
    -1, dcBlocker_1, iir1_1, iir1_2, iir1_3,
    VONTA_DRIVE(gainChain_2, 6, piecewise_1, offset_1, offset_2), -1, iir1_4,
    biquad_1, gain_2_gain, VONTA_AMP_BAND_AFTER_INPUT(svf2_2, biquad_2, svf2_3, fir_2), mix_4};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // The path is mono from here on: the left sample of the previous call and the right sample
        // of this one become a single value.
        const int32_t in = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        // Pedal wah: the modulated filter of the auto wah on the smoothed pedal control.
        const Controls c = pedal(a);
        const int32_t w = sat24(k(gainChain_1_gain2, sat24(k(gainChain_1_gain, in))));
        // The filter input combines the new sample, the previous one and i1_. The gain3
        // coefficient comes in two parts, whose products are summed before the one saturation.
        const int32_t h = sat24(k(svf2_1_gain, w) + k(svf2_1_gain2, wahX1_) + k(svf2_1_gain3, i1_) + k(svf2_1_gain3Low, i1_));
        // Uses i2_ as the previous call left it, so this line has to stay above the two updates.
        const int32_t g = sat24(control(c.filter, h, 7) + k(svf2_1_gain4, i2_));
        i1_ = sat24(control(c.smoothed, g, 7) + k(svf2_1_gain5, i1_));
        // Takes the i1_ just computed, not the old one; reversing the two updates would put an
        // extra sample of delay in the loop and change the filter.
        i2_ = sat24(control(c.smoothed, i1_, 7) + k(svf2_1_gain6, i2_));
        wahX1_ = w;
        // mix_2 blends the two filter states into one response, and mix_3 sets that against the
        // unfiltered input.
        const int32_t wah = mix2(k, mix_3, in, sat24(k(gain_1_gain, mix2(k, mix_2, i2_, i1_))));
        // Drive, tone and amplifier.
        const DriveChannelOut d = driveDry(k, kDrive, drive_, wah);
        // First-order filter over the present and previous input and the previous output. The
        // result waits in toneNow because the next sum still needs the old tone_.
        const int32_t toneNow = sat24(k(iir1_5_b0, d.dry) + k(iir1_5_b0Low, d.dry) + k(iir1_5_b1, toneX1_) +
                                      k(iir1_5_b1Low, toneX1_) + k(iir1_5_a1, tone_) + k(iir1_5_a1Low, tone_));
        toneX1_ = d.dry;
        // Works on the present and previous tone values, and also on the previous g3. As g3 is
        // this sum after gain_3, the stage is recursive in spite of its fir_1 names.
        const int32_t presence = sat24(k(fir_1_gain2, toneNow) + k(fir_1_gain2Low, toneNow) + k(fir_1_gain, tone_) +
                                       k(fir_1_gainLow, tone_) + k(fir_1_gain3, gain3Prev_) + k(fir_1_gain3Low, gain3Prev_));
        tone_ = toneNow;
        const int32_t g3 = sat24(k(gain_3_gain, presence));
        // The amplifier's input filter. The weight on g3 is the sum of b0, b02 and b02Low, and
        // gain3Prev_ must still be the previous g3 here, so it is updated below.
        const int32_t ampIn = sat24(k(iir1_6_b0, g3) + k(iir1_6_b02, g3) + k(iir1_6_b02Low, g3) + k(iir1_6_b1, gain3Prev_) +
                                    k(iir1_6_b1Low, gain3Prev_) + k(iir1_6_a1, amp1_) + k(iir1_6_a1Low, amp1_));
        amp1_ = ampIn;
        gain3Prev_ = g3;
        const int32_t shaped = amplifierAfterInput(k, kDrive.amp, drive_.amp, ampIn);
        // Two nested mixes: mix_4 sets the amplifier against its own unshaped input g3, then mix_5
        // sets that result against d.blocked.
        const int32_t body = sat24(k(gain_4_gain, mix2(k, mix_5, d.blocked, mix2(k, mix_4, g3, shaped))));
        // Modulation: one value into both lines.
        const int32_t echo = sat24(k(gain_7_gain, delayTap(m, a.delayPosition[at_delayTap_1_tapPosition])));
        // Feedback comes from the modulated left tap of the previous call. The echo goes to the
        // outputs and is not fed back.
        const int32_t fed = mix2(k, mix_6, body, sat24(k(gain_5_gain, tap1_)));
        const int32_t v = sat24(k(gain_6_gain, dcBlocker(k, dcBlocker_2, dc2_, fed)));
        // The same v goes to two write positions, so the modulation taps and the echo tap can run
        // on separate lines. The echo was read before these writes.
        delayWrite(m, a.delayPosition[at_delayWrite_2_writePosition], v);
        delayWrite(m, a.delayPosition[at_delayWrite_3_writePosition], v);
        const ModLfoOut lfo = modLfo(k, a, lfo_1, phase_);
        tap1_ = byteTap(a, m, interpTap_1, lfo.first);
        const int32_t modL = mix2(k, mix_7, body, tap1_);
        const int32_t modR = mix2(k, mix_8, body, byteTap(a, m, interpTap_2, lfo.second));
        out[0] = kLeft.output(a, mix2(k, mix_9, modL, echo));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_10, modR, echo);
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 &&
               (wahX1_ | i1_ | i2_ | toneX1_ | tone_ | gain3Prev_ | amp1_ | dc2_ | tap1_ | rightOut_ | leftIn_) == 0 &&
               drive_.zero();
    }
    // pedal is called for its effect on smoothed_, so the wah keeps following the pedal in
    // silence; the returned words are dropped.
    void idleOutput(int32_t out[2], const Area &a) override {
        pedal(a);
        modLfoIdle(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The pedal smoother and the LFO phase survive, so a reset does not make the wah sweep again
    // from zero.
    void reset() override { resetKeeping(*this, &Program::smoothed_, &Program::phase_); }

private:
    struct Controls {
        int32_t smoothed, filter;
    };
    // The pedal value through two gains, a two-slope map and the smoother; the filter word
    // from the smoothed control.
    Controls pedal(const Area &a) {
        const Terms k{a, kShift};
        // Three values are added and scaled by 32768, and the Low byte supplies the fraction at
        // 128 per step. A sum of 3 with a Low byte of 128 gives 98304 + 16384 = 114688, or three
        // and a half units.
        int32_t s = sat24((int64_t(k[control_1_value]) + k[control_1_value2] + k[control_1_value3]) * (1 << 15) +
                          int64_t(lowByte(a, control_1_valueLow)) * (1 << 7));
        s = sat24(k(control_1_gain, s) + int64_t(k[control_1_offset]) * (1 << 17));
        s = sat24(k(control_1_gain2, s) + int64_t(k[control_1_offset2]) * (1 << 17));
        // The sign picks the slope. With offset3 = -2 the threshold is 65536: a scaled magnitude
        // of 60000 gives -5536 and takes the first line, while exactly 65536 gives 0 and takes the
        // second.
        const int64_t test = int64_t(magnitudeRaw(s, k[control_1_gain3])) + int64_t(k[control_1_offset3]) * (1 << 15);
        // Both branches are an offset plus a slope times s. A pair16 value of 256 scaled by 512
        // gives 131072, the same as an offset of 1 in the single-byte form above.
        const int32_t w = test < 0
                              ? sat24(int64_t(pair16(k[control_1_offset4], k[control_1_offset4Low])) * (1 << 9) +
                                      k(control_1_gain4, s) + k(control_1_gain4Low, s))
                              : sat24(int64_t(pair16(k[control_1_offset5], k[control_1_offset5Low])) * (1 << 9) +
                                      k(control_1_gain5, s) + k(control_1_gain5Low, s));
        // One-pole smoothing: the old smoothed_ is read on the right before it is replaced. This
        // is the one state that pedal changes, so it must run once per sample.
        smoothed_ = sat24(k(control_1_b0, w) + k(control_1_b0Low, w) + k(control_1_a1, smoothed_) + k(control_1_a1Low, smoothed_));
        const int32_t g2 = int32_t(std::min<int64_t>(k(control_1_gain6, smoothed_), kMax24));
        // From here the filter word is a chain of straight-line maps of g2 without memory, so it
        // follows smoothed_ within the same call.
        const int32_t o1 = sat24(int64_t(pair16(k[control_1_offset6], k[control_1_offset6Low])) * (1 << 9) +
                                 k(control_1_gain7, g2) + k(control_1_gain7Low, g2));
        const int32_t o2 = sat24(int64_t(pair16(k[control_1_offset7], k[control_1_offset7Low])) * (1 << 9) + k(control_1_gain8, o1));
        return {smoothed_, sat24(k(control_1_gain9, o2) + k(control_1_gain9Low, o2))};
    }

    int32_t smoothed_ = 0; // the pedal smoother, a control word
    int32_t wahX1_ = 0, i1_ = 0, i2_ = 0;
    DriveChannelState drive_;
    int32_t toneX1_ = 0, tone_ = 0, gain3Prev_ = 0, amp1_ = 0;
    int32_t dc2_ = 0;
    int32_t phase_ = 0;
    int32_t tap1_ = 0;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0402_GTR_Multi_3

} // namespace gs88::insertion_types
