/*
 * Tests a polyphase low-pass resampler from the bottom up: the FFT against a direct sum, the size,
 * gain and shape of designed filters, the refused ratios, and the state a configure call leaves.
 * The frequency response is then measured by FFT and by direct summation, and tones go through a
 * local convolution that interpolates between filter rows. Ratios are input rate over output rate.
 * Several tests share one filter held in a static, so they must only read it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "machine/sound/min_phase_resampler.h"

namespace {

constexpr double OPM_RATIO = 62500.0 / 48000.0;

const MinPhaseFilter &opm_filter()
{
    // Designed at the first call and kept for the whole run. The result is dereferenced unchecked,
    // so the ratio has to be one the design accepts.
    static std::unique_ptr<MinPhaseFilter> filter = design_min_phase_filter(OPM_RATIO);
    return *filter;
}

TEST(MinPhaseResampler, FftMatchesTheDefinition)
{
    const size_t n = 16;
    std::vector<double> re(n), im(n);
    for (size_t k = 0; k < n; ++k) {
        re[k] = std::sin(0.7 * double(k)) + 0.25 * double(k % 3);
        im[k] = std::cos(1.3 * double(k));
    }
    std::vector<double> fr = re, fi = im;
    fft_in_place(fr, fi, false);
    for (size_t f = 0; f < n; ++f) {
        double sr = 0, si = 0;
        for (size_t k = 0; k < n; ++k) {
            double a = -2 * M_PI * double(f * k) / n;
            sr += re[k] * std::cos(a) - im[k] * std::sin(a);
            si += re[k] * std::sin(a) + im[k] * std::cos(a);
        }
        EXPECT_NEAR(fr[f], sr, 1e-12);
        EXPECT_NEAR(fi[f], si, 1e-12);
    }
    fft_in_place(fr, fi, true); // unscaled: n times the input
    for (size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(fr[k], n * re[k], 1e-11);
        EXPECT_NEAR(fi[k], n * im[k], 1e-11);
    }
    std::vector<double> one{3.0}, one_im{1.0};
    fft_in_place(one, one_im, false);
    EXPECT_EQ(one[0], 3.0);
}

TEST(MinPhaseResampler, FilterSizesAndRows)
{
    const MinPhaseFilter &f = opm_filter();
    EXPECT_EQ(f.taps, 190);
    // 256 fractional positions plus a closing row, so that interpolation from row 255 can still
    // read row 256: 257 x 190 = 48,830 coefficients.
    EXPECT_EQ(f.coefficients.size(), 257u * 190u);
    auto cm = design_min_phase_filter(32000.0 / 48000.0);
    ASSERT_TRUE(cm);
    EXPECT_EQ(cm->taps, 145);
    for (const MinPhaseFilter *filter : {&f, static_cast<const MinPhaseFilter *>(cm.get())}) {
        for (int32_t r = 0; r < MinPhaseFilter::ROWS; ++r) {
            double sum = 0;
            for (int32_t j = 0; j < filter->taps; ++j)
                sum += filter->row(r)[j];
            // A row sum of 1 passes a constant input unchanged; unequal sums would modulate the
            // level as the read position moves through the rows.
            EXPECT_NEAR(sum, 1.0, 1e-6) << r;
        }
        // Row 256 is row 0 one input frame later.
        for (int32_t j = 0; j + 1 < filter->taps; ++j)
            EXPECT_NEAR(filter->row(256)[j], filter->row(0)[j + 1], 1e-6) << j;
    }
    // Minimum phase: the energy sits at the start; the first taps carry most of it.
    double head = 0, total = 0;
    for (int32_t j = 0; j < f.taps; ++j) {
        double c = f.row(0)[j];
        total += c * c;
        if (j < 24)
            head += c * c;
    }
    EXPECT_GT(head / total, 0.95);
}

TEST(MinPhaseResampler, RefusedRatiosAllocateNothing)
{
    // 24.0000001 lies just above the highest accepted ratio, 24.0. NaN is listed because ordered
    // comparisons with it are false, so a check that only rejects values below or above a range
    // would let it through.
    const double refused[] = {0.0, -1.0, 24.0000001, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double r : refused)
        EXPECT_EQ(design_min_phase_filter(r), nullptr) << r;
    MinPhaseResamplerState state;
    ASSERT_TRUE(configure_min_phase_resampler(state, 512, 32000, 48000));
    EXPECT_FALSE(configure_min_phase_resampler(state, 512, 48000, 0));
    EXPECT_FALSE(configure_min_phase_resampler(state, 512, 48000 * 25, 48000));
    EXPECT_EQ(state.filter->taps, 145); // left as it was
}

TEST(MinPhaseResampler, HighestRatio)
{
    auto f = design_min_phase_filter(24.0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->taps, 3469);
}

TEST(MinPhaseResampler, Configure)
{
    MinPhaseResamplerState state;
    ASSERT_TRUE(configure_min_phase_resampler(state, 512, 32000, 48000));
    ASSERT_TRUE(state.filter);
    EXPECT_EQ(state.filter->taps, 145);
    // The lead is taps - 1 = 144 frames of zeros, two floats each, so the first output has a full
    // filter length behind it. Capacity covers the lead plus a block of 512: 656 frames.
    EXPECT_EQ(state.history_lead, 144u);
    ASSERT_EQ(state.history.size(), 288u);
    for (float v : state.history)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(state.read_position, 144.0);
    EXPECT_GE(state.history.capacity(), 2u * 656u);
    EXPECT_DOUBLE_EQ(state.step, 32000.0 / 48000.0);

    // Rates this close count as equal: the step becomes exactly 1, and the filter and history of
    // the previous configuration are dropped.
    ASSERT_TRUE(configure_min_phase_resampler(state, 512, 48000, 48000 * (1 + 1e-10)));
    EXPECT_FALSE(state.filter);
    EXPECT_EQ(state.step, 1.0);
    EXPECT_TRUE(state.history.empty());
    EXPECT_EQ(state.history_lead, 0u);
    EXPECT_EQ(state.read_position, 0.0);
}

// The filter's response at frequency f (Hz of the input rate): rows 0-255 interleaved are the
// impulse response at 256 times the input rate.
double response_db(const MinPhaseFilter &filter, double input_rate, double f)
{
    double re = 0, im = 0;
    double w = 2 * M_PI * f / (256.0 * input_rate);
    for (int32_t j = 0; j < filter.taps; ++j)
        for (int32_t r = 0; r < 256; ++r) {
            double n = double(r + 256 * j);
            double c = filter.row(r)[j];
            re += c * std::cos(w * n);
            im -= c * std::sin(w * n);
        }
    // Each of the 256 rows sums to 1, so the plain sum at 0 Hz is 256; dividing by it puts DC at 0
    // dB.
    return 20 * std::log10(std::hypot(re, im) / 256.0);
}

TEST(MinPhaseResampler, PassbandAndStopbandFor62500To48000)
{
    const MinPhaseFilter &f = opm_filter();
    // The 256 x 190 = 48,640 interleaved coefficients are padded with zeros to 524,288 points,
    // which puts the bins 30.5 Hz apart.
    const size_t n = size_t(1) << 19;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (int32_t j = 0; j < f.taps; ++j)
        for (int32_t r = 0; r < 256; ++r)
            re[size_t(r + 256 * j)] = f.row(r)[j] / 256.0;
    fft_in_place(re, im, false);
    const double bin = 256.0 * 62500.0 / double(n);
    double pass_min = 0, pass_max = -1000, stop_max = -1000;
    for (size_t k = 0; k <= n / 2; ++k) {
        double hz = double(k) * bin;
        double db = 20 * std::log10(std::max(std::hypot(re[k], im[k]), 1e-30));
        if (hz <= 20000) {
            pass_min = std::min(pass_min, db);
            pass_max = std::max(pass_max, db);
        } else if (hz >= 24000) {
            stop_max = std::max(stop_max, db);
        }
    }
    EXPECT_GT(pass_min, -0.1);
    EXPECT_LT(pass_max, 0.1);
    EXPECT_LT(stop_max, -100.0);
    EXPECT_NEAR(response_db(f, 62500, 0), 0.0, 1e-6); // unity DC gain
    EXPECT_NEAR(response_db(f, 62500, 20000), 0.0, 0.1);
    EXPECT_LT(response_db(f, 62500, 24000), -100.0);
}

// Resamples a tone by the consumer rule: row interpolation at p, p += step.
std::vector<double> resample_tone(const MinPhaseFilter &f, double ratio, double input_rate, double hz, size_t outputs)
{
    size_t inputs = size_t(double(outputs) * ratio) + size_t(f.taps) + 4;
    std::vector<double> x(inputs);
    for (size_t i = 0; i < inputs; ++i)
        x[i] = std::sin(2 * M_PI * hz * double(i) / input_rate);
    std::vector<double> y;
    // Starting at taps keeps whole - j at 1 or more for the oldest tap; a start below taps - 1
    // would wrap the unsigned index.
    double p = f.taps;
    for (size_t k = 0; k < outputs; ++k, p += ratio) {
        size_t whole = size_t(std::floor(p));
        double frac = (p - double(whole)) * 256;
        // Second output at 62500 to 48000: p = 191.3021, frac = 77.33, so rows 77 and 78 are mixed
        // with t = 0.33. The limit of 255 keeps r + 1 within the 257 rows.
        int32_t r = std::min(int32_t(frac), 255);
        double t = frac - r;
        double v = 0;
        for (int32_t j = 0; j < f.taps; ++j) {
            double w = f.row(r)[j] + (f.row(r + 1)[j] - f.row(r)[j]) * t;
            v += w * x[whole - size_t(j)];
        }
        y.push_back(v);
    }
    return y;
}

double amplitude_at(const std::vector<double> &y, double rate, double hz)
{
    // Correlating with both sine and cosine makes the result independent of the filter's delay. It
    // relies on y holding whole cycles, as one second at an integer frequency does.
    double s = 0, c = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        s += y[i] * std::sin(2 * M_PI * hz * double(i) / rate);
        c += y[i] * std::cos(2 * M_PI * hz * double(i) / rate);
    }
    return 2 * std::hypot(s, c) / double(y.size());
}

TEST(MinPhaseResampler, TonesThroughThePolyphaseRule)
{
    const MinPhaseFilter &f = opm_filter();
    const size_t outputs = 48000;
    for (double hz : {440.0, 10000.0, 19000.0, 20000.0}) {
        std::vector<double> y = resample_tone(f, OPM_RATIO, 62500, hz, outputs);
        double db = 20 * std::log10(amplitude_at(y, 48000, hz));
        EXPECT_NEAR(db, 0.0, 0.1) << hz;
    }
    // 26 kHz and 30 kHz would alias to 22 kHz and 18 kHz.
    for (double hz : {26000.0, 30000.0}) {
        std::vector<double> y = resample_tone(f, OPM_RATIO, 62500, hz, outputs);
        double db = 20 * std::log10(amplitude_at(y, 48000, 48000 - hz) + 1e-30);
        EXPECT_LT(db, -100.0) << hz;
    }
}

} // namespace
