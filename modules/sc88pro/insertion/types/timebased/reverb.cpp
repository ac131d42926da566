// 01/55 "Reverb" and 01/56 "Gate Reverb": a pre-delay and four allpass sections, then two
// damped loops with output taps, or one line read by twelve weighted taps per channel.
#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/generated/reverb_layout.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// The pre-delay and the four input allpasses: the line is read at its taps 1 to 5 before
// sections 2 to 5 are written. Section 2 mixes taps 1 (gain) and 2 (gain2); each further
// section its predecessor (gain) with the taps on either side of it (gain2, gain3).
struct DiffuserIdx {
    // These are indices into Area::delayPosition, not distances in samples. Array slot 0 holds tap
    // 1, and slot 0 of writes holds write 2, since write 1 is the pre-delay input done by the
    // caller.
    int taps[5], writes[4];
    Mix2Idx first;
    int sections[3][3];
};
// A macro rather than a shared constant, because the block names must resolve in the namespace
// where it is expanded. Each of the two programs thus gets the numbers of its own layout.
#define VONTA_DIFFUSER                                                                             \
    DiffuserIdx{{at_delayTap_1_tapPosition, at_delayTap_2_tapPosition, at_delayTap_3_tapPosition,  \
                 at_delayTap_4_tapPosition, at_delayTap_5_tapPosition},                            \
                {at_delayWrite_2_writePosition, at_delayWrite_3_writePosition,                     \
                 at_delayWrite_4_writePosition, at_delayWrite_5_writePosition},                    \
                mix_2,                                                                             \
                {{mix_3_gain, mix_3_gain2, mix_3_gain3},                                           \
                 {mix_4_gain, mix_4_gain2, mix_4_gain3},                                           \
                 {mix_5_gain, mix_5_gain2, mix_5_gain3}}}
// Both values are returned because each caller forms the diffuser's output as a weighted sum of
// the two.
struct Diffused {
    int32_t last; // the fifth section
    int32_t tap5;
};
// Needs the caller to have written the pre-delay input for this sample already. The five reads
// come first, so none of them can pick up a value that the four section writes store in the same
// call.
[[gnu::always_inline]] inline Diffused diffuse(const Terms &k, InsertionDelayMemory &m, const DiffuserIdx &i) {
    auto tap = [&](int n) { return delayTap(m, k.a.delayPosition[i.taps[n]]); };
    const int32_t d1 = tap(0), d3 = tap(2), d4 = tap(3), d5 = tap(4);
    const int32_t w2 = mix2(k, i.first, d1, tap(1));
    delayWrite(m, k.a.delayPosition[i.writes[0]], w2);
    // n selects both the gain row and the write slot, the latter shifted by one because slot 0
    // belongs to the first section. For n = 2 that is the mix_5 row and writes[3], which is
    // delayWrite_5.
    auto section = [&](int n, int32_t w, int32_t before, int32_t after) {
        const int32_t v = sat24(k(i.sections[n][0], w) + k(i.sections[n][1], before) + k(i.sections[n][2], after));
        delayWrite(m, k.a.delayPosition[i.writes[n + 1]], v);
        return v;
    };
    const int32_t w3 = section(0, w2, d1, d3);
    const int32_t w4 = section(1, w3, d3, d4);
    return {section(2, w4, d4, d5), d5};
}

} // namespace

