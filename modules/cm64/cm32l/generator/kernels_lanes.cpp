// The interpolating PCM kernel in eight AVX2 lanes: the same integer steps as
// cm32l_pcm_interp_kernel, one sample per lane.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

namespace {

// 16-bit entries at 'index' of a table of an even number of entries, read as the 32-bit words
// that hold them (never past the table's end).
__attribute__((target("avx2"))) inline __m256i gather16(const uint16_t *table, __m256i index)
{
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int *>(table), _mm256_srli_epi32(index, 1), 4);
    const __m256i half = _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(1)), 4);
    return _mm256_and_si256(_mm256_srlv_epi32(words, half), _mm256_set1_epi32(0xFFFF));
}

// A level-table amplitude, one's-complement negated where the sign lane is 1.
__attribute__((target("avx2"))) inline __m256i signedLevel(const uint16_t *table, __m256i x, __m256i sign)
{
    const __m256i y = gather16(table, _mm256_min_epi32(x, _mm256_set1_epi32(16383)));
    return _mm256_xor_si256(y, _mm256_sub_epi32(_mm256_setzero_si256(), sign));
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

} // namespace

bool cm32l_have_kernel_lanes() { return kHaveAvx2; }

__attribute__((target("avx2"))) bool cm32l_pcm_interp_kernel_lanes(const Cm32lHalf &h, const PcmParams &p,
                                                                   uint32_t count, int32_t *out)
{
    const uint16_t *rom = h.pcm.data();
    if (!kHaveAvx2 || h.pcm.size() % 2 != 0 || h.pcm.size() <= h.pcmMask)
        return false;
    count = std::min<uint32_t>(count, 32);
    // The levels of a short run padded, so that every lane reads a set value.
    int32_t padded[32] = {};
    const int32_t *level = p.level_a;
    if (count % 8 != 0) {
        std::memcpy(padded, p.level_a, count * sizeof(int32_t));
        level = padded;
    }
    const uint16_t *U = h.tables->level13;
    const __m256i mask = _mm256_set1_epi32(int32_t(h.pcmMask)), base = _mm256_set1_epi32(int32_t(p.base_a));
    const __m256i offsetMask = _mm256_set1_epi32(int32_t(p.offset_mask_a));
    const __m256i invert = _mm256_set1_epi32(int32_t(p.invert & 1));
    const __m256i one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i m14 = _mm256_set1_epi32(0x3FFF), full = _mm256_set1_epi32(16384), edge = _mm256_set1_epi32(2047);
    const __m256i soundingA = _mm256_set1_epi32(p.sounding_a), soundingB = _mm256_set1_epi32(p.sounding_b);
    const __m256i phase = _mm256_set1_epi32(int32_t(p.phase)), step = _mm256_set1_epi32(int32_t(p.phase_step));
    int32_t result[32];
    for (uint32_t i0 = 0; i0 < count; i0 += 8) {
        const __m256i i = _mm256_add_epi32(_mm256_set1_epi32(int32_t(i0)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i ph = _mm256_add_epi32(phase, _mm256_mullo_epi32(step, _mm256_add_epi32(i, one)));
        const __m256i pos = _mm256_srli_epi32(ph, 8);
        const __m256i w = _mm256_srli_epi32(_mm256_and_si256(ph, _mm256_set1_epi32(0xFF)), 1);
        const __m256i ic = _mm256_and_si256(mask, _mm256_or_si256(base, _mm256_and_si256(pos, offsetMask)));
        const __m256i in = _mm256_and_si256(
            mask, _mm256_or_si256(base, _mm256_and_si256(_mm256_add_epi32(pos, one), offsetMask)));
        const __m256i cur = gather16(rom, ic), next = gather16(rom, in);
        const __m256i l = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(level + i0)), one);
        const __m256i mc = _mm256_and_si256(_mm256_cmpgt_epi32(soundingA, i), _mm256_and_si256(cur, m14));
        const __m256i mn = _mm256_and_si256(_mm256_cmpgt_epi32(soundingB, i), _mm256_and_si256(next, m14));
        const __m256i xc = _mm256_max_epi32(zero, _mm256_sub_epi32(_mm256_add_epi32(l, mc), full));
        const __m256i xn = _mm256_max_epi32(zero, _mm256_sub_epi32(_mm256_add_epi32(l, mn), full));
        const __m256i sc = _mm256_and_si256(_mm256_cmpgt_epi32(xc, edge),
                                            _mm256_xor_si256(invert, _mm256_and_si256(_mm256_srli_epi32(cur, 14), one)));
        const __m256i sn = _mm256_and_si256(_mm256_cmpgt_epi32(xn, edge),
                                            _mm256_xor_si256(invert, _mm256_and_si256(_mm256_srli_epi32(next, 14), one)));
        const __m256i yc = signedLevel(U, xc, sc), yn = signedLevel(U, xn, sn);
        const __m256i a = _mm256_srai_epi32(_mm256_mullo_epi32(yn, w), 7);
        const __m256i b = _mm256_srai_epi32(_mm256_mullo_epi32(yc, _mm256_sub_epi32(_mm256_set1_epi32(127), w)), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(result + i0), _mm256_add_epi32(a, b));
    }
    std::memcpy(out, result, count * sizeof(int32_t));
    return true;
}

} // namespace cm64
