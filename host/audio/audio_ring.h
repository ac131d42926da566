// Single-producer single-consumer ring of 8,192 interleaved stereo 16-bit frames with
// free-running read and write frame counters.
#pragma once

#include <atomic>
#include <cstdint>

namespace mac {

class AudioRing {
public:
    static constexpr uint32_t kFrames = 8192;

    // Frames held: the read index is loaded before the write index, so the difference is
    // never negative, and it is clamped to the ring's size.
    uint32_t fill() const;
    uint32_t space() const { return kFrames - fill(); }

    // Writer: stores min(count, space) frames, then publishes the write index; returns them.
    uint32_t write(const int16_t *frames, uint32_t count);

    // Reader: copies min(count, fill) frames as 32-bit samples (each shifted left by 16), then
    // advances the read index; returns the frames copied.
    uint32_t readShifted(int32_t *out, uint32_t count);

    // Drops up to 'count' of the oldest frames; returns the frames dropped.
    uint32_t drop(uint32_t count);

    uint32_t readIndex() const { return read_.load(); }
    uint32_t writeIndex() const { return write_.load(); }

private:
    // Moves the read index up to 'to' unless it is already there or beyond. Every consumer
    // goes through here, so the read index never passes the write index.
    void advanceRead(uint32_t to);

    alignas(64) std::atomic<uint32_t> read_{0};
    alignas(64) std::atomic<uint32_t> write_{0};
    // A frame is left in the low half, right in the high half.
    alignas(64) std::atomic<uint32_t> frames_[kFrames] = {};
};

} // namespace mac
