// 01/70 "3D Auto" and 01/71 "3D Manual" (one program): a mono signal placed at an azimuth
// through interpolated head-related filters, a mirror and a crosstalk network.
#include <cstring>

#include "modules/sc88pro/insertion/framework/blocks.h"
#include "modules/sc88pro/insertion/generated/panning3d_layout.h"
#include "modules/sc88pro/insertion/generated/programs.h"

namespace gs88::insertion_types {

using namespace fx;

namespace type_0170_3D_Auto {
namespace {

constexpr WrapperSide kRight{wrapper_levelRight};
constexpr WrapperSide kLeft{wrapper_levelLeft};

// fir_1 .. fir_29 by section number.
constexpr int kFir[30] = {-1,         fir_1_gain,  fir_2_gain,  fir_3_gain,  fir_4_gain,  fir_5_gain,
                          fir_6_gain,  fir_7_gain,  fir_8_gain,  fir_9_gain,  fir_10_gain, fir_11_gain,
                          fir_12_gain, fir_13_gain, fir_14_gain, fir_15_gain, fir_16_gain, fir_17_gain,
                          fir_18_gain, fir_19_gain, fir_20_gain, fir_21_gain, fir_22_gain, fir_23_gain,
                          fir_24_gain, fir_25_gain, fir_26_gain, fir_27_gain, fir_28_gain, fir_29_gain};
// The segment tests mix_5 .. mix_18.
constexpr Mix2OffsetIdx kTests[14] = {mix_5,  mix_6,  mix_7,  mix_8,  mix_9,  mix_10, mix_11,
                                      mix_12, mix_13, mix_14, mix_15, mix_16, mix_17, mix_18};
// piecewise_3 gain .. gain15: the sign of the interpolation weight in each segment.
constexpr int kWeightSign[15] = {piecewise_3_gain,   piecewise_3_gain2,  piecewise_3_gain3,  piecewise_3_gain4,
                                 piecewise_3_gain5,  piecewise_3_gain6,  piecewise_3_gain7,  piecewise_3_gain8,
                                 piecewise_3_gain9,  piecewise_3_gain10, piecewise_3_gain11, piecewise_3_gain12,
                                 piecewise_3_gain13, piecewise_3_gain14, piecewise_3_gain15};
static_assert(fir_29_gain3 == fir_29_gain + 2 && fir_1_gain3 == fir_1_gain + 2);

constexpr int kHistory = 29;

class Program final : public InsertionProgram {
public:
    void process(int32_t out[2], const Area &a, InsertionDelayMemory &, uint64_t input) override {
        const Terms k{a, kShift};
        const int32_t u = mix2(k, Mix2Idx{mix_4_gain2, mix_4_gain}, leftIn_, kRight.input(a, right(input)));
        const int32_t u3 = sat24(k(gain_3_gain, u));
        const Azimuth az = azimuth(k, a);
        int32_t fir[30];
        directionFilters(k, u, fir);
        const Ears ears = interpolate(k, fir, u3, az);
        const Ears crossed = crosstalk(k, ears);
        out[0] = kLeft.output(a, crossed.first);
        out[1] = kRight.output(a, rightOut_);
        rightOut_ = crossed.second;
        leftIn_ = kLeft.input(a, left(input));
    }
    // At rest when the signal words (filter state, history, crosstalk chains, the output and
    // input registers) are all zero; the azimuth generator and the crosstalk counter are control
    // words, which keep moving while idled and survive a reset.
    bool isSilent(const InsertionDelayMemory &, uint64_t input) const override {
        if (input != 0 || (y1_ | rightOut_ | leftIn_) != 0)
            return false;
        int32_t any = 0;
        for (int32_t w : history_)
            any |= w;
        for (int i = 0; i < 12; ++i)
            any |= m1_[i] | m2_[i];
        for (int i = 0; i < 7; ++i)
            any |= q1_[i] | q2_[i];
        return any == 0;
    }
    void idleOutput(int32_t out[2], const Area &a) override {
        InsertionDelayMemory none;
        process(out, a, none, 0);
    }
    void reset() override {
        resetKeeping(*this, &Program::az_, &Program::r_, &Program::Z_, &Program::p3_, &Program::e16_,
                     &Program::e20_, &Program::c3_);
    }

private:
    struct Azimuth {
        int32_t s; // the azimuth, mirrored for the far side
        int32_t o; // the step's share that weights the interpolation
        int32_t v; // the magnitude of s, which selects the segment
    };
    struct Ears {
        int32_t first, second;
    };

