// The firmware model's run loop: serial input with its byte timing, the receive parser, the
// main loop's message and background steps, block by block with the sound generator.
#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/firmware/routines.h"

namespace cm64 {

namespace {

// A ready time stands for one parser record, so this ring has the same capacity as the record
// ring. When it is full the new time is discarded and the existing ones stay.
void pushReady(Cm32lRuntime &rt, uint64_t time)
{
    if (rt.readyCount >= kMessageRecords)
        return;
    rt.ready[(rt.readyRead + rt.readyCount) % kMessageRecords] = time;
    ++rt.readyCount;
}

void queueRecord(MessageParser &p, MessageRecord r)
{
    if (p.count >= kMessageRecords)
        return;
    p.records[(p.read + p.count) % kMessageRecords] = r;
    ++p.count;
}

// True when the oldest pending message's bytes lie in [from, from + length).
bool overlapsOldest(const MessageParser &p, uint32_t from, uint32_t length)
{
    if (p.count == 0)
        return false;
    uint32_t offset = p.records[p.read].offset;
    return offset >= from && offset < from + length;
}

// A full receive buffer: everything pending is dropped with the message that found it full
// ('bytes' of it received); a FEh record marks the gap. Each message counts the bytes it holds
// in the data ring (three for a short one).
void overflow(MessageParser &p, uint32_t bytes)
{
    for (uint32_t i = 0; i < p.count; ++i) {
        const MessageRecord &r = p.records[(p.read + i) % kMessageRecords];
        bytes += r.status == 0xF0 ? r.length : r.status == 0xFE ? 0 : 3; // a gap mark is no input
    }
    // The count passed in already covers the bytes received of the message that found the buffer
    // full, so that message is counted with the dropped ones.
    p.refused += bytes;
    // An overflow needs a pending message, so the count is at least one here and the error total
    // changes. cm32l_serial_step relies on that change to notice that its ready times are stale.
    p.errors += p.count;
    p.read = p.count = 0;
    p.writeOffset = 0;
    p.sysex = 0;
    p.sysexCount = 0;
    p.dataCount = 0;
    queueRecord(p, {0xFE, 0, 0, 0, 0});
    // The gap record sits at offset 0 and has no data, yet it is now the oldest pending record.
    // Writing resumes three bytes further on.
    p.writeOffset = 3;
}

// The completion time (samples) of the serial ring's next byte.
uint64_t nextByteTime(const SerialRing &s)
{
    // A byte lasts 256/25 = 10.24 samples, which is 3,125 bytes per second at 32,000 samples. The
    // division rounds up and the fraction carries the excess in 25ths of a sample: from fraction 0
    // the spacings run 11, 10, 10, 10, 11.
    uint64_t d = (280 - s.fraction) / 25;
    if (s.taken > 0)
        return s.last + d;
    const SerialEntry &e = s.entries[s.entryRead];
    // The first byte of an entry cannot start before the entry was written nor before the previous
    // byte is done. With fraction 0 and an entry at sample 100 it completes at 110. An entry
    // already waiting then gets 111 + 10 - 1 = 120, the same spacing as inside an entry.
    uint64_t earliest = s.takenAny ? s.last + 1 : 0;
    return d + std::max(e.time, earliest) - 1;
}

// Takes the byte that completes at sample c, which must come from nextByteTime before the call
// because the fraction and the last time change here. The ring must hold an entry.
uint8_t cm32l_serial_next_byte(SerialRing &s, uint64_t c)
{
    SerialEntry &e = s.entries[s.entryRead];
    if (s.taken == 0) {
        uint8_t first = s.data[s.read];
        // Running status on the wire: an entry that opens with the same channel status as before
        // loses that byte and takes no line time for it. After 90 3C 40, a second 90 3E 40 sends
        // just 3E 40. An entry of one byte is left whole.
        if (s.running_flag && first >= 0x80 && first <= 0xEF && first == s.runningMemory && e.length >= 2) {
            s.read = uint16_t(s.read + 1);
            --s.held;
            --e.length;
        }
        if (first >= 0x80 && first <= 0xEF)
            s.runningMemory = first;
        else if (first >= 0xF0 && first <= 0xF7)
            s.runningMemory = 0;
    }
    s.last = c;
    s.takenAny = 1;
    // Keeps what the rounding up added: from fraction 0, 280 % 25 is 5 and the new fraction is 19,
    // so the next byte takes (280 - 19) / 25 = 10 samples.
    s.fraction = 24 - ((280 - s.fraction) % 25);
    uint8_t byte = s.data[s.read];
    s.read = uint16_t(s.read + 1);
    --s.held;
    ++s.taken;
    if (s.taken >= e.length) {
        s.entryRead = (s.entryRead + 1) % kSerialEntries;
        --s.entriesHeld;
        s.taken = 0;
    }
    return byte;
}

// Three periodic timer interrupts, charged for every period boundary in [S, E).
uint64_t timerCharges(uint64_t S, uint64_t E)
{
    // The difference of two quotients counts period boundaries without keeping a timer state. For
    // a block from 12000 to 16000 the first term gives 1 - 0 and the others 0, so the charge is 92
    // units.
    return 92 * (E / 12494 - S / 12494) + 184 * (E / 39998 - S / 39998) + 73 * (E / 524288 - S / 524288);
}

} // namespace

// One call becomes one timed entry, accepted whole or refused whole, so a message is never cut by
// a full ring. An empty write succeeds and leaves the ring and the last write time untouched.
bool cm32l_serial_write(SerialRing &s, uint64_t time, const uint8_t *bytes, uint32_t length)
{
    if (length == 0)
        return true;
    s.lastWriteTime = time;
    if (s.entriesHeld >= kSerialEntries || s.held + length > kSerialData) {
        ++s.dropped;
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        s.data[(s.read + s.held) & (kSerialData - 1)] = bytes[i];
        ++s.held;
    }
    s.entries[(s.entryRead + s.entriesHeld) % kSerialEntries] = {time, length};
    ++s.entriesHeld;
    return true;
}

// Takes one received byte and returns true when a record was queued, be it a complete message or
// the gap mark left by an overflow. The caller pushes one ready time for each true.
bool cm32l_parse_byte(MessageParser &p, uint8_t b)
{
    if (b == 0xFF) {
        p.sysex = 0;
        p.running = 0;
        // Three bytes are written but six are checked, which keeps a margin before the oldest
        // message. Writing at 300 with the oldest at 305 overflows; with the oldest at 306 it goes
        // through.
        if (overlapsOldest(p, p.writeOffset, 6)) {
            overflow(p, 3);
            return true;
        }
        uint32_t at = p.writeOffset;
        p.data[at] = p.data[at + 1] = p.data[at + 2] = 0xFF;
        queueRecord(p, {0xFF, 0xFF, 0xFF, at, 0});
        // Messages start below 65536 and are never split: one that starts near the end runs on
        // into the 1024 spare bytes, and the next start is 0. From 65533 the next would be 65536,
        // so it wraps.
        p.writeOffset = at >= 0xFFFD ? 0 : at + 3;
        return true;
    }
    // Bytes F8h to FEh change no parser state, so they may arrive inside a system-exclusive
    // message or between the data bytes of a channel message.
    if (b >= 0xF8)
        return false;
    if (p.sysex) {
        if (b < 0x80 || b == 0xF7) {
            // A message whose second byte is not 41h is given up at once. Its remaining data bytes
            // are ignored because F0h cleared the running status.
            if (p.sysexCount == 1 && b != 0x41) {
                p.sysex = 0;
                return false;
            }
            // The limit includes F0h and F7h and matches the work buffer that cm32l_take_message
            // copies into. A longer message is counted as an error but queues no record.
            if (p.sysexCount >= 1024) {
                p.sysex = 0;
                ++p.errors;
                return false;
            }
            if (overlapsOldest(p, p.sysexStart, p.sysexCount + 4)) {
                overflow(p, p.sysexCount + 1);
                return true;
            }
            p.data[p.sysexStart + p.sysexCount] = b;
            ++p.sysexCount;
            if (b != 0xF7)
                return false;
            queueRecord(p, {0xF0, 0, 0, p.sysexStart, p.sysexCount});
            uint32_t end = p.sysexStart + p.sysexCount;
            p.writeOffset = end >= 65536 ? 0 : end;
            p.sysex = 0;
            return true;
        }
        // Another status byte cuts the message short. The write offset has not moved since F0h, so
        // the space is reused, and the byte is then handled as the start of something new.
        p.sysex = 0;
    }
    if (b == 0xF0) {
        p.running = 0;
        if (overlapsOldest(p, p.writeOffset, 4)) {
            overflow(p, 1);
            return true;
        }
        p.sysex = 1;
        p.sysexStart = p.writeOffset;
        p.data[p.sysexStart] = 0xF0;
        p.sysexCount = 1;
        return false;
    }
    if (b >= 0xF1) {
        p.running = 0;
        return false;
    }
    if (b >= 0x80) {
        p.running = b;
        p.dataCount = 0;
        return false;
    }
    if (!p.running)
        return false;
    p.dataBytes[p.dataCount++] = b;
    const uint8_t type = p.running & 0xF0;
    const uint32_t need = (type == 0xC0 || type == 0xD0) ? 1 : 2;
    if (p.dataCount < need)
        return false;
    // The running status stays set, so further data bytes form further messages: 90 3C 40 3E 40
    // queues two note messages.
    p.dataCount = 0;
    if (overlapsOldest(p, p.writeOffset, 6)) {
        overflow(p, 3);
        return true;
    }
    // One-byte messages still fill three places in the ring. The filler has bit 7 set, so it
    // cannot be mistaken for a data byte.
    uint8_t d2 = need == 1 ? 0xC0 : p.dataBytes[1];
    uint32_t at = p.writeOffset;
    p.data[at] = p.running;
    p.data[at + 1] = p.dataBytes[0];
    p.data[at + 2] = d2;
    queueRecord(p, {p.running, p.dataBytes[0], d2, at, 0});
    p.writeOffset = at >= 0xFFFD ? 0 : at + 3;
    return true;
}

uint64_t cm32l_serial_step(Cm32lRuntime &rt, uint64_t t)
{
    const uint64_t G = rt.generator->time;
    // The mark holds the end of the block already served, so a repeated call in the same block
    // charges neither bytes nor timers twice.
    if (rt.serialMark == G + 32)
        return t;
    rt.serialMark = G + 32;
    const uint64_t S = G * kSampleUnits, E = S + kUnitsPerBlock;
    SerialRing &s = rt.serial;
    while (s.entriesHeld > 0) {
        uint64_t c = nextByteTime(s);
        // Bytes that complete at or after the block's end stay for a later block. With 90 3C 40
        // written at sample 0, the bytes complete at 10, 20 and 30, cost 193 + 218 + 218 units,
        // and the message is ready at 30 * 125 + 218 = 3968.
        if (c * kSampleUnits >= E)
            break;
        uint8_t byte = cm32l_serial_next_byte(s, c);
        uint64_t cost = byte & 0x80 ? 193 : 218;
        uint32_t errors = rt.parser.errors;
        if (cm32l_parse_byte(rt.parser, byte)) {
            // An overflow emptied the record ring, so the old ready times must go too. The gap
            // mark then gets the first new one, and the two rings stay in step.
            if (rt.parser.errors != errors)
                rt.readyRead = rt.readyCount = 0;
            pushReady(rt, c * kSampleUnits + cost);
        }
        t += cost;
    }
    return t + timerCharges(S, E);
}

namespace {

// Hands the channel message kept with the note-on wait record to the parts from 'from' on whose
// MIDI channel it carries; stops at a note on that begins to wait.
uint64_t offerToParts(Cm32lRuntime &rt, uint64_t t, uint32_t from)
{
    NoteOnWait &w = rt.wait;
    const uint8_t *sys = rt.firmware->state->memory.system;
    for (uint32_t part = from; part < 9; ++part)
        if (sys[kSysChannel + part] == (w.message[0] & 0x0F)) {
            t = cm32l_part_message(rt, t, part, w.message);
            if (w.active) {
                // Several parts may share a channel. The wait interrupts the loop, and cm32l_run
                // picks up from this part once the note on is finished.
                w.nextPart = part + 1;
                return t;
            }
        }
    return t;
}

} // namespace

// Removes the oldest record with its ready time, charges a fixed 374 units and carries the message
// out. The caller must have checked that a record is pending.
uint64_t cm32l_take_message(Cm32lRuntime &rt, uint64_t t)
{
    MessageParser &p = rt.parser;
    MessageRecord r = p.records[p.read];
    p.read = (p.read + 1) % kMessageRecords;
    --p.count;
    if (rt.readyCount) {
        rt.readyRead = (rt.readyRead + 1) % kMessageRecords;
        --rt.readyCount;
    }
    uint32_t length = std::min<uint32_t>(r.length, 1024);
    if (r.status == 0xF0 && r.length)
        std::memcpy(rt.work, p.data.data() + r.offset, length);
    t += 374;
    if (r.status == 0xF0)
        return cm32l_sysex(rt, t, rt.work, length);
    // A reset or gap record costs the fetch time and has no further effect here.
    if (r.status >= 0xF0)
        return t;
    rt.wait.message[0] = r.status;
    rt.wait.message[1] = r.data1;
    rt.wait.message[2] = r.data2;
    return offerToParts(rt, t, 0);
}

// Serves at most one busy partial per call, so the run loop can look for messages in between. When
// no busy partial is left in the pass, it starts over and brings the output level up to date.
uint64_t cm32l_background_step(Cm32lRuntime &rt, uint64_t t)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    const uint32_t n = uint32_t(s.partial_count);
    const uint32_t i0 = rt.scan;
    uint32_t i = i0;
    while (i < n && s.pool.state[codeOf(i)] == kSlotFree)
        ++i;
    const uint64_t e = t + 73 + 29 * uint64_t(i - i0);
    if (i < n) {
        rt.scan = i + 1;
        // The callers here pass t with 48 units for the poll already added, and this takes them
        // off again. With t = 10048 and no slot skipped, D is 10000 and the ticks are 10226 / 2048
        // = 4 and 10658 / 2048 = 5.
        const uint64_t D = t - 48 + 29 * uint64_t(i - i0);
        uint16_t tick1 = uint16_t((D + 226) / 2048), tick2 = uint16_t((D + 658) / 2048);
        uint32_t path = cm32l_pitch_step(fw, i, tick1, tick2);
        PitchCost cost = cm32l_pitch_step_cost(path);
        // The pitch writes are issued at f, partway through the step; the result works out as e +
        // cost.all - 121 whatever cost.writes is.
        const uint64_t f = e + cost.writes - 121;
        flushPending(rt, f);
        uint64_t result = f + cost.all - cost.writes;
        const PartialEntry &pe = s.partials[i];
        if (pe.ampPhase == 5 && pe.params && pe.params[57] != 0) {
            cm32l_sustain_update(fw, i);
            flushPending(rt, result + 291);
            return result + 366;
        }
        return result;
    }
    rt.scan = 0;
    uint8_t level = fw.tables->outputAttenuation[std::min<uint8_t>(s.masterVolume, 100)];
    // A level write is queued when the attenuation differs from the last one sent, so an unchanged
    // volume causes no traffic.
    if (level != rt.appliedLevel) {
        rt.appliedLevel = level;
        Cm32lWrite w{};
        w.kind = kWriteLevel;
        w.b[0] = level;
        queueGeneratorWrite(*rt.generator, e + 35, w);
    }
    return e + 980;
}

