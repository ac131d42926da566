// Level and pitch measurements of 16-bit stereo audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace probe {

// The frequency of the strongest spectral peak of frames [first, first + count) of
// interleaved stereo audio (both channels summed): a Hann window, a zero-padded transform
// and a Gaussian interpolation between the bins around the peak. 0 when the span is silent
// or shorter than 16 frames.
double strongest_frequency(const std::vector<int16_t> &interleaved, uint32_t rate, size_t first, size_t count);

} // namespace probe
