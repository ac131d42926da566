#include "machine/sound/opm_render.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "machine/sound/round_even.h"
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "machine/sound/min_phase_resampler.h"

namespace vonta {

OpmRender &OpmRender::instance()
{
    static OpmRender render;
    return render;
}

OpmRender::OpmRender() { rebuild(); }

void OpmRender::buildBank()
{
    // The design depends only on the fixed ratio, so it is made once and kept.
    std::unique_ptr<MinPhaseFilter> design = design_min_phase_filter(62500.0 / 48000.0);
    taps_ = design->taps;
    bank_.assign(size_t(kPhases) * size_t(taps_), 0.0f);
    for (int i = 0; i < kPhases; ++i) {
        double x = double(i) / kPhases * 256.0;
        int r = std::min(int(std::floor(x)), 255);
        float f = float(x - r);
        const float *a = design->row(r);
        const float *b = design->row(r + 1);
        float *out = bank_.data() + size_t(i) * size_t(taps_);
        for (int k = 0; k < taps_; ++k)
            out[k] = std::fmaf(b[k] - a[k], f, a[k]);
    }
    // The same rows zero-padded to whole groups of eight taps.
    paddedTaps_ = (taps_ + 7) & ~7;
    padded_.assign(size_t(kPhases) * size_t(paddedTaps_), 0.0f);
    for (int i = 0; i < kPhases; ++i)
        for (int k = 0; k < taps_; ++k)
            padded_[size_t(i) * size_t(paddedTaps_) + size_t(k)] = bank_[size_t(i) * size_t(taps_) + size_t(k)];
}

void OpmRender::rebuild()
{
    chip_.reset();
    interface_ = std::make_unique<Interface>();
    chip_ = std::make_unique<Ym2151>(*interface_, 0);
    if (bank_.empty())
        buildBank();
    history_.assign(size_t(2 * historySide()), 0.0f);
    historyIndex_ = 0;
    silentRun_ = taps_;
    monoRun_ = taps_;
    inputPosition_ = 0;
    phase_ = 0;
    pushed_ = 0;
    gainBits_.store(std::bit_cast<uint32_t>(0.0f), std::memory_order_relaxed);
    chip_->reset();
    generated_ = 0;
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
}

float OpmRender::gain() const { return std::bit_cast<float>(gainBits_.load(std::memory_order_relaxed)); }

void OpmRender::apply(const x68k_opm_event &event)
{
    switch (event.kind) {
    case 0:
        chip_->set_address(event.reg);
        chip_->write_data(event.data);
        break;
    case 1:
        chip_->engine().timer_expired(0);
        break;
    case 2:
        chip_->reset();
        break;
    case 3: {
        float g = event.data == 0 ? 0.0f : float(std::pow(10.0, (4.0 * event.data - 64.0) / 40.0));
        gainBits_.store(std::bit_cast<uint32_t>(g), std::memory_order_relaxed);
        break;
    }
    default:
        break;
    }
}

void OpmRender::push(const x68k_opm_event &event)
{
    uint32_t w = write_.load(std::memory_order_relaxed);
    uint32_t r = read_.load(std::memory_order_acquire);
    if (w - r >= kRingSize) {
        // Full: the oldest waiting event takes effect now, so the order is kept.
        apply(ring_[r % kRingSize]);
        read_.store(r + 1, std::memory_order_release);
    }
    ring_[w % kRingSize] = event;
    write_.store(w + 1, std::memory_order_release);
}

void OpmRender::applyDue()
{
    uint32_t r = read_.load(std::memory_order_relaxed);
    uint32_t w = write_.load(std::memory_order_acquire);
    while (r != w) {
        const x68k_opm_event &e = ring_[r % kRingSize];
        if (int32_t(uint32_t(e.sample_position) - uint32_t(generated_)) > 0)
            break;
        apply(e);
        ++r;
    }
    read_.store(r, std::memory_order_release);
}

namespace {

// Eight partial sums for each of the Sides histories h[s]: lane l of a[s] sums the taps k with
// k mod 8 = l, in the order of k.
template <int Sides> void partialSums(const float *coef, const float *const *h, float (*a)[8], int taps)
{
#if defined(__SSE__) || defined(__x86_64__)
    __m128 lo[Sides], hi[Sides];
    for (int s = 0; s < Sides; ++s)
        lo[s] = hi[s] = _mm_setzero_ps();
    for (int k = 0; k < taps; k += 8) {
        __m128 c0 = _mm_loadu_ps(coef + k), c1 = _mm_loadu_ps(coef + k + 4);
        for (int s = 0; s < Sides; ++s) {
            lo[s] = _mm_add_ps(lo[s], _mm_mul_ps(c0, _mm_loadu_ps(h[s] + k)));
            hi[s] = _mm_add_ps(hi[s], _mm_mul_ps(c1, _mm_loadu_ps(h[s] + k + 4)));
        }
    }
    for (int s = 0; s < Sides; ++s) {
        _mm_storeu_ps(a[s], lo[s]);
        _mm_storeu_ps(a[s] + 4, hi[s]);
    }
#else
    for (int s = 0; s < Sides; ++s)
        for (int l = 0; l < 8; ++l)
            a[s][l] = 0;
    for (int k = 0; k < taps; k += 8)
        for (int s = 0; s < Sides; ++s)
            for (int l = 0; l < 8; ++l)
                a[s][l] += coef[k + l] * h[s][k + l];
#endif
}

float sumOf(const float a[8]) { return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])); }

} // namespace

