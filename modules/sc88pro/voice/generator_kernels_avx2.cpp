// The AVX2 kernels: only this file is compiled for AVX2, and only its own functions are, so
// nothing here runs before the processor check in generator_kernels.cpp.
#include "modules/sc88pro/voice/generator_kernels.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace gs88 {

namespace avx2 {
namespace {

using VD = __m256d;
constexpr int kLanes = 4;

inline VD load(const int32_t *p) { return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
inline void store(int32_t *p, VD x) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvttpd_epi32(x)); }
inline VD truncate(VD x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
inline VD set1(double x) { return _mm256_set1_pd(x); }
inline VD vmin(VD a, VD b) { return _mm256_min_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm256_max_pd(a, b); }
inline VD vand(VD a, VD b) { return _mm256_and_pd(a, b); }
inline VD vandnot(VD mask, VD b) { return _mm256_andnot_pd(mask, b); }
inline VD vor(VD a, VD b) { return _mm256_or_pd(a, b); }
inline VD equal(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }

#include "modules/sc88pro/voice/generator_kernels_impl.h"

const GeneratorKernels kKernels{"avx2", &filterKernel, &mixKernel};

} // namespace
} // namespace avx2
} // namespace gs88

#pragma GCC pop_options

namespace gs88::avx2 {

const GeneratorKernels *kernels() { return &kKernels; }

} // namespace gs88::avx2
