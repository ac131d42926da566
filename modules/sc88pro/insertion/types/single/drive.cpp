// 01/10 "Overdrive", 01/11 "Distortion" (one program) and 01/03 "Humanizer".
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/drive_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/types/stages/drive_stage.h"

namespace gs88::insertion_types {

using namespace fx;

// A mono drive, its tone filters and the amplifier simulator; the same signal on both outputs.
namespace type_0110_Overdrive {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The chain goes to the drive stage as a name and a count of 6, so its first and sixth gain must
// lie five coefficient numbers apart.
static_assert(gainChain_1_gain6 == gainChain_1_gain + 5);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        // leftIn_ still holds the left input of the previous call while the right input is the
        // current one, so the mono sum pairs left sample n-1 with right sample n.
        const int32_t sum = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        // The gain is saturated before the DC blocker, so an overload clips here and the filter
        // state only sees 24-bit values.
        int32_t x = dcBlocker(k, dcBlocker_1, dc_, sat24(k(gain_1_gain, sum)));
        x = iir1(k, iir1_1, x1_[0], y1_[0], x);
        x = iir1(k, iir1_2, x1_[1], y1_[1], x);
        x = iir1(k, iir1_3, x1_[2], y1_[2], x);
        const int32_t r = drive(k, VONTA_DRIVE(gainChain_1, 6, piecewise_1, offset_1, offset_2), x);
        // The drive result is scaled and clipped once more before the fourth low-order section,
        // whose state shares the arrays of the first three at index 3.
        x = iir1(k, iir1_4, x1_[3], y1_[3], sat24(k(gain_2_gain, r)));
        x = biquad(k, biquad_1, tone_, x);
        const int32_t d = sat24(k(gain_3_gain, x));
        const int32_t amp = amplifier(k, VONTA_AMP(iir1_5, svf2_1, biquad_2, svf2_2, fir_1), amp_, d);
        // The mix takes both the driven signal d and the amplifier's version of it, so the
        // coefficients of mix_2 set how much of the simulator is heard, and the shelves act on
        // both parts.
        const int32_t y = shelfPair(k, shelfPair_1, shelf_, mix2(k, mix_2, d, amp));
        out[0] = kLeft.output(a, sat24(k(gain_4_gain, y)));
        // The right side sends the result stored by the previous call. The register must be read
        // here before the next line overwrites it, or the right output loses its one-sample delay
        // against the left.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_5_gain, y));
        // Stored last, because the sum at the top of process needs the previous left input.
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // The words are joined with OR, so one test finds a set bit in any of them, negative
        // values included. The test is exact: a tail that has decayed to 1 still counts as sound.
        if (input != 0 || (dc_ | leftIn_ | rightOut_) != 0 || !tone_.zero() || !amp_.zero() || !shelf_.zero())
            return false;
        for (int i = 0; i < 4; ++i)
            if ((x1_[i] | y1_[i]) != 0)
                return false;
        return true;
    }
    // This program has no glide or oscillator, so nothing has to be advanced while it idles.
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    // A fresh object replaces the whole state, including the held left input and the waiting right
    // output, so no sample from before the reset can come out later.
    void reset() override { *this = Program(); }

private:
    int32_t dc_ = 0;
    int32_t x1_[4] = {}, y1_[4] = {}; // iir1_1 .. iir1_4
    BiquadState tone_;
    AmpState amp_;
    ShelfState shelf_;
    // The finished right sample, sent by the next call.
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0110_Overdrive


// A short drive, then two sets of four formant filters between which a glide crossfades.
namespace type_0103_Humanizer {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
static_assert(gainChain_1_gain5 == gainChain_1_gain + 4);

// Topology C (h = gain x + gain2 x[n-1] + gain3 s2; v = gain4 h (+ gain4Low) + gain5 s1).
constexpr Svf2CIdx kFilters[4] = {svf2_1, svf2_2, svf2_3, svf2_4};

// The glide of control_1 toward offset * 2^17, one step.
int32_t glide(const Area &a, int32_t c) {
    const Terms k{a, kShift};
    // The offset is scaled by 2^17 in 64 bits before the sum is saturated. An offset of 3
    // contributes 3 * 131072 = 393216.
    const int32_t t = sat24(int64_t(a.coef[control_1_offset]) * (1 << 17) + k(control_1_gain, c));
    // Two coefficients act on the same t, the second one adding the fine part of the gain, and
    // only their sum is saturated.
    const int32_t u = sat24(k(control_1_gain2, t) + k(control_1_gain2Low, t));
    // The new value is the old one through the unity coefficient plus a share of u, so the word
    // moves by increments and does not jump when the offset changes.
    return sat24(k(control_1_k, u) + k(control_1_unity, c));
}

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t sum = mix2(k, mix_1, leftIn_, kRight.input(a, right(input)));
        const int32_t y = dcBlocker(k, dcBlocker_1, dc_, sat24(k(gain_1_gain, sum)));
        // dc_ is read after the DC blocker has updated it for this sample. Moving this line above
        // the blocker would mix in the state of the previous sample.
        const int32_t driven = mix2(k, mix_2, y, dc_);
        const int32_t r = drive(k, VONTA_DRIVE(gainChain_1, 5, piecewise_1, offset_1, offset_2), driven);
        int32_t g = sat24(k(gainChain_2_gain, r));
        g = sat24(k(gainChain_2_gain2, g));
        // The filters are fed with a mix of the undriven y and the driven g, not with the drive
        // alone.
        const int32_t z = sat24(k(gain_2_gain, mix2(k, mix_3, y, g)));
        int32_t s1[4], s2[4], v[4];
        // Within a filter the order matters: s1 is built from the old s1_ and s2_, h uses the old
        // s2_, v needs h and the new s1, and s2 needs v. The stored words are replaced only when
        // the four values are done.
        for (int f = 0; f < 4; ++f) {
            const Svf2CIdx &i = kFilters[f];
            s1[f] = sat24(k(i.unity, s1_[f]) + k(i.k, s2_[f]) + k(i.kLow, s2_[f]));
            const int32_t h = sat24(k(i.gain, z) + k(i.gain2, z1_) + k(i.gain3, s2_[f]));
            v[f] = sat24(k(i.gain4, h) + k(i.gain4Low, h) + k(i.gain5, s1[f]));
            s2[f] = sat24(k(i.unity2, s2_[f]) + k(i.k2, v[f]) + k(i.k2Low, v[f]));
            s1_[f] = s1[f];
            s2_[f] = s2[f];
        }
        // All four filters read z1_ as the previous input, so it may change only after the loop.
        z1_ = z;
        // Each gain is a pair, with the low part expected at the next coefficient number. The four
        // products are summed in full and saturated once.
        auto pairMix = [&](int gain, int gain2, int32_t p, int32_t q) {
            return sat24(k(gain, p) + k(gain + 1, p) + k(gain2, q) + k(gain2 + 1, q));
        };
        static_assert(mix_4_gainLow == mix_4_gain + 1 && mix_5_gain2Low == mix_5_gain2 + 1 &&
                      mix_7_gainLow == mix_7_gain + 1 && mix_8_gain2Low == mix_8_gain2 + 1);
        // Filters 0 and 1 make formantA, filters 2 and 3 make formantB. The first filter of each
        // set is tapped at s1 and s2, the second at v and s2.
        const int32_t m4 = pairMix(mix_4_gain, mix_4_gain2, s1[0], s2[0]);
        const int32_t m5 = pairMix(mix_5_gain, mix_5_gain2, v[1], s2[1]);
        const int32_t formantA = mix2(k, mix_6, m4, m5);
        const int32_t m7 = pairMix(mix_7_gain, mix_7_gain2, s1[2], s2[2]);
        const int32_t m8 = pairMix(mix_8_gain, mix_8_gain2, v[3], s2[3]);
        const int32_t formantB = mix2(k, mix_9, m7, m8);
        // The glide moves one step per call and must do so before the weights below are taken from
        // it.
        control_ = glide(a, control_);
        const int32_t weight = int32_t(k(control_1_gain4, control_));
        // Both weights come from one word: wb is the weight itself and wa is the weight shifted by
        // the offset. With offset2 at -8 and a weight of 500000, wb is 500000 and wa is 500000 -
        // 1048576 = -548576.
        const int32_t wa = sat24(int64_t(a.coef[control_1_offset2]) * (1 << 17) + weight);
        const int32_t wb = sat24(weight);
        const int32_t blend = sat24(fx::control(wa, formantA, 7) + fx::control(wb, formantB, 7));
        const int32_t y2 = shelfPair(k, shelfPair_1, shelf_, sat24(k(gain_3_gain, blend)));
        out[0] = kLeft.output(a, sat24(k(gain_4_gain, y2)));
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_5_gain, y2));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        // control_ is left out on purpose of the rule: it is a control word that may rest at a
        // nonzero value, and testing it could keep a silent program running.
        if (input != 0 || (dc_ | z1_ | rightOut_ | leftIn_) != 0 || !shelf_.zero())
            return false;
        for (int f = 0; f < 4; ++f)
            if ((s1_[f] | s2_[f]) != 0)
                return false;
        return true;
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // The same single step as in process, so the crossfade reaches the same point whether the
        // program runs or idles.
        control_ = glide(a, control_);
        idleOutputs(out, a, kLeft, kRight);
    }
    // The glide position survives, so the crossfade goes on from where it was while the signal
    // state is cleared.
    void reset() override { resetKeeping(*this, &Program::control_); }

private:
    int32_t dc_ = 0;
    int32_t z1_ = 0;
    int32_t s1_[4] = {}, s2_[4] = {};
    int32_t control_ = 0; // the crossfade glide
    ShelfState shelf_;
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0103_Humanizer

} // namespace gs88::insertion_types
