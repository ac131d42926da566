// The firmware model's run loop: its clock on the unit clock, the peripheral sync (serial line,
// timer, voice events), the idle fast-forward and the main pass.
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

// Rounds up to a block boundary: 4000 stays 4000, 4001 becomes 8000.
uint64_t boundaryAtOrAfter(uint64_t units) { return (units + kUnitsPerBlock - 1) / kUnitsPerBlock * kUnitsPerBlock; }

// Arrival time (samples) of the next byte on the line; false when the ring holds no message.
bool serialArrival(const Cm32pMidiRing &ring, uint64_t &d, uint32_t &c)
{
    if (ring.entryCount == 0)
        return false;
    // A MIDI byte of 10 bits at 31,250 baud lasts 10.24 samples, or 256/25. c is the least whole
    // count that covers it given the carried fraction: from 0 the gaps are 11, 10, 10, 10, 11, and
    // the fraction stays within 0 to 24.
    c = uint32_t(280 - ring.lineBudget) / 25u;
    const Cm32pMidiEntry &m = ring.entries[ring.firstEntry];
    if (ring.bytesTaken > 0) {
        d = ring.lastByteTime + c;
    } else {
        const uint64_t after = ring.lineBusy ? ring.lastByteTime + 1 : 0;
        // The first byte waits for the message time or for the line, whichever is later. On an
        // unused line with time 100 and c 11 it arrives at 110; right after another byte it keeps
        // the usual gap of c.
        d = uint64_t(c) + (m.time > after ? m.time : after) - 1;
    }
    return true;
}

void takeRingByte(Cm32pMidiRing &ring, uint8_t &byte)
{
    byte = ring.data[ring.read_position];
    ring.read_position = (ring.read_position + 1) % ring.data.size();
    --ring.used;
}

} // namespace

bool cm32p_next_serial_byte(Cm32pMidiRing &ring, uint64_t limit, uint64_t &time, uint8_t &byte)
{
    uint64_t d;
    uint32_t c;
    if (!serialArrival(ring, d, c) || d >= limit)
        return false;
    Cm32pMidiEntry &m = ring.entries[ring.firstEntry];
    if (ring.bytesTaken == 0 && m.length > 0) {
        const uint8_t s = ring.data[ring.read_position];
        // A channel status equal to the last one sent is left out, as MIDI running status allows:
        // after 90, the message 90 3C 64 goes out as 3C 64. length shrinks with it so that the end
        // of the message is still found.
        if (s >= 0x80 && s <= 0xEF && s == ring.runningStatus && m.length >= 2) {
            uint8_t dropped;
            takeRingByte(ring, dropped);
            --m.length;
        }
        // System messages F0 to F7 end running status; F8 and above leave it alone.
        if (s >= 0x80 && s <= 0xEF)
            ring.runningStatus = s;
        else if (s >= 0xF0 && s <= 0xF7)
            ring.runningStatus = 0;
    }
    ring.lastByteTime = d;
    ring.lineBusy = 1;
    ring.lineBudget = ring.lineBudget + int32_t(25 * c) - 256;
    takeRingByte(ring, byte);
    if (++ring.bytesTaken >= m.length) {
        ring.bytesTaken = 0;
        ring.firstEntry = (ring.firstEntry + 1) % ring.entries.size();
        --ring.entryCount;
    }
    time = d;
    return true;
}

bool eventsOutstanding(const Cm32pSoundGenerator &g)
{
    if (g.pendingEvents | g.lastEvents | g.reportedEvents)
        return true;
    for (const Cm32pVoiceGenerator &v : g.voices)
        for (uint32_t a = v.active; a; a &= a - 1)
            if (v.eventTimer[__builtin_ctz(a)] != kCm32pNoEvent)
                return true;
    return false;
}

