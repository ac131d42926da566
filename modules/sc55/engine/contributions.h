// Controller contributions to the eleven destinations of a part: a controller value through
// its matrix row, and the pitch bend.
#pragma once

#include <cstdint>

namespace sc55 {

// 'row' the controller's matrix row, 'x' its value (a data byte); 'out' the eleven
// contributions. One destination at a time, and eight to a vector (sse2).
void matrix_contributions_plain(const uint8_t row[11], int x, int16_t out[11]);
void matrix_contributions_sse2(const uint8_t row[11], int x, int16_t out[11]);

// 'row' the part's pitch bend matrix row, 'lsb' and 'msb' the bend's data bytes; 'out' the
// eleven contributions, in the same two forms.
void pitch_bend_contributions_plain(const uint8_t row[11], int lsb, int msb, int16_t out[11]);
void pitch_bend_contributions_sse2(const uint8_t row[11], int lsb, int msb, int16_t out[11]);

} // namespace sc55
