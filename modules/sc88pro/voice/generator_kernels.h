// The partial generator's loops over groups of eight slots in vector lanes: the filter and
// amplitude stage of slots whose run was deferred, and the send mix. One set for the sse2 level
// and one for avx2 (taken by the module's kernel set); both give the results of the plain loops
// to the bit.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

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

// One sample of a group's control values by lane, as the sample's wave step reads them: the
// pitch increment and the level target before the sample's control step.
struct ControlRow {
    int32_t increment[kGroupLanes];
    int32_t levelTarget[kGroupLanes];
};

// Room for a wave stage that reads each lane's deltas ahead of its samples: the window entries
// (delta byte, exponent in bits 8-11) and the record of each step count (the accumulator and
// the window there), by lane, and each sample's step count so far and coefficient row, by sample.
constexpr int kStreamSamples = 256;
constexpr int kStreamSteps = 1024;
struct WaveScratch {
    uint16_t entries[kGroupLanes][kStreamSteps + 32];
    uint64_t record[kGroupLanes][kStreamSteps + 8];
    int32_t position[kStreamSamples + 1][kGroupLanes];
    int32_t row[kStreamSamples][kGroupLanes];
};

// A group's wave state by lane (a lane without a run holds a harmless state that reads the
// memory's first word). Every lane's bank lies wholly inside the wave memory.
struct WaveGroup {
    int32_t level[kGroupLanes];
    int32_t fraction[kGroupLanes];
    int32_t accumulator[kGroupLanes];
    int32_t delta[3][kGroupLanes];
    int32_t exponent[3][kGroupLanes];
    int32_t coefficient[3][kGroupLanes];
    int32_t address[kGroupLanes];
    int32_t direction[kGroupLanes];
    int32_t loopStart[kGroupLanes];
    int32_t end[kGroupLanes];
    int32_t pingPong[kGroupLanes]; // 0 or -1
    int32_t base[kGroupLanes];
    int32_t ended[kGroupLanes];    // 0 or -1
    int32_t shift[kGroupLanes];    // 3 - output shift
    int32_t running[kGroupLanes];  // -1 for a lane with a run
    int32_t waveOut[kGroupLanes];  // the last sample's wave output
    const uint8_t *wave;
    const int32_t *coefficients;   // by row: packed as packInterpolationRow packs them
    uint32_t time;                 // the time of sample 0
    WaveScratch *scratch;          // room for the wave stage that reads ahead
};

// The control state of a group whose eight slots share one phase counter, by lane and ramp
// channel (amplitude, resonance, cutoff, pitch, envelope), as the slots' steps read it. Every
// lane's envelope curve is 0 or 1.
struct ControlGroup {
    int32_t value[5][kGroupLanes];
    int32_t target[5][kGroupLanes];
    int32_t rate[5][kGroupLanes];
    int32_t step[5][kGroupLanes];
    int32_t rateClass[5][kGroupLanes];
    int32_t curve[5][kGroupLanes];
    int32_t hold[5][kGroupLanes];
    int32_t targetChanged[5][kGroupLanes];
    int32_t envelopeFinal[kGroupLanes];
    int32_t envelopeShapeChanged[kGroupLanes];
    int32_t envelopeDone[kGroupLanes];
    int32_t increment[kGroupLanes];
    int32_t cutoffCoefficient[kGroupLanes];
    int32_t levelTarget[kGroupLanes];
    int32_t levelMode[kGroupLanes];
    int32_t phase;            // the shared counter
    uint32_t time;            // the time of sample 0
    const int32_t *exponent;  // the 257 entries of the exponent table
};

// An interpolation row in 32 bits: coefficient 0 (3385-4095) less 3385 in bits 0-9,
// coefficient 1 (below 4096) in bits 10-21, coefficient 2 (below 1024) in bits 22-31.
constexpr int32_t kCoefficient0Base = 3385;
constexpr int32_t packInterpolationRow(int32_t c0, int32_t c1, int32_t c2)
{
    return int32_t(uint32_t(c0 - kCoefficient0Base) | uint32_t(c1) << 10 | uint32_t(c2) << 22);
}

struct GeneratorKernels {
    const char *name;
    // n samples of each of 'count' groups: out[i] takes the output before sample i.
    void (*filter)(FilterGroup *const *groups, const FilterInputRow *const *inputs, int count, int n);
    // buses[k][i] = clamp(buses[k][i] + trunc(x[i] * levels[k] / 512)) to 24 bits for each send k
    // in turn (1-4 of them; a bus may come twice), for x[i] of 24 bits and levels below 1024.
    void (*mix)(int32_t *const *buses, const int32_t *levels, int sends, const int32_t *x, int n);
    // n samples of the group's wave stage for its running lanes: the level and wave output of
    // each sample into their filter inputs (nullptr: the set has none; the scalar loop runs).
    void (*wave)(WaveGroup &group, const ControlRow *control, FilterInputRow *rows, int n);
    // n samples of the group's control steps: the rows the wave stage reads, and each sample's
    // cutoff and resonance into the filter inputs. False (the group then partly stepped) where a
    // lane's increment falls to 0 (nullptr: the set has none; each slot steps alone).
    bool (*control)(ControlGroup &group, ControlRow *control, FilterInputRow *rows, int n);
};

// The set of a level: nullptr at plain (the scalar loops), the SSE2 set, the AVX2 set.
const GeneratorKernels *generatorKernelsFor(vonta::CpuLevel level);
// The AVX2 set whose wave stage always steps each sample's reads in lanes (the set the AVX2 one
// falls back on), or nullptr below the avx2 level.
const GeneratorKernels *steppingKernelsFor(vonta::CpuLevel level);
// The scalar loops' send mix, a plain loop.
void mixSends_plain(int32_t *const *buses, const int32_t *levels, int sends, const int32_t *x, int n);

} // namespace gs88
