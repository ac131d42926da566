#include "modules/sc88pro/effects/effect_lanes.h"

#include <immintrin.h>

#include "modules/common/cpu_features.h"
#include "modules/sc88pro/effects/effect_math.h"

namespace gs88 {

namespace {

#define LANES __attribute__((target("avx2")))

// Gains are exact in double scaled by 2^-13 (ramps by 2^-14); a 24-bit word times a gain
// under 2^20 is exact in double, and truncating the scaled product is the quotient toward
// zero. Sums are in 32-bit lanes: the standard end keeps 29 bits, so their wrap is harmless.
LANES inline __m256d gain(int32_t g) { return _mm256_set1_pd(double(g) * (1.0 / 8192.0)); }
LANES inline __m128i mul(__m128i x, __m256d g) { return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(x), g)); }
LANES inline __m256d ramps(const int32_t *r)
{
    return _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r))),
                         _mm256_set1_pd(1.0 / 16384.0));
}
LANES inline __m128i sat(__m128i x)
{
    return _mm_min_epi32(_mm_max_epi32(x, _mm_set1_epi32(-0x800000)), _mm_set1_epi32(0x7FFFFF));
}
LANES inline __m128i swl(__m128i x) { return sat(_mm_srai_epi32(_mm_slli_epi32(x, 3), 3)); }
LANES inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }

// Four words stored at 'at' on the line with the line's records as four writes leave them: the last loud
// word's time, the last value and the time of its last change.
LANES inline void store(EffectMemory &memory, int32_t *words, uint32_t at, int line, uint32_t position, __m128i v,
                         __m128i &written)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(words + line * kLineWords + at), v);
    written = _mm_or_si128(written, v);
    const int loud = _mm_movemask_ps(_mm_castsi128_ps(
        _mm_or_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(63)), _mm_cmplt_epi32(v, _mm_set1_epi32(-63)))));
    if (loud)
        memory.loudTime[line] = position + uint32_t(31 - __builtin_clz(unsigned(loud)));
    const __m128i before = _mm_alignr_epi8(v, _mm_set1_epi32(memory.lastValue[line]), 12);
    const int changed = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, before))) ^ 0xF;
    if (changed) {
        memory.changeTime[line] = position + uint32_t(31 - __builtin_clz(unsigned(changed)));
        memory.lastValue[line] = _mm_extract_epi32(v, 3);
    }
}

} // namespace

bool reverbLanesAvailable() { return modules::cpu_has_avx2(); }

