// The partial generator's loops over groups of eight slots in vector lanes: the filter and
// amplitude stage of slots whose run was deferred, and the send mix. One set for any x86-64
// (SSE2) and one for processors with AVX2, chosen once at run time; both give the results of
// the plain loops to the bit.
#pragma once

#include <cstdint>

namespace gs88 {

constexpr int kGroupLanes = 8;

// One sample of a group's filter inputs by lane: the wave output, the cutoff and resonance
// coefficients (low four bits clear) and the level.
struct FilterInputRow {
    int32_t wave[kGroupLanes];
    int32_t cutoff[kGroupLanes];
    int32_t resonance[kGroupLanes];
    int32_t level[kGroupLanes];
};

// A group's filter state by lane, and where each lane's outputs go (a scratch buffer for a
// lane without a deferred run).
struct FilterGroup {
    int32_t low[kGroupLanes];
    int32_t band[kGroupLanes];
    int32_t filterOut[kGroupLanes];
    int32_t output[kGroupLanes];
    int32_t mode[kGroupLanes];
    int32_t *out[kGroupLanes];
};

struct GeneratorKernels {
    const char *name;
    // n samples of the group: out[i] takes the output before sample i.
    void (*filter)(FilterGroup &group, const FilterInputRow *in, int n);
    // bus[i] = clamp(bus[i] + trunc(x[i] * level / 512)) to 24 bits.
    void (*mix)(int32_t *bus, const int32_t *x, int32_t level, int n);
};

const GeneratorKernels &baselineKernels();
// The AVX2 set, or nullptr where the processor lacks AVX2.
const GeneratorKernels *wideKernels();
// The widest set the processor runs.
const GeneratorKernels &bestKernels();

} // namespace gs88
