// 01/44 "3D Chorus" and 01/57 "3D Delay": two sources through one spatialising stage.
#include <cstring>

#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/programs.h"
#include "modules/sc88pro/insertion/generated/spatial_layout.h"

namespace gs88::insertion_types {

using namespace fx;

namespace {

// Four recursive sections over in-object histories, two short lines and two cross-coupled
// fir/recursive pairs, from a left source L and a right source R.
struct StageIdx {
    // Only the first gain of each section is stored; stage3d reaches the others by adding 1 to 4
    // to it, which requires them to be adjacent in the layout.
    int rec1, rec2, rec3, rec4; // gain of each; gain2, gain3 follow
    Mix2Idx left, right;        // the stage mixes P and Q
    int fir1, rec5, fir2, rec6; // gain of each; the others follow
    Mix2Idx outLeft, outRight;
    int writeLeft, writeRight, tapLeft, tapRight; // delay-position numbers
};
// By block name: the stage mixes, the output mixes and the two taps; the sections' further
// gains follow their first in the layout.
#define VONTA_STAGE_3D(left, right, outLeft, outRight, tapLeft, tapRight)                          \
    StageIdx {                                                                                     \
        recursive_1_gain, recursive_2_gain, recursive_3_gain, recursive_4_gain, left,              \
            right, fir_1_gain, recursive_5_gain, fir_2_gain, recursive_6_gain, outLeft,            \
            outRight, at_delayWrite_2_writePosition, at_delayWrite_3_writePosition,                \
            at_##tapLeft##_tapPosition, at_##tapRight##_tapPosition                                \
    }
// Guards that adjacency for a sample of the sections. It is a macro so that it can be repeated in
// each program's namespace, where the same block names refer to a different layout.
#define VONTA_STAGE_3D_ORDER                                                                                \
    static_assert(recursive_1_gain3 == recursive_1_gain + 2 && recursive_5_gain5 == recursive_5_gain + 4 && \
                  fir_2_gain3 == fir_2_gain + 2 && recursive_6_gain5 == recursive_6_gain + 4)

// A fixed-length shift register for the last N values. Valid k runs from 1 to N; 0 would index
// before the array, as the current value is not in here until it is pushed.
template <int N> struct History {
    int32_t w[N] = {}; // w[k - 1] is the value written k samples ago
    int32_t operator[](int k) const { return w[k - 1]; }
    void push(int32_t v) {
        // The ranges overlap, hence memmove and not memcpy. With N = 7, six words move up one
        // place, the oldest is dropped and slot 0 becomes free for v.
        std::memmove(w + 1, w, sizeof(int32_t) * (N - 1));
        w[0] = v;
    }
    bool zero() const {
        // Looks at the whole array, so one non-zero value pushed into a History<27> keeps this
        // false until 27 further pushes have moved it out.
        for (int32_t v : w)
            if (v != 0)
                return false;
        return true;
    }
};

struct StageState {
    // Sized by the deepest read in stage3d, which is 27 samples back for A and B and 7 for C and
    // D. A longer reach there needs a larger N here.
    History<27> A, B;
    int32_t b1 = 0, d1 = 0; // recursive_2 and recursive_4 previous outputs
    History<7> C, D;
    bool zero() const { return A.zero() && B.zero() && C.zero() && D.zero() && (b1 | d1) == 0; }
};

struct StageOut {
    int32_t left, right;
};

// Computes one sample of both sides. All history reads come before the pushes at the end, so an
// index k means k samples ago throughout; pushing earlier would shorten the later reads by one
// sample.
template <class K>
StageOut stage3d(const K &k, const Area &a, InsertionDelayMemory &m, const StageIdx &i, StageState &s,
                 int32_t L, int32_t R) {
    // Recursive on its own output from 2 and 4 samples ago: va is what gets pushed into A, not the
    // raw source L.
    const int32_t va = sat24(k(i.rec1, L) + k(i.rec1 + 1, s.A[2]) + k(i.rec1 + 2, s.A[4]));
    // Does not take L directly. It works on va from 22 and 27 samples ago plus its own last
    // output, giving a delayed, filtered copy of the left source for the other side.
    const int32_t vb = sat24(k(i.rec2, s.A[22]) + k(i.rec2 + 1, s.A[27]) + k(i.rec2 + 2, s.b1));
    const int32_t vc = sat24(k(i.rec3, R) + k(i.rec3 + 1, s.B[2]) + k(i.rec3 + 2, s.B[4]));
    const int32_t vd = sat24(k(i.rec4, s.B[22]) + k(i.rec4 + 1, s.B[27]) + k(i.rec4 + 2, s.d1));
    // The crossing point: P joins the direct left va with the delayed right vd, and Q joins the
    // delayed left vb with the direct right vc.
    const int32_t P = mix2(k, i.left, va, vd);
    const int32_t Q = mix2(k, i.right, vb, vc);
    delayWrite(m, a.delayPosition[i.writeLeft], P);
    delayWrite(m, a.delayPosition[i.writeRight], Q);
    // Read after both writes, so the taps see lines that already contain P and Q of this sample.
    const int32_t t1 = delayTap(m, a.delayPosition[i.tapLeft]);
    const int32_t t2 = delayTap(m, a.delayPosition[i.tapRight]);
    // Couples the two sides: F1 takes the 7-sample-old values of both C and D, and F2 below takes
    // the same two with the roles swapped.
    const int32_t F1 = sat24(k(i.fir1, P) + k(i.fir1 + 1, s.C[7]) + k(i.fir1 + 2, s.D[7]));
    // Uses F1 from this same sample, so F1 has to be computed first. The result e becomes the
    // newest entry of C and reaches the output only through later reads of that history.
    const int32_t e = sat24(k(i.rec5, P) + k(i.rec5 + 1, t1) + k(i.rec5 + 2, F1) + k(i.rec5 + 3, s.C[1]) +
                            k(i.rec5 + 4, s.C[7]));
    const int32_t F2 = sat24(k(i.fir2, Q) + k(i.fir2 + 1, s.D[7]) + k(i.fir2 + 2, s.C[7]));
    const int32_t f = sat24(k(i.rec6, Q) + k(i.rec6 + 1, t2) + k(i.rec6 + 2, F2) + k(i.rec6 + 3, s.D[1]) +
                            k(i.rec6 + 4, s.D[7]));
    s.A.push(va);
    s.B.push(vc);
    s.b1 = vb;
    s.d1 = vd;
    s.C.push(e);
    s.D.push(f);
    // Each output blends the coupled value with the stage mix that fed it; e and f are not part of
    // this sample's output.
    return {mix2(k, i.outLeft, F1, P), mix2(k, i.outRight, F2, Q)};
}

} // namespace

// A mono line read by two modulated taps as the left and right sources.
namespace type_0144_3D_Chorus {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
constexpr StageIdx kStage = VONTA_STAGE_3D(mix_2, mix_3, mix_4, mix_5, delayTap_1, delayTap_2);
VONTA_STAGE_3D_ORDER;

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition],
                   sat24(k(delayWrite_1_gain, dcBlocker(k, dcBlocker_1, dc_,
                                                        mix2(k, mix_1, leftIn_, rightIn)))));
        // The phase advances once per sample and before either tap is read, so both taps work from
        // the same new value.
        phase_ = lfoStep(a, lfo_1, phase_);
        const int32_t o2 = lfoOutput(a, phase_, lfo_1_gain2, lfo_1_offset, lfo_1_offsetLow, lfo_1_gain3);
        // The two sources differ only in modulation: this tap takes the magnitude of the phase
        // scaled by lfo_1_gain, the other takes o2, derived from the same phase with its own gains
        // and offset.
        const int32_t L = interpTap(a, m, interpTap_1, magnitude(phase_, k[lfo_1_gain]));
        const int32_t R = interpTap(a, m, interpTap_2, o2);
        const StageOut o = stage3d(k, a, m, kStage, stage_, L, R);
        const int32_t l = sat24(k(gain_1_gain, o.left));
        const int32_t r = sat24(k(gain_2_gain, o.right));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_6, l, leftIn_),
                     mix2(k, mix_7, r, rightIn));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // The stage histories must be empty too, since they can still hold signal after the delay
        // memory has run out. phase_ is not tested because it moves on regardless of input.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | leftIn_) == 0 && stage_.zero() && shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        // Steps the phase just as process does, so the modulation continues through idle stretches
        // at the same pace.
        phase_ = lfoStep(a, lfo_1, phase_);
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { resetKeeping(*this, &Program::phase_); }

