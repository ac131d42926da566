#include "modules/sc55/voicegen/effects_lanes.h"

#include <initializer_list>

#if VONTA_X86
#include <immintrin.h>
#endif

namespace sc55 {

namespace {

// One line access of a sample's network: its tap, whether it writes, and its rank in the lanes'
// order (the one-sample order is the table's).
struct Access {
    uint8_t tap;
    bool write;
    uint8_t rank;
};

// Ranks: 0 the reads before the group's first writes, 1 those writes, 2 the reads after them, 3
// the last writes; accesses of one rank keep the one-sample order among them.
constexpr Access kAccesses[] = {
    {1, false, 0},  {2, false, 0},  {3, false, 0},  {5, false, 0},  {4, false, 0},  {8, false, 0},  {9, false, 0},
    {0, true, 1},   {12, false, 0}, {1, true, 1},   {2, true, 1},   {3, true, 1},   {7, false, 0},  {6, false, 2},
    {11, false, 0}, {4, true, 1},   {10, false, 2}, {5, true, 1},   {8, true, 1},   {9, true, 1},   {6, true, 3},
    {7, true, 3},   {10, true, 3},  {11, true, 3},  {21, true, 3},
};
constexpr int kAccessCount = int(sizeof kAccesses / sizeof kAccesses[0]);

constexpr uint32_t kMask = kEffectsLineLength - 1;

} // namespace

bool network_lanes_hold(const uint16_t taps[22])
{
    for (int a = 0; a < kAccessCount; ++a)
        for (int b = a + 1; b < kAccessCount; ++b) {
            const Access &x = kAccesses[a], &y = kAccesses[b];
            if (!x.write && !y.write)
                continue;
            // x at sample i and y at sample i + e meet at one word.
            const int e = int(((uint32_t(taps[y.tap]) - taps[x.tap] + 0x2000u) & kMask)) - 0x2000;
            if (e < -3 || e > 3)
                continue;
            // Samples in order, x first inside a sample; the lanes by rank, x first in a rank.
            const bool xFirst = e >= 0;
            const bool xFirstInLanes = x.rank <= y.rank;
            if (xFirst != xFirstInLanes)
                return false;
        }
    return true;
}

#if VONTA_X86

namespace {

// Four samples' words from the line, the group's last sample first (the order of their places).
inline __m128 loadBack(const float *line, uint32_t at)
{
    if (at <= kMask - 3)
        return _mm_loadu_ps(line + at);
    return _mm_setr_ps(line[at], line[(at + 1) & kMask], line[(at + 2) & kMask], line[(at + 3) & kMask]);
}

inline __m128 clampLanes(__m128 v) { return _mm_max_ps(_mm_set1_ps(-524288.0f), _mm_min_ps(_mm_set1_ps(524287.0f), v)); }

// Stores four clamped words.
inline void storeClamped(float *line, uint32_t at, __m128 v)
{
    if (at <= kMask - 3) {
        _mm_storeu_ps(line + at, v);
        return;
    }
    alignas(16) float x[4];
    _mm_store_ps(x, v);
    for (uint32_t k = 0; k < 4; ++k)
        line[(at + k) & kMask] = x[k];
}

// Clamps the four words to the line's range (as the one-sample clamp) and stores them.
inline void storeBack(float *line, uint32_t at, __m128 v) { storeClamped(line, at, clampLanes(v)); }

// The words a tap one sample behind a write reads: the write's lanes one sample earlier, the
// last lane from the group before.
inline __m128 oneBehind(__m128 written, __m128 before)
{
    return _mm_castsi128_ps(
        _mm_or_si128(_mm_srli_si128(_mm_castps_si128(written), 4), _mm_slli_si128(_mm_castps_si128(before), 12)));
}

// Whether tap 'read' reads what tap 'write' wrote one sample before, with no other write to
// that word in between: none of 'after' (written after 'write' in a sample) at the write's tap,
// none of 'before' (written before the read in a sample) at the read's tap.
bool readsOneBehind(const uint16_t *T, int read, int write, std::initializer_list<int> after,
                    std::initializer_list<int> before)
{
    if (((T[write] + 1u) & kMask) != (T[read] & kMask))
        return false;
    for (int w : after)
        if ((T[w] & kMask) == (T[write] & kMask))
            return false;
    for (int w : before)
        if ((T[w] & kMask) == (T[read] & kMask))
            return false;
    return true;
}

inline __m128 reversed(const float *x)
{
    const __m128 v = _mm_loadu_ps(x);
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

} // namespace

uint32_t network_lanes_sse2(effects_state &fx, const uint16_t *phases, uint32_t n, const EffectsRun &run)
{
    float *line = fx.line;
    const uint16_t *T = fx.tap;
    const EffectCell *C = fx.cell;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 E = _mm_set1_ps(C[6].companion), hF = _mm_set1_ps(0.5f * C[7].value),
                 hW = _mm_set1_ps(0.5f * C[9].value), hG1 = _mm_set1_ps(0.5f * C[4].value),
                 hG2 = _mm_set1_ps(0.5f * C[5].value);
    const __m128 ff1 = _mm_castsi128_ps(_mm_set1_epi32(C[7].companion != 0.0f ? -1 : 0));
    const __m128 ff2 = _mm_castsi128_ps(_mm_set1_epi32(C[9].companion != 0.0f ? -1 : 0));
    // The four state recurrences side by side: input A, input B, comb 1, comb 2.
    const __m128 Ca = _mm_setr_ps(C[0].value, C[2].value, C[10].value, C[12].value);
    const __m128 Cb = _mm_setr_ps(C[1].value, C[3].value, C[11].value, C[13].value);
    __m128 s = _mm_setr_ps(fx.input_a_state, fx.input_b_state, fx.comb1_state, fx.comb2_state);
    // Taps 6 and 10 one sample behind writes 5 and 9 take the written lanes, not the line.
    const bool behind6 = readsOneBehind(T, 6, 5, {8, 9, 7, 10, 11, 21}, {0, 1, 2, 3});
    const bool behind10 = readsOneBehind(T, 10, 9, {6, 7, 11, 21}, {0, 1, 2, 3, 4});
    __m128 w5 = n ? _mm_set_ss(line[(phases[0] + T[6]) & kMask]) : _mm_setzero_ps();
    __m128 w9 = n ? _mm_set_ss(line[(phases[0] + T[10]) & kMask]) : _mm_setzero_ps();

    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t u = phases[i] - 3u;
        auto at = [u](uint32_t tap) { return (u + tap) & kMask; };
        const __m128 p1 = loadBack(line, at(T[1])), p2 = loadBack(line, at(T[2])), p3 = loadBack(line, at(T[3]));
        const __m128 p5 = loadBack(line, at(T[5])), p4 = loadBack(line, at(T[4]));
        const __m128 q8 = loadBack(line, at(T[8])), q9 = loadBack(line, at(T[9])), q12 = loadBack(line, at(T[12]));
        const __m128 p7 = loadBack(line, at(T[7])), p11 = loadBack(line, at(T[11]));

        // The recurrences sample by sample: rows are samples (the group's last first).
        __m128 r0 = reversed(run.in_a + i), r1 = reversed(run.in_b + i), r2 = q8, r3 = q12;
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        __m128 *rows[4] = {&r3, &r2, &r1, &r0};
        for (__m128 *row : rows) {
            const __m128 x = _mm_mul_ps(half, _mm_add_ps(_mm_mul_ps(Ca, s), _mm_mul_ps(Cb, *row)));
            *row = x;
            s = clampLanes(x);
        }
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 SA = r0, SB = r1, D1 = r2, D2 = r3;

        const __m128 f1 = _mm_and_ps(ff1, _mm_mul_ps(half, p1)), f2 = _mm_and_ps(ff1, _mm_mul_ps(half, p2));
        const __m128 f3 = _mm_and_ps(ff1, _mm_mul_ps(half, p3)), f4 = _mm_and_ps(ff2, _mm_mul_ps(half, p4));
        const __m128 x1 = _mm_sub_ps(_mm_mul_ps(E, SA), f1);
        storeBack(line, at(T[0]), x1);
        const __m128 x2 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(hF, x1), p1), f2);
        storeBack(line, at(T[1]), x2);
        const __m128 x3 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(hF, x2), p2), f3);
        storeBack(line, at(T[2]), x3);
        const __m128 x4 = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(hF, x3), p3), f4);
        storeBack(line, at(T[3]), x4);
        const __m128 y = _mm_add_ps(_mm_mul_ps(hW, x4), p4);
        const __m128 hb = _mm_mul_ps(half, reversed(run.feedback + i));
        const __m128 z1 = _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(hb, D1)), _mm_mul_ps(hG1, p5));
        storeBack(line, at(T[4]), z1);
        const __m128 w5Now = clampLanes(_mm_add_ps(_mm_mul_ps(hG2, z1), p5));
        storeClamped(line, at(T[5]), w5Now);
        const __m128 z2 = _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(hb, D2)), _mm_mul_ps(hG1, q9));
        storeBack(line, at(T[8]), z2);
        const __m128 w9Now = clampLanes(_mm_add_ps(_mm_mul_ps(hG2, z2), q9));
        storeClamped(line, at(T[9]), w9Now);

        const __m128 p6 = behind6 ? oneBehind(w5Now, w5) : loadBack(line, at(T[6]));
        const __m128 p10 = behind10 ? oneBehind(w9Now, w9) : loadBack(line, at(T[10]));
        w5 = w5Now;
        w9 = w9Now;
        const __m128 a6 = _mm_add_ps(_mm_mul_ps(hG1, p7), p6);
        storeBack(line, at(T[6]), a6);
        storeBack(line, at(T[7]), _mm_add_ps(_mm_mul_ps(hG2, a6), p7));
        const __m128 a10 = _mm_add_ps(_mm_mul_ps(hG1, p11), p10);
        storeBack(line, at(T[10]), a10);
        storeBack(line, at(T[11]), _mm_add_ps(_mm_mul_ps(hG2, a10), p11));
        storeBack(line, at(T[21]), SB);
    }
    alignas(16) float states[4];
    _mm_store_ps(states, s);
    fx.input_a_state = states[0];
    fx.input_b_state = states[1];
    fx.comb1_state = states[2];
    fx.comb2_state = states[3];
    return i;
}

