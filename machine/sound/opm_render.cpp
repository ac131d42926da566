#include "machine/sound/opm_render.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "machine/sound/fir_lanes.h"
#include "machine/sound/min_phase_resampler.h"
#include "machine/sound/round_even.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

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
    // Frame by frame the phase goes up by L mod M, and the history moves on by the samples
    // between the two frames. Within a group the last frame reads the newest history, and
    // each one before it reads from as many samples further on as lie between them.
    for (int p = 0; p < kPhases; ++p) {
        int shift = 0;
        for (int t = p % 4, q = p; t < 3; ++t, q = (q + kInputStep) % kPhases)
            shift += (q + kInputStep) / kPhases;
        shifts_[p] = shift;
    }
    // The shifted rows zero-padded to whole groups of eight taps.
    paddedTaps_ = (taps_ + 7) & ~7;
    rowLength_ = paddedTaps_ + 8;
    // Rows start on 32-byte boundaries, so no load of eight coefficients straddles two lines.
    padded_.assign(size_t(kPhases) * size_t(rowLength_) + 8, 0.0f);
    size_t misalign = (reinterpret_cast<uintptr_t>(padded_.data()) / sizeof(float)) % 8;
    paddedStart_ = misalign == 0 ? 0 : 8 - misalign;
    for (int i = 0; i < kPhases; ++i)
        for (int k = 0; k < taps_; ++k)
            padded_[paddedStart_ + size_t(i) * size_t(rowLength_) + size_t(shifts_[i] + k)] =
                bank_[size_t(i) * size_t(taps_) + size_t(k)];
}

