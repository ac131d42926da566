// The stereo delay stage of the wah distortion delay, the distortion delay and the V
// distortion: one line with a filtered feedback tap and a left and a right tap.
#pragma once

#include <cstdint>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

// Lengths are in samples. If all three are 0 or less the line is bypassed; otherwise each is held
// to at least 1.
struct stereo_delay_record {
    int32_t feedback_length, left_length, right_length;
    float feedback_b0, feedback_b1, feedback_a1;
    float feedback_gain;
    float send_l, send_r;
    float tap_level_l, tap_level_r, tap_scale_l, tap_scale_r;
    float direct_l, direct_r;
};

// write counts on without being folded back, and the kernel indexes the ring relative to it with
// unsigned arithmetic.
struct stereo_delay_state {
    delay_ring<131072> ring;
    uint32_t write = 0;
    float x1 = 0, y1 = 0; // feedback section
    void clear()
    {
        ring.clear();
        write = 0;
        x1 = y1 = 0;
    }
};

// A tap length held to 1-65,531 samples.
inline int32_t clamp_delay_length(int32_t v) { return v < 1 ? 1 : v > 65531 ? 65531 : v; }

// n may not exceed kMaxBlock, since a chunk can be as long as n and must fit in t.
inline void wah_distortion_delay_kernel(stereo_delay_state &s, const stereo_delay_record &r, const float *in_l,
                                        const float *in_r, float *out_l, float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    // The line is neither read nor written here, but write still advances, so old contents keep
    // their place in time.
    if (r.feedback_length <= 0 && r.left_length <= 0 && r.right_length <= 0) {
        for (int32_t i = 0; i < n; ++i) {
            out_l[i] = round24(r.direct_l * in_l[i]);
            out_r[i] = round24(r.direct_r * in_r[i]);
        }
        s.write += static_cast<uint32_t>(n);
        return;
    }
    const int32_t fb = clamp_delay_length(r.feedback_length);
    const uint32_t left = static_cast<uint32_t>(clamp_delay_length(r.left_length));
    const uint32_t right = static_cast<uint32_t>(clamp_delay_length(r.right_length));
    const float level_l = r.tap_level_l * r.tap_scale_l, level_r = r.tap_level_r * r.tap_scale_r;
    for (int32_t k = 0; k < n;) {
        // A chunk is never longer than the feedback delay, so its feedback reads all lie before C
        // and are already written. With fb = 10 and n = 32 the chunks are 10, 10, 10 and 2.
        const int32_t c = n - k < fb ? n - k : fb;
        const uint32_t C = s.write;
        float t[kMaxBlock];
        for (int32_t i = 0; i < c; ++i)
            t[i] = s.ring[C + static_cast<uint32_t>(i) - static_cast<uint32_t>(fb)];
        for (int32_t i = 0; i < c; ++i) {
            const int32_t j = k + i;
            // Needs the old x1, so x1 may be updated only afterwards.
            s.y1 = mac(r.feedback_b1, s.x1, r.feedback_b0, t[i], r.feedback_a1, s.y1);
            s.x1 = t[i];
            s.ring[C + static_cast<uint32_t>(i)] =
                round_delay_word(mac(r.send_l, in_l[j], r.feedback_gain, s.y1, r.send_r, in_r[j]));
        }
        // Runs after the writes because a tap shorter than the chunk reads samples from this same
        // chunk: left = 1 reads what the previous sample stored.
        for (int32_t i = 0; i < c; ++i) {
            const int32_t j = k + i;
            out_l[j] = mac(r.direct_l, in_l[j], level_l, s.ring[C + static_cast<uint32_t>(i) - left]);
            out_r[j] = mac(r.direct_r, in_r[j], level_r, s.ring[C + static_cast<uint32_t>(i) - right]);
        }
        s.write += static_cast<uint32_t>(c);
        k += c;
    }
}

} // namespace zez2000::native_fx
