// 01/60 "2PitchShifter" and 01/61 "Fb P.Shifter": pairs of taps swept by sawtooth ramps half
// a cycle apart, each faded out by a triangle window while its ramp wraps.
#include "modules/sc88pro/insertion/blocks.h"
#include "modules/sc88pro/insertion/types/pitch_layout.h"
#include "modules/sc88pro/insertion/types/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// Coefficient indices of one shifter: the LFO words that make the two ramps and windows, then the
// first index of each tap's run and its delay positions. The initialiser goes by position, so the
// order here must match VONTA_SHIFTER.
struct ShifterIdx {
    int unity, rate, rateLow, gain2, gain3, gain4, offset, gain6, gain7, gain8, gain9;
    // Each tap: offset, offsetLow, gain, gainLow, offset2, offset2Low, offset3, offset3Low,
    // gain2 in table order from the first; the two delay positions.
    int tap1, tap2;
    // These index delayPosition, not the coefficients: a pair of positions for the first tap and a
    // pair for the second.
    int base1, base1b, base2, base2b;
};
#define VONTA_SHIFTER(l, t1, t2)                                                                  \
    ShifterIdx {                                                                                  \
        l##_unity, l##_rate, l##_rateLow, l##_gain2, l##_gain3, l##_gain4, l##_offset, l##_gain6, \
            l##_gain7, l##_gain8, l##_gain9, t1##_offset, t2##_offset, at_##t1##_secondTapBase,   \
            at_##t1##_secondTapBase2, at_##t2##_secondTapBase, at_##t2##_secondTapBase2           \
    }

// A tap at its three offset pairs plus the ramp times its gain pair (coarse).
template <class K>
int32_t rampTap(const K &k, const Area &a, const InsertionDelayMemory &m, int tap, int base, int base2,
                int32_t ramp) {
    // The offsets are the fixed part of the read position and the ramp products the moving part.
    // An offset pair worth 3 adds 3 * 512 = 1536. The ramp is multiplied by a main gain at tap + 2
    // and a low part at tap + 3, and the sum stays in 64 bits, so it isn't clamped here.
    const int64_t t = int64_t(pair16(k[tap], k[tap + 1])) * (1 << 9) + int64_t(pair16(k[tap + 4], k[tap + 5])) * (1 << 9) +
                      int64_t(pair16(k[tap + 6], k[tap + 7])) * (1 << 9) + k(tap + 2, ramp) + k(tap + 3, ramp);
    return interpolate(m, t, a.delayPosition[base], a.delayPosition[base2], k[tap + 8]);
}

template <class K>
int32_t shifter(const K &k, const Area &a, const InsertionDelayMemory &m, const ShifterIdx &i, int32_t &phase) {
    // One phase drives both ramps, so the taps can't drift apart. It is stepped before use, and
    // the caller's copy is updated.
    phase = phaseStep(phase, k[i.unity], k[i.rate], k[i.rateLow]);
    const int64_t rampA = k(i.gain2, phase);
    // The second ramp is the same phase, scaled and shifted. Each unit of the offset coefficient
    // moves it by 131072, so 64 gives 8388608, half the span of a 24-bit word.
    const int64_t rampB = k(i.gain6, scaledPhase(phase, k[i.gain4], int64_t(k[i.offset]) * (1 << 17)));
    // The windows are crossed: the first tap's comes from the second ramp and the second tap's
    // from the first. With the ramps half a cycle apart, one passes through zero as the other
    // wraps, so the magnitude of the former closes the tap whose read position is jumping.
    const int32_t w1 = sat24(k(i.gain9, magnitude(sat24(rampB), k[i.gain7])));
    const int32_t w2 = sat24(k(i.gain8, magnitude(sat24(rampA), k[i.gain3])));
    // The taps take their ramp wrapped to 24 bits while the windows take it clamped. A ramp one
    // step past the top therefore reads as the bottom for the tap but still as full scale for the
    // window.
    const int32_t t1 = rampTap(k, a, m, i.tap1, i.base1, i.base1b, wrap24(rampA));
    const int32_t t2 = rampTap(k, a, m, i.tap2, i.base2, i.base2b, wrap24(rampB));
    // The top byte of the window serves as a factor in 128ths. A window of 4194304 becomes 64, so
    // a tap of 1000 contributes 1000 * 64 / 128 = 500. The two products are added before the
    // clamp.
    return sat24(((int64_t(t1) * (w1 >> 16)) >> 7) + ((int64_t(t2) * (w2 >> 16)) >> 7));
}

inline void advance(const Area &a, int unity, int rate, int rateLow, int32_t &phase) {
    // Takes the same step as shifter does, without reading the taps.
    phase = phaseStep(phase, a.coef[unity], a.coef[rate], a.coef[rateLow]);
}

} // namespace

