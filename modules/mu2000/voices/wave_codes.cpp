#include "modules/mu2000/voices/wave_codes.h"

#include <algorithm>
#include <cstring>

#include "common/cpu_level.h"
#if VONTA_X86
#include <immintrin.h>
#endif

namespace zez2000 {

const int16_t kCodeDifference[256] = {
#define T8(c) ((c) < 32 ? (c) : (c) < 64 ? 32 + 2 * ((c)-32) : (c) < 96 ? 96 + 4 * ((c)-64) : 224 + 8 * ((c)-96))
#define T8S(c) ((c) == 128 ? 136 : (c) > 128 ? -T8((c)-128) : T8(c))
#define R4(b) T8S(b), T8S(b + 1), T8S(b + 2), T8S(b + 3)
#define R16(b) R4(b), R4(b + 4), R4(b + 8), R4(b + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R4
#undef T8S
#undef T8
};

namespace {

// Loaded from kKeep + 16 - r, a mask keeping the first r bytes.
alignas(32) constexpr uint8_t kKeep[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   0,
                                           0,   0,   0,   0,   0,   0,   0,   0,   0,   0};

// Predictor 3 code by code from k: y clamped to lo .. hi after each difference.
inline void decode_plain(const uint8_t *codes, int32_t k, int32_t count, int c, int32_t lo, int32_t hi, int32_t &y,
                         int16_t *out)
{
    int32_t Y = y;
    for (; k < count; ++k) {
        Y = std::clamp(Y + kCodeDifference[codes[k]], lo, hi);
        out[k] = int16_t(Y * (1 << c));
    }
    y = Y;
}

#if VONTA_X86
// The differences of eight codes held as words: |difference| = (m << segment) -
// {0, 32, 160, 544}[segment] with m the low seven bits and segment = m / 32, negated where the
// top bit is set; code 128 is +136.
inline __m128i code_differences(__m128i x)
{
    const __m128i m = _mm_and_si128(x, _mm_set1_epi16(127));
    const __m128i s1 = _mm_cmpgt_epi16(m, _mm_set1_epi16(31));
    const __m128i s2 = _mm_cmpgt_epi16(m, _mm_set1_epi16(63));
    const __m128i s3 = _mm_cmpgt_epi16(m, _mm_set1_epi16(95));
    __m128i d = _mm_add_epi16(m, _mm_and_si128(m, s1));
    d = _mm_add_epi16(d, _mm_and_si128(d, s2));
    d = _mm_add_epi16(d, _mm_and_si128(d, s3));
    d = _mm_sub_epi16(d, _mm_and_si128(s1, _mm_set1_epi16(32)));
    d = _mm_sub_epi16(d, _mm_and_si128(s2, _mm_set1_epi16(128)));
    d = _mm_sub_epi16(d, _mm_and_si128(s3, _mm_set1_epi16(384)));
    const __m128i negative = _mm_cmpgt_epi16(x, _mm_set1_epi16(127));
    d = _mm_sub_epi16(_mm_xor_si128(d, negative), negative);
    return _mm_add_epi16(d, _mm_and_si128(_mm_cmpeq_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(136)));
}

// Eight codes from codes + k, a last group of r < 8 padded with code 0 (a difference of 0).
inline __m128i load_codes8(const uint8_t *codes, int32_t k, int r, int64_t readable)
{
    if (k + 8 <= readable) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(codes + k));
        return r < 8 ? _mm_and_si128(bytes, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kKeep + 16 - r)))
                     : bytes;
    }
    uint8_t padded[8] = {};
    std::memcpy(padded, codes + k, size_t(r));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(padded));
}
#endif

// Predictor 3 eight codes at a time in 32-bit sums: the codes' prefix sums added onto y, where
// no sum leaves lo .. hi (nothing clamps); a group that does goes code by code. A last group of
// fewer codes still stores eight outputs, the padded lanes repeating the last. Returns the codes
// done.
int32_t decode_sums_lanes_sse2(const uint8_t *codes, int32_t count, int64_t readable, int c, int32_t lo, int32_t hi,
                               int32_t &y, int16_t *out)
{
    int32_t k = 0;
#if VONTA_X86
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(lo), high = _mm_set1_epi32(hi);
    const __m128i scale = _mm_cvtsi32_si128(c);
    __m128i yv = _mm_set1_epi32(y);
    for (; k < count; k += 8) {
        const int r = std::min(count - k, int32_t(8));
        __m128i d = code_differences(_mm_unpacklo_epi8(load_codes8(codes, k, r, readable), zero));
        // Prefix sums (|sum| <= 8 x 472 fits 16 bits), widened and added to y.
        d = _mm_add_epi16(d, _mm_slli_si128(d, 2));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
        const __m128i sa = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16), yv);
        const __m128i sb = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16), yv);
        const __m128i out_of_range = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(sa, low), _mm_cmpgt_epi32(sa, high)),
                                                  _mm_or_si128(_mm_cmplt_epi32(sb, low), _mm_cmpgt_epi32(sb, high)));
        if (_mm_movemask_epi8(out_of_range)) {
            int32_t Y = _mm_cvtsi128_si32(yv);
            decode_plain(codes, k, k + r, c, lo, hi, Y, out);
            yv = _mm_set1_epi32(Y);
            continue;
        }
        // In range, y << c fits 16 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                         _mm_packs_epi32(_mm_sll_epi32(sa, scale), _mm_sll_epi32(sb, scale)));
        yv = _mm_shuffle_epi32(sb, _MM_SHUFFLE(3, 3, 3, 3));
    }
    y = _mm_cvtsi128_si32(yv);
