// The MIDI input queue: messages received between render calls, timed at 32 kHz when the next
// call starts, delivered to both sections in the block of their time.
#include <algorithm>
#include <cstring>

#include "modules/cm64/channel_display.h"
#include "modules/cm64/front.h"

namespace cm64 {

bool cm64_rewrite_sysex(const uint8_t *b, int32_t length, uint8_t *out)
{
    if (length < 10 || b[0] != 0xF0 || b[1] != 0x41 || b[3] != 0x16 || b[4] != 0x42)
        return false;
    std::memcpy(out, b, size_t(length));
    out[4] = 0x12;
    return true;
}

bool cm64_queue_reserve(Cm64Instance &inst, uint64_t n)
{
    if (inst.fill + n <= kQueueBytes)
        return true;
    uint64_t needed = 0;
    for (const TimedMidi &e : inst.timed)
        needed += e.length;
    for (const PendingMidi &e : inst.pending)
        needed += e.length;
    if (needed + n > kQueueBytes)
        return false;
    uint32_t at = 0;
    for (TimedMidi &e : inst.timed) {
        std::memmove(inst.spare.data() + at, inst.midi.data() + e.data_offset, e.length);
        e.data_offset = at;
        at += e.length;
    }
    for (PendingMidi &e : inst.pending) {
        std::memmove(inst.spare.data() + at, inst.midi.data() + e.data_offset, e.length);
        e.data_offset = at;
        at += e.length;
    }
    std::swap(inst.midi, inst.spare);
    inst.fill = needed;
    return true;
}

bool cm64_queue_midi(Cm64Instance &inst, const uint8_t *bytes, uint32_t length, uint32_t frame_offset)
{
    if (length == 0 || !inst.cm32l)
        return false;
    if (inst.pending.size() + inst.timed.size() > kQueueEntries - 1 || !cm64_queue_reserve(inst, length))
        return false;
    std::memcpy(inst.midi.data() + inst.fill, bytes, length);
    inst.pending.push_back({frame_offset, uint32_t(inst.fill), length});
    inst.fill += length;
    return true;
}

void cm64_schedule_events(Cm64Instance &inst, uint32_t n)
{
    std::vector<PendingMidi> &p = inst.pending;
    for (size_t i = 1; i < p.size(); ++i) {
        PendingMidi e = p[i];
        size_t j = i;
        while (j > 0 && p[j - 1].frame_offset > e.frame_offset) {
            p[j] = p[j - 1];
            --j;
        }
        p[j] = e;
    }
    for (const PendingMidi &e : p) {
        const uint64_t offset = std::min<uint64_t>(e.frame_offset, n ? n - 1 : 0);
        const double frames = double((inst.output_frames - inst.output_frame_base) + offset);
        const uint64_t time = inst.block_time_base + uint64_t(frames * 32000.0 / inst.output_rate) + 64;
        inst.timed.push_back({time, e.data_offset, e.length});
        size_t j = inst.timed.size() - 1;
        while (j > 0 && inst.timed[j - 1].time > time) {
            std::swap(inst.timed[j - 1], inst.timed[j]);
            --j;
        }
    }
    p.clear();
}

void cm64_deliver_midi(Cm64Instance &inst)
{
    const uint64_t t = inst.block_time;
    size_t taken = 0;
    while (taken < inst.timed.size() && inst.timed[taken].time < t + 32) {
        const TimedMidi &e = inst.timed[taken++];
        const uint64_t c = e.time > t ? e.time - t : 0;
        const uint8_t *bytes = inst.midi.data() + e.data_offset;
        Cm32lSection &section = *inst.cm32l;
        if (section.runtime) {
            const uint64_t at = std::max(section.time + c, section.latest_event);
            section.latest_event = at;
            cm32l_serial_write(section.runtime->serial, at, bytes, e.length);
        }
        if (inst.cm32p)
            cm32p_section_deliver(*inst.cm32p, bytes, e.length, c);
    }
    if (taken)
        inst.timed.erase(inst.timed.begin(), inst.timed.begin() + std::ptrdiff_t(taken));
    if (inst.timed.empty() && inst.pending.empty())
        inst.fill = 0;
}

namespace {

// The sections' serial input holds what the wire has not yet carried. A message that they could
// not take at delivery, after what the queue already holds for them, came faster than the wire:
// false for it. 'held' is set when the lines or the queue hold anything (it then drains).
bool linesTake(const Cm64Instance &inst, uint64_t length, bool &held)
{
    const bool queueEmpty = inst.pending.empty() && inst.timed.empty();
    const uint64_t queued = queueEmpty ? 0 : inst.fill; // at least the bytes of the queued messages
    const uint64_t messages = inst.pending.size() + inst.timed.size() + 1;
    bool room = true;
    held = !queueEmpty;
    if (inst.cm32l && inst.cm32l->runtime) {
        const SerialRing &s = inst.cm32l->runtime->serial;
        room = s.held + queued + length <= kSerialData && s.entriesHeld + messages <= kSerialEntries;
        held |= s.entriesHeld > 0;
    }
    if (inst.cm32p && inst.cm32p->midi) {
        const Cm32pMidiRing &r = *inst.cm32p->midi;
        room &= r.used + queued + length <= r.data.size() && r.entryCount + messages <= r.entries.size();
        held |= r.entryCount > 0;
    }
    return room;
}

} // namespace

int32_t cm64_midi_in(FrontState &f, const uint8_t *bytes, int32_t length)
{
    Cm64Instance *inst = f.instance.get();
    if (length <= 0 || !bytes || !inst)
        return length > 0 ? length : 0;
    uint8_t copy[300];
    const uint8_t *message = bytes;
    if (length <= 300 && cm64_rewrite_sysex(bytes, length, copy))
        message = copy;
    bool held = false;
    if (!linesTake(*inst, uint64_t(length), held) || !cm64_queue_midi(*inst, message, uint32_t(length), 0)) {
        // A full queue or full serial lines empty as blocks run: the host offers the message
        // again after rendering. One that could never fit is dropped.
        if (inst->cm32l && uint64_t(length) <= kQueueBytes && held)
            return 0;
        return length;
    }
    cm64_track_channels(f.display, message, length);
    return length;
}

} // namespace cm64