    // The azimuth generator: the azimuth glides by the step r toward its target and turns at
    // the edges.
    Azimuth azimuth(const Terms &k, const Area &a) {
        const int32_t d = wrap24(int64_t(k[offset_1_offset]) * (1 << 17) + fine(az_, k[offset_1_gain]));
        const bool turn = int64_t(d) * k[piecewise_1_gain2] < 0;
        const int32_t q = int32_t(k[control_2_value]) * 128 + (lowByte(a, control_2_valueLow) >> 1);
        const int32_t w3 = scaledPhase(Z_, k[offset_2_gain], int64_t(k[offset_2_offset]) * (1 << 17));
        if (int64_t(k[offset_3_gain]) * w3 + int64_t(k[offset_3_offset]) * (1 << 24) < 0)
            r_ = sat24(coarse(r_, k[envelope_1_gain]));
        else
            r_ = turn ? int32_t(fine(q, k[control_2_gain])) : q;
        const int32_t h = wrap24(coarse(az_, k[mix_1_gain2]) + fine(r_, k[mix_1_gain]));
        const int64_t a8 = int64_t(k[mix_3_offset]) * (1 << 15) + fine(h, k[mix_3_gain]);
        const int32_t oldP3 = p3_;
        p3_ = sat24(a8 + fine(h, k[mix_3_gain2]));
        const int32_t w4 = wrap24(a8 + fine(h, k[mix_3_gain2]) + fine(oldP3, k[mix_3_gain3]) +
                                  int64_t(k[mix_3_offset2]) * (1 << 17));
        const int64_t b = int64_t(k[offset_4_offset]) * (1 << 17) + fine(w4, k[offset_4_gain]);
        const bool f4 = b < 0;
        const int32_t w5 = wrap24(int64_t(d) + int64_t(k[offset_1_offset2]) * (1 << 17));
        const int64_t c = coarse(w5, k[offset_5_gain]) + int64_t(k[offset_5_offset]) * (1 << 17);
        const bool edge = b < 0 || c < 0;
        const int32_t g1 = wrap24(coarse(p3_, k[gain_1_gain]));
        const int64_t l = coarse(f4 ? g1 : e20_, k[envelope_2_gain3]);
        const int64_t pm = l + int64_t(k[envelope_2_offset]) * (1 << 15);
        const bool past = pm < 0;
        const int32_t target = sat24(coarse(level(k[offset_1_offset]), k[control_1_gain]));
        az_ = edge && past ? target : h;
        const int32_t o = sat24(coarse(r_, k[gain_2_gain]));
        int32_t s = az_;
        if (int64_t(k[gain_2_gain]) * r_ < 0)
            s = wrap24(int64_t(pair16(k[piecewise_2_offset], k[piecewise_2_offsetLow])) * (1 << 7) +
                       coarse(az_, k[piecewise_2_gain]));
        const int32_t v = magnitude(s, k[rectifier_1_gain]);
        if (edge) {
            e16_ = sat24(pm);
            e20_ = sat24(l);
        } else {
            const int32_t e16 = e16_;
            e16_ = f4 ? oldP3 : sat24(coarse(e16_, k[envelope_2_gain]));
            e20_ = e16;
        }
        return {s, o, v};
    }

    // Direction filters: u, then the first ear's previous value and one history word (odd
    // sections, k samples back) or two history words (even sections).
    void directionFilters(const Terms &k, int32_t u, int32_t fir[30]) const {
        for (int n = 1; n <= 29; ++n) {
            const int i = kFir[n];
            const int32_t t1 = (n & 1) ? y1_ : history_[1];
            const int32_t t2 = (n & 1) ? history_[n - 1] : history_[3];
            fir[n] = sat24(k(i, u) + k(i + 1, t1) + k(i + 2, t2));
        }
    }