void cm32l_run(Cm32lRuntime &rt, uint64_t target)
{
    Cm32lGenerator &g = *rt.generator;
    uint64_t t = rt.busy;
    // A block is rendered once the target reaches its end. With the generator at sample 64 the
    // block ends at unit 12000, so a target of 11999 does nothing yet.
    while (target >= g.time * kSampleUnits + kUnitsPerBlock) {
        t = cm32l_serial_step(rt, t);
        // The main loop polls until the block ends; a note on waiting for a note to finish
        // holds the processor in its wait loop instead, one block at a time.
        for (;;) {
            if (rt.wait.active) {
                if (noteWaitGoesOn(rt, t))
                    break;
                t = noteWaitEnd(rt, t);
                if (!rt.wait.active)
                    t = offerToParts(rt, t, rt.wait.nextPart);
                continue;
            }
            if (t >= g.time * kSampleUnits + kUnitsPerBlock)
                break;
            if (rt.parser.count > 0 && rt.readyCount > 0 && t + 48 >= rt.ready[rt.readyRead])
                t = cm32l_take_message(rt, t + 48);
            else if (rt.parser.count > 0 && rt.readyCount == 0)
                t = cm32l_take_message(rt, t + 48);
            else
                t = cm32l_background_step(rt, t + 48);
        }
        const uint64_t before = g.time;
        uint32_t count = cm32l_render_block(g);
        FinishedReport report[64];
        std::copy(g.report, g.report + count, report);
        // In the wait loop the answers start no earlier than the end of the block.
        if (rt.wait.active)
            t = std::max((before + 32) * kSampleUnits, t);
        // Answers run one after another and each starts when the previous one ended, so their time
        // can reach into the next block and delay its polls. The shift maps partials 0-31 to half
        // 0 and 32-63 to half 1.
        for (uint32_t k = 0; k < count; ++k)
            t = cm32l_answer_partial_event(rt, t, report[k].key, report[k].code, report[k].partial >> 5);
        rt.busy = t;
    }
    rt.busy = std::max(rt.busy, t);
}

