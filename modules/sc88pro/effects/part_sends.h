// The chorus and delay sends of the 32 part cells: each sum adds mulg(cell, weight) over the
// parts. The sums are exact integers, so any order gives the same result.
#pragma once

#include <cstdint>

#include "common/cpu_level.h"

namespace gs88 {

// Only the parts whose cell and one of whose weights are not zero are multiplied; the parts are
// found one at a time, or four at a time (sse2).
void partSendSums_plain(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                        int64_t &delay);
void partSendSums_sse2(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay);
// The weights scaled for the lane sums, in units of one.
struct PartSendWeights {
    alignas(32) double chorus[32];
    alignas(32) double delay[32];
    // The groups of four parts with a weight that is not zero.
    int group[8];
    int groups;
};
// False where a weight reaches 2^21, beyond which the lane products are not exact.
bool preparePartSendWeights(const int32_t *chorusWeight, const int32_t *delayWeight, PartSendWeights &w);
// The weighted parts at once in lanes (avx2): each product exact in double, truncated as mulg
// does.
void partSendSums_avx2(const int32_t *cells, const PartSendWeights &w, int64_t &chorus, int64_t &delay);
// Every part in turn.
void partSendSumsAll(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay);

} // namespace gs88