namespace type_0155_Reverb {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDc{dcBlocker_1_gain, dcBlocker_1_gainLow, dcBlocker_1_gain2,
                    dcBlocker_1_k,    dcBlocker_1_kLow,    dcBlocker_1_unity};

// One damped loop: a damping filter on the closing tap, an allpass, a delay section, an
// allpass and a delay section.
struct Loop {
    int closing;              // the tap that closes the loop
    int a1, a1Low, coef, b0, b0Low;
    int mixGain, mixGain2, mixGain2Low, mixGain3; // u, the damped tap, the allpass tap
    int write1, tap1;         // first allpass
    int writeGain, writeGain2, write2;
    int mix2Gain, mix2Gain2, tap2, tap3, write3;
    int write4Gain, write4Gain2, write4;
};
constexpr Loop kLoopA{at_delayTap_6_tapPosition, iir1_2_a1, iir1_2_a1Low, iir1_2_coefficient, iir1_2_b0,
                      iir1_2_b0Low, mix_7_gain, mix_7_gain2, mix_7_gain2Low, mix_7_gain3,
                      at_delayWrite_6_writePosition, at_delayTap_7_tapPosition, delayWrite_7_gain,
                      delayWrite_7_gain2, at_delayWrite_7_writePosition, mix_8_gain, mix_8_gain2,
                      at_delayTap_8_tapPosition, at_delayTap_9_tapPosition, at_delayWrite_8_writePosition,
                      delayWrite_9_gain, delayWrite_9_gain2, at_delayWrite_9_writePosition};
constexpr Loop kLoopB{at_delayTap_10_tapPosition, iir1_3_a1, iir1_3_a1Low, iir1_3_coefficient, iir1_3_b0,
                      iir1_3_b0Low, mix_9_gain, mix_9_gain2, mix_9_gain2Low, mix_9_gain3,
                      at_delayWrite_10_writePosition, at_delayTap_11_tapPosition, delayWrite_11_gain,
                      delayWrite_11_gain2, at_delayWrite_11_writePosition, mix_10_gain, mix_10_gain2,
                      at_delayTap_12_tapPosition, at_delayTap_13_tapPosition, at_delayWrite_12_writePosition,
                      delayWrite_13_gain, delayWrite_13_gain2, at_delayWrite_13_writePosition};

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        // Takes the number of a position entry and looks up the actual place in the Area, so the
        // tap numbers in the code stay fixed while the places come from the Area.
        auto tap = [&](int position) { return delayTap(m, a.delayPosition[position]); };
        auto write = [&](int position, int32_t v) { delayWrite(m, a.delayPosition[position], v); };
        const int32_t rightIn = kRight.input(a, right(input));
        // Mixes the left input of the previous call with the right input of this one; leftIn_ is
        // refreshed only at the end of process.
        const int32_t x = dcBlocker(k, kDc, dc_, mix2(k, mix_1, leftIn_, rightIn));
        // A one-pole recursion: x enters through b0 and b0Low, the previous output through a1 and
        // a1Low. The four products are added before one saturation, and the clipped result is what
        // the next call feeds back.
        in_ = sat24(k(iir1_1_b0, x) + k(iir1_1_b0Low, x) + k(iir1_1_a1, in_) + k(iir1_1_a1Low, in_));
        // Saturates after each of the two gains. Folding them into one product would lose the
        // clipping in between.
        write(at_delayWrite_1_writePosition, sat24(k(delayWrite_1_gain, sat24(k(gain_1_gain, in_)))));

        // Follows the pre-delay write, so the diffuser's taps see the line with this sample in it.
        const Diffused d = diffuse(k, m, VONTA_DIFFUSER);
        const int32_t u = sat24(k(mix_6_gain, d.last) + k(mix_6_gain2, d.tap5));

        // Both loops receive the same u but keep separate damping words and positions. They have
        // to finish before the output taps below, which read the memory with this sample's writes
        // in place.
        loop(k, a, m, kLoopA, dampA_, u);
        loop(k, a, m, kLoopB, dampB_, u);

