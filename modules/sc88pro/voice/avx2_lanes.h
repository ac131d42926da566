// The eight-lane integer primitives of the generator's AVX2 kernels. Included only inside an
// AVX2 target region and an unnamed namespace of a file compiled for AVX2, so that none of these
// inline functions can stand in for code of another instruction set.
#pragma once

using VI = __m256i;

inline VI loadi(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const VI *>(p)); }
inline void storei(int32_t *p, VI x) { _mm256_storeu_si256(reinterpret_cast<VI *>(p), x); }
inline VI seti(int32_t x) { return _mm256_set1_epi32(x); }
inline VI select(VI mask, VI yes, VI no) { return _mm256_blendv_epi8(no, yes, mask); }

// p[at[k]] for each lane by plain loads: on this family of processors a gather costs more.
template <class T> inline VI loadLanes(const T *p, const int32_t *at)
{
    return _mm256_setr_epi32(p[at[0]], p[at[1]], p[at[2]], p[at[3]], p[at[4]], p[at[5]], p[at[6]], p[at[7]]);
}

// p[i[k]] for each lane.
template <class T> inline VI loadLanes(const T *p, VI i)
{
    alignas(32) int32_t at[kGroupLanes];
    storei(at, i);
    return loadLanes(p, at);
}
