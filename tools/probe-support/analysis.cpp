/*
 * Measures 16-bit stereo audio in two independent ways. measure walks the samples once for peak,
 * rms and the first sounding frame. strongest_frequency windows a span, pads it with zeros, runs
 * the in-place transform and refines the largest bin into a frequency. Nothing is kept between
 * calls.
 */
#include "tools/probe-support/analysis.h"

#include <cmath>
#include <complex>

#include "tools/probe-support/probe.h"

namespace probe {

namespace {

// Radix-2, in place and unscaled; the size must be a power of two, which strongest_frequency
// ensures by doubling n from 1.
void fft(std::vector<std::complex<double>> &a)
{
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        // Adds one to j from the top bit down, so j is i with its bits reversed: for n = 8 it runs
        // 4, 2, 6, 1.
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = -2 * M_PI / double(len);
        std::complex<double> step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

} // namespace

Levels measure(const std::vector<int16_t> &interleaved)
{
    Levels l;
    double sum = 0;
    for (size_t i = 0; i < interleaved.size(); ++i) {
        int32_t v = interleaved[i];
        int32_t a = v < 0 ? -v : v;
        if (a > l.peak)
            l.peak = a;
        sum += double(v) * double(v);
        if (v != 0 && l.first_nonzero < 0)
            l.first_nonzero = int64_t(i / 2);
    }
    l.rms = interleaved.empty() ? 0 : std::sqrt(sum / double(interleaved.size()));
    return l;
}

double strongest_frequency(const std::vector<int16_t> &interleaved, uint32_t rate, size_t first, size_t count)
{
    size_t frames = interleaved.size() / 2;
    if (first >= frames || rate == 0)
        return 0;
    if (count > frames - first)
        count = frames - first;
    if (count < 16)
        return 0;
    size_t n = 1;
    while (n < 8 * count || n < 65536)
        n <<= 1;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < count; ++i) {
        double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1));
        size_t f = 2 * (first + i);
        a[i] = w * (double(interleaved[f]) + double(interleaved[f + 1]));
    }
    fft(a);
    // The strongest bin above 10 Hz, below the Nyquist frequency.
    size_t lowest = size_t(10.0 * double(n) / double(rate)) + 1;
    size_t best = 0;
    double bestMag = 0;
    // lowest is at least 1 and k ends at n / 2 - 2, so best has a neighbour on both sides for the
    // interpolation.
    for (size_t k = lowest; k + 1 < n / 2; ++k) {
        double m = std::abs(a[k]);
        if (m > bestMag) {
            bestMag = m;
            best = k;
        }
    }
    if (best == 0 || bestMag <= 0)
        return 0;
    double l = std::log(std::abs(a[best - 1]) + 1e-30), c = std::log(bestMag), r = std::log(std::abs(a[best + 1]) + 1e-30);
    double d = l - 2 * c + r;
    // Moves toward the stronger neighbour: with l = c - 1 and r = c - 0.5, d is -1.5 and delta
    // about +0.17 bin.
    double delta = d < 0 ? 0.5 * (l - r) / d : 0;
    return (double(best) + delta) * double(rate) / double(n);
}

} // namespace probe
