// The module's 44,100 -> 48,000 Hz polyphase resampler: 160 phases of 32 taps from a
// Hamming-windowed sinc cut at 19 kHz, each phase normalised to unit gain.
#pragma once

#include <cstdint>

namespace zez2000 {

struct output_resampler {
    float coefficients[160][32];
    // Each phase's taps newest last, for the doubled rings below.
    alignas(32) float reversed[160][32];
    // The history rings, each sample stored twice (at i and i + 32), so that the 32 newest
    // samples lie contiguous at index + 1 .. index + 32.
    alignas(32) float ring_l[64], ring_r[64];
    int32_t index = 0;
    int32_t phase = 0;
    int32_t pending = 1;
    // Exact zeros pushed in a row: with 32 of them every output is 0.
    int32_t zero_run = 0;

    output_resampler();
    void push(float l, float r)
    {
        index = (index + 1) & 31;
        ring_l[index] = ring_l[index + 32] = l;
        ring_r[index] = ring_r[index + 32] = r;
        zero_run = (l == 0.0f && r == 0.0f) ? zero_run + 1 : 0;
    }
    bool silent() const { return zero_run >= 32; }
    // Steps the phase by one output frame; 1 when the next frame needs one more input sample.
    int32_t advance()
    {
        phase += 147;
        if (phase < 160)
            return 0;
        phase -= 160;
        return 1;
    }
    // The output pair of the current phase: sum over t of c(phase, t) x ring[index - t].
    void output(float &l, float &r) const;
};

} // namespace zez2000
