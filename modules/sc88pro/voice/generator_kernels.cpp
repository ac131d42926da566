/*
 * Chooses the loop set for a CPU level and holds the integer send mix that serves both as the
 * plain version and in the SSE2 set. The SSE2 filter is built by including shared kernel code
 * after the two-lane double helpers it is written against. The SSE2 set leaves its last two
 * entries null, so callers must test them before use.
 */
#include "modules/sc88pro/voice/generator_kernels.h"
#include "modules/common/startup_const.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if VONTA_X86
#include <emmintrin.h>
#endif

namespace gs88 {

namespace {

void mixKernel(int32_t *bus, const int32_t *x, int32_t level, int n)
{
    // trunc(x * level / 512) exactly in 32 bits: x = hi x 512 + lo with 0 <= lo < 512.
    for (int i = 0; i < n; ++i) {
        const int32_t s = x[i];
        const int32_t m = (s & 511) * level;
        // The shift rounds down, so negative samples with a remainder get 1 back. For s = -1000
        // and level 100: -200 + 4 + 1 = -195, matching -195.3 truncated.
        const int32_t q = (s >> 9) * level + (m >> 9) + ((s >> 31) & (((m & 511) + 511) >> 9));
        const int32_t t = bus[i] + q;
        bus[i] = t < -0x800000 ? -0x800000 : t > 0x7FFFFF ? 0x7FFFFF : t;
    }
}

} // namespace

void mixSends_plain(int32_t *const *buses, const int32_t *levels, int sends, const int32_t *x, int n)
{
    for (int k = 0; k < sends; ++k)
        mixKernel(buses[k], x, levels[k], n);
}

#if VONTA_X86

namespace sse2 {
namespace {

using VD = __m128d;
constexpr int kLanes = 2;

inline VD load(const int32_t *p) { return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))); }
inline void store(int32_t *p, VD x) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_cvttpd_epi32(x)); }
// Doubles hold 32-bit integers exactly, and this conversion rounds towards zero.
inline VD truncate(VD x) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); }
inline VD set1(double x) { return _mm_set1_pd(x); }
inline VD vmin(VD a, VD b) { return _mm_min_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm_max_pd(a, b); }
inline VD vand(VD a, VD b) { return _mm_and_pd(a, b); }
inline VD vandnot(VD mask, VD b) { return _mm_andnot_pd(mask, b); }
inline VD vor(VD a, VD b) { return _mm_or_pd(a, b); }
inline VD equal(VD a, VD b) { return _mm_cmpeq_pd(a, b); }

#include "modules/sc88pro/voice/generator_kernels_impl.h"

} // namespace

const GeneratorKernels kKernels{"sse2", &filterKernel, &mixSends_plain, nullptr, nullptr};

} // namespace sse2

namespace avx2 {
const GeneratorKernels *kernels();
const GeneratorKernels *steppingKernels();
}

#endif

const GeneratorKernels *generatorKernelsFor(vonta::CpuLevel level)
{
#if VONTA_X86
    // Entries must follow the order of cpu_level_index: plain, sse2, avx2.
    MODULES_STARTUP_CONST(sets) static const GeneratorKernels *const sets[] = {nullptr, &sse2::kKernels, avx2::kernels()};
#else
    MODULES_STARTUP_CONST(sets) static const GeneratorKernels *const sets[] = {nullptr};
#endif
    return sets[vonta::cpu_level_index(level)];
}

const GeneratorKernels *steppingKernelsFor(vonta::CpuLevel level)
{
#if VONTA_X86
    MODULES_STARTUP_CONST(sets) static const GeneratorKernels *const sets[] = {nullptr, nullptr, avx2::steppingKernels()};
#else
    MODULES_STARTUP_CONST(sets) static const GeneratorKernels *const sets[] = {nullptr};
#endif
    return sets[vonta::cpu_level_index(level)];
}

} // namespace gs88
