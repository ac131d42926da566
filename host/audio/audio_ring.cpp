/*
 * Passes stereo frames between threads without locks. Samples are stored first and the write
 * counter after them, so a reader that sees the new counter also sees the samples.
 */
#include "host/audio/audio_ring.h"

namespace mac {

namespace {

// Unsigned subtraction survives the counters' wrap: read 4294967290 and write 10 give 16.
uint32_t clampedFill(uint32_t read, uint32_t write)
{
    uint32_t fill = write - read;
    return int32_t(fill) < 0 ? 0 : fill > AudioRing::kFrames ? AudioRing::kFrames : fill;
}

} // namespace

uint32_t AudioRing::fill() const
{
    uint32_t read = read_.load();
    uint32_t write = write_.load();
    return clampedFill(read, write);
}

uint32_t AudioRing::write(const int16_t *frames, uint32_t count)
{
    uint32_t write = write_.load();
    uint32_t read = read_.load();
    uint32_t space = kFrames - clampedFill(read, write);
    uint32_t n = count < space ? count : space;
    for (uint32_t i = 0; i < n; ++i) {
        // The cast to 16 bits stops a negative left sample from spreading its sign into the right
        // half.
        uint32_t left = uint16_t(frames[2 * i]);
        uint32_t right = uint16_t(frames[2 * i + 1]);
        frames_[(write + i) % kFrames].store(left | (right << 16), std::memory_order_relaxed);
    }
    write_.store(write + n);
    return n;
}

uint32_t AudioRing::readShifted(int32_t *out, uint32_t count)
{
    uint32_t read = read_.load();
    uint32_t write = write_.load();
    uint32_t fill = clampedFill(read, write);
    uint32_t n = count < fill ? count : fill;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t frame = frames_[(read + i) % kFrames].load(std::memory_order_relaxed);
        out[2 * i] = int32_t(frame << 16);
        out[2 * i + 1] = int32_t(frame & 0xFFFF0000u);
    }
    advanceRead(read + n);
    return n;
}

// sink_into calls this on the writer's thread while the device may be reading, so the read index
// has two movers.
uint32_t AudioRing::drop(uint32_t count)
{
    uint32_t read = read_.load();
    uint32_t write = write_.load();
    uint32_t fill = clampedFill(read, write);
    uint32_t n = count < fill ? count : fill;
    advanceRead(read + n);
    return n;
}

void AudioRing::advanceRead(uint32_t to)
{
    uint32_t current = read_.load();
    // The signed difference keeps the order right across the wrap. A failed exchange reloads
    // 'current', so the index never moves back.
    while (int32_t(to - current) > 0) {
        if (read_.compare_exchange_weak(current, to))
            return;
    }
}

} // namespace mac
