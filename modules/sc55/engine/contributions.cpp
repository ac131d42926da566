#include "modules/sc55/engine/contributions.h"

#include <cstdlib>
#include <cstring>

#include "common/cpu_level.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace sc55 {

namespace {

int16_t matrixContribution(int d, int m, int x)
{
    if (d == 0)
        return int16_t(x * (m - 64));
    if (d == 1 || d == 2 || d == 3 || d == 7) {
        int t = (std::abs(m - 64) * x) >> 1;
        return int16_t(m < 64 ? -t : t);
    }
    return int16_t((m * x) >> 2);
}

} // namespace

void matrix_contributions_plain(const uint8_t row[11], int x, int16_t out[11])
{
    for (int d = 0; d < 11; ++d)
        out[d] = matrixContribution(d, row[d], x);
}

void pitch_bend_contributions_plain(const uint8_t row[11], int lsb, int msb, int16_t out[11])
{
    int bend = lsb + 128 * msb;
    if (bend == 0)
        bend = 1;
    int64_t D = 4 * std::abs(bend - 8192);
    bool down = msb < 64;
    for (int d = 0; d < 11; ++d) {
        int m = row[d];
        int64_t v;
        bool negative;
        if (d == 0 || d == 1 || d == 2 || d == 3 || d == 7) {
            int64_t a = (D * std::abs(m - 64)) >> 8;
            if (d == 0)
                v = (a * 65046) >> 16;
            else if (d == 7)
                v = ((a & 0xFFFF) * 32512) >> 16;
            else
                v = (a * 32512) >> 16;
            negative = down != (m < 64);
        } else {
            v = ((((D * m) >> 8) & 0xFFFF) * 16257) >> 16;
            negative = !down;
        }
        out[d] = int16_t(negative ? -v : v);
    }
}

#if VONTA_X86

namespace {

// Destinations 0-3 and 7 scale the distance of the depth from 64, the others the depth.
constexpr uint16_t kCentred = 0xFFFF;
alignas(16) constexpr uint16_t kCentredLanes[16] = {kCentred, kCentred, kCentred, kCentred, 0, 0, 0, kCentred,
                                                    0,        0,        0,        0,        0, 0, 0, 0};
alignas(16) constexpr uint16_t kScaleLanes[16] = {65046, 32512, 32512, 32512, 16257, 16257, 16257, 32512,
                                                  16257, 16257, 16257, 16257, 16257, 16257, 16257, 16257};

// Destination 0 takes the signed distance of the depth from 64, 1-3 and 7 half its size with
// its sign, the others a quarter of the depth.
alignas(16) constexpr uint16_t kHalvedLanes[16] = {0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0xFFFF,
                                                   0, 0,      0,      0,      0, 0, 0, 0};
alignas(16) constexpr uint16_t kQuarterLanes[16] = {0,      0,      0,      0,      0xFFFF, 0xFFFF, 0xFFFF, 0,
                                                    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Eight destinations of a value x below 128: every product of x and a depth byte or its
// distance from 64 lies in -8128..32385 and fits a 16-bit lane.
__m128i matrixLanes(__m128i m, __m128i halved, __m128i quarter, __m128i x)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_sub_epi16(m, _mm_set1_epi16(64));
    const __m128i distance = _mm_max_epi16(offset, _mm_sub_epi16(zero, offset));
    const __m128i signedProduct = _mm_mullo_epi16(offset, x);
    const __m128i half = _mm_srli_epi16(_mm_mullo_epi16(distance, x), 1);
    const __m128i below = _mm_cmplt_epi16(m, _mm_set1_epi16(64));
    const __m128i signedHalf = _mm_sub_epi16(_mm_xor_si128(half, below), below);
    const __m128i fourth = _mm_srli_epi16(_mm_mullo_epi16(m, x), 2);
    const __m128i centred = _mm_andnot_si128(quarter, _mm_andnot_si128(halved, signedProduct));
    return _mm_or_si128(centred, _mm_or_si128(_mm_and_si128(halved, signedHalf), _mm_and_si128(quarter, fourth)));
}

// Eight destinations: with D at most 32764 and a depth byte every product and shift fits
// 16-bit lanes (D * k < 2^24, so (D * k) >> 8 < 2^16), and (x * c) >> 16 is the high half.
__m128i bendLanes(__m128i m, __m128i centred, __m128i scale, __m128i D, __m128i down)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i offset = _mm_sub_epi16(m, _mm_set1_epi16(64));
    const __m128i distance = _mm_max_epi16(offset, _mm_sub_epi16(zero, offset));
    const __m128i k = _mm_or_si128(_mm_and_si128(centred, distance), _mm_andnot_si128(centred, m));
    const __m128i lo = _mm_mullo_epi16(D, k), hi = _mm_mulhi_epu16(D, k);
    const __m128i a = _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
    const __m128i v = _mm_mulhi_epu16(a, scale);
    const __m128i below = _mm_cmplt_epi16(m, _mm_set1_epi16(64));
    const __m128i up = _mm_xor_si128(down, _mm_set1_epi16(-1));
    const __m128i negative = _mm_or_si128(_mm_and_si128(centred, _mm_xor_si128(down, below)),
                                          _mm_andnot_si128(centred, up));
    return _mm_sub_epi16(_mm_xor_si128(v, negative), negative);
}

