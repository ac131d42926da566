/*
 * Computes the filter table once and then forms one stereo output per call from the 32 newest
 * samples. A caller pushes the samples due, calls output, then advance, which picks the phase and
 * says whether another sample is due.
 */
#include "modules/mu2000/output_resampler.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zez2000 {

output_resampler::output_resampler()
{
    const double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * 19000.0 / (44100.0 * 160.0);
    std::vector<float> h(5120);
    for (int i = 0; i < 5120; ++i) {
        // The centre lies halfway between taps 2559 and 2560, so x is never 0 and the division
        // needs no special case.
        const double x = i - 2559.5;
        h[size_t(i)] = float(std::sin(w * x) / (pi * x) * (0.54 - 0.46 * std::cos(2.0 * pi * i / 5119.0)));
    }
    for (int j = 0; j < 160; ++j) {
        double sum = 0.0;
        for (int t = 0; t < 32; ++t)
            sum += h[size_t(j + 160 * t)];
        for (int t = 0; t < 32; ++t)
            coefficients[j][t] = float(h[size_t(j + 160 * t)] / sum);
        for (int u = 0; u < 32; ++u)
            reversed[j][u] = coefficients[j][31 - u];
    }
    std::memset(ring_l, 0, sizeof ring_l);
    std::memset(ring_r, 0, sizeof ring_r);
}

namespace {

using f4 = float __attribute__((vector_size(16)));

// Copies bytewise because index + 1 is rarely a multiple of four, so the ring address is often not
// 16-byte aligned.
inline f4 load4(const float *p)
{
    f4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

void output_resampler::output(float &l, float &r) const
{
    // Eight partial sums (lanes 0-3 and 4-7), added pairwise at the end.
    const float *c = reversed[phase];
    const float *xl = ring_l + index + 1, *xr = ring_r + index + 1;
    f4 l0 = load4(c) * load4(xl), l1 = load4(c + 4) * load4(xl + 4);
    f4 r0 = load4(c) * load4(xr), r1 = load4(c + 4) * load4(xr + 4);
    for (int u = 8; u < 32; u += 8) {
        const f4 c0 = load4(c + u), c1 = load4(c + u + 4);
        l0 += c0 * load4(xl + u);
        l1 += c1 * load4(xl + u + 4);
        r0 += c0 * load4(xr + u);
        r1 += c1 * load4(xr + u + 4);
    }
    // Float addition depends on its order: regrouping these sums can change the last bits.
    l = ((l0[0] + l0[1]) + (l0[2] + l0[3])) + ((l1[0] + l1[1]) + (l1[2] + l1[3]));
    r = ((r0[0] + r0[1]) + (r0[2] + r0[3])) + ((r1[0] + r1[1]) + (r1[2] + r1[3]));
}

} // namespace zez2000
