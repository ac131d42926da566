// Dot products of resampler rows with histories, each summed in eight lanes: lane l adds the
// products of taps k with k mod 8 = l in the order of k, then the lanes add up pairwise. Every
// path gives the same floats; the wider ones work on several products at once.
#pragma once

#include "common/cpu_level.h"

namespace vonta {

struct FirJob {
    const float *coef;    // taps coefficients, a multiple of 8 of them
    const float *history; // the samples they weight
    float *out;
    // The row is shifted by this many places (0 to 7): coef[m] is the row's tap m - shift, so
    // the lane of tap k is (k + shift) mod 8, and the sum reads the lanes from there.
    int shift = 0;
};

// Four jobs over one history, which each history load serves at once.
struct FirGroup {
    const float *coef[4];
    const float *history;
    float *out[4];
    int shift[4];
};

// Writes each job's sum with the kernels of the level (one the processor runs: sse2 takes SSE,
// avx2 AVX); taps is a multiple of 8.
void firSums(const FirJob *jobs, int count, int taps, CpuLevel level);
// The same for groups: each job's sum as firSums() gives it.
void firGroupSums(const FirGroup *groups, int count, int taps, CpuLevel level);

} // namespace vonta
