// The chorus and delay sends of the 32 part cells: each sum adds mulg(cell, weight) over the
// parts. The sums are exact integers, so any order gives the same result.
#pragma once

#include <cstdint>

namespace gs88 {

// Only the parts whose cell and one of whose weights are not zero are multiplied.
void partSendSums(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                  int64_t &delay);
// Every part in turn.
void partSendSumsPlain(const int32_t *cells, const int32_t *chorusWeight, const int32_t *delayWeight, int64_t &chorus,
                       int64_t &delay);

} // namespace gs88
