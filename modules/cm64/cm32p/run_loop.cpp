// The firmware model's run loop: its clock on the unit clock, the peripheral sync (serial line,
// timer, voice events), the idle fast-forward and the main pass.
#include "modules/cm64/cm32p/firmware.h"

namespace cm64 {

namespace {

// Rounds up to a whole block, and a time already on a boundary stays put. cm32p_sync rounds the
// clock down to its block start, so anything due at a given time is first seen at this boundary.
uint64_t boundary_at_or_after(uint64_t units) { return (units + kUnitsPerBlock - 1) / kUnitsPerBlock * kUnitsPerBlock; }

// Arrival time (samples) of the next byte on the line; false when the ring holds no message.
bool serial_arrival(const Cm32pMidiRing &ring, uint64_t &d, uint32_t &c)
{
    if (ring.entry_count == 0)
        return false;
    // The wait c is the smallest count for which line_budget + 25 * c reaches 256. What is left
    // over, 0 to 24, carries into the next byte: a budget of 0 gives c = 11 and leaves 19, then
    // 261 / 25 gives c = 10 and leaves 13.
    c = uint32_t(280 - ring.line_budget) / 25u;
    const Cm32pMidiEntry &m = ring.entries[ring.first_entry];
    if (ring.bytes_taken > 0) {
        d = ring.last_byte_time + c;
    } else {
        // A message queued behind a busy line starts right after the last byte, so d is again
        // last_byte_time + c; a later one counts from its own time.
        const uint64_t after = ring.line_busy ? ring.last_byte_time + 1 : 0;
        d = uint64_t(c) + (m.time > after ? m.time : after) - 1;
    }
    return true;
}

void take_ring_byte(Cm32pMidiRing &ring, uint8_t &byte)
{
    byte = ring.data[ring.read_position];
    ring.read_position = (ring.read_position + 1) % ring.data.size();
    --ring.used;
}

} // namespace

// Takes one byte if it arrives before limit, which is exclusive. On false the ring is unchanged,
// so the caller can ask again with a later limit.
bool cm32p_next_serial_byte(Cm32pMidiRing &ring, uint64_t limit, uint64_t &time, uint8_t &byte)
{
    uint64_t d;
    uint32_t c;
    if (!serial_arrival(ring, d, c) || d >= limit)
        return false;
    Cm32pMidiEntry &m = ring.entries[ring.first_entry];
    if (ring.bytes_taken == 0 && m.length > 0) {
        const uint8_t s = ring.data[ring.read_position];
        // A channel status equal to the running one is dropped from the ring and from the entry's
        // length, so it takes no line time. The length test keeps at least one byte to deliver.
        if (s >= 0x80 && s <= 0xEF && s == ring.running_status && m.length >= 2) {
            uint8_t dropped;
            take_ring_byte(ring, dropped);
            --m.length;
        }
        // 0xF0 to 0xF7 cancel running status; data bytes and 0xF8 upward leave it alone.
        if (s >= 0x80 && s <= 0xEF)
            ring.running_status = s;
        else if (s >= 0xF0 && s <= 0xF7)
            ring.running_status = 0;
    }
    ring.last_byte_time = d;
    ring.line_busy = 1;
    ring.line_budget = ring.line_budget + int32_t(25 * c) - 256;
    take_ring_byte(ring, byte);
    if (++ring.bytes_taken >= m.length) {
        ring.bytes_taken = 0;
        ring.first_entry = (ring.first_entry + 1) % ring.entries.size();
        --ring.entry_count;
    }
    time = d;
    return true;
}

bool cm32p_events_outstanding(const Cm32pSoundGenerator &g)
{
    if (g.pending_events | g.last_events | g.reported_events)
        return true;
    for (const Cm32pVoiceGenerator &v : g.voices)
        for (uint32_t a = v.active; a; a &= a - 1)
            if (v.event_timer[__builtin_ctz(a)] != kCm32pNoEvent)
                return true;
    return false;
}

void cm32p_sync(Cm32pRuntime &rt, Cm32pClock &clock, uint32_t flags)
{
    if (!(flags & kSyncEnable))
        return;
    Cm32pFirmwareState &fw = *rt.fw;
    // Fixed before any work below adds to clock.time, so those costs cannot pull later bytes or
    // ticks into this sync.
    const uint64_t block = clock.time / kUnitsPerBlock * kUnitsPerBlock;
    const uint64_t b = block / kUnitsPerSample;
    if (flags & kSyncMidi) {
        uint64_t time;
        uint8_t byte;
        while (cm32p_next_serial_byte(*rt.ring, b + 1, time, byte)) {
            clock.time += 154;
            // One slot stays free so that equal read and write positions mean empty. A byte that
            // finds the queue full is lost, and the overflow flag makes cm32p_run call the byte
            // handler.
            if (uint16_t(fw.input_write + 1) == fw.input_read) {
                fw.overflow = 1;
            } else if (byte <= 0xF7) {
                fw.input[fw.input_write] = byte;
                fw.input_time[fw.input_write] = uint32_t(time);
                fw.input_write = uint16_t(fw.input_write + 1);
            } else if (byte == 0xFE) {
                fw.sensing_seen = 1;
            }
            fw.sensing_countdown = 40;
        }
        if (b > rt.last_delivered)
            rt.last_delivered = b;
    }
    if (flags & kSyncTimer) {
        while (rt.next_tick <= block) {
            const bool odd = fw.controller[0].tick_count & 1;
            ++fw.pending_ticks;
            ++fw.controller[0].tick_count;
            ++fw.controller[1].tick_count;
            // The countdown moves on every second tick. From 40 it reaches zero after 40 odd
            // ticks, and the next odd one requests the release, provided 0xFE was seen. Clearing
            // sensing_seen keeps it from repeating until another 0xFE comes.
            if (odd) {
                if (fw.sensing_countdown != 0) {
                    --fw.sensing_countdown;
                } else if (fw.sensing_seen) {
                    fw.sensing_seen = 0;
                    fw.release_all = 1;
                }
            }
            rt.next_tick += 20058;
            clock.time += 109;
        }
    }
    if (flags & kSyncEvents) {
        Cm32pSoundGenerator &g = *rt.generator;
        const uint64_t now = clock.time / kUnitsPerSample;
        cm32p_catch_up_samples(g, b);
        uint64_t h = g.reported_events | g.pending_events;
        g.pending_events = 0;
        if (g.last_block_end <= now) {
            h |= g.last_events;
            g.last_events = 0;
        }
        // A watched voice with an event is delivered now and, through reported_events, once more
        // at the next event sync. Its watch bit is cleared so that the repeat ends there.
        g.reported_events = g.watched_voices & h;
        g.watched_voices &= ~h;
        for (uint64_t m = h; m; m &= m - 1)
            cm32p_voice_event(fw, clock, __builtin_ctzll(m));
    }
}

// Advances the clock in pieces that stop at block boundaries, syncing after each. The room is
// worked out anew every time because the sync itself may add time. With n = 0 it still syncs once.
void cm32p_spend(Cm32pClock &clock, uint64_t n, uint32_t flags)
{
    Cm32pRuntime &rt = *clock.runtime;
    if (n == 0) {
        cm32p_sync(rt, clock, flags);
        return;
    }
    while (n > 0) {
        const uint64_t room = kUnitsPerBlock - clock.time % kUnitsPerBlock;
        const uint64_t piece = n < room ? n : room;
        clock.time += piece;
        n -= piece;
        cm32p_sync(rt, clock, flags);
    }
}

bool cm32p_is_idle(const Cm32pFirmwareState &fw)
{
    if (fw.pending_ticks || fw.accumulated_ticks || fw.off_set || fw.release_all)
        return false;
    for (const Cm32pDspController &c : fw.controller)
        if (c.state != 0 || (c.change_flags & 3) != 0)
            return false;
    for (uint64_t a = fw.active_set; a; a &= a - 1) {
        const Cm32pVoiceState &v = fw.voice[__builtin_ctzll(a)];
        if (v.level_a != v.target_a || v.level_b != v.target_b)
            return false;
    }
    return true;
}

bool cm32p_skip_idle(Cm32pRuntime &rt, uint64_t target)
{
    const uint64_t e = rt.clock.time;
    uint64_t wake = boundary_at_or_after(rt.next_tick);
    uint64_t d;
    uint32_t c;
    if (serial_arrival(*rt.ring, d, c)) {
        const uint64_t serial = boundary_at_or_after(d * kUnitsPerSample);
        if (serial < wake)
            wake = serial;
    }
    if (cm32p_events_outstanding(*rt.generator)) {
        const uint64_t next = (e / kUnitsPerBlock + 1) * kUnitsPerBlock;
        if (next < wake)
            wake = next;
    }
    if (wake <= e)
        return false;
    // The cost of one idle pass: 4 from cm32p_run plus 2608 and 46 from cm32p_main_pass make 2658.
    // A change to those charges must be repeated here, or skipped time drifts from time run pass
    // by pass.
    const uint64_t h = 2658 + 50 * uint64_t(__builtin_popcountll(rt.fw->active_set));
    const uint64_t to_target = target > e ? (target - e + h - 1) / h : 0;
    const uint64_t to_wake = (wake - e + h - 1) / h;
    // Whole passes only, rounded up, to the nearer goal. With two active voices h is 2758, so a
    // wake 10000 units ahead takes 4 passes, 11032 units. Zero passes means the sync before
    // already reached the target.
    const uint64_t n = to_target < to_wake ? to_target : to_wake;
    if (n == 0)
        return false;
    rt.clock.time = e + n * h;
    return true;
}

void cm32p_release_all(Cm32pFirmwareState &fw)
{
    for (uint64_t a = fw.active_set; a; a &= a - 1) {
        const int v = __builtin_ctzll(a);
        Cm32pVoiceState &s = fw.voice[v];
        if (s.state > 4)
            continue;
        cm32p_let_go_voice(fw, v);
    }
    for (Cm32pPartState &p : fw.parts)
        cm32p_reset_part_controllers(p);
}

void cm32p_main_pass(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    // Snapshots, since syncs during the pass can add ticks. A tick arriving after p was read as 0
    // waits for the next pass.
    const uint8_t p = fw.pending_ticks, a = fw.accumulated_ticks;
    cm32p_spend(clock, 32 * uint64_t(__builtin_popcountll(fw.off_set)), kSyncFull);
    uint64_t taken = 0;
    for (uint64_t m = fw.off_set; m; m &= m - 1) {
        const int v = __builtin_ctzll(m);
        // A delay of 3 is counted down on two passes and taken on the third; 0 and 1 are taken at
        // once.
        if (fw.voice[v].off_delay >= 2)
            --fw.voice[v].off_delay;
        else
            taken |= 1ull << v;
    }
    for (int v = 63; v >= 0; --v) {
        if (!((taken >> v) & 1))
            continue;
        Cm32pVoiceState &s = fw.voice[v];
        s.off_pending = 0;
        fw.off_set &= ~(1ull << v);
        // A voice in another state only loses its pending off.
        if (s.state >= 1 && s.state <= 4) {
            s.state = 5;
            fw.active_set |= 1ull << v;
            cm32p_release_start(fw, clock, v);
        }
    }
    cm32p_spend(clock, p ? 2604 : (a ? 4779 : 2608), kSyncFull);
    if (fw.release_all) {
        fw.release_all = 0;
        cm32p_release_all(fw);
    }
    if (p) {
        fw.accumulated_ticks = uint8_t(fw.accumulated_ticks + fw.pending_ticks);
        fw.pending_ticks = 0;
    } else if (a) {
        cm32p_tick_work(fw, clock);
    }
    cm32p_level_glides(fw, clock);
    cm32p_spend(clock, 46, kSyncFull);
    for (int engine = 0; engine < 2; ++engine) {
        const int32_t n = cm32p_run_controller(fw, fw.controller[engine], fw.block_writes, 193);
        for (int32_t i = 0; i < n; ++i) {
            // Only engine 0's writes cost time, charged before each is applied: 4 writes cost 648
            // units, 5 cost 725.
            if (engine == 0)
                cm32p_spend(clock, n <= 4 ? 162 : 145, kSyncFull);
            cm32p_apply_write(*fw.generator, clock.time, fw.block_writes[i], engine);
        }
    }
}

void cm32p_run(Cm32pRuntime &rt, uint64_t t)
{
    const uint64_t target = t * kUnitsPerSample;
    Cm32pFirmwareState &fw = *rt.fw;
    while (rt.clock.time < target) {
        cm32p_sync(rt, rt.clock, kSyncFull);
        const bool empty = fw.input_read == fw.input_write && !fw.overflow;
        if (empty && cm32p_is_idle(fw) && cm32p_skip_idle(rt, target))
            continue;
        cm32p_spend(rt.clock, 4, kSyncFull);
        // Tested again because the spend above may have synced in a new byte.
        if (fw.input_read == fw.input_write && !fw.overflow)
            cm32p_main_pass(fw, rt.clock);
        else
            cm32p_handle_byte(fw, rt.clock);
    }
    // Brings the generator to exactly t, though the clock may have run past the target.
    cm32p_catch_up_samples(*rt.generator, t);
}

} // namespace cm64