        // Four taps are summed before the first saturation, so terms of opposite sign can cancel
        // without clipping. The sum is clipped once there and once more after gain_2.
        const int32_t l = sat24(k(gain_2_gain, sat24(k(mix_11_gain, tap(at_delayTap_14_tapPosition)) +
                                                     k(mix_11_gain2, tap(at_delayTap_15_tapPosition)) +
                                                     k(mix_11_gain3, tap(at_delayTap_16_tapPosition)) +
                                                     k(mix_11_gain4, tap(at_delayTap_17_tapPosition)))));
        const int32_t r = sat24(k(gain_3_gain, sat24(k(mix_13_gain, tap(at_delayTap_18_tapPosition)) +
                                                     k(mix_13_gain2, tap(at_delayTap_19_tapPosition)) +
                                                     k(mix_13_gain3, tap(at_delayTap_20_tapPosition)) +
                                                     k(mix_13_gain4, tap(at_delayTap_21_tapPosition)))));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_12, leftIn_, l),
                     mix2(k, mix_14, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The memory counter covers the lines, and the OR covers the filter words held in the
        // object. Checking the memory alone would cut off a filter that is still decaying.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | in_ | dampA_ | dampB_ | leftIn_) == 0 &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    // Replaces the whole object with a fresh one, as there is no phase to preserve. The delay
    // memory lies outside the object and is not touched here.
    void reset() override { *this = Program(); }

private:
    // damp is taken by reference because it is the filter's memory: each call reads the previous
    // value and leaves the new one for the next call.
    static void loop(const Terms &k, const Area &a, InsertionDelayMemory &m, const Loop &l, int32_t &damp,
                     int32_t u) {
        auto tap = [&](int position) { return delayTap(m, a.delayPosition[position]); };
        // Read before any of this loop's four writes, so the loop feeds back only what earlier
        // calls have stored.
        const int32_t closing = tap(l.closing);
        damp = sat24(k(l.coef, closing) + k(l.b0, closing) + k(l.b0Low, closing) + k(l.a1, damp) +
                     k(l.a1Low, damp));
        // Fetched once and kept, since both the allpass input m1 and its output need the same old
        // value, and write1 lies between the two uses.
        const int32_t t1 = tap(l.tap1);
        const int32_t m1 = sat24(k(l.mixGain, u) + k(l.mixGain2, damp) + k(l.mixGain2Low, damp) + k(l.mixGain3, t1));
        delayWrite(m, a.delayPosition[l.write1], m1);
        // The allpass output: the new input m1 and the delayed t1, each with its own gain. It goes
        // straight into the delay section that follows, without being held in the object.
        delayWrite(m, a.delayPosition[l.write2], sat24(k(l.writeGain, m1) + k(l.writeGain2, t1)));
        // The second allpass repeats the pattern, with tap2 as its input. Both taps are read after
        // write1 and write2 but before write3 and write4.
        const int32_t t3 = tap(l.tap3);
        const int32_t m2 = sat24(k(l.mix2Gain, tap(l.tap2)) + k(l.mix2Gain2, t3));
        delayWrite(m, a.delayPosition[l.write3], m2);
        delayWrite(m, a.delayPosition[l.write4], sat24(k(l.write4Gain, m2) + k(l.write4Gain2, t3)));
    }

    int32_t dc_ = 0, in_ = 0, dampA_ = 0, dampB_ = 0;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0155_Reverb

namespace type_0156_Gate_Reverb {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr DcIdx kDc{dcBlocker_1_gain, dcBlocker_1_gainLow, dcBlocker_1_gain2,
                    dcBlocker_1_k,    dcBlocker_1_kLow,    dcBlocker_1_unity};
// The summing loop in process steps through gains and taps by adding t to the first index. These
// checks compare the first and twelfth entries, so a layout with the ends at another distance
// fails to build.
static_assert(mix_6_gain12 == mix_6_gain + 11 && mix_8_gain12 == mix_8_gain + 11);
static_assert(at_delayTap_17_tapPosition == at_delayTap_6_tapPosition + 11 &&
              at_delayTap_29_tapPosition == at_delayTap_18_tapPosition + 11);

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        auto tap = [&](int position) { return delayTap(m, a.delayPosition[position]); };
        auto write = [&](int position, int32_t v) { delayWrite(m, a.delayPosition[position], v); };
        const int32_t rightIn = kRight.input(a, right(input));
        write(at_delayWrite_1_writePosition, dcBlocker(k, kDc, dc_, mix2(k, mix_1, leftIn_, rightIn)));
        const Diffused d = diffuse(k, m, VONTA_DIFFUSER);
        // The diffuser result goes into the gate line here, ahead of the tap loop, which depends
        // on finding it there.
        write(at_delayWrite_6_writePosition, sat24(k(delayWrite_6_gain, d.last) + k(delayWrite_6_gain2, d.tap5)));

        // The gate line is read after this sample's write: its first taps lie 0 samples back.
        int64_t sumL = 0, sumR = 0;
        // Twelve taps per side, with gain and position advancing together: t = 0 pairs mix_6_gain
        // with tap 6, and t = 11 pairs mix_6_gain12 with tap 17. The right side runs from tap 18
        // to tap 29 in the same way.
        for (int t = 0; t < 12; ++t) {
            sumL += k(mix_6_gain + t, tap(at_delayTap_6_tapPosition + t));
            sumR += k(mix_8_gain + t, tap(at_delayTap_18_tapPosition + t));
        }
        // The 64-bit sum is clipped only after all twelve terms are in, so the order of the taps
        // has no effect on the result.
        const int32_t l = sat24(k(gain_1_gain, sat24(sumL)));
        const int32_t r = sat24(k(gain_2_gain, sat24(sumR)));
        // The left side was delayed at its input, so its result goes out at once.
        out[0] = kLeft.output(a, sat24(k(gain_3_gain, shelfPair(k, shelfPair_1, shelfL_,
                                                                 mix2(k, mix_7, leftIn_, l)))));
        // Sends the value computed by the previous call, and so must precede the assignment below.
        // Right input from call n is processed in call n and leaves in call n + 1; left input from
        // call n is stored, then processed and sent in call n + 1. Both sides end up one sample
        // late.
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = sat24(k(gain_4_gain, shelfPair(k, shelfPair_2, shelfR_,
                                                   mix2(k, mix_9, rightIn, r))));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // rightOut_ is included because it is a finished sample still waiting to be sent.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | rightOut_ | leftIn_) == 0 && shelfL_.zero() &&
               shelfR_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    int32_t dc_ = 0;
    ShelfState shelfL_, shelfR_;
    int32_t rightOut_ = 0; // the gain_4 output
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0156_Gate_Reverb

} // namespace gs88::insertion_types