// The eleven depth bytes of a row as 16-bit lanes 0-7 and 8-10 (the rest zero), read from the
// row itself: a wide load of bytes just stored on the stack would wait for them.
void loadDepths(const uint8_t row[11], __m128i &low, __m128i &high)
{
    const __m128i zero = _mm_setzero_si128();
    const uint32_t rest = uint32_t(row[8]) | uint32_t(row[9]) << 8 | uint32_t(row[10]) << 16;
    low = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row)), zero);
    high = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(rest)), zero);
}

// Lanes 0-10 into 'out': eight at once, then two and one.
void storeContributions(__m128i low, __m128i high, int16_t out[11])
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), low);
    const uint32_t pair = uint32_t(_mm_cvtsi128_si32(high));
    std::memcpy(out + 8, &pair, 4);
    out[10] = int16_t(_mm_extract_epi16(high, 2));
}

} // namespace

void matrix_contributions_sse2(const uint8_t row[11], int x, int16_t out[11])
{
    if (x & ~0x7F) {
        matrix_contributions_plain(row, x, out);
        return;
    }
    __m128i low, high;
    loadDepths(row, low, high);
    const __m128i xv = _mm_set1_epi16(int16_t(x));
    const __m128i *halved = reinterpret_cast<const __m128i *>(kHalvedLanes);
    const __m128i *quarter = reinterpret_cast<const __m128i *>(kQuarterLanes);
    storeContributions(matrixLanes(low, _mm_load_si128(halved), _mm_load_si128(quarter), xv),
                       matrixLanes(high, _mm_load_si128(halved + 1), _mm_load_si128(quarter + 1), xv), out);
}

void pitch_bend_contributions_sse2(const uint8_t row[11], int lsb, int msb, int16_t out[11])
{
    if ((lsb | msb) & ~0x7F) {
        pitch_bend_contributions_plain(row, lsb, msb, out);
        return;
    }
    int bend = lsb + 128 * msb;
    if (bend == 0)
        bend = 1;
    const int D = 4 * std::abs(bend - 8192);
    __m128i low, high;
    loadDepths(row, low, high);
    const __m128i Dv = _mm_set1_epi16(int16_t(D));
    const __m128i down = _mm_set1_epi16(msb < 64 ? -1 : 0);
    const __m128i *centred = reinterpret_cast<const __m128i *>(kCentredLanes);
    const __m128i *scale = reinterpret_cast<const __m128i *>(kScaleLanes);
    storeContributions(bendLanes(low, _mm_load_si128(centred), _mm_load_si128(scale), Dv, down),
                       bendLanes(high, _mm_load_si128(centred + 1), _mm_load_si128(scale + 1), Dv, down), out);
}

#endif

} // namespace sc55
