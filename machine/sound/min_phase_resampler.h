// Minimum-phase polyphase resampler design: a Blackman-Harris windowed sinc at 256 times the
// input rate, made minimum-phase through the real cepstrum and cut into 257 phase rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// 257 rows of taps coefficients; row r is the fractional input position r / 256, tap j weights
// the frame j frames before the newest one used. Every row sums to 1.
struct MinPhaseFilter {
    static constexpr int32_t ROWS = 257;
    int32_t taps = 0;
    std::vector<float> coefficients; // ROWS x taps
    const float *row(int32_t r) const { return coefficients.data() + size_t(r) * size_t(taps); }
};

struct MinPhaseResamplerState {
    std::unique_ptr<MinPhaseFilter> filter; // none: bypass
    std::vector<float> history;             // interleaved stereo frames
    double read_position = 0;
    double step = 1;
    uint64_t history_lead = 0;
};

// Highest input/output ratio a design accepts.
constexpr double MIN_PHASE_MAX_RATIO = 24.0;

// The filter for ratio = input rate / output rate, or null when the ratio is not a finite
// number above 0 or is above MIN_PHASE_MAX_RATIO (checked before anything is allocated).
std::unique_ptr<MinPhaseFilter> design_min_phase_filter(double ratio);

// In-place radix-2 complex FFT over two arrays of the same power-of-two length; unscaled in
// both directions. Arrays shorter than 2 (or of unequal or other lengths) are left alone.
void fft_in_place(std::vector<double> &real, std::vector<double> &imaginary, bool inverse);

// Sets the state up for input rate -> output rate with room for reserve_frames more frames.
// Returns false, leaving the state as it was, when the ratio is refused.
bool configure_min_phase_resampler(MinPhaseResamplerState &state, size_t reserve_frames, double input_rate,
                                   double output_rate);
