// The interpolating PCM kernel in eight AVX2 lanes: the same integer steps as
// cm32l_pcm_interp_kernel, one sample per lane.
#include "modules/cm64/cm32l/generator/generator_internal.h"

#if VONTA_X86

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace cm64 {

namespace {


inline __attribute__((target("avx2"))) __m256i load(const int32_t *p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

inline __attribute__((target("avx2"))) void store(int32_t *p, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i *>(p), v);
}

// Eight ROM words at the addresses a[0..7], read one by one into a vector held in registers
// (a vector load of scalar stores would wait for the stores to reach memory).
inline __attribute__((target("avx2"))) __m256i romWords(const uint16_t *rom, const int32_t *a)
{
    return _mm256_setr_epi32(rom[a[0]], rom[a[1]], rom[a[2]], rom[a[3]], rom[a[4]], rom[a[5]], rom[a[6]], rom[a[7]]);
}

// The ROM words at a[0..7] and after each, as the low and high halves of eight lanes.
inline __attribute__((target("avx2"))) __m256i romPairs(const uint16_t *rom, const int32_t *a)
{
    const auto at = [rom](int32_t x) {
        uint32_t v;
        std::memcpy(&v, rom + x, 4);
        return int32_t(v);
    };
    return _mm256_setr_epi32(at(a[0]), at(a[1]), at(a[2]), at(a[3]), at(a[4]), at(a[5]), at(a[6]), at(a[7]));
}

// Level-table amplitudes of eight positions (sign in bit 16), one's-complement negated where set.
inline __attribute__((target("avx2"))) __m256i amplitudes(const uint16_t *table, const int32_t *x)
{
    const __m256i v = _mm256_setr_epi32(table[x[0] & 0xFFFF], table[x[1] & 0xFFFF], table[x[2] & 0xFFFF],
                                        table[x[3] & 0xFFFF], table[x[4] & 0xFFFF], table[x[5] & 0xFFFF],
                                        table[x[6] & 0xFFFF], table[x[7] & 0xFFFF]);
    const __m256i sign = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_srai_epi32(load(x), 16));
    return _mm256_xor_si256(v, sign);
}

} // namespace

