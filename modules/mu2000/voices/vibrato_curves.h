// The two vibrato-depth curves (first: XG mode, second: otherwise) and the decoding of depth
// codes: x below 128 is x, else (x & 0x7F) x 8.
#pragma once

#include <cstdint>

namespace zez2000 {

extern const uint8_t kVibratoCurves[2][128];

inline int decoded_depth(int code) { return code & 0x80 ? (code & 0x7F) * 8 : code; }

} // namespace zez2000