// Two independent shifters on one line, panned.
namespace type_0160_2PitchShifter {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr ShifterIdx kFirst = VONTA_SHIFTER(lfo_1, interpTap_1, interpTap_2);
constexpr ShifterIdx kSecond = VONTA_SHIFTER(lfo_2, interpTap_3, interpTap_4);
// rampTap reaches the tap's other coefficients by fixed steps from its first index. These checks
// stop the build if the table order moves the words at steps 7 and 8.
static_assert(interpTap_1_gain2 == interpTap_1_offset + 8 && interpTap_4_gain2 == interpTap_4_offset + 8 &&
              interpTap_1_offset3Low == interpTap_1_offset + 7);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // The sum is kept unclamped, and the next line adds a scaled copy of it. With s = 1000 and
        // a third gain of 0.5, mono becomes 1500.
        const int64_t s = k(mix_2_gain, leftIn_) + k(mix_2_gain2, rightIn);
        const int32_t mono = sat24(s + k(mix_2_gain3, sat24(s)));
        // The line is written before the shifters read it, so their taps see this call's sample in
        // place.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, VONTA_DC(dcBlocker_1), dc_, mono))));
        // Both shifters read the same line, but each has its own phase and so its own pitch ratio.
        const int32_t one = shifter(k, a, m, kFirst, phase1_);
        const int32_t two = shifter(k, a, m, kSecond, phase2_);
        const int32_t l = mix2(k, VONTA_MIX2(mix_3), sat24(k(gain_1_gain, one)), sat24(k(gain_3_gain, two)));
        const int32_t r = mix2(k, VONTA_MIX2(mix_4), sat24(k(gain_2_gain, one)), sat24(k(gain_4_gain, two)));
        out[0] = kLeft.output(a, shelfPair(k, VONTA_SHELF(shelfPair_1), shelfL_, mix2(k, VONTA_MIX2(mix_5), leftIn_, l)));
        // The right shelf's previous output, read before the call below replaces it. That call's
        // return value is dropped because the result stays in shelfR_.
        out[1] = kRight.output(a, shelfR_.y2);
        shelfPair(k, VONTA_SHELF(shelfPair_2), shelfR_, mix2(k, VONTA_MIX2(mix_6), rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The phases are not tested, since they keep moving with no sound present. The delay
        // memory is, because the taps can still read what it holds.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | leftIn_) == 0 && shelfL_.zero() && shelfR_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        advance(a, lfo_1_unity, lfo_1_rate, lfo_1_rateLow, phase1_);
        advance(a, lfo_2_unity, lfo_2_rate, lfo_2_rateLow, phase2_);
        out[0] = kLeft.idle(a);
        out[1] = kRight.idle(a);
    }
    void reset() override {
        // The phases are copied first because the assignment sets them back to zero.
        const int32_t p1 = phase1_, p2 = phase2_;
        *this = Program();
        phase1_ = p1;
        phase2_ = p2;
    }

private:
    int32_t dc_ = 0;
    int32_t phase1_ = 0, phase2_ = 0;
    ShelfState shelfL_, shelfR_;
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
        const int32_t mono = mix2(k, VONTA_MIX2(mix_1), leftIn_, rightIn);
        // shifted_ is the result of the previous call, which is what closes the feedback loop.
        // This line must stay ahead of the new shifter call.
        const int32_t fed = mix2(k, VONTA_MIX2(mix_2), sat24(k(gain_1_gain, shifted_)), mono);
        // The DC blocker sits inside the loop, so it also acts on the part that is fed back, on
        // each pass.
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, VONTA_DC(dcBlocker_1), dc_, fed))));
        // The value is stored before the output gains, so gain_2 and gain_3 change what is heard
        // but not the amount fed back.
        shifted_ = shifter(k, a, m, kShifter, phase_);
        const int32_t l = sat24(k(gain_2_gain, shifted_));
        const int32_t r = sat24(k(gain_3_gain, shifted_));
        out[0] = kLeft.output(a, shelfPair(k, VONTA_SHELF(shelfPair_1), shelfL_, mix2(k, VONTA_MIX2(mix_3), leftIn_, l)));
        out[1] = kRight.output(a, shelfR_.y2);
        shelfPair(k, VONTA_SHELF(shelfPair_2), shelfR_, mix2(k, VONTA_MIX2(mix_4), rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // shifted_ counts as remaining sound, since the next call would feed it into the line
        // again.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | shifted_ | leftIn_) == 0 && shelfL_.zero() &&
               shelfR_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        advance(a, lfo_1_unity, lfo_1_rate, lfo_1_rateLow, phase_);
        out[0] = kLeft.idle(a);
        out[1] = kRight.idle(a);
    }
    void reset() override {
        // The ramp position is kept, while shifted_ is cleared with the rest, so the feedback
        // starts from zero.
        const int32_t phase = phase_;
        *this = Program();
        phase_ = phase;
    }

private:
    int32_t dc_ = 0;
    int32_t phase_ = 0;
    int32_t shifted_ = 0;
    ShelfState shelfL_, shelfR_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0161_Fb_P_Shifter

} // namespace gs88::insertion_types