namespace {

// Four samples' words at their chorus taps (plus 'plus'), the group's last sample first.
inline __m128 chorusBack(const float *line, uint32_t u, const uint16_t *taps, uint32_t plus)
{
    if (taps[0] == taps[3] && taps[1] == taps[0] && taps[2] == taps[0])
        return loadBack(line, (u + taps[0] + plus) & kMask);
    return _mm_setr_ps(line[(u + taps[3] + plus) & kMask], line[(u + 1 + taps[2] + plus) & kMask],
                       line[(u + 2 + taps[1] + plus) & kMask], line[(u + 3 + taps[0] + plus) & kMask]);
}

// Rounds as roundReturns does (NaN to 0) and stores four samples' returns in sample order.
inline void storeReturns(int32_t *out, __m128 x)
{
    x = clampLanes(x);
    const __m128i r = _mm_and_si128(_mm_cvtps_epi32(x), _mm_castps_si128(_mm_cmpord_ps(x, x)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), r);
}

inline __m128 inOrder(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

} // namespace

__attribute__((target("fma"))) uint32_t returns_lanes_avx2(const effects_state &fx, const uint16_t *phases, uint32_t n,
                                                           EffectsRun &run)
{
    const float *line = fx.line;
    const uint16_t *T = fx.tap;
    const EffectCell *C = fx.cell;
    const __m128 sign = _mm_set1_ps(-0.0f);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint32_t u = phases[i] - 3u;
        auto at = [u](uint32_t tap) { return (u + tap) & kMask; };
        const __m128 sum1 = inOrder(_mm_add_ps(_mm_add_ps(loadBack(line, at(T[16])), loadBack(line, at(T[15]))),
                                               _mm_add_ps(loadBack(line, at(T[13])), loadBack(line, at(T[14])))));
        const __m128 sum2 = inOrder(_mm_add_ps(
            loadBack(line, at(T[19])),
            _mm_add_ps(_mm_add_ps(loadBack(line, at(T[17])), loadBack(line, at(T[18]))), loadBack(line, at(T[20])))));
        const __m128 a1 = chorusBack(line, u, run.tap_a + i, 1), a0 = chorusBack(line, u, run.tap_a + i, 0);
        const __m128 b1 = chorusBack(line, u, run.tap_b + i, 1), b0 = chorusBack(line, u, run.tap_b + i, 0);
        const __m128 hA = _mm_loadu_ps(run.weight_a + i), hB = _mm_loadu_ps(run.weight_b + i);
        const __m128 chA = _mm_fmadd_ps(hA, inOrder(a1), _mm_fmadd_ps(_mm_xor_ps(hA, sign), inOrder(a0), inOrder(a0)));
        const __m128 chB = _mm_fmadd_ps(hB, inOrder(b1), _mm_fmadd_ps(_mm_xor_ps(hB, sign), inOrder(b0), inOrder(b0)));
        const __m128 from[6] = {sum1, sum2, chA, chA, chB, chB};
        for (int j = 0; j < 6; ++j) {
            storeReturns(run.returns_a[j] + i, _mm_mul_ps(from[j], _mm_set1_ps(C[14 + 2 * j].value)));
            storeReturns(run.returns_b[j] + i, _mm_mul_ps(from[j], _mm_set1_ps(C[15 + 2 * j].value)));
        }
    }
    return i;
}