private:
    int32_t dc_ = 0;
    int32_t phase_ = 0;
    StageState stage_;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0144_3D_Chorus

// A mono delay line with a fed-back centre tap; two fixed taps are the sources.
namespace type_0157_3D_Delay {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};
// The stage uses taps 4 and 5 here, because taps 1 to 3 belong to the main delay line of this
// program.
constexpr StageIdx kStage = VONTA_STAGE_3D(mix_3, mix_4, mix_5, mix_6, delayTap_4, delayTap_5);
VONTA_STAGE_3D_ORDER;

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &m, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t rightIn = kRight.input(a, right(input));
        // centre_ is the scaled centre tap from the previous call. It joins the input ahead of the
        // DC blocker and the damping filter, so each repeat passes through both again.
        const int32_t fed = mix2(k, mix_2, centre_, mix2(k, mix_1, leftIn_, rightIn));
        const int32_t x = dcBlocker(k, dcBlocker_1, dc_, fed);
        damp_ = sat24(k(iir1_1_b0, x) + k(iir1_1_b0Low, x) + k(iir1_1_a1, damp_) + k(iir1_1_a1Low, damp_));
        delayWrite(m, a.delayPosition[at_delayWrite_1_writePosition], sat24(k(delayWrite_1_gain, damp_)));
        const int32_t L = sat24(k(gain_1_gain, delayTap(m, a.delayPosition[at_delayTap_1_tapPosition])));
        const int32_t R = sat24(k(gain_2_gain, delayTap(m, a.delayPosition[at_delayTap_2_tapPosition])));
        // Kept unscaled because it has three uses with separate gains: gain_3 for the feedback,
        // gain_4 for the left output and gain_6 for the right.
        const int32_t centre = delayTap(m, a.delayPosition[at_delayTap_3_tapPosition]);
        centre_ = sat24(k(gain_3_gain, centre));
        const StageOut o = stage3d(k, a, m, kStage, stage_, L, R);
        // The centre tap is added after the stage, so it bypasses the spatial processing and only
        // the two side taps go through it.
        const int32_t l = sat24(k(gain_5_gain, mix2(k, mix_7, o.left, sat24(k(gain_4_gain, centre)))));
        const int32_t r = sat24(k(gain_7_gain, mix2(k, mix_9, o.right, sat24(k(gain_6_gain, centre)))));
        shelves_.run(out, k, ShelvedOutIdx{kLeft, kRight, shelfPair_1, shelfPair_2}, mix2(k, mix_8, leftIn_, l),
                     mix2(k, mix_10, rightIn, r));
        leftIn_ = kLeft.input(a, left(input));
    }
    bool isSilent(const InsertionDelayMemory &m, uint64_t input) const override {
        // centre_ and damp_ are part of the feedback path, so a remainder in either could start
        // the line again after its memory reads empty.
        return input == 0 && m.nonZeroCount == 0 && (dc_ | damp_ | centre_ | leftIn_) == 0 && stage_.zero() &&
               shelves_.zero();
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        idleOutputs(out, a, kLeft, kRight);
    }
    void reset() override { *this = Program(); }

private:
    int32_t dc_ = 0, damp_ = 0, centre_ = 0;
    StageState stage_;
    ShelvedOut shelves_;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0157_3D_Delay

} // namespace gs88::insertion_types