void cm32p_sync(Cm32pRuntime &rt, Cm32pClock &clock, uint32_t flags)
{
    if (!(flags & sync_enable))
        return;
    Cm32pFirmwareState &fw = *rt.fw;
    // Fixed on entry: the time that bytes and ticks add below does not widen this call's window.
    const uint64_t block = clock.time / kUnitsPerBlock * kUnitsPerBlock;
    const uint64_t b = block / kUnitsPerSample;
    if (flags & sync_midi) {
        uint64_t time;
        uint8_t byte;
        while (cm32p_next_serial_byte(*rt.ring, b + 1, time, byte)) {
            clock.time += 154;
            // One slot stays empty so that a full buffer differs from an empty one; a byte that
            // finds it full is dropped and only flagged.
            if (uint16_t(fw.input_write + 1) == fw.input_read) {
                fw.overflow = 1;
                ++fw.refused;
            } else if (byte <= 0xF7) {
                fw.input[fw.input_write] = byte;
                fw.input_write = uint16_t(fw.input_write + 1);
            } else if (byte == 0xFE) {
                fw.sensingSeen = 1;
            }
            fw.sensingCountdown = 40;
        }
        if (b > rt.lastDelivered)
            rt.lastDelivered = b;
    }
    if (flags & sync_timer) {
        while (rt.nextTick <= block) {
            // The countdown runs on every second tick, and each byte resets it to 40. Once 0xFE
            // has been seen, the 41st such tick without a byte asks for all voices to be released.
            const bool odd = fw.controller[0].tickCount & 1;
            ++fw.pendingTicks;
            ++fw.controller[0].tickCount;
            ++fw.controller[1].tickCount;
            if (odd) {
                if (fw.sensingCountdown != 0) {
                    --fw.sensingCountdown;
                } else if (fw.sensingSeen) {
                    fw.sensingSeen = 0;
                    fw.releaseAll = 1;
                }
            }
            rt.nextTick += 20058;
            clock.time += 109;
        }
    }
    if (flags & sync_events) {
        Cm32pSoundGenerator &g = *rt.generator;
        const uint64_t now = clock.time / kUnitsPerSample;
        catchUpSamples(g, b);
        uint64_t h = g.reportedEvents | g.pendingEvents;
        g.pendingEvents = 0;
        // Events of the last block count only once the clock has reached that block's end.
        if (g.lastBlockEnd <= now) {
            h |= g.lastEvents;
            g.lastEvents = 0;
        }
        // A watched voice's event is kept and handled a second time at the next event service;
        // taking the voice off the watch list stops it there.
        g.reportedEvents = g.watchedVoices & h;
        g.watchedVoices &= ~h;
        for (uint64_t m = h; m; m &= m - 1)
            cm32p_voice_event(fw, clock, __builtin_ctzll(m));
    }
}

void cm32p_spend(Cm32pClock &clock, uint64_t n, uint32_t flags)
{
    Cm32pRuntime &rt = *clock.runtime;
    if (n == 0) {
        cm32p_sync(rt, clock, flags);
        return;
    }
    while (n > 0) {
        // Pieces stop at block boundaries so that each gets its sync: at 3990 a charge of 30 goes
        // as 10 and 20. The room is worked out anew because cm32p_sync can move the clock.
        const uint64_t room = kUnitsPerBlock - clock.time % kUnitsPerBlock;
        const uint64_t piece = n < room ? n : room;
        clock.time += piece;
        n -= piece;
        cm32p_sync(rt, clock, flags);
    }
}

bool cm32p_is_idle(const Cm32pFirmwareState &fw)
{
    if (fw.pendingTicks || fw.accumulatedTicks || fw.offSet || fw.releaseAll)
        return false;
    for (const Cm32pDspController &c : fw.controller)
        if (c.state != 0 || (c.changeFlags & 3) != 0)
            return false;
    for (uint64_t a = fw.active_set; a; a &= a - 1) {
        const Cm32pVoiceState &v = fw.voice[__builtin_ctzll(a)];
        if (v.level_a != v.targetA || v.level_b != v.targetB)
            return false;
    }
    return true;
}