LANES void reverbNetworkFour(const ReverbCoefficients &rc, EffectMemory &memory, uint32_t position, bool t0IsInput,
                             int32_t m[2], ReverbFour &io)
{
    int32_t *const words = memory.lineWords(0);
    auto tap = [&](const ReverbTap &t) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(words + t.line * kLineWords + ((position - t.delay) & 0xFFFF)));
    };
    const uint32_t at = position & 0xFFFF;
    __m128i written = _mm_setzero_si128();
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(io.w));
    store(memory, words, at, 0, position, w, written);
    const __m128i t1 = tap(rc.taps[kTapT1]), t2 = tap(rc.taps[kTapT1 + 1]);
    const __m128i t3 = tap(rc.taps[kTapT1 + 2]), t4 = tap(rc.taps[kTapT1 + 3]);
    const __m128i t0 = t0IsInput ? w : tap(rc.t0);
    const __m128i l1 = swl(add(mul(t1, gain(rc.s[0])), mul(t0, ramps(io.preDelay))));
    store(memory, words, at, 1, position, l1, written);
    const __m128i l2 = swl(add(add(t1, mul(t2, gain(rc.s[2]))), mul(l1, gain(rc.s[1]))));
    store(memory, words, at, 2, position, l2, written);
    const __m128i l3 = swl(add(add(t2, mul(t3, gain(rc.s[4]))), mul(l2, gain(rc.s[3]))));
    store(memory, words, at, 3, position, l3, written);
    const __m128i l4 = swl(add(add(t3, mul(t4, gain(rc.s[6]))), mul(l3, gain(rc.s[5]))));
    store(memory, words, at, 4, position, l4, written);
    const __m128i core = swl(add(t4, mul(l4, gain(rc.s[7]))));
    const __m256d feedback = ramps(io.feedback);
    for (int b = 0; b < 2; ++b) {
        const int base = b ? kTapBranchB : kTapBranchA;
        const ReverbBranch &k = rc.branch[b];
        const __m128i F = tap(rc.taps[base + kBranchF]), G = tap(rc.taps[base + kBranchG]);
        const __m128i H = tap(rc.taps[base + kBranchH]);
        alignas(16) int32_t p[4], y[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(p), mul(tap(rc.taps[base + kBranchInput]), gain(k.k0)));
        int32_t s = m[b];
        for (int j = 0; j < 4; ++j)
            y[j] = s = sw(int64_t(p[j]) + mulg(s, k.k4));
        m[b] = s;
        const __m128i mv = _mm_load_si128(reinterpret_cast<const __m128i *>(y));
        const int n = 5 + 4 * b;
        const __m128i a0 = swl(add(add(core, mul(H, gain(k.k16))), mul(mv, feedback)));
        store(memory, words, at, n, position, a0, written);
        store(memory, words, at, n + 1, position, swl(add(H, mul(a0, gain(k.k20)))), written);
        const __m128i a2 = swl(add(F, mul(G, gain(k.k40))));
        store(memory, words, at, n + 2, position, a2, written);
        store(memory, words, at, n + 3, position, swl(add(mul(a2, gain(k.k44)), mul(G, gain(k.k56)))), written);
    }
    __m128i sumL = _mm_setzero_si128(), sumR = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        sumL = add(sumL, mul(tap(rc.taps[kTapOut + i]), gain(rc.g[i])));
        sumR = add(sumR, mul(tap(rc.taps[kTapOut + 4 + i]), gain(rc.g[4 + i])));
    }
    sumL = swl(sumL);
    sumR = swl(sumR);
    if (!_mm_testz_si128(written, written))
        memory.allZero = 0;
    const __m256d output = ramps(io.output);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(io.sumL), sumL);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(io.sumR), sumR);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(io.left), sat(mul(sumL, output)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(io.right), sat(mul(sumR, output)));
}

namespace {
LANES inline __m128i load4(const int32_t *v) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v)); }
LANES inline void store4(int32_t *to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v); }
LANES inline __m256d levels(const int32_t *v) { return _mm256_cvtepi32_pd(load4(v)); }
// x times per-lane levels in units of 1/8192.
LANES inline __m128i mulLevels(__m128i x, __m256d l)
{
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(x), l), _mm256_set1_pd(1.0 / 8192.0)));
}
} // namespace

LANES void eqInputFour(const EqCoefficients &k, EqFour &io)
{
    store4(io.x, swl(add(mul(load4(io.insertion), gain(k.insertionGain)), mul(load4(io.dry), gain(k.dryGain)))));
}

LANES void eqOutputFour(const EqCoefficients &k, EqFour &io)
{
    __m128i u = add(add(load4(io.z), load4(io.chorus)), load4(io.delay));
    u = add(u, mul(load4(io.bypass), gain(k.bypassGain)));
    u = add(u, mul(load4(io.reverb), gain(k.reverbGain)));
    u = swl(add(u, mul(load4(io.insertion), gain(k.insertionBypassGain))));
    store4(io.out, swl(add(_mm_set1_epi32(k.outputOffset), mulLevels(u, levels(io.master)))));
}

LANES void secondFour(const EffectCoefficients &c, const int32_t *left, const int32_t *right, const int32_t *master,
                      int32_t *outLeft, int32_t *outRight)
{
    const __m256d m = levels(master);
    const __m128i l = swl(mul(load4(left), gain(c.secondGainL)));
    const __m128i r = swl(mul(load4(right), gain(c.secondGainR)));
    store4(outLeft, swl(add(_mm_set1_epi32(c.secondOffsetL), sat(mulLevels(l, m)))));
    store4(outRight, swl(add(_mm_set1_epi32(c.secondOffsetR), mulLevels(r, m))));
}

} // namespace gs88