// The table reads run as plain loads between the vector steps (cheaper than gathers here).
__attribute__((target("avx2"))) bool cm32l_pcm_interp_kernel_avx2(const Cm32lHalf &h, const PcmParams &p,
                                                                  uint32_t count, int32_t *out)
{
    const uint16_t *rom = h.pcm.data();
    if (h.pcm.size() <= h.pcmMask)
        return false;
    count = std::min<uint32_t>(count, 32);
    const uint32_t lanes = (count + 7) / 8 * 8;
    alignas(32) int32_t padded[32], cur[32], next[32], xc[32], xn[32], weight[32];
    const int32_t *level = p.level_a;
    if (lanes != count) { // a short run: every lane reads a set level
        for (uint32_t i = 0; i < lanes; ++i)
            padded[i] = i < count ? p.level_a[i] : 0;
        level = padded;
    }
    const __m256i mask = _mm256_set1_epi32(int32_t(h.pcmMask)), base = _mm256_set1_epi32(int32_t(p.base_a));
    const __m256i offsetMask = _mm256_set1_epi32(int32_t(p.offset_mask_a));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i phase = _mm256_set1_epi32(int32_t(p.phase)), step = _mm256_set1_epi32(int32_t(p.phase_step));
    const __m256i lane = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    const __m256i low = _mm256_set1_epi32(0xFF);
    // The ROM addresses of each sample and the next, and the interpolation weights.
    int adjacent = -1;
    for (uint32_t i0 = 0; i0 < lanes; i0 += 8) {
        const __m256i ph = _mm256_add_epi32(phase, _mm256_mullo_epi32(step, _mm256_add_epi32(_mm256_set1_epi32(int32_t(i0)), lane)));
        const __m256i pos = _mm256_srli_epi32(ph, 8);
        const __m256i c = _mm256_and_si256(mask, _mm256_or_si256(base, _mm256_and_si256(pos, offsetMask)));
        const __m256i n =
            _mm256_and_si256(mask, _mm256_or_si256(base, _mm256_and_si256(_mm256_add_epi32(pos, one), offsetMask)));
        store(cur + i0, c);
        store(next + i0, n);
        store(weight + i0, _mm256_srli_epi32(_mm256_and_si256(ph, low), 1));
        adjacent &= _mm256_movemask_epi8(_mm256_cmpeq_epi32(n, _mm256_add_epi32(c, one)));
    }
    // The level-table positions, with the sign of each as bit 16.
    const __m256i invert = _mm256_set1_epi32(int32_t(p.invert & 1)), zero = _mm256_setzero_si256();
    const __m256i m14 = _mm256_set1_epi32(0x3FFF), full = _mm256_set1_epi32(16384), edge = _mm256_set1_epi32(2047);
    const __m256i top = _mm256_set1_epi32(16383);
    const __m256i soundingA = _mm256_set1_epi32(p.sounding_a), soundingB = _mm256_set1_epi32(p.sounding_b);
    for (uint32_t i0 = 0; i0 < lanes; i0 += 8) {
        const __m256i i = _mm256_add_epi32(_mm256_set1_epi32(int32_t(i0)), _mm256_sub_epi32(lane, one));
        __m256i c, n;
        if (adjacent == -1) { // every next word follows its sample's: both by one 32-bit read
            const __m256i pair = romPairs(rom, cur + i0);
            c = _mm256_and_si256(pair, _mm256_set1_epi32(0xFFFF));
            n = _mm256_srli_epi32(pair, 16);
        } else {
            c = romWords(rom, cur + i0);
            n = romWords(rom, next + i0);
        }
        const __m256i l = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(level + i0)), one);
        const __m256i mc = _mm256_and_si256(_mm256_cmpgt_epi32(soundingA, i), _mm256_and_si256(c, m14));
        const __m256i mn = _mm256_and_si256(_mm256_cmpgt_epi32(soundingB, i), _mm256_and_si256(n, m14));
        const __m256i x0 = _mm256_max_epi32(zero, _mm256_sub_epi32(_mm256_add_epi32(l, mc), full));
        const __m256i x1 = _mm256_max_epi32(zero, _mm256_sub_epi32(_mm256_add_epi32(l, mn), full));
        const __m256i s0 = _mm256_and_si256(_mm256_cmpgt_epi32(x0, edge),
                                            _mm256_xor_si256(invert, _mm256_and_si256(_mm256_srli_epi32(c, 14), one)));
        const __m256i s1 = _mm256_and_si256(_mm256_cmpgt_epi32(x1, edge),
                                            _mm256_xor_si256(invert, _mm256_and_si256(_mm256_srli_epi32(n, 14), one)));
        store(xc + i0, _mm256_or_si256(_mm256_min_epi32(x0, top), _mm256_slli_epi32(s0, 16)));
        store(xn + i0, _mm256_or_si256(_mm256_min_epi32(x1, top), _mm256_slli_epi32(s1, 16)));
    }
    // Amplitudes, one's-complement negated where the sign is set.
    const uint16_t *U = h.tables->level13;
    alignas(32) int32_t result[32];
    int32_t *to = lanes == count ? out : result;
    const __m256i k127 = _mm256_set1_epi32(127);
    for (uint32_t i0 = 0; i0 < lanes; i0 += 8) {
        const __m256i w = load(weight + i0);
        const __m256i a = _mm256_srai_epi32(_mm256_mullo_epi32(amplitudes(U, xn + i0), w), 7);
        const __m256i b = _mm256_srai_epi32(_mm256_mullo_epi32(amplitudes(U, xc + i0), _mm256_sub_epi32(k127, w)), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i0), _mm256_add_epi32(a, b));
    }
    if (to != out)
        for (uint32_t i = 0; i < count; ++i)
            out[i] = result[i];
    return true;
}

} // namespace cm64

#endif
