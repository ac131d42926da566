// The resampler's filter over several output frames at once, on processors with AVX2 and fused
// multiply-add instructions; results are identical to the frame-by-frame filter.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"
#include "machine/sound/min_phase_resampler.h"

namespace cm64 {

constexpr uint32_t kResampleMaxTaps = 512;
constexpr uint32_t kMaxSpread = 3;            // history frames between the first and last frame of a group
constexpr uint32_t kResampleEntries = 8;      // groups whose coefficients are kept
constexpr uint32_t kResampleMaxFrames = 32;   // output frames per call
constexpr uint32_t kResamplePositions = kResampleMaxTaps + kMaxSpread + 4;
constexpr uint32_t kResamplePad = 16; // zero positions on each side of a group's coefficients
constexpr uint32_t kResampleHistory = kResampleMaxTaps + 64;

// The lanes' working memory, made with the instance so that rendering allocates nothing.
struct Cm64ResampleScratch {
    struct Entry {
        alignas(32) float c[8 * (kResamplePad + kResamplePositions + kResamplePad)];
        uint32_t key[12]; // rows, weights and spreads of the group's four frames
        uint8_t valid = 0;
    };
    Entry entry[kResampleEntries];
    uint32_t next = 0;
    const MinPhaseFilter *filter = nullptr; // the entries' filter
    uint64_t taps = 0;
    alignas(32) float history[8 * kResampleHistory];
    float frame[4][kResampleMaxTaps + 2 * kMaxSpread + 8];
};

// Whether the process's kernels filter frames in lanes.
bool cm64_have_resample_lanes();

// Filters the leading frames of 'count' (history frame k[i], coefficient row row[i], weight w[i]
// toward the next row) in groups of four while they fit the vector form (avx2); returns how many
// were done.
uint32_t cm64_filter_frames_avx2(const MinPhaseFilter &filter, const float *h, const uint64_t *k, const int32_t *row,
                                 const float *w, uint32_t count, float *left, float *right, Cm64ResampleScratch &s);

} // namespace cm64
