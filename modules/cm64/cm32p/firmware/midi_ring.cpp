#include "modules/cm64/cm32p/firmware/midi_ring.h"

namespace cm64 {

void cm32p_midi_ring_init(Cm32pMidiRing &ring, size_t capacity)
{
    ring.data.assign(capacity, 0);
    ring.entries.assign(capacity / 2 + 1, Cm32pMidiEntry{0, 0});
    cm32p_midi_ring_clear(ring);
}

void cm32p_midi_ring_clear(Cm32pMidiRing &ring)
{
    ring.read_position = ring.used = ring.first_entry = ring.entry_count = 0;
    ring.line_budget = 0;
    ring.last_byte_time = 0;
    ring.line_busy = 0;
    ring.bytes_taken = 0;
    ring.running_status = 0;
    ring.dropped = 0;
}

bool cm32p_midi_ring_write(Cm32pMidiRing &ring, const uint8_t *bytes, size_t length, uint64_t time)
{
    if (length == 0)
        return false;
    const uint64_t size = ring.data.size();
    if (ring.entry_count >= ring.entries.size() || size < ring.used + length) {
        ++ring.dropped;
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        ring.data[(ring.read_position + ring.used) % size] = bytes[i];
        ++ring.used;
    }
    ring.entries[(ring.first_entry + ring.entry_count) % ring.entries.size()] = {time, uint64_t(length)};
    ++ring.entry_count;
    return true;
}

} // namespace cm64
