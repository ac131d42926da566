/*
 * Keeps whole timed messages in two rings, one of bytes and one of times and lengths, that are
 * filled together and whose positions wrap at sizes set by init.
 */
#include "modules/cm64/cm32p/firmware/midi_ring.h"

namespace cm64 {

void cm32p_midi_ring_init(Cm32pMidiRing &ring, size_t capacity)
{
    ring.data.assign(capacity, 0);
    ring.entries.assign(capacity / 2 + 1, Cm32pMidiEntry{0, 0});
    clearMidiRing(ring);
}

void clearMidiRing(Cm32pMidiRing &ring)
{
    ring.read_position = ring.used = ring.firstEntry = ring.entryCount = 0;
    ring.lineBudget = 0;
    ring.lastByteTime = 0;
    ring.lineBusy = 0;
    ring.bytesTaken = 0;
    ring.runningStatus = 0;
    ring.dropped = 0;
}

bool writeMidiRing(Cm32pMidiRing &ring, const uint8_t *bytes, size_t length, uint64_t time)
{
    if (length == 0)
        return false;
    const uint64_t size = ring.data.size();
    // Both rings need room before the first byte is stored, so a message goes in whole or not at
    // all.
    if (ring.entryCount >= ring.entries.size() || size < ring.used + length) {
        ++ring.dropped;
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        ring.data[(ring.read_position + ring.used) % size] = bytes[i];
        ++ring.used;
    }
    ring.entries[(ring.firstEntry + ring.entryCount) % ring.entries.size()] = {time, uint64_t(length)};
    ++ring.entryCount;
    return true;
}

} // namespace cm64
