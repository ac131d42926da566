// Dot products of resampler rows with histories, each summed in eight lanes: lane l adds the
// products of taps k with k mod 8 = l in the order of k, then the lanes add up pairwise. Every
// path gives the same floats; the wider ones work on several products at once.
#pragma once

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

enum class FirLanes { Plain, Sse, Avx };

// The widest path this processor runs.
FirLanes firLanesBest();

// Writes each job's sum; taps is a multiple of 8.
void firSums(const FirJob *jobs, int count, int taps, FirLanes lanes);
// The same for groups: each job's sum as firSums() gives it.
void firGroupSums(const FirGroup *groups, int count, int taps, FirLanes lanes);

} // namespace vonta