bool cm32p_skip_idle(Cm32pRuntime &rt, uint64_t target)
{
    const uint64_t e = rt.clock.time;
    uint64_t wake = boundaryAtOrAfter(rt.nextTick);
    uint64_t d;
    uint32_t c;
    if (serialArrival(*rt.ring, d, c)) {
        const uint64_t serial = boundaryAtOrAfter(d * kUnitsPerSample);
        if (serial < wake)
            wake = serial;
    }
    if (eventsOutstanding(*rt.generator)) {
        const uint64_t next = (e / kUnitsPerBlock + 1) * kUnitsPerBlock;
        if (next < wake)
            wake = next;
    }
    if (wake <= e)
        return false;
    // The cost of one idle pass: 4 in cm32p_run, 2608 and 46 in cm32p_main_pass, and 50 a voice in
    // cm32p_level_glides. It must change with them, or the skip lands where real passes would not.
    const uint64_t h = 2658 + 50 * uint64_t(__builtin_popcountll(rt.fw->active_set));
    const uint64_t toTarget = target > e ? (target - e + h - 1) / h : 0;
    // Rounded up to whole passes: with no voices, a wake 10000 units ahead takes 4 passes, 10632
    // units.
    const uint64_t toWake = (wake - e + h - 1) / h;
    const uint64_t n = toTarget < toWake ? toTarget : toWake;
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
        letGoVoice(fw, v);
    }
    for (Cm32pPartState &p : fw.parts)
        resetPartControllers(p);
}

void cm32p_main_pass(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    // Read before time is charged, so ticks that arrive during this pass do not change which
    // branch it takes below.
    const uint8_t p = fw.pendingTicks, a = fw.accumulatedTicks;
    cm32p_spend(clock, 32 * uint64_t(__builtin_popcountll(fw.offSet)), kSyncFull);
    uint64_t taken = 0;
    for (uint64_t m = fw.offSet; m; m &= m - 1) {
        const int v = __builtin_ctzll(m);
        // offDelay counts passes: 3 goes to 2, then to 1, and the third pass takes the voice.
        if (fw.voice[v].offDelay >= 2)
            --fw.voice[v].offDelay;
        else
            taken |= 1ull << v;
    }
    for (int v = 63; v >= 0; --v) {
        if (!((taken >> v) & 1))
            continue;
        Cm32pVoiceState &s = fw.voice[v];
        s.offPending = 0;
        fw.offSet &= ~(1ull << v);
        if (s.state >= 1 && s.state <= 4) {
            s.state = 5;
            fw.active_set |= 1ull << v;
            cm32p_release_start(fw, clock, v);
        }
    }
    cm32p_spend(clock, p ? 2604 : (a ? 4779 : 2608), kSyncFull);
    if (fw.releaseAll) {
        fw.releaseAll = 0;
        cm32p_release_all(fw);
    }
    if (p) {
        // Ticks need two passes: one gathers them here, and a later one that starts with none
        // pending does the work for all of them at once.
        fw.accumulatedTicks = uint8_t(fw.accumulatedTicks + fw.pendingTicks);
        fw.pendingTicks = 0;
    } else if (a) {
        cm32p_tick_work(fw, clock);
    }
    cm32p_level_glides(fw, clock);
    cm32p_spend(clock, 46, kSyncFull);
    for (int engine = 0; engine < 2; ++engine) {
        const int32_t n = cm32p_run_controller(fw, fw.controller[engine], fw.blockWrites, 193);
        for (int32_t i = 0; i < n; ++i) {
            // Only engine 0's writes cost time. Engine 1 refills blockWrites, so the first batch
            // must be applied before the second run.
            if (engine == 0)
                cm32p_spend(clock, n <= 4 ? 162 : 145, kSyncFull);
            cm32p_apply_write(*fw.generator, clock.time, fw.blockWrites[i], engine);
        }
    }
}

void cm32p_run(Cm32pRuntime &rt, uint64_t t)
{
    const uint64_t target = t * kUnitsPerSample;
    Cm32pFirmwareState &fw = *rt.fw;
    // A pass is not cut short at target, so the clock may end beyond it, and the next call goes on
    // from there.
    while (rt.clock.time < target) {
        cm32p_sync(rt, rt.clock, kSyncFull);
        const bool empty = fw.input_read == fw.input_write && !fw.overflow;
        if (empty && cm32p_is_idle(fw) && cm32p_skip_idle(rt, target))
            continue;
        cm32p_spend(rt.clock, 4, kSyncFull);
        if (fw.input_read == fw.input_write && !fw.overflow)
            cm32p_main_pass(fw, rt.clock);
        else
            handleByte(fw, rt.clock);
    }
    catchUpSamples(*rt.generator, t);
}

} // namespace cm64
