/*
 * Passes whole messages from one writer thread to one reader thread without a lock. Both indexes
 * count bytes freely and wrap at 2^32, a multiple of kSize, so their difference stays right; each
 * side stores only its own.
 */
#include "host/synth/midi_ring.h"

namespace synth {

bool MidiRing::write(const uint8_t *bytes, int32_t length)
{
    if (length < 1 || length > kMaxLength || !bytes)
        return false;
    uint32_t w = write_.load(std::memory_order_relaxed);
    uint32_t r = read_.load(std::memory_order_acquire);
    // With read at 0 and write at 65530, 6 bytes are free: a message of 4 and its length just fit.
    if (uint32_t(length) + 2 > r - w + kSize)
        return false;
    data_[w % kSize] = uint8_t(length & 0xFF);
    data_[(w + 1) % kSize] = uint8_t(length >> 8);
    for (int32_t i = 0; i < length; ++i)
        data_[(w + 2 + uint32_t(i)) % kSize] = bytes[i];
    // Published last, so the reader never sees a partial entry.
    write_.store(w + uint32_t(length) + 2, std::memory_order_release);
    return true;
}

int32_t MidiRing::read(uint8_t *out)
{
    uint32_t r = read_.load(std::memory_order_relaxed);
    uint32_t w = write_.load(std::memory_order_acquire);
    if (r == w)
        return 0;
    int32_t length = int32_t(data_[r % kSize]) | int32_t(data_[(r + 1) % kSize]) << 8;
    if (length == 0) {
        read_.store(r + 2, std::memory_order_release);
        return -1;
    }
    for (int32_t i = 0; i < length; ++i)
        out[i] = data_[(r + 2 + uint32_t(i)) % kSize];
    // Stored after the copy, because it lets the writer reuse these bytes.
    read_.store(r + uint32_t(length) + 2, std::memory_order_release);
    return length;
}

bool MidiRing::empty() const
{
    return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

uint32_t MidiRing::freeSpace() const
{
    return read_.load(std::memory_order_acquire) - write_.load(std::memory_order_acquire) + kSize;
}

} // namespace synth