void OpmRender::pushSample(float left, float right)
{
    historyIndex_ = historyIndex_ == 0 ? taps_ - 1 : historyIndex_ - 1;
    float *l = history_.data() + size_t(historyIndex_);
    float *r = l + historySide();
    l[0] = l[taps_] = left;
    r[0] = r[taps_] = right;
    pushed_++;
    if (left == 0.0f && right == 0.0f)
        silentRun_ = silentRun_ < taps_ ? silentRun_ + 1 : taps_;
    else
        silentRun_ = 0;
    if (left == right)
        monoRun_ = monoRun_ < taps_ ? monoRun_ + 1 : taps_;
    else
        monoRun_ = 0;
}

void OpmRender::generateSample()
{
    int32_t out[2];
    chip_->generate(out, 1);
    generated_ = int32_t(uint32_t(generated_) + 1);
    pushSample(float(out[0]), float(out[1]));
}

int OpmRender::skipSilent(int n)
{
    int done = 0;
    while (done < n && silentRun_ >= taps_) {
        if (inputPosition_ >= pushed_) {
            applyDue();
            // Chip samples up to the one the last frame needs, and before the next event.
            uint64_t last = inputPosition_ + uint64_t(phase_ + kInputStep * (n - done - 1)) / kPhases;
            uint64_t want = std::min<uint64_t>(last + 1 - pushed_, 1u << 20);
            uint32_t r = read_.load(std::memory_order_relaxed);
            if (r != write_.load(std::memory_order_acquire)) {
                int32_t ahead = int32_t(uint32_t(ring_[r % kRingSize].sample_position) - uint32_t(generated_));
                want = ahead > 0 ? std::min<uint64_t>(want, uint64_t(ahead)) : 0;
            }
            uint32_t count = chip_->skip_silent(uint32_t(want));
            if (count == 0) {
                const Ym2151::engine_type &engine = chip_->engine();
                if (want == 0 || engine.active_channels() != 0 || engine.modified_channels() != 0)
                    break;
                // Only the periodic prepare is due: one sample as render() makes it, and on
                // while it comes out silent.
                generateSample();
                continue;
            }
            // Zeros pushed onto a history of zeros: only the position moves.
            generated_ = int32_t(uint32_t(generated_) + count);
            pushed_ += count;
            monoRun_ = taps_; // the history is all zeros
            uint32_t taps = uint32_t(taps_);
            historyIndex_ = int((uint32_t(historyIndex_) + taps - count % taps) % taps);
        }
        // A frame over a silent history adds nothing. Frame j from here sits at input position
        // inputPosition_ + (phase_ + j x L) / M, and the samples so far cover it while that is
        // below pushed_.
        if (inputPosition_ < pushed_) {
            uint64_t ahead = (pushed_ - inputPosition_) * kPhases - uint64_t(phase_);
            uint64_t covered = (ahead + kInputStep - 1) / kInputStep;
            int frames = int(std::min<uint64_t>(covered, uint64_t(n - done)));
            uint64_t position = uint64_t(phase_) + uint64_t(frames) * kInputStep;
            inputPosition_ += position / kPhases;
            phase_ = int(position % kPhases);
            done += frames;
        }
    }
    return done;
}

void OpmRender::render(int16_t *frames, int n)
{
    while (n > 0) {
        int skipped = skipSilent(n);
        frames += 2 * skipped;
        n -= skipped;
        if (n == 0)
            break;
        int block = std::min(n, kBlock);
        for (int i = 0; i < block; ++i) {
            while (inputPosition_ >= pushed_) {
                applyDue();
                generateSample();
            }
            // The taps newest frames, newest first, in eight partial sums per side. A history
            // of zeros sums to zero, so silence skips the products.
            float left = 0.0f, right = 0.0f;
            if (silentRun_ < taps_) {
                const float *coef = padded_.data() + size_t(phase_) * size_t(paddedTaps_);
                const float *hl = history_.data() + size_t(historyIndex_);
                const float *h[2] = {hl, hl + historySide()};
                float a[2][8];
                if (monoRun_ >= taps_) {
                    // Both sides of the history hold the same samples: so do their sums.
                    partialSums<1>(coef, h, a, paddedTaps_);
                    left = right = sumOf(a[0]);
                } else {
                    partialSums<2>(coef, h, a, paddedTaps_);
                    left = sumOf(a[0]);
                    right = sumOf(a[1]);
                }
            }
            scratch_[2 * i] = left;
            scratch_[2 * i + 1] = right;
            phase_ += kInputStep;
            inputPosition_ += uint64_t(phase_ / kPhases);
            phase_ %= kPhases;
        }
        float g = gain();
        for (int i = 0; i < 2 * block; ++i) {
            float v = std::clamp(scratch_[i] * g, -65536.0f, 65536.0f);
            int32_t sum = int32_t(frames[i]) + x68k::roundEven(v);
            frames[i] = int16_t(std::clamp(sum, -32768, 32767));
        }
        frames += 2 * block;
        n -= block;
    }
}

} // namespace vonta
