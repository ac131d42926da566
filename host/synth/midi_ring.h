// Single-producer single-consumer ring of complete MIDI messages: each entry is a 16-bit
// little-endian length (1-65,534) and the message bytes, every byte position taken modulo
// the ring's size, so an entry may wrap anywhere.
#pragma once

#include <atomic>
#include <cstdint>

namespace synth {

class MidiRing {
public:
    static constexpr uint32_t kSize = 65536;
    static constexpr int32_t kMaxLength = 65534;

    // Writer: stores one message; false (dropped) when it is empty, too long or does not fit.
    bool write(const uint8_t *bytes, int32_t length);

    // Reader: takes the next entry into 'out' (room for kSize bytes). Returns its length, 0
    // when the ring is empty, or -1 for an entry of length 0 (skipped; stop draining).
    int32_t read(uint8_t *out);

    bool empty() const;
    uint32_t freeSpace() const;

private:
    alignas(64) std::atomic<uint32_t> read_{0};
    alignas(64) std::atomic<uint32_t> write_{0};
    alignas(64) uint8_t data_[kSize] = {};
};

} // namespace synth