namespace {

inline __m128i sext20Lanes(__m128i x) { return _mm_srai_epi32(_mm_slli_epi32(x, 12), 12); }
inline __m128i halfLanes(__m128i x) { return _mm_add_epi32(_mm_and_si128(x, _mm_set1_epi32(1)), _mm_srai_epi32(x, 1)); }
inline __m128i half20Lanes(__m128i x)
{
    return _mm_add_epi32(_mm_and_si128(x, _mm_set1_epi32(1)), sext20Lanes(_mm_srai_epi32(x, 1)));
}
inline __m128i load4(const int32_t *x) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x)); }
// The lanes one sample later: the last lane of 'before' first.
inline __m128i afterLanes(__m128i now, __m128i before)
{
    return _mm_or_si128(_mm_slli_si128(now, 4), _mm_srli_si128(before, 12));
}

} // namespace

uint32_t mix_run_lanes_sse2(EffectsRun &run, const int32_t *const bus[4], uint32_t n, int32_t *pairs, int32_t out[4],
                            int32_t &last_input, int32_t &last_fed)
{
    // Sums wrap in 32 bits: sext20 keeps only the low 20 bits of a sum.
    __m128i left = _mm_slli_si128(_mm_cvtsi32_si128(out[0]), 12), right = _mm_slli_si128(_mm_cvtsi32_si128(out[1]), 12);
    __m128i inA = _mm_slli_si128(_mm_cvtsi32_si128(out[2]), 12), inB = _mm_slli_si128(_mm_cvtsi32_si128(out[3]), 12);
    last_input = last_fed = -1;
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i c[6], d[6];
        for (int j = 0; j < 6; ++j) {
            c[j] = load4(run.returns_a[j] + k);
            d[j] = load4(run.returns_b[j] + k);
        }
        const __m128i b0 = sext20Lanes(load4(bus[0] + k)), b1 = sext20Lanes(load4(bus[1] + k));
        const __m128i b2 = sext20Lanes(load4(bus[2] + k)), b3 = sext20Lanes(load4(bus[3] + k));
        const __m128i L = _mm_add_epi32(
            sext20Lanes(_mm_add_epi32(_mm_add_epi32(b0, halfLanes(c[0])), halfLanes(c[2]))), half20Lanes(c[4]));
        const __m128i R = _mm_add_epi32(
            sext20Lanes(_mm_add_epi32(_mm_add_epi32(b1, halfLanes(c[1])), halfLanes(c[3]))), half20Lanes(c[5]));
        const __m128i A = _mm_add_epi32(sext20Lanes(_mm_add_epi32(b2, halfLanes(d[2]))), half20Lanes(d[4]));
        const __m128i B = _mm_add_epi32(
            sext20Lanes(_mm_add_epi32(
                _mm_add_epi32(_mm_add_epi32(b3, halfLanes(d[0])), halfLanes(d[1])), halfLanes(d[3]))),
            half20Lanes(d[5]));
        const __m128i Lp = _mm_slli_epi32(afterLanes(L, left), 12), Rp = _mm_slli_epi32(afterLanes(R, right), 12);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + 2 * k), _mm_unpacklo_epi32(Lp, Rp));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + 2 * k + 4), _mm_unpackhi_epi32(Lp, Rp));
        _mm_storeu_ps(run.in_a + k, _mm_cvtepi32_ps(afterLanes(A, inA)));
        _mm_storeu_ps(run.in_b + k, _mm_cvtepi32_ps(afterLanes(B, inB)));
        const int zero = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_or_si128(A, B), _mm_setzero_si128())));
        if (zero != 15)
            last_input = int32_t(k) + 31 - __builtin_clz(uint32_t(~zero & 15));
        const int unfed = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_or_si128(b2, b3), _mm_setzero_si128())));
        if (unfed != 15)
            last_fed = int32_t(k) + 31 - __builtin_clz(uint32_t(~unfed & 15));
        left = L;
        right = R;
        inA = A;
        inB = B;
    }
    if (k) {
        out[0] = _mm_cvtsi128_si32(_mm_srli_si128(left, 12));
        out[1] = _mm_cvtsi128_si32(_mm_srli_si128(right, 12));
        out[2] = _mm_cvtsi128_si32(_mm_srli_si128(inA, 12));
        out[3] = _mm_cvtsi128_si32(_mm_srli_si128(inB, 12));
    }
    return k;
}

#endif

} // namespace sc55