bool cm32l_generator_idle(const Cm32lGenerator &g)
{
    if (g.queued != 0 || !g.reverb.idle || g.level != g.levelTarget)
        return false;
    for (const Cm32lHalf &h : g.half) {
        // With a test nibble set, all 32 bits count as live, so the half is idle only if each of
        // them is silent.
        uint32_t live = h.testNibble ? 0xFFFFFFFFu : h.active;
        if (live & ~h.silent)
            return false;
        for (int32_t c : h.channelCarry)
            if (c)
                return false;
        for (const GroupControl &gc : h.group)
            if (!gc.settled)
                return false;
    }
    return true;
}

// Moves the generator's clock towards sample S without rendering and returns the samples skipped;
// 0 means the blocks must be rendered as usual.
uint64_t cm32l_idle_skip(Cm32lRuntime &rt, uint64_t S)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lGenerator &g = *rt.generator;
    const Cm32lState &s = *fw.state;
    if (!rt.idle_skip || rt.wait.active || rt.parser.count > 0 || s.pool.free_count != uint32_t(s.partial_count))
        return 0;
    if (fw.tables->outputAttenuation[std::min<uint8_t>(s.masterVolume, 100)] != rt.appliedLevel)
        return 0;
    if (!cm32l_generator_idle(g))
        return 0;
    // Stops at the start of the block in which the next byte completes: a byte at sample 110
    // limits the skip to 96, and the block from 96 is run normally.
    if (rt.serial.entriesHeld > 0)
        S = std::min(S, nextByteTime(rt.serial) / 32 * 32);
    if (S <= g.time)
        return 0;
    const uint64_t skipped = S - g.time;
    // The modelled processor's time moves as it would through these silent blocks: timer
    // charges and main-loop polls that find no busy partial, so skipping changes no output.
    uint64_t t = rt.busy;
    for (uint64_t b = g.time; b < S; b += 32) {
        const uint64_t start = b * kSampleUnits, end = start + kUnitsPerBlock;
        t += timerCharges(start, end);
        while (t < end)
            t = cm32l_background_step(rt, t + 48);
    }
    for (Cm32lHalf &h : g.half) {
        h.time += skipped;
        h.finished = 0;
        h.partnerCarry = 0;
        h.rendered = 0;
    }
    g.time = S;
    rt.busy = t;
    rt.scan = 0;
    // This differs from the next block's end, so cm32l_serial_step will serve that block.
    rt.serialMark = g.time;
    return skipped;
}

} // namespace cm64
