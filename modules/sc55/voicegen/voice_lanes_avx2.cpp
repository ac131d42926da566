// The voice lanes in four 64-bit lanes (AVX2), compiled for AVX2 here only and chosen at run
// time where the processor has it.
#include <immintrin.h>

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "modules/sc55/voicegen/voice_lanes.h"

#pragma GCC push_options
#pragma GCC target("avx2")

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

constexpr int kNarrowLanes = 4;
using i32v = int32_t __attribute__((vector_size(16)));
using u32v = uint32_t __attribute__((vector_size(16)));

#include "modules/sc55/voicegen/voice_lanes32_kernel.h"

} // namespace

void run_voice_lanes_avx2(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                          uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    runAllLanes(slots, steps, count, phases, n, bus, waves_narrow);
}

} // namespace sc55

#pragma GCC pop_options
