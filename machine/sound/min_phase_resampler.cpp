/*
 * Designs the resampler's filter and prepares the state that streams through it. A linear-phase
 * windowed sinc goes through four FFT passes that keep its magnitude but swap its phase for the
 * minimum one, and the result is dealt out into phase rows. The FFT is unscaled, so the design
 * divides by the length itself after each inverse pass. Configuring runs the design first and
 * touches the state only once that has succeeded.
 */
#include "machine/sound/min_phase_resampler.h"

#include <cmath>

namespace {

constexpr int32_t PHASES = 256;

void fill_twiddles(std::vector<double> &c, std::vector<double> &s, size_t n)
{
    c.resize(n / 2);
    s.resize(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        double angle = 2.0 * M_PI * double(k) / double(n);
        c[k] = std::cos(angle);
        s[k] = std::sin(angle);
    }
}

} // namespace

void fft_in_place(std::vector<double> &re, std::vector<double> &im, bool inverse)
{
    size_t n = re.size();
    if (n < 2 || im.size() != n || (n & (n - 1)) != 0)
        return;
    // Bit-reversal order: j counts up from its top bit, so for n = 8 it runs 4, 2, 6, 1 and so on.
    // The i < j test swaps each pair once; without it a second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // Twiddles of the full length; stage length len uses every (n / len)-th, which equals
    // cos / sin (2 pi k / len) exactly since the lengths are powers of two.
    std::vector<double> tc, ts;
    fill_twiddles(tc, ts, n);
    double sign = inverse ? 1.0 : -1.0;
    for (size_t len = 2; len <= n; len <<= 1) {
        size_t half = len / 2, stride = n / len;
        for (size_t base = 0; base < n; base += len) {
            for (size_t k = 0; k < half; ++k) {
                double wr = tc[k * stride], wi = sign * ts[k * stride];
                size_t a = base + k, b = a + half;
                double xr = re[b] * wr - im[b] * wi;
                double xi = re[b] * wi + im[b] * wr;
                // The b half is written first because it needs the old a values.
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
        }
    }
}

std::unique_ptr<MinPhaseFilter> design_min_phase_filter(double ratio)
{
    if (!std::isfinite(ratio) || !(ratio > 0) || ratio > MIN_PHASE_MAX_RATIO)
        return nullptr;

    // When the output rate is lower, the cutoff falls and the filter grows in step. A ratio of 2
    // gives c = 2.006, d = 97 and 292 taps; ratios below about 0.997 all give c = 1, d = 48 and
    // 145 taps.
    double c = std::max(ratio * 1.003, 1.0);
    int32_t d = int32_t(std::ceil(48.0 * c));
    int32_t taps = 3 * d + 1;
    size_t n = 2;
    // Padding to at least four times the span of the rows keeps the cepstrum from wrapping round
    // onto itself much. 145 taps need 148480 points, so n is 262144.
    while (n < size_t(taps) * 1024)
        n <<= 1;

    std::vector<double> re(n, 0.0), im(n, 0.0);
    double fc = 0.9 / c;
    for (int32_t j = 0; j <= 2 * PHASES * d; ++j) {
        double u = double(j) / PHASES - d;
        double s = u / d;
        double window = 0.35875 + 0.48829 * std::cos(M_PI * s) + 0.14128 * std::cos(2 * M_PI * s) +
                        0.01168 * std::cos(3 * M_PI * s);
        double sinc = std::abs(u) < 1e-12 ? fc : std::sin(M_PI * fc * u) / (M_PI * u);
        re[size_t(j)] = window * sinc / PHASES;
    }

    // Real cepstrum of the magnitude, folded onto the causal side, back to a spectrum.
    fft_in_place(re, im, false);
    for (size_t k = 0; k < n; ++k) {
        // The floor keeps the logarithm finite where the response is close to zero.
        re[k] = std::log(std::max(std::hypot(re[k], im[k]), 1e-12));
        im[k] = 0;
    }
    fft_in_place(re, im, true);
    double inv_n = 1.0 / double(n);
    // Entries 0 and n / 2 are their own mirror images and count once; the others take over the
    // weight of the negative side, which is cleared. The forward pass then yields log magnitude in
    // re and the matching minimum phase in im.
    re[0] *= inv_n;
    for (size_t k = 1; k < n / 2; ++k)
        re[k] *= 2.0 * inv_n;
    re[n / 2] *= inv_n;
    for (size_t k = n / 2 + 1; k < n; ++k)
        re[k] = 0;
    for (size_t k = 0; k < n; ++k)
        im[k] = 0;
    fft_in_place(re, im, false);
    for (size_t k = 0; k < n; ++k) {
        double m = std::exp(re[k]);
        double phase = im[k];
        re[k] = m * std::cos(phase);
        im[k] = m * std::sin(phase);
    }
    fft_in_place(re, im, true);

    auto filter = std::make_unique<MinPhaseFilter>();
    filter->taps = taps;
    filter->coefficients.resize(size_t(MinPhaseFilter::ROWS) * size_t(taps));
    for (int32_t r = 0; r < MinPhaseFilter::ROWS; ++r) {
        float *row = filter->coefficients.data() + size_t(r) * size_t(taps);
        double sum = 0;
        for (int32_t j = 0; j < taps; ++j) {
            // Row r takes every 256th point starting at r, so row 256 holds the points of row 0
            // one tap later. The factor PHASES undoes the division made when the sinc was sampled.
            row[j] = float(re[size_t(r) + size_t(PHASES) * size_t(j)] * PHASES / double(n));
            sum += row[j];
        }
        // Scaling each row to sum 1 keeps a constant input at the same level whatever the
        // fractional position.
        float fsum = float(sum);
        for (int32_t j = 0; j < taps; ++j)
            row[j] /= fsum;
    }
    return filter;
}

bool configure_min_phase_resampler(MinPhaseResamplerState &state, size_t reserve_frames, double input_rate,
                                   double output_rate)
{
    double step = input_rate / output_rate;
    std::unique_ptr<MinPhaseFilter> filter;
    // Equal rates need no filter, and setting the step to exactly 1 stops the read position from
    // drifting.
    if (std::abs(step - 1.0) < 1e-9) {
        step = 1.0;
    } else {
        filter = design_min_phase_filter(step);
        if (!filter)
            return false;
    }
    state.filter = std::move(filter);
    state.step = step;
    // Reading starts behind taps - 1 silent frames, so the first output already has a full set of
    // older frames to weight. With 145 taps that is 144 frames, or 288 floats.
    state.history_lead = state.filter ? uint64_t(state.filter->taps - 1) : 0;
    state.history.assign(size_t(2 * state.history_lead), 0.0f);
    state.history.reserve(size_t(2 * (reserve_frames + state.history_lead)));
    state.read_position = double(state.history_lead);
    return true;
}
