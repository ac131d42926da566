// 11/03 "OD1 / OD2" (an overdrive channel per input) and 11/04 "OD / Rotary" (an overdrive
// on the left input beside a rotary speaker on the right).
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/drive_pair_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"
#include "modules/sc88pro/insertion/types/stages/rotary_stage.h"

namespace gs88::insertion_types {

using namespace fx;

namespace type_1103_OD1_OD2 {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DriveChannelIdx kLeftDrive{
    gain_1_gain, dcBlocker_1, iir1_1, iir1_2, iir1_3,
    VONTA_DRIVE(gainChain_1, 6, piecewise_1, offset_1, offset_2), gain_2_gain, iir1_4,
    biquad_1, gain_3_gain, VONTA_AMP(iir1_5, svf2_1, biquad_2, svf2_2, fir_1), mix_1};
// Shares no block with kLeftDrive, so the two channels run the same code with separate
// coefficients, and each needs its own DriveChannelState.
constexpr DriveChannelIdx kRightDrive{
    gain_4_gain, dcBlocker_2, iir1_6, iir1_7, iir1_8,
    VONTA_DRIVE(gainChain_2, 6, piecewise_2, offset_3, offset_4), gain_5_gain, iir1_9,
    biquad_3, gain_6_gain, VONTA_AMP(iir1_10, svf2_3, biquad_4, svf2_4, fir_2), mix_2};

// Each input runs through its own drive, then both results are mixed into both outputs. The left
// input and the right output are each held for one sample, so a channel's direct path is one
// sample late on either side.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // Uses the left input saved by the previous call, while the right drive below takes the
        // current one. A left impulse at sample n therefore reaches out[0] at n+1 and out[1] at
        // n+2 at the earliest; a right impulse reaches them at n and n+1.
        const int32_t l = sat24(k(gain_7_gain, driveChannel(k, kLeftDrive, left_, leftIn_).mixed));
        const int32_t r = sat24(k(gain_8_gain, driveChannel(k, kRightDrive, right_, kRight.input(a, right(input))).mixed));
        out[0] = kLeft.output(a, mix2(k, mix_3, l, r));
        // Sends the mix of the previous call, so it has to come before rightOut_ is overwritten.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_4, l, r);
        leftIn_ = kLeft.input(a, left(input));
    }
    // OR-ing the held samples tests them for zero together. Both drives must have run down as
    // well, or skipping would cut off their tails.
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        return input == 0 && (rightOut_ | leftIn_) == 0 && left_.zero() && right_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    DriveChannelState left_, right_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1103_OD1_OD2

namespace type_1104_OD_Rotary {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The block numbers have gaps because the rotary side uses the others: iir1_1 and biquad_1 belong
// to the crossover, dcBlocker_2 to the rotary input and offset_1 to the second horn's amplitude.
constexpr DriveChannelIdx kDrive{
    gain_1_gain, dcBlocker_1, iir1_2, iir1_3, iir1_4,
    VONTA_DRIVE(gainChain_1, 6, piecewise_1, offset_2, offset_3), gain_6_gain, iir1_5,
    biquad_2, gain_7_gain, VONTA_AMP_BAND(iir1_6, svf2_1, biquad_3, svf2_2, fir_1), mix_6};

constexpr RotorIdx kRotors = VONTA_ROTORS(lfo_1, lfo_2);
constexpr CrossoverIdx kCrossover{biquad_1, delayWrite_1_gain,          iir1_1,
                                  delayWrite_2_gain,              at_delayWrite_1_writePosition, at_delayWrite_2_writePosition};

// The right input is split by the crossover into two delay lines, which taps moved by the rotor
// phases read back; the left input goes through the drive. The two sides meet in the output mixes,
// but the drive also acts on the second horn's amplitude.
class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // Rotary input: the horn and rotor bands into their lines.
        const int32_t y = dcBlocker(k, dcBlocker_2, dc2_, sat24(k(gain_2_gain, kRight.input(a, right(input)))));
        const int32_t u = sat24(k(gain_3_gain, y));
        // Runs before the taps below, so that they read lines already holding this sample.
        crossover(k, kCrossover, crossover_, m, u);
        // Overdrive channel.
        const DriveChannelOut od = driveChannel(k, kDrive, drive_, leftIn_);
        const int32_t overdrive = sat24(k(gain_9_gain, od.mixed));
        // Horn taps with their amplitude controls.
        rotors_.step(a, kRotors);
        // Read after the step, so both horn taps and both amplitudes follow one and the same new
        // phase.
        const int32_t p = rotors_.phase1;
        const int32_t tri = magnitude(p, k[lfo_1_gain4]);
        const int32_t tap1 = interpTap(a, m, interpTap_1, squared(tri));
        const int32_t horn1 = mix2(k, mix_1, tap1, delayTap(m, a.delayPosition[at_delayTap_1_tapPosition]));
        const int32_t ampA = rotary_detail::amplitude(k, p, lfo_1_gain5, lfo_1_offset3, lfo_1_gain6, lfo_1_offset4);
        const int32_t A = sat24(control(ampA, horn1, 7));
        const int32_t tri2 = lfoOutput(a, p, lfo_1_gain7, lfo_1_offset5, -1, lfo_1_gain8);
        const int32_t tap2 = interpTap(a, m, interpTap_2, squared(tri2));
        const int32_t horn2 = mix2(k, mix_3, tap2, delayTap(m, a.delayPosition[at_delayTap_2_tapPosition]));
        // The second horn's amplitude follows the phase plus an offset and the drive's chain
        // output, so playing on the left input changes it. An offset of 32 adds 32 * 131072 =
        // 4194304, half of the 24-bit positive range. The sum is formed in 64 bits and wraps
        // instead of clipping.
        const int32_t ctrl = wrap24(k(mix_2_gain, p) + int64_t(k[mix_2_offset]) * (1 << 17) + k(mix_2_gain2, od.chain));
        const int32_t ampB = sat24(int64_t(magnitude(ctrl, k[rectifier_1_gain])) + int64_t(k[offset_1_offset]) * (1 << 17));
        const int32_t B = sat24(control(ampB, horn2, 7));
        // Rotor.
        const int32_t C = interpTap(a, m, interpTap_3, magnitude(rotors_.phase2, k[lfo_2_gain4]));
        const int32_t D = sat24(k(gain_4_gain, delayTap(m, a.delayPosition[at_delayTap_3_tapPosition])));
        const int32_t E = sat24(k(gain_5_gain, delayTap(m, a.delayPosition[at_delayTap_4_tapPosition])));
        // The five-way sum is clipped before gain_8 and again after it: a sum of 10000000 enters
        // the gain as 8388607, and a lower gain_8 does not bring back the lost peak. C comes last
        // in the sum and takes the fifth gain.
        const int32_t rotL = sat24(k(gain_8_gain, sat24(k(mix_4_gain, A) + k(mix_4_gain2, B) + k(mix_4_gain3, D) +
                                                        k(mix_4_gain4, E) + k(mix_4_gain5, C))));
        const int32_t rotR = sat24(k(gain_10_gain, sat24(k(mix_5_gain, A) + k(mix_5_gain2, B) + k(mix_5_gain3, D) +
                                                         k(mix_5_gain4, E) + k(mix_5_gain5, C))));
        // The overdrive is the second input here but the first in mix_8, so the gains of the two
        // mixes do not correspond by position.
        out[0] = kLeft.output(a, mix2(k, mix_7, rotL, overdrive));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = mix2(k, mix_8, overdrive, rotR);
        leftIn_ = kLeft.input(a, left(input));
    }
    // The delay memory must be all zero too, since the taps could still return sound after the
    // filters settle. The rotor phases are left out because they keep turning without input and
    // idleOutput advances them.
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        return input == 0 && m.nonZeroCount == 0 && (dc2_ | rightOut_ | leftIn_) == 0 && crossover_.zero() &&
               drive_.zero();
    }
    // Steps the rotors once per idle sample, just as process does, so that the modulation resumes
    // where it would have been had nothing been skipped.
    void idleOutput(int32_t out[2], const Area &a) override {
        rotors_.step(a, kRotors);
        idleOutputs(out, a, kLeft, kRight);
    }
    // Names rotors_ as the member to keep, so clearing the audio state does not make the rotation
    // jump.
    void reset() override { resetKeeping(*this, &Program::rotors_); }

private:
    int32_t dc2_ = 0;
    CrossoverState crossover_;
    DriveChannelState drive_;
    Rotors rotors_;
    // The right mix waiting for the next call; isSilent must see it at zero or its last sample
    // would be lost.
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_1104_OD_Rotary

} // namespace gs88::insertion_types
