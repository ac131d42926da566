// The voice lanes in two 64-bit lanes and four 32-bit lanes (SSE2, every x86-64 processor).
#include "common/cpu_level.h"
#if VONTA_X86
#include <emmintrin.h>

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "modules/common/startup_const.h"
#include "modules/sc55/voicegen/voice_lanes.h"

namespace sc55 {

namespace {

constexpr int kLanes = 2;
using i64v = int64_t __attribute__((vector_size(16)));
using u64v = uint64_t __attribute__((vector_size(16)));

// Both operands are sign-extended 32-bit values, so the full product fits in 64 bits and an
// ordinary 64-bit multiply gives it exactly. A lane outside 32-bit range would break that match
// with the AVX2 form, which multiplies low halves only.
inline i64v mul32(i64v a, i64v b) { return a * b; }

inline i64v gather_wave(const i64v &base, i64v index)
{
    // SSE2 has no gather instruction, so lanes are read one at a time. The typed pointer scales
    // the index by four bytes, and storing into a 64-bit lane sign-extends the word.
    i64v r{};
    for (int l = 0; l < kLanes; ++l)
        r[l] = reinterpret_cast<const int32_t *>(uintptr_t(base[l]))[index[l]];
    return r;
}

inline i64v gather_row(const int32_t *rows, i64v index)
{
    i64v r{};
    for (int l = 0; l < kLanes; ++l)
        r[l] = rows[index[l]];
    return r;
}

#include "modules/sc55/voicegen/voice_lanes_kernel.h"

constexpr int kNarrowLanes = 4;
using i32v = int32_t __attribute__((vector_size(16)));
using u32v = uint32_t __attribute__((vector_size(16)));
using u32x4 = u32v;

// Signed 16-bit halves are multiplied in pairs and the two products added per 32-bit lane: halves
// 3 and 2 against 10 and 5 give 40.
inline i32v madd16(i32v a, i32v b) { return i32v(_mm_madd_epi16(__m128i(a), __m128i(b))); }

inline void transposeWords(const int32_t *const p[4], i32v out[4])
{
    i32v w[4];
    // memcpy lets the pointers be unaligned; 16 bytes must be readable at each.
    for (int l = 0; l < 4; ++l)
        std::memcpy(&w[l], p[l], sizeof w[l]);
    // Indices 4 to 7 name the second operand. With rows a, b, c and d, t0 is a0 b0 a1 b1 and t2 is
    // c0 d0 c1 d1, so out[0] becomes a0 b0 c0 d0: word 0 of every lane.
    const i32v t0 = __builtin_shufflevector(w[0], w[1], 0, 4, 1, 5),
               t1 = __builtin_shufflevector(w[0], w[1], 2, 6, 3, 7);
    const i32v t2 = __builtin_shufflevector(w[2], w[3], 0, 4, 1, 5),
               t3 = __builtin_shufflevector(w[2], w[3], 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Four lanes are already the folded width, so there is no upper half to add.
inline u32x4 foldLanes(u32v x) { return x; }

// Bit l of the result is the sign of lane l.
inline uint32_t laneSigns(i32v x) { return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(__m128i(x)))); }

#include "modules/sc55/voicegen/voice_lanes32_kernel.h"
#include "modules/sc55/voicegen/voice_lanes32_kept.h"

} // namespace

void run_voice_lanes_sse2(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                          uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    runAllLanes(slots, steps, count, phases, n, bus, waves_narrow);
}

void run_voice_lanes_kept_sse2(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                               const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    runAllLanesKept(kept, slots, steps, count, phases, n, bus, waves_narrow);
}

} // namespace sc55

#endif
