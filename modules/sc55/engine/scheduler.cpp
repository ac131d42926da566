// The scheduler: MIDI bytes into timed events, and the run loop that advances the engine in
// 32 kHz samples, stopping wherever something is due.
#include <cstring>

#include "modules/sc55/engine/engine.h"
#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/engine/note_table.h"
#include "modules/sc55/instance.h"

namespace sc55 {

namespace {

enum ParseStatus { kParseDone = 0, kParseFull = 1, kParseEarly = 2, kParseClosed = 3 };

int expectedData(uint8_t status) { return (status & 0xE0) == 0xC0 ? 1 : 2; }

// The bytes of the message an event stands for in the receive buffer (a channel message counts
// its status byte also under running status).
uint32_t eventBytes(const EventRecord &ev)
{
    if (ev.kind == kEvChannel)
        return 1u + ev.count;
    return ev.kind >= kEvSysexStart && ev.kind <= kEvSysexInterrupted ? 1u : 0u;
}

bool bufferHolds(const engine_state &e, uint32_t bytes) { return e.held_bytes + bytes <= kReceiveBufferBytes; }

void writeEvent(engine_state &e, const EventRecord &ev)
{
    e.ring[(e.ring_read + e.ring_count) % kEventRingSize] = ev;
    ++e.ring_count;
    e.held_bytes += eventBytes(ev);
}

// The wire time that has passed since the credit was last brought up to date, up to the slack.
void refreshWireCredit(engine_state &e)
{
    const uint64_t most = kWireSlackBytes * kWireByteClocks;
    const uint64_t passed = e.engine_time - e.wire_time;
    e.wire_credit = passed >= most - e.wire_credit ? most : e.wire_credit + passed;
    e.wire_time = e.engine_time;
}

void useWire(engine_state &e, uint64_t bytes)
{
    const uint64_t used = bytes * kWireByteClocks;
    e.wire_credit = used < e.wire_credit ? e.wire_credit - used : 0;
}

// One byte through the parser at engine time t.
int parseByte(engine_state &e, uint8_t m, uint64_t t)
{
    if (e.ring_closed & 1)
        return kParseClosed;
    if (t < e.last_event_time)
        return kParseEarly;
    midi_parser p = e.parser;
    EventRecord out[2];
    int n = 0;
    auto statusOutside = [&](uint8_t s) {
        if (s >= 0x80 && s <= 0xEF) {
            p.running_status = s;
            p.current_status = s;
            p.received = 0;
            p.expected = uint8_t(expectedData(s));
        } else if (s == 0xF0) {
            p.running_status = 0;
            p.current_status = 0xF0;
            p.received = p.expected = 0;
            p.in_exclusive = 1;
            out[n++] = EventRecord{kEvSysexStart, 0xF0, 0, 0, 0, t};
        } else if (s == 0xF7) {
            p.running_status = 0;
            p.current_status = 0xF7;
            p.received = p.expected = 0;
        }
    };
    if (p.in_exclusive) {
        if (m < 0x80) {
            out[n++] = EventRecord{kEvSysexData, 0, m, 0, 0, t};
        } else if (m == 0xF7) {
            p.in_exclusive = 0;
            out[n++] = EventRecord{kEvSysexEnd, 0xF7, 0, 0, 0, t};
        } else {
            p.in_exclusive = 0;
            out[n++] = EventRecord{kEvSysexInterrupted, 0, 0, 0, 0, t};
            statusOutside(m);
        }
    } else if (m >= 0x80) {
        statusOutside(m);
    } else {
        if (p.expected == 0 && p.running_status) {
            p.current_status = p.running_status;
            p.expected = uint8_t(expectedData(p.running_status));
            p.received = 0;
        }
        if (p.expected) {
            if (p.received == 0)
                p.first = m;
            ++p.received;
            if (p.received >= p.expected) {
                uint8_t two = p.expected == 2;
                out[n++] = EventRecord{kEvChannel, p.current_status, p.first, uint8_t(two ? m : 0), p.expected, t};
                p.received = p.expected = 0;
            }
        }
    }
    if (kEventRingSize - e.ring_count < uint64_t(n))
        return kParseFull;
    uint32_t bytes = 0;
    for (int i = 0; i < n; ++i)
        bytes += eventBytes(out[i]);
    if (!bufferHolds(e, bytes)) {
        // A full receive buffer: a byte that came no faster than the wire carries it is lost
        // with its message, as on the wire; one that came faster is offered again later.
        if (e.wire_credit < kWireByteClocks)
            return kParseFull;
        e.refused_bytes += bytes;
        // An exclusive that lost a byte is lost whole: the rest of it is not taken.
        for (int i = 0; i < n; ++i)
            if (out[i].kind >= kEvSysexStart && out[i].kind <= kEvSysexInterrupted)
                p.in_exclusive = 0;
        n = 0;
    }
    for (int i = 0; i < n; ++i)
        writeEvent(e, out[i]);
    e.parser = p;
    e.last_event_time = t;
    return kParseDone;
}

} // namespace

bool engine_failed(const engine_state &engine) { return failed(engine); }

bool queue_event(engine_state &e, const EventRecord &ev)
{
    if (e.ring_count >= kEventRingSize || e.last_event_time > ev.time || !bufferHolds(e, eventBytes(ev)))
        return false;
    writeEvent(e, ev);
    e.last_event_time = ev.time;
    return true;
}

void take_event(engine_state &e)
{
    e.held_bytes -= eventBytes(e.ring[e.ring_read]);
    e.ring_read = (e.ring_read + 1) % kEventRingSize;
    --e.ring_count;
}

void clear_event_ring(engine_state &e)
{
    e.ring_read = 0;
    e.ring_count = 0;
    e.held_bytes = 0;
}

namespace {

// One byte at engine time t as the parser takes it; the index to return (i when the ring or
// the receive buffer is full, 'length' when the rest is dropped) or -1 to go on.
int32_t acceptByte(engine_state &e, uint8_t m, int32_t i, int32_t length)
{
    bool parse = false;
    if (m < 0x80)
        parse = !e.skip_data;
    else if (m <= 0xF0) {
        e.skip_data = 0;
        parse = true;
    } else if (m == 0xF7)
        parse = true;
    else if (m == 0xFE)
        e.sensing_armed = 1;
    else if (m <= 0xF6)
        e.skip_data = 1;
    if (parse) {
        int status = parseByte(e, m, e.engine_time);
        if (status == kParseFull)
            return i; // the rest is offered again after rendering has made room
        if (status != kParseDone) {
            e.dropped_bytes += uint64_t(length - i);
            return length;
        }
    }
    useWire(e, 1);
    e.midi_activity = 1;
    return -1;
}

// The length of the whole channel message at p (a status byte 0x80-0xEF and all its data
// bytes before 'end'), or 0.
inline int wholeChannelMessage(const uint8_t *p, const uint8_t *end)
{
    const uint8_t m = p[0];
    if (m < 0x80 || m > 0xEF)
        return 0;
    const int k = expectedData(m);
    if (end - p <= k || p[1] >= 0x80 || (k == 2 && p[2] >= 0x80))
        return 0;
    return k + 1;
}

// The start of an intake: false with the count taken when no byte is to be parsed.
bool intakeOpen(engine_state &e, int32_t length, int32_t &taken)
{
    if (length <= 0)
        return false;
    if (failed(e)) {
        e.dropped_bytes += uint64_t(length); // a stopped engine takes and drops
        taken = length;
        return false;
    }
    e.work_pending = 1;
    refreshWireCredit(e); // the engine's time stands still through one call
    return true;
}

} // namespace

int32_t accept_midi_bytes_plain(engine_state &e, const uint8_t *bytes, int32_t length)
{
    int32_t taken = 0;
    if (!intakeOpen(e, length, taken))
        return taken;
    for (int32_t i = 0; i < length; ++i) {
        int32_t r = acceptByte(e, bytes[i], i, length);
        if (r >= 0)
            return r;
    }
    return length;
}

int32_t accept_midi_bytes(engine_state &e, const uint8_t *bytes, int32_t length)
{
    int32_t taken = 0;
    if (!intakeOpen(e, length, taken))
        return taken;
    const uint8_t *end = bytes + length;
    for (int32_t i = 0; i < length;) {
        // A whole channel message outside exclusive, with room in the ring, leaves what its
        // bytes one by one leave: the parser at rest after it, one event queued.
        const int whole = wholeChannelMessage(bytes + i, end);
        if (whole && !e.parser.in_exclusive && !(e.ring_closed & 1)) {
            const uint8_t m = bytes[i], first = bytes[i + 1];
            const uint8_t count = uint8_t(whole - 1);
            if (queue_event(e, EventRecord{kEvChannel, m, first, uint8_t(count == 2 ? bytes[i + 2] : 0), count,
                                           e.engine_time})) {
                e.parser.running_status = e.parser.current_status = m;
                e.parser.received = e.parser.expected = 0;
                e.parser.first = first;
                e.skip_data = 0;
                e.midi_activity = 1;
                useWire(e, uint64_t(whole));
                i += whole;
                continue;
            }
        }
        int32_t r = acceptByte(e, bytes[i], i, length);
        if (r >= 0)
            return r;
        ++i;
    }
    return length;
}

void advance_engine_time(engine_state &e, uint64_t a)
{
    VoiceSection &vs = e.vs;
    uint64_t old = e.engine_time;
    e.engine_time += a;
    if (vs.wake_set && old < vs.wake_time && e.engine_time >= vs.wake_time)
        e.work_pending = 1;
    uint64_t period = vs.tick.period;
    uint64_t p = vs.tick.phase + a % period;
    vs.tick.phase = uint32_t(p % period);
    uint64_t completed = a / period + p / period;
    if (completed) {
        vs.tick.due = uint8_t(vs.tick.due + completed);
        vs.tick.due_flag = 1;
    }
    uint64_t s = uint64_t(e.sensing_clock) + a;
    uint8_t count = e.sensing_windows;
    while (s >= kSensingWindow) {
        s -= kSensingWindow;
        ++count;
        if ((count & 4) && !(count & 1)) {
            if (!e.sensing_armed) {
                count = 0;
            } else if (e.midi_activity) {
                e.midi_activity = 0;
                count = 0;
            } else {
                e.midi_activity = 0;
                e.sensing_armed = 0;
                if (!queue_event(e, EventRecord{kEvSensingTimeout, 0, 0, 0, 0, e.engine_time}))
                    e.engine_failure |= 1;
                e.work_pending = 1;
            }
        }
    }
    e.sensing_windows = count;
    e.sensing_clock = uint32_t(s);
}

void pump_events(engine_state &e)
{
    if (e.reset_request)
        return;
    for (int i = 0; i < 64; ++i) {
        if (e.reset_request)
            return;
        if (e.ring_closed & 1) {
            e.engine_failure |= 1;
            return;
        }
        if (e.ring_count == 0)
            return;
        const EventRecord &ev = e.ring[e.ring_read];
        if (ev.time > e.engine_time || ev.kind == kEvSensingTimeout)
            return;
        int r = dispatch_event(e, ev, false);
        if (r == kResultConsumed) {
            take_event(e);
        } else if (r == kResultRetry) {
            return;
        } else {
            e.ring_closed |= 1;
            e.engine_failure |= 1;
            return;
        }
    }
}

void service_engine(engine_state &e)
{
    if (failed(e))
        return;
    VoiceSection &vs = e.vs;
    voice_generator &g = *e.voices;
    if (!vs.request_pending && !vs.job.valid && vs.reservation.state != 2 && g.loop_report_voice != -1) {
        int32_t v = g.loop_report_voice;
        g.loop_report_voice = -1;
        if (v > 127 || (vs.note_failure & 1) || (vs.voice_failure & 1) || vs.state == 4) {
            e.engine_failure |= 1;
            return;
        }
        vs.loop_reports.set(v);
        vs.shadow[v].loop_report = 0xFF;
        if (vs.voices[v].active)
            vs.voices[v].cmd.loop_report = 0xFF;
        e.work_pending = 1;
    }
    if (e.work_pending)
        pump_events(e);
    bool wake_later = vs.wake_set && vs.wake_time > e.engine_time;
    if (wake_later && !vs.tick.due_flag && !vs.pass.in_progress && !vs.snapshot.saved) {
        e.work_pending = 0;
        return;
    }
    if (e.work_pending || vs.tick.due_flag || vs.pass.in_progress || g.loop_report_voice != -1 || vs.loop_reports.any())
        run_control_stages(e);
    else
        return;
    if (vs.wake_set && vs.wake_time > e.engine_time) {
        e.work_pending = 0;
        return;
    }
    e.work_pending = setupBusy(vs) || anyShadowCommand(vs) || vs.snapshot.saved || e.reset_request || vs.op_count ||
                     e.ring_count || vs.pending.active || vs.loop_reports.any() || vs.program_change_mask;
}

void run_engine(engine_state &e, int32_t n, render_context &context)
{
    VoiceSection &vs = e.vs;
    voice_generator &g = *e.voices;
    while (n > 0 && !failed(e)) {
        service_engine(e);
        if (failed(e))
            return;
        uint64_t limit = kSensingWindow - e.sensing_clock;
        uint64_t to_tick = vs.tick.period - vs.tick.phase;
        if (to_tick < limit)
            limit = to_tick;
        uint32_t f;
        if (e.work_pending) {
            f = 1;
        } else {
            if (vs.wake_set && vs.wake_time > e.engine_time && vs.wake_time - e.engine_time < limit)
                limit = vs.wake_time - e.engine_time;
            f = (uint32_t(limit) + 624) / 625;
            if (f > uint32_t(n))
                f = uint32_t(n);
        }
        uint32_t r = 0;
        while (r < f) {
            uint32_t ask = f - r < 128 ? f - r : 128;
            uint32_t got = render_voices(g, context.work + 2 * (context.produced + int32_t(r)), ask);
            r += got;
            if (got == 0 || g.loop_report_voice != -1)
                break;
        }
        context.produced += int32_t(r);
        if (r == 0 || r > f) {
            e.engine_failure |= 1;
            return;
        }
        advance_engine_time(e, uint64_t(r) * kClocksPerSample);
        service_engine(e);
        n -= int32_t(r);
    }
}

} // namespace sc55
