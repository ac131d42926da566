#include "machine/sound/opm_render.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "machine/sound/round_even.h"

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
    // The same rows as interleaved pairs, zero-padded, to run over the stereo history directly.
    pairTaps_ = (taps_ + 7) & ~7;
    pairs_.assign(size_t(kPhases) * size_t(2 * pairTaps_), 0.0f);
    for (int i = 0; i < kPhases; ++i)
        for (int k = 0; k < taps_; ++k) {
            float c = bank_[size_t(i) * size_t(taps_) + size_t(k)];
            pairs_[size_t(i) * size_t(2 * pairTaps_) + size_t(2 * k)] = c;
            pairs_[size_t(i) * size_t(2 * pairTaps_) + size_t(2 * k + 1)] = c;
        }
}

void OpmRender::rebuild()
{
    chip_.reset();
    interface_ = std::make_unique<Interface>();
    chip_ = std::make_unique<Ym2151>(*interface_, 0);
    if (bank_.empty())
        buildBank();
    history_.assign(size_t(2 * (2 * taps_ + (pairTaps_ - taps_))), 0.0f);
    historyIndex_ = 0;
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

void OpmRender::pushSample(float left, float right)
{
    historyIndex_ = historyIndex_ == 0 ? taps_ - 1 : historyIndex_ - 1;
    float *a = history_.data() + 2 * size_t(historyIndex_);
    float *b = a + 2 * size_t(taps_);
    a[0] = b[0] = left;
    a[1] = b[1] = right;
    pushed_++;
}

void OpmRender::render(int16_t *frames, int n)
{
    while (n > 0) {
        int block = std::min(n, kBlock);
        for (int i = 0; i < block; ++i) {
            while (inputPosition_ >= pushed_) {
                applyDue();
                int32_t out[2];
                chip_->generate(out, 1);
                generated_ = int32_t(uint32_t(generated_) + 1);
                pushSample(float(out[0]), float(out[1]));
            }
            // The taps newest frames, newest first, in 16 partial sums (8 per side).
            const float *coef = pairs_.data() + size_t(phase_) * size_t(2 * pairTaps_);
            const float *h = history_.data() + 2 * size_t(historyIndex_);
            float acc[16] = {};
            for (int k = 0; k < 2 * pairTaps_; k += 16)
                for (int l = 0; l < 16; ++l)
                    acc[l] += coef[k + l] * h[k + l];
            float left = ((acc[0] + acc[2]) + (acc[4] + acc[6])) + ((acc[8] + acc[10]) + (acc[12] + acc[14]));
            float right = ((acc[1] + acc[3]) + (acc[5] + acc[7])) + ((acc[9] + acc[11]) + (acc[13] + acc[15]));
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