#else
    (void)codes;
    (void)count;
    (void)readable;
    (void)c;
    (void)lo;
    (void)hi;
    (void)y;
    (void)out;
#endif
    return std::min(k, count);
}

// The same at a scale of 1 or more in 16-bit sums: y lies in lo .. hi (|y| <= 16384) and the
// sums of up to sixteen differences stay within 16 * 472, so y plus them fits 16 bits, and in
// range their shift by c does too. The next group's y adds the group's total, which does not
// wait on the sums. y must lie in lo .. hi.
int32_t decode_sums_words_sse2(const uint8_t *codes, int32_t count, int64_t readable, int c, int32_t lo, int32_t hi,
                               int32_t &y, int16_t *out)
{
    int32_t k = 0;
#if VONTA_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(int16_t(lo)), high = _mm_set1_epi16(int16_t(hi));
    const __m128i scale = _mm_cvtsi32_si128(c);
    __m128i yv = _mm_set1_epi16(int16_t(y));
    for (; k < count; k += 8) {
        const int r = std::min(count - k, int32_t(8));
        __m128i d = code_differences(_mm_unpacklo_epi8(load_codes8(codes, k, r, readable), zero));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 2));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
        const __m128i total = _mm_shuffle_epi32(_mm_shufflehi_epi16(d, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const __m128i s = _mm_add_epi16(d, yv);
        const __m128i out_of_range = _mm_or_si128(_mm_cmpgt_epi16(low, s), _mm_cmpgt_epi16(s, high));
        if (_mm_movemask_epi8(out_of_range)) {
            int32_t Y = int16_t(_mm_cvtsi128_si32(yv));
            decode_plain(codes, k, k + r, c, lo, hi, Y, out);
            yv = _mm_set1_epi16(int16_t(Y));
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_sll_epi16(s, scale));
        yv = _mm_add_epi16(yv, total);
    }
    y = int16_t(_mm_cvtsi128_si32(yv));
#else
    (void)codes;
    (void)count;
    (void)readable;
    (void)c;
    (void)lo;
    (void)hi;
    (void)y;
    (void)out;
#endif
    return std::min(k, count);
}

#if VONTA_X86
#define AVX2_KERNEL __attribute__((target("avx2")))

AVX2_KERNEL inline __m256i code_differences16(__m256i x)
{
    const __m256i m = _mm256_and_si256(x, _mm256_set1_epi16(127));
    const __m256i s1 = _mm256_cmpgt_epi16(m, _mm256_set1_epi16(31));
    const __m256i s2 = _mm256_cmpgt_epi16(m, _mm256_set1_epi16(63));
    const __m256i s3 = _mm256_cmpgt_epi16(m, _mm256_set1_epi16(95));
    __m256i d = _mm256_add_epi16(m, _mm256_and_si256(m, s1));
    d = _mm256_add_epi16(d, _mm256_and_si256(d, s2));
    d = _mm256_add_epi16(d, _mm256_and_si256(d, s3));
    d = _mm256_sub_epi16(d, _mm256_and_si256(s1, _mm256_set1_epi16(32)));
    d = _mm256_sub_epi16(d, _mm256_and_si256(s2, _mm256_set1_epi16(128)));
    d = _mm256_sub_epi16(d, _mm256_and_si256(s3, _mm256_set1_epi16(384)));
    const __m256i negative = _mm256_cmpgt_epi16(x, _mm256_set1_epi16(127));
    d = _mm256_sub_epi16(_mm256_xor_si256(d, negative), negative);
    return _mm256_add_epi16(d,
                            _mm256_and_si256(_mm256_cmpeq_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(136)));
}

