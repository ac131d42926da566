// The compressed sample format's decoder: each 8-bit code's difference and the predictor's
// steps over a run of codes.
#pragma once

#include <cstdint>

namespace zez2000 {

// The difference each code adds (before the predictor and the clamp).
extern const int16_t kCodeDifference[256];

// How decode_codes runs predictor 3: code by code; eight codes a lane group; sixteen a lane
// group (AVX2, the avx2 level).
enum class code_lanes : uint8_t { plain, narrow, wide };

// Decodes count codes at scale c (0-7) and predictor m (0-3) onto the state y (the last output),
// g (the prediction) and h (the carry), writing the outputs to out. The lane forms store up to
// 15 outputs past count (out has room) and read up to 15 bytes past the codes where 'readable'
// (the bytes from codes on) allows.
void decode_codes(const uint8_t *codes, int32_t count, int64_t readable, int c, int m, int32_t &y, int32_t &g,
                  int32_t &h, int16_t *out, code_lanes lanes);

} // namespace zez2000
