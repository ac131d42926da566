// The voice lanes in four 64-bit lanes and eight 32-bit lanes (AVX2), compiled for AVX2 here
// only and taken at the avx2 level.
#include "common/cpu_level.h"
#if VONTA_X86
#include <immintrin.h>

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "modules/common/startup_const.h"
#include "modules/sc55/voicegen/voice_lanes.h"

VONTA_AVX2_BEGIN

namespace sc55 {

namespace {

constexpr int kLanes = 4;
using i64v = int64_t __attribute__((vector_size(32)));
using u64v = uint64_t __attribute__((vector_size(32)));

inline i64v mul32(i64v a, i64v b) { return i64v(_mm256_mul_epi32(__m256i(a), __m256i(b))); }

// Each lane's address is its wave base plus four bytes per word.
inline i64v gather_wave(const i64v &base, i64v index)
{
    const __m256i address = __m256i(base + (index << 2));
    return i64v(_mm256_cvtepi32_epi64(_mm256_i64gather_epi32(static_cast<const int *>(nullptr), address, 1)));
}

inline i64v gather_row(const int32_t *rows, i64v index)
{
    return i64v(_mm256_cvtepi32_epi64(_mm256_i64gather_epi32(rows, __m256i(index), 4)));
}

#include "modules/sc55/voicegen/voice_lanes_kernel.h"

// Eight 32-bit lanes: each 128-bit half holds four of them.
constexpr int kNarrowLanes = 8;
using i32v = int32_t __attribute__((vector_size(32)));
using u32v = uint32_t __attribute__((vector_size(32)));
using u32x4 = uint32_t __attribute__((vector_size(16)));

inline i32v madd16(i32v a, i32v b) { return i32v(_mm256_madd_epi16(__m256i(a), __m256i(b))); }

// Lanes l and l + 4 share a row of the transpose: words from the low half's pointer and the
// high half's go through the same in-half unpacks.
inline void transposeWords(const int32_t *const p[8], i32v out[4])
{
    __m256i w[4];
    for (int l = 0; l < 4; ++l)
        w[l] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p[l]))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(p[l + 4])), 1);
    const __m256i t0 = _mm256_unpacklo_epi32(w[0], w[1]), t1 = _mm256_unpackhi_epi32(w[0], w[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(w[2], w[3]), t3 = _mm256_unpackhi_epi32(w[2], w[3]);
    out[0] = i32v(_mm256_unpacklo_epi64(t0, t2));
    out[1] = i32v(_mm256_unpackhi_epi64(t0, t2));
    out[2] = i32v(_mm256_unpacklo_epi64(t1, t3));
    out[3] = i32v(_mm256_unpackhi_epi64(t1, t3));
}

inline u32x4 foldLanes(u32v x)
{
    return u32x4(_mm_add_epi32(_mm256_castsi256_si128(__m256i(x)), _mm256_extracti128_si256(__m256i(x), 1)));
}

inline uint32_t laneSigns(i32v x) { return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(x)))); }

#include "modules/sc55/voicegen/voice_lanes32_kernel.h"
#include "modules/sc55/voicegen/voice_lanes32_kept.h"

} // namespace

void run_voice_lanes_avx2(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                          uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    runAllLanes(slots, steps, count, phases, n, bus, waves_narrow);
}

void run_voice_lanes_kept_avx2(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                               const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    runAllLanesKept(kept, slots, steps, count, phases, n, bus, waves_narrow);
}

} // namespace sc55

VONTA_AVX2_END

#endif