void OpmRender::rebuild()
{
    chip_.reset();
    interface_ = std::make_unique<Interface>();
    chip_ = std::make_unique<Ym2151>(*interface_, 0, level_);
    if (bank_.empty())
        buildBank();
    ringSize_ = taps_ + kBlockSamples;
    history_.assign(size_t(2 * historySide()), 0.0f);
    historyClear_ = true;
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

void OpmRender::pushSample(float left, float right)
{
    historyIndex_ = historyIndex_ == 0 ? ringSize_ - 1 : historyIndex_ - 1;
    float *l = history_.data() + size_t(historyIndex_);
    float *r = l + historySide();
    l[0] = l[ringSize_] = left;
    r[0] = r[ringSize_] = right;
    pushed_++;
    if (left == 0.0f && right == 0.0f) {
        silentRun_ = silentRun_ < taps_ ? silentRun_ + 1 : taps_;
    } else {
        silentRun_ = 0;
        historyClear_ = false;
    }
    if (left == right)
        monoRun_ = monoRun_ < taps_ ? monoRun_ + 1 : taps_;
    else
        monoRun_ = 0;
}

void OpmRender::pushSamples(const int32_t *samples, int m, uint8_t *kinds)
{
    // The history first: sample k goes to the place k + 1 below the newest, the ring wrapping.
    float *left = history_.data();
    float *right = left + historySide();
    int top = historyIndex_, done = 0;
    while (done < m) {
        // Samples done.. at places top - 1 down to 0 (or as far as they go).
        int run = std::min(m - done, top == 0 ? ringSize_ : top);
        int start = top == 0 ? ringSize_ : top;
        const int32_t *in = samples + 2 * done;
        int k = 0;
#if VONTA_X86
        if (level_ >= CpuLevel::sse2)
            k = storeSamples_sse2(in, run, size_t(start), left, right);
#endif
        for (; k < run; ++k) {
            size_t at = size_t(start - k - 1);
            left[at] = left[at + size_t(ringSize_)] = float(in[2 * k]);
            right[at] = right[at + size_t(ringSize_)] = float(in[2 * k + 1]);
        }
        done += run;
        top = start - run;
    }
    historyIndex_ = top;
    pushed_ += uint64_t(m);
    // Then the runs of silent and of mono samples after each.
    int silent = silentRun_, mono = monoRun_, taps = taps_;
    int32_t sound = 0;
    // Without branches: a zero sample among sound is rare but comes at random.
    auto kind = [taps](int s, int o) { return uint8_t(int(s < taps) * (1 + int(o < taps))); };
    kinds[0] = kind(silent, mono);
    for (int k = 0; k < m; ++k) {
        int32_t l = samples[2 * k], r = samples[2 * k + 1];
        sound |= l | r;
        silent = std::min(silent + 1, taps) & -int((l | r) == 0);
        mono = std::min(mono + 1, taps) & -int(l == r);
        kinds[k + 1] = kind(silent, mono);
    }
    silentRun_ = silent;
    monoRun_ = mono;
    if (sound != 0)
        historyClear_ = false;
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
            // Zeros pushed onto a history of zeros: only the position moves. The ring's places
            // that become the newest taps may hold older sound, so the ring is cleared once
            // after the last sound; places outside the taps are written before they are read.
            generated_ = int32_t(uint32_t(generated_) + count);
            pushed_ += count;
            monoRun_ = taps_; // the history is all zeros
            uint32_t ring = uint32_t(ringSize_);
            historyIndex_ = int((uint32_t(historyIndex_) + ring - count % ring) % ring);
            if (!historyClear_) {
                std::fill(history_.begin(), history_.end(), 0.0f);
                historyClear_ = true;
            }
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

int OpmRender::generateFor(int last)
{
    uint64_t newest = inputPosition_ + uint64_t(phase_ + kInputStep * last) / kPhases;
    if (newest < pushed_)
        return 0;
    const uint32_t total = uint32_t(newest + 1 - pushed_);
    uint32_t want = total;
    int32_t *out = pending_;
    while (want > 0) {
        applyDue();
        uint32_t count = want;
        uint32_t r = read_.load(std::memory_order_relaxed);
        if (r != write_.load(std::memory_order_acquire)) {
            // applyDue() leaves the next event ahead of the next sample.
            int32_t ahead = int32_t(uint32_t(ring_[r % kRingSize].sample_position) - uint32_t(generated_));
            count = std::min(count, uint32_t(ahead));
        }
        chip_->generate(out, count);
        generated_ = int32_t(uint32_t(generated_) + count);
        out += 2 * count;
        want -= count;
    }
    return int(total);
}

void OpmRender::sumFrames(int block)
{
    // The taps newest frames, newest first. A history of zeros sums to zero, and both sides of
    // one that holds the same samples have the same sums. Four frames of one kind from an
    // aligned group whose histories lie as their shifts say go together.
    FirJob *jobs = jobs_;
    FirGroup *groups = groups_;
    int count = 0, grouped = 0;
    bool stereo = false;
    auto row = [&](int phase) { return padded_.data() + paddedStart_ + size_t(phase) * size_t(rowLength_); };
    for (int i = 0; i < block;) {
        const Frame &f = blockFrames_[i];
        stereo |= f.kind == 2;
        if (f.phase % 4 == 0 && i + 4 <= block && f.kind != 0) {
            const Frame *g = blockFrames_ + i;
            bool together = true;
            for (int t = 0; t < 3; ++t) {
                int at = g[3].history + shifts_[g[t].phase];
                together = together && g[t].kind == f.kind && g[t].history == (at >= ringSize_ ? at - ringSize_ : at);
            }
            if (together && g[3].kind == f.kind) {
                for (size_t side = 0; side < size_t(f.kind); ++side) {
                    FirGroup &group = groups[grouped++];
                    group.history = history_.data() + size_t(g[3].history) + side * historySide();
                    for (int t = 0; t < 4; ++t) {
                        group.coef[t] = row(g[t].phase);
                        group.out[t] = scratch_ + 2 * (i + t) + side;
                        group.shift[t] = shifts_[g[t].phase];
                    }
                }
                i += 4;
                continue;
            }
        }
        float *out = scratch_ + 2 * i;
        if (f.kind == 0) {
            out[0] = out[1] = 0.0f;
        } else {
            const float *h = history_.data() + shiftedStart(f.history, f.phase);
            jobs[count++] = FirJob{row(f.phase), h, out, shifts_[f.phase]};
            if (f.kind == 2)
                jobs[count++] = FirJob{row(f.phase), h + historySide(), out + 1, shifts_[f.phase]};
        }
        ++i;
    }
    firGroupSums(groups, grouped, rowLength_, level_);
    firSums(jobs, count, rowLength_, level_);
    int i = 0;
#if VONTA_X86
    // Without a frame of two sides every right one is its left one (a silent frame's both 0).
    if (!stereo && level_ >= CpuLevel::sse2)
        i = copyMono_sse2(block);
#endif
    for (; i < block; ++i)
        if (blockFrames_[i].kind == 1)
            scratch_[2 * i + 1] = scratch_[2 * i];
}

void OpmRender::addScaled(int16_t *frames, int count) const
{
    float g = gain();
    int i = 0;
#if VONTA_X86
    if (level_ >= CpuLevel::sse2)
        i = addScaled_sse2(frames, count, g);
#endif
    for (; i < count; ++i) {
        float v = std::clamp(scratch_[i] * g, -65536.0f, 65536.0f);
        int32_t sum = int32_t(frames[i]) + x68k::roundEven(v);
        frames[i] = int16_t(std::clamp(sum, -32768, 32767));
    }
}

#if VONTA_X86

int OpmRender::storeSamples_sse2(const int32_t *in, int run, size_t start, float *left, float *right) const
{
    int k = 0;
    for (; k + 4 <= run; k += 4) {
        __m128 a = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * k)));
        __m128 b = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * k + 4)));
        // Newest last in memory: sample k + 3 at the lowest place.
        __m128 l = _mm_shuffle_ps(b, a, _MM_SHUFFLE(0, 2, 0, 2));
        __m128 r = _mm_shuffle_ps(b, a, _MM_SHUFFLE(1, 3, 1, 3));
        size_t at = start - size_t(k) - 4;
        _mm_storeu_ps(left + at, l);
        _mm_storeu_ps(left + at + size_t(ringSize_), l);
        _mm_storeu_ps(right + at, r);
        _mm_storeu_ps(right + at + size_t(ringSize_), r);
    }
    return k;
}