    // The segment the azimuth lies in, its two pairs of filter outputs, and the ears'
    // signals interpolated between them by the weight Z; the ears exchange roles for
    // directions on the other side.
    Ears interpolate(const Terms &k, const int32_t fir[30], int32_t u3, const Azimuth &az) {
        int j = 0;
        while (j < 14) {
            const Mix2OffsetIdx &t = kTests[j];
            const int64_t test = int64_t(pair16(k[t.offset], k[t.offsetLow])) * (j < 7 ? (1 << 7) : (1 << 9)) +
                                 k(t.gain, fir[2 * (j + 5) - 8]) + k(t.gain2, az.v);
            if (test < 0)
                break;
            ++j;
        }
        auto first = [&](int t) { return t == 0 ? fir[1] : t == 15 ? u3 : fir[2 * t + 1]; };
        auto second = [&](int t) { return t == 0 ? fir[1] : t == 15 ? u3 : fir[2 * t]; };
        const bool oddFirst = (j & 1) != 0;
        const int32_t fa = oddFirst ? first(j) : first(j + 1), fb = oddFirst ? first(j + 1) : first(j);
        const int32_t gc = oddFirst ? second(j) : second(j + 1), ge = oddFirst ? second(j + 1) : second(j);

        // Interpolation weight within the segment.
        int64_t X = k(kWeightSign[j], az.o);
        if (int64_t(az.s) * k[piecewise_3_gain16] >= 0)
            X = k(piecewise_3_gain17, std::min<int64_t>(X, kMax24));
        const int32_t Y = sat24(k(mix_19_gain2, Z_) + int64_t(k[mix_19_offset]) * (1 << 17) +
                                k(mix_19_gain, std::min<int64_t>(X, kMax24)));
        Z_ = sat24(k(offset_6_gain, Y) + int64_t(k[offset_6_offset]) * (1 << 17));
        const int32_t hiZ = Z_ >> 16;
        const int32_t y1 = sat24(fine(fa, int8_t(hiZ)) + k(lerp_1_gain, fa) +
                                 fine(sat24(k(gain_4_gain, fb)), int8_t(hiZ)));
        const int32_t g8 = sat24(k(mix_20_gain, ge) + k(mix_20_gain2, Z_) + k(mix_20_coefficient, Z_));
        const int64_t A = fine(gc, int8_t(hiZ)) + k(lerp_3_gain, gc) + fine(g8, int8_t(hiZ)) + k(lerp_3_gain2, y1);
        const int32_t e2 = sat24(A + k(lerp_3_gain3, y1));
        y1_ = y1;
        std::memmove(history_ + 1, history_, sizeof(int32_t) * (kHistory - 1));
        history_[0] = sat24(A);

        if (int64_t(az.s) * k[gain_5_gain] >= 0)
            return {sat24(k(piecewise_8_gain, e2)), sat24(k(piecewise_9_gain, y1))};
        return {y1, e2};
    }

    // The crosstalk network: the left output from the second ear, the right from the first.
    Ears crosstalk(const Terms &k, const Ears &ears) {
        c3_ = sat24(k(control_3_gain, c3_) + int64_t(k[control_3_offset]) * (1 << 7));
        const int32_t kk = sat24(k(control_3_gain3, sat24(int64_t(k[control_3_offset2]) * (1 << 17) +
                                                          k(control_3_gain2, c3_))));
        const int32_t kh = kk >> 16;
        const int32_t m1 = sat24(k(modmix_1_gain, ears.second) + k(modmix_1_coefficient, kk));
        const int32_t L = sat24(int64_t(m1) + coarse(q1_[6], int8_t(kh)) +
                                coarse(sat24(k(gain_6_gain, q2_[6])), int8_t(kh)));
        const int32_t q1 = sat24(k(recursive_1_gain4, q1_[0]) + k(recursive_1_gain2, m1_[11]) +
                                 k(recursive_1_gain5, q1_[6]) + k(recursive_1_gain, m1) + k(recursive_1_gain3, L));
        const int32_t m2 = sat24(k(modmix_2_gain, ears.first) + k(modmix_2_gain2, q1));
        const int32_t R = sat24(int64_t(m2) + coarse(q2_[6], int8_t(kh)) +
                                coarse(sat24(k(gain_8_gain, q1_[6])), int8_t(kh)));
        const int32_t q2 = sat24(k(recursive_2_gain4, q2_[0]) + k(recursive_2_gain2, m2_[11]) +
                                 k(recursive_2_gain5, q2_[6]) + k(recursive_2_gain, m2) + k(recursive_2_gain3, R));
        push(m1_, 12, m1);
        push(q1_, 7, q1);
        push(m2_, 12, m2);
        push(q2_, 7, q2);
        return {L, R};
    }

    static void push(int32_t *chain, int n, int32_t v) {
        std::memmove(chain + 1, chain, sizeof(int32_t) * size_t(n - 1));
        chain[0] = v;
    }
    int32_t az_ = 0, r_ = 0, Z_ = 0, p3_ = 0, e16_ = 0, e20_ = 0;
    int32_t y1_ = 0;
    int32_t history_[kHistory] = {}; // the second ear's A, newest first
    int32_t c3_ = 0;
    int32_t m1_[12] = {}, q1_[7] = {}, m2_[12] = {}, q2_[7] = {}; // newest first
    int32_t rightOut_ = 0;
    int32_t leftIn_ = 0;
};

} // namespace
InsertionProgram *create(void *storage) { return createInsertionProgram<Program>(storage); }
} // namespace type_0170_3D_Auto


} // namespace gs88::insertion_types
