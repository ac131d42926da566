// The CM-32P timed MIDI ring: complete messages with their 32 kHz sample times, from the CM-64
// front to the firmware model's serial line, and the line's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cm64 {

struct Cm32pMidiEntry {
    uint64_t time;   // 32 kHz samples of the section's time base
    uint64_t length;
};

struct Cm32pMidiRing {
    std::vector<uint8_t> data;           // ring of message bytes
    std::vector<Cm32pMidiEntry> entries; // ring of capacity / 2 + 1 entries
    uint64_t read_position = 0;
    uint64_t used = 0;
    uint64_t firstEntry = 0;
    uint64_t entryCount = 0;
    // The serial line: fraction accumulator (1/25 sample), last byte time, line busy, bytes of
    // the current message taken, last channel status sent.
    int32_t lineBudget = 0;
    uint64_t lastByteTime = 0;
    uint8_t lineBusy = 0;
    uint32_t bytesTaken = 0;
    uint8_t runningStatus = 0;
    uint64_t dropped = 0;
};

void cm32p_midi_ring_init(Cm32pMidiRing &ring, size_t capacity);
// Empties the ring and its line state; the storage stays.
void clearMidiRing(Cm32pMidiRing &ring);
// Appends one message of length > 0 at 'time'; false (counted in 'dropped') when it does not fit.
bool writeMidiRing(Cm32pMidiRing &ring, const uint8_t *bytes, size_t length, uint64_t time);

} // namespace cm64