int OpmRender::copyMono_sse2(int block)
{
    int i = 0;
    for (; i + 2 <= block; i += 2) {
        __m128 v = _mm_loadu_ps(scratch_ + 2 * i);
        _mm_storeu_ps(scratch_ + 2 * i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0)));
    }
    return i;
}

int OpmRender::addScaled_sse2(int16_t *frames, int count, float g) const
{
    // The plain steps four at a time: the conversion rounds to even, the pack clamps.
    const __m128 gain4 = _mm_set1_ps(g), low = _mm_set1_ps(-65536.0f), high = _mm_set1_ps(65536.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v[2];
        for (int k = 0; k < 2; ++k) {
            __m128 x = _mm_mul_ps(_mm_loadu_ps(scratch_ + i + 4 * k), gain4);
            v[k] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(x, low), high));
        }
        __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + i));
        __m128i sign = _mm_srai_epi16(f, 15);
        __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(f, sign), v[0]);
        __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(f, sign), v[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(frames + i), _mm_packs_epi32(lo, hi));
    }
    return i;
}

#endif

void OpmRender::render(int16_t *frames, int n)
{
    while (n > 0) {
        int skipped = skipSilent(n);
        frames += 2 * skipped;
        n -= skipped;
        if (n == 0)
            break;
        int block = std::min(n, kBlock);
        // The chip samples first, then where each frame reads them, then the sums.
        const uint64_t before = pushed_;
        const int start = historyIndex_;
        pushSamples(pending_, generateFor(block - 1), pendingKinds_);
        for (int i = 0; i < block; ++i) {
            // The samples this frame needs were pushed up to its position.
            int d = inputPosition_ >= before ? int(inputPosition_ + 1 - before) : 0;
            int history = start - d;
            blockFrames_[i] = Frame{history < 0 ? history + ringSize_ : history, phase_, pendingKinds_[d]};
            phase_ += kInputStep - kPhases;
            bool wraps = phase_ >= kPhases;
            inputPosition_ += wraps ? 2 : 1;
            phase_ -= wraps ? kPhases : 0;
        }
        sumFrames(block);
        addScaled(frames, 2 * block);
        frames += 2 * block;
        n -= block;
    }
}

} // namespace vonta