// decode_sums_words_sse2 sixteen codes a lane group: prefix sums in each half, then the low half's
// total onto the high half.
AVX2_KERNEL int32_t decode_sums_words_avx2(const uint8_t *codes, int32_t count, int64_t readable, int c, int32_t lo,
                                           int32_t hi, int32_t &y, int16_t *out)
{
    const __m256i low = _mm256_set1_epi16(int16_t(lo)), high = _mm256_set1_epi16(int16_t(hi));
    const __m128i scale = _mm_cvtsi32_si128(c);
    __m256i yv = _mm256_set1_epi16(int16_t(y));
    int32_t k = 0;
    for (; k < count; k += 16) {
        const int r = std::min(count - k, int32_t(16));
        __m128i bytes;
        if (k + 16 <= readable) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes + k));
            if (r < 16)
                bytes = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kKeep + 16 - r)));
        } else {
            uint8_t padded[16] = {};
            std::memcpy(padded, codes + k, size_t(r));
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded));
        }
        __m256i d = code_differences16(_mm256_cvtepu8_epi16(bytes));
        d = _mm256_add_epi16(d, _mm256_slli_si256(d, 2));
        d = _mm256_add_epi16(d, _mm256_slli_si256(d, 4));
        d = _mm256_add_epi16(d, _mm256_slli_si256(d, 8));
        // [0, low half] with word 7 of each half in every word: the low half's total in the high.
        const __m256i carry = _mm256_permute2x128_si256(d, d, 0x08);
        d = _mm256_add_epi16(d, _mm256_shuffle_epi32(_mm256_shufflehi_epi16(carry, 0xFF), 0xFF));
        const __m256i total = _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(d, 1), 14));
        const __m256i s = _mm256_add_epi16(d, yv);
        const __m256i out_of_range = _mm256_or_si256(_mm256_cmpgt_epi16(low, s), _mm256_cmpgt_epi16(s, high));
        if (!_mm256_testz_si256(out_of_range, out_of_range)) {
            int32_t Y = int16_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(yv)));
            decode_plain(codes, k, k + r, c, lo, hi, Y, out);
            yv = _mm256_set1_epi16(int16_t(Y));
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_sll_epi16(s, scale));
        yv = _mm256_add_epi16(yv, total);
    }
    y = int16_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(yv)));
    return std::min(k, count);
}
#undef AVX2_KERNEL
#else
int32_t decode_sums_words_avx2(const uint8_t *codes, int32_t count, int64_t readable, int c, int32_t lo, int32_t hi,
                               int32_t &y, int16_t *out)
{
    return decode_sums_words_sse2(codes, count, readable, c, lo, hi, y, out);
}
#endif

} // namespace

// The steps on values scaled down by 2^c (every output is a multiple of 2^c): with kM = 2^s - 1,
// t = kM d - h gives t >> s = d + (-(d + h) >> s) and the carry (-t) mod 2^s = (d + h) mod 2^s,
// one short chain per code.
void decode_codes(const uint8_t *codes, int32_t count, int64_t readable, int c, int m, int32_t &y, int32_t &g,
                  int32_t &h, int16_t *out, code_lanes lanes)
{
    const int32_t lo = -(32768 >> c), hi = (32768 >> c) - 1;
    int32_t Y = y >> c, G = g, H = h;
    if (m < 3) {
        const int s = 3 - m;
        const int32_t mask = (1 << s) - 1;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t yp = std::clamp(Y + kCodeDifference[codes[k]] + G, lo, hi);
            const int32_t d = yp - Y, e = d + H;
            G = d + (-e >> s);
            H = e & mask;
            Y = yp;
            out[k] = int16_t(yp * (1 << c));
        }
    } else if (count > 0) {
        // The prediction left by another predictor adds to the first code only.
        int32_t k = 0;
        Y = std::clamp(Y + kCodeDifference[codes[0]] + G, lo, hi);
        G = 0;
        out[0] = int16_t(Y * (1 << c));
        ++k;
        if (lanes != code_lanes::plain) {
            const uint8_t *at = codes + k;
            const int32_t left = count - k;
            if (c == 0)
                k += decode_sums_lanes_sse2(at, left, readable - k, c, lo, hi, Y, out + k);
            else if (lanes == code_lanes::wide)
                k += decode_sums_words_avx2(at, left, readable - k, c, lo, hi, Y, out + k);
            else
                k += decode_sums_words_sse2(at, left, readable - k, c, lo, hi, Y, out + k);
        }
        decode_plain(codes, k, count, c, lo, hi, Y, out);
    }
    y = Y * (1 << c);
    g = G;
    h = H;
}

} // namespace zez2000
