// The machine's own OPM renderer: applies OPM events to the FM engine at their chip samples,
// generates chip samples on demand and resamples them from 62,500 to 48,000 Hz.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/sound/fir_lanes.h"
#include "machine/sound/fm_ym2151.h"
#include "machine/x68k.h"

namespace vonta {

class OpmRender {
public:
    static constexpr uint32_t kRingSize = 4096;
    static constexpr int kInputStep = 125; // L: chip samples per 96 output frames
    static constexpr int kPhases = 96;     // M
    static constexpr int kBlock = 256;
    // Chip samples one block of frames can take: the history keeps them beside the taps.
    static constexpr int kBlockSamples = (kBlock * kInputStep + kPhases - 1) / kPhases + 1;

    static OpmRender &instance();

    // Fresh engine, empty ring, resampler at the start, gain 0, engine reset.
    void rebuild();
    // Queues an event; with the ring full the oldest waiting event is applied first.
    void push(const x68k_opm_event &event);
    // Adds n frames of 48 kHz OPM sound into the int16 stereo buffer.
    void render(int16_t *frames, int n);
    void apply(const x68k_opm_event &event);

    Ym2151 &chip() { return *chip_; }
    int32_t generated() const { return generated_; }
    uint64_t inputPosition() const { return inputPosition_; }
    int phase() const { return phase_; }
    int taps() const { return taps_; }
    const float *bankRow(int i) const { return bank_.data() + size_t(i) * size_t(taps_); }
    float gain() const;
    uint32_t waiting() const
    {
        return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
    }

private:
    OpmRender();
    struct Interface : fm::chip_interface {
        ~Interface() override = default;
    };

    void buildBank();
    void applyDue();
    // Passes over the first of n frames while they come out silent; returns how many.
    int skipSilent(int n);
    void pushSample(float left, float right);
    // pushSample() of m chip sample pairs; kinds[k] is the kind of the history after the
    // first k of them (0 silent, 1 the same on both sides, 2 neither).
    void pushSamples(const int32_t *samples, int m, uint8_t *kinds);
    void generateSample(); // one chip sample into the history
    // Generates into pending_ the chip samples that the next frames up to frame `last` read,
    // each after the events due at it; returns how many.
    int generateFor(int last);
    // Fills scratch_ with the block's frames from their places in the history.
    void sumFrames(int block);
    // Adds count values of scratch_ at the gain into frames, clamped.
    void addScaled(int16_t *frames, int count) const;
    // The SSE2 parts of the steps above, each over the leading values it takes; they return how
    // many that is, and the plain loops do the rest.
    int storeSamples_sse2(const int32_t *in, int run, size_t start, float *left, float *right) const;
    int copyMono_sse2(int block);
    int addScaled_sse2(int16_t *frames, int count, float gain) const;
    // Samples per side of the history: the mirrored ring plus the padding the rows read.
    size_t historySide() const { return size_t(2 * ringSize_ + (rowLength_ - taps_)); }
    // Where a frame's shifted row reads the history from its own place there.
    size_t shiftedStart(int history, int phase) const
    {
        int start = history - shifts_[phase];
        return size_t(start < 0 ? start + ringSize_ : start);
    }

    std::unique_ptr<Interface> interface_;
    std::unique_ptr<Ym2151> chip_;
    int32_t generated_ = 0;

    x68k_opm_event ring_[kRingSize] = {};
    alignas(64) std::atomic<uint32_t> read_{0};
    alignas(64) std::atomic<uint32_t> write_{0};

    int taps_ = 0;
    std::vector<float> bank_;    // kPhases rows of taps
    int paddedTaps_ = 0;         // taps rounded up to a multiple of 8
    // The rows again, each shifted by its place in an aligned group of four frames (frames
    // whose phases are 0-3 mod 4 in turn, the first of them shifted by the most): the four then
    // read one history. kPhases rows of rowLength_, zero outside the taps, from paddedStart_.
    int rowLength_ = 0;
    int shifts_[kPhases] = {};
    std::vector<float> padded_;
    size_t paddedStart_ = 0;
    std::vector<float> history_; // left, then right: 2 x ringSize_ samples each, mirrored
    int ringSize_ = 0;           // taps plus one block's chip samples
    int historyIndex_ = 0;
    uint64_t inputPosition_ = 0;
    int phase_ = 0;
    uint64_t pushed_ = 0;
    int silentRun_ = 0; // newest samples that are 0 on both sides, at most taps_
    int monoRun_ = 0;   // newest samples that are the same on both sides, at most taps_
    bool historyClear_ = true; // no sound pushed since the whole history was last cleared
    float scratch_[kBlock * 2] = {};
    // One block's frames: where each reads the history and its coefficient row, and whether it
    // is silent (0), the same on both sides (1) or not (2).
    struct Frame {
        int history;
        int phase;
        int kind;
    };
    Frame blockFrames_[kBlock] = {};
    int32_t pending_[2 * kBlockSamples] = {};
    uint8_t pendingKinds_[kBlockSamples + 1] = {};
    FirJob jobs_[2 * kBlock] = {};
    FirGroup groups_[2 * kBlock / 4] = {};
    std::atomic<uint32_t> gainBits_{0};
    // The kernels' level, the process's.
    CpuLevel level_ = cpu_level();
};

} // namespace vonta
