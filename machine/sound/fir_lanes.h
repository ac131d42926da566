// Dot products of resampler rows with histories, each summed in eight lanes: lane l adds the
// products of taps k with k mod 8 = l in the order of k, then the lanes add up pairwise. Every
// path gives the same floats; the wider ones work on several products at once.
#pragma once

namespace vonta {

struct FirJob {
    const float *coef;    // taps coefficients, a multiple of 8 of them
    const float *history; // the samples they weight
    float *out;
};

enum class FirLanes { Plain, Sse, Avx };

// The widest path this processor runs.
FirLanes firLanesBest();

// Writes each job's sum; taps is a multiple of 8.
void firSums(const FirJob *jobs, int count, int taps, FirLanes lanes);

} // namespace vonta
