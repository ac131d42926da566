// The firmware model's records: creation, power-on defaults, resets, and the paths by which its
// writes reach the sound generator.
#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/firmware/routines.h"

namespace cm64 {

// Bytes not given read as zero and bytes past the eighth are ignored. A full queue drops the write
// and counts it.
void PendingQueue::push(uint8_t kind, std::initializer_list<uint8_t> bytes)
{
    if (count >= 1024) {
        ++overflow;
        return;
    }
    Cm32lWrite &w = records[count++];
    std::memset(&w, 0, sizeof w);
    w.kind = kind;
    int i = 0;
    for (uint8_t b : bytes)
        if (i < 8)
            w.b[i++] = b;
}

// Fills the parameter memory with its defaults. With keep set, the current master volume survives;
// the other settings are overwritten either way.
void cm32l_parameter_defaults(Cm32lState &s, const Cm32lTables &t, bool keep)
{
    Cm32lMemory &m = s.memory;
    for (int part = 0; part < 9; ++part) {
        uint8_t *r = m.patch_temp[part];
        const uint8_t head[8] = {0x00, 0x00, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00};
        std::memcpy(r, head, 8);
        if (part < 8) {
            // A program number splits into a group and a number of six bits: 68 becomes group 1,
            // number 4. The ninth part keeps the zeros from the head.
            r[kPatchGroup] = uint8_t(t.defaultPrograms[part] >> 6);
            r[kPatchNumber] = uint8_t(t.defaultPrograms[part] & 0x3F);
        }
        r[kPatchOutputLevel] = 80;
        r[kPatchPanpot] = t.defaultPanpot[part];
        const uint8_t tail[6] = {0x00, 0x7F, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(r + 10, tail, 6);
    }
    for (uint32_t k = 0; k < 85; ++k) {
        uint8_t *r = m.rhythmSetup[k];
        if (k < t.map[kMapRhythmKeyCount]) {
            for (uint32_t i = 0; i < 4; ++i)
                r[i] = t.byte(uint64_t(t.map[kMapRhythmKeys]) + 4 * k + i);
        } else {
            // Keys beyond the table's count get a fixed filler record, so all 85 rows are defined.
            r[0] = 0x7F;
            r[1] = 0;
            r[2] = 7;
            r[3] = 0;
        }
    }
    for (uint32_t i = 0; i < 128; ++i) {
        // The 128 patches run through groups 0 and 1 in order: patch 70 is group 1, number 6.
        const uint8_t entry[8] = {uint8_t(i / 64), uint8_t(i % 64), 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00};
        std::memcpy(m.patchMemory[i], entry, 8);
    }
    std::memset(m.timbreMemory, 0, sizeof m.timbreMemory);
    uint8_t *sys = m.system;
    sys[kSysMasterTune] = 74;
    // The offset follows the master tune byte from the start (74: 26 units, 442 Hz for A4).
    s.masterTuneOffset = int16_t(int32_t(sys[kSysMasterTune]) * 171 / 64 - 171);
    sys[kSysReverbMode] = 0;
    sys[kSysReverbTime] = 5;
    sys[kSysReverbLevel] = 3;
    for (int i = 0; i < 9; ++i) {
        sys[kSysReserve + i] = t.defaultReserve[i];
        // Channels are stored from zero and the parts get 1 to 9, so by default MIDI channel 1,
        // whose nibble is 0, reaches no part.
        sys[kSysChannel + i] = uint8_t(1 + i);
    }
    uint8_t volume = keep ? sys[kSysMasterVolume] : 100;
    sys[kSysMasterVolume] = volume;
    s.masterVolume = volume;
}

// Frees the notes and partials and resets the parts. The partial count and the reserves in the
// system area must be set before the call, because both are read here.
void cm32l_reset_lists(Cm32lState &s)
{
    const int32_t n = s.partial_count;
    // Links the first n slots into the free list: with 32 partials, slot 0 leads to 1 and slot 31
    // ends it. Later slots are cleared but not linked.
    for (int32_t i = 0; i < 64; ++i)
        s.notes[i] = NoteSlot{uint8_t(i + 1 < n ? i + 1 : kEnd), kEnd, kEnd, 0, 0, 0, 0, 0};
    s.freeNote = n > 0 ? 0 : kEnd;
    PartialPool &pool = s.pool;
    for (int i = 0; i < 128; ++i) {
        pool.chain[i] = kEnd;
        pool.back[i] = kEnd;
        pool.state[i] = kSlotFree;
        pool.kindCopy[i] = 0;
    }
    pool.freeLength = 0;
    // Neighbouring partials enter as pairs, bit 7 marking the first of the two. The list begins
    // 80h, 02h, 84h, 06h for partials 0 to 3. An odd last partial is added alone without the mark.
    for (int32_t p = 0; p + 1 < n; p += 2) {
        pool.freeList[pool.freeLength++] = uint8_t(codeOf(uint32_t(p)) | 0x80);
        pool.freeList[pool.freeLength++] = codeOf(uint32_t(p + 1));
    }
    if (n & 1)
        pool.freeList[pool.freeLength++] = codeOf(uint32_t(n - 1));
    pool.free_count = uint32_t(n);
    for (int part = 0; part < 9; ++part) {
        PartRuntime &r = s.parts[part];
        r = PartRuntime{};
        r.volume = 100;
        r.expression = 100;
        r.first_note = kEnd;
        r.reserve = s.memory.system[kSysReserve + part];
        // FFh lies outside the range of a MIDI data byte, so no received value can equal it.
        r.rpnLsb = r.rpnMsb = 0xFF;
    }
}

// Copies the timbre named by the part's patch into its temporary area. The ninth part has no such
// area and returns at once.
void loadPartTimbre(Cm32lFirmware &fw, uint32_t part)
{
    if (part >= 8)
        return;
    Cm32lState &s = *fw.state;
    const Cm32lTables &t = *fw.tables;
    const uint8_t *patch = s.memory.patch_temp[part];
    uint8_t *out = s.memory.timbre_temp[part];
    uint32_t g = patch[kPatchGroup], n = patch[kPatchNumber];
    if (g == 2) {
        const uint8_t *slot = s.memory.timbreMemory[n & 0x3F];
        for (size_t i = 0; i < kTimbreSize; ++i) {
            // Timbre memory can hold out-of-range values, so each byte is limited on the way out.
            // The first 14 bytes have their own maxima, then 58 maxima repeat for each partial
            // block: bytes 14 and 72 both use entry 14.
            uint8_t max = i < 14 ? t.timbreMax[i] : t.timbreMax[14 + (i - 14) % 58];
            out[i] = std::min(slot[i], max);
        }
    } else if (g == 3) {
        // Numbers from 64 up wrap to the start of the table: 70 selects entry 6.
        std::memcpy(out, t.rhythmTimbres[(n > 63 ? n - 64 : n) & 63], kTimbreSize);
    } else {
        cm32l_read_timbre(t, out, g, n);
    }
}

// The defaults must come before the timbres, which are chosen from the patch bytes, and before the
// lists, which copy the reserves.
void cm32l_state_reset(Cm32lFirmware &fw)
{
    Cm32lState &s = *fw.state;
    std::memset(s.partials, 0, sizeof s.partials);
    // After clearing, zero would name the first rhythm key record, so each entry is set to -1,
    // meaning none.
    for (PartialEntry &p : s.partials)
        p.rhythmKey = -1;
    std::memset(s.notes, 0, sizeof s.notes);
    std::memset(&s.pool, 0, sizeof s.pool);
    cm32l_parameter_defaults(s, *fw.tables, false);
    for (uint32_t part = 0; part < 8; ++part) {
        const uint8_t *patch = s.memory.patch_temp[part];
        cm32l_read_timbre(*fw.tables, s.memory.timbre_temp[part], patch[kPatchGroup], patch[kPatchNumber]);
    }
    cm32l_reset_lists(s);
}

// Queues the generator's starting register values. With 32 partials that is 4 + 32 + 3 * 4 = 48
// writes, well within the queue.
void cm32l_initial_writes(Cm32lFirmware &fw)
{
    PendingQueue &q = *fw.queue;
    q.push(kWriteConfig, {0x02, 0x00});
    q.push(kWriteConfig, {0x03, 0x00});
    q.push(kWriteConfig, {0x00, 0x00});
    q.push(kWriteConfig, {0x01, 0xC0});
    const int32_t n = fw.state->partial_count;
    for (int32_t p = 0; p < n; ++p)
        q.push(kWritePitch, {uint8_t(p), 0x00, 0xFF, 0xFF});
    // Rounds up so that a partly filled group of eight is initialised too: 9 partials need two
    // groups.
    for (int32_t j = 0; j < (n + 7) / 8; ++j) {
        q.push(kWriteGroup, {uint8_t(j), 0, 0x00, 0x00});
        q.push(kWriteGroup, {uint8_t(j), 1, 0x00, 0x80});
        q.push(kWriteGroup, {uint8_t(j), 2, 0xFF, 0xFF});
    }
}

namespace {

void setDefaultReverbWord(uint8_t *w)
{
    w[0] = 0x0D;
    w[1] = 0x01;
    w[2] = 0x00;
}

// The three settings are packed across the word's bytes. The default 0Dh, 01h, 00h unpacks to mode
// 0, time 5 and level 1 | 2 = 3, the same values as the system area's defaults.
uint32_t reverbMode(const uint8_t *w) { return ((w[1] >> 2) & 1) | ((w[2] >> 1) & 7) << 1; }
uint32_t reverbTime(const uint8_t *w) { return w[0] & 7; }
uint32_t reverbLevel(const uint8_t *w) { return ((w[0] >> 3) & 1) | (w[1] & 3) << 1; }

} // namespace

// Leaves the start-up writes in the pending queue; the caller still has to pass them on to the
// generator. Writes left from before are discarded first.
void cm32l_firmware_reset(Cm32lFirmware &fw)
{
    cm32l_state_reset(fw);
    setDefaultReverbWord(fw.reverbWord);
    fw.queue->count = 0;
    cm32l_initial_writes(fw);
    fw.queue->push(kWriteReverb, {uint8_t(reverbMode(fw.reverbWord) & 3), uint8_t(reverbTime(fw.reverbWord) & 7),
                                  uint8_t(reverbLevel(fw.reverbWord) & 7)});
    fw.queue->push(kWriteLevel, {fw.tables->outputAttenuation[std::min<uint8_t>(fw.state->masterVolume, 100)]});
}

// Keeps a pointer to the tables, which must outlive the firmware. The partial count is set before
// the reset because the lists and the starting writes depend on it.
void cm32l_firmware_create(Cm32lFirmware &fw, const Cm32lTables &tables)
{
    fw.tables = &tables;
    fw.state = std::make_unique<Cm32lState>();
    fw.state->partial_count = 32;
    fw.queue = std::make_unique<PendingQueue>();
    setDefaultReverbWord(fw.reverbWord);
    cm32l_firmware_reset(fw);
}

// The firmware must have been created already, since the reset at the end uses its tables, state
// and queue. The runtime keeps plain pointers to it and to the generator and owns neither.
void cm32l_runtime_create(Cm32lRuntime &rt, Cm32lFirmware &fw, Cm32lGenerator &g)
{
    rt.firmware = &fw;
    rt.generator = &g;
    rt.serial.data.assign(kSerialData, 0);
    rt.serial.entries.assign(kSerialEntries, SerialEntry{});
    rt.parser.records.assign(kMessageRecords, MessageRecord{});
    rt.parser.data.assign(kMessageData, 0);
    rt.ready.assign(kMessageRecords, 0);
    rt.serial.running_flag = 1;
    cm32l_runtime_reset(rt);
}

// Empties the rings through their counters and leaves their old bytes in place. The running status
// and idle skip switches keep their settings.
void cm32l_runtime_reset(Cm32lRuntime &rt)
{
    rt.busy = rt.serialMark = 0;
    rt.scan = 0;
    SerialRing &s = rt.serial;
    s.read = 0;
    s.held = 0;
    s.entryRead = s.entriesHeld = 0;
    s.fraction = 0;
    s.last = 0;
    s.takenAny = 0;
    s.taken = 0;
    s.runningMemory = 0;
    s.dropped = 0;
    s.lastWriteTime = 0;
    MessageParser &p = rt.parser;
    p.read = p.count = 0;
    p.writeOffset = 0;
    p.running = 0;
    p.dataCount = 0;
    p.sysex = 0;
    p.sysexStart = p.sysexCount = 0;
    p.errors = 0;
    p.refused = 0;
    rt.readyRead = rt.readyCount = 0;
    rt.forced_frees = 0;
    rt.note_waits = 0;
    rt.wait = NoteOnWait{};

    Cm32lGenerator &g = *rt.generator;
    cm32l_sound_generator_reset(g);
    Cm32lFirmware &fw = *rt.firmware;
    cm32l_firmware_reset(fw);
    PendingQueue &q = *fw.queue;
    // The start-up writes go straight to the generator without a due time, and the level jumps to
    // its target instead of moving there.
    for (uint64_t i = 0; i < q.count; ++i) {
        cm32l_apply_write(g, q.records[i]);
        if (q.records[i].kind == kWriteLevel)
            g.level = g.levelTarget;
    }
    q.count = 0;
    // Matches the level just written, so the first background pass does not send it again.
    rt.appliedLevel = fw.tables->outputAttenuation[std::min<uint8_t>(fw.state->masterVolume, 100)];
}

void queueGeneratorWrite(Cm32lGenerator &g, uint64_t issue, const Cm32lWrite &w)
{
    // A write takes effect at the start of the block after its issue: unit 5000 lies in block 1,
    // so it is due at sample 64, or at the generator's present time if that is later.
    uint64_t due = std::max(issue / kUnitsPerBlock * 32 + 32, g.time);
    int32_t target = cm32l_write_target(w.kind, w);
    if (target >= 0) {
        // Writes to one target never overtake each other, and a hold-off can push them back
        // further. Writes with a negative target skip this.
        due = std::max({due, g.holdOff[target], g.latestDue[target]});
        g.latestDue[target] = due;
        if (w.kind == kWriteRampA || w.kind == kWriteRampB)
            g.rampWriteTime[w.kind][target] = issue;
    }
    if (g.queued >= kWriteQueueSize) {
        ++g.dropped;
        return;
    }
    g.queue[g.queued++] = QueuedWrite{issue, due, w, 0};
}

// Sends part of the pending queue with one issue time and does not empty it; that is left to the
// caller.
void flushPendingRange(Cm32lRuntime &rt, uint64_t from, uint64_t to, uint64_t t, bool holdOff)
{
    PendingQueue &q = *rt.firmware->queue;
    Cm32lGenerator &g = *rt.generator;
    for (uint64_t i = from; i < to && i < q.count; ++i) {
        queueGeneratorWrite(g, t, q.records[i]);
        int32_t target = cm32l_write_target(q.records[i].kind, q.records[i]);
        // The next write to this target must wait one more block. Two writes to the same target in
        // one range are then due at 64 and 96, for example, not together.
        if (holdOff && target >= 0)
            g.holdOff[target] = std::max(g.holdOff[target], g.latestDue[target] + 32);
    }
}

void flushPending(Cm32lRuntime &rt, uint64_t t)
{
    PendingQueue &q = *rt.firmware->queue;
    flushPendingRange(rt, 0, q.count, t, false);
    q.count = 0;
}

// Spreads the writes evenly over 413 units per released partial, the last one falling on the
// returned time. Two partials and four writes give t + 206, 413, 619 and 826. With no writes the
// loop is skipped, so nothing is divided by zero.
uint64_t cm32l_flush_spread(Cm32lRuntime &rt, uint64_t t, uint32_t released)
{
    PendingQueue &q = *rt.firmware->queue;
    const uint64_t d = 413 * uint64_t(released);
    const uint64_t c = q.count;
    for (uint64_t k = 1; k <= c; ++k)
        queueGeneratorWrite(*rt.generator, t + d * k / c, q.records[k - 1]);
    q.count = 0;
    return t + d;
}

// Applies the write at once unless its target has a hold-off or an earlier write still to come. In
// that case it is queued behind them, so the order for the target is kept.
void cm32l_apply_write_now(Cm32lGenerator &g, uint64_t t, const Cm32lWrite &w)
{
    int32_t target = cm32l_write_target(w.kind, w);
    if (target < 0 || (g.holdOff[target] <= g.time && g.latestDue[target] <= g.time)) {
        cm32l_apply_write(g, w);
        return;
    }
    uint64_t due = std::max({g.time, g.holdOff[target], g.latestDue[target]});
    g.latestDue[target] = due;
    if (g.queued >= kWriteQueueSize) {
        ++g.dropped;
        return;
    }
    g.queue[g.queued++] = QueuedWrite{t, due, w, 1};
    // Flags the target as having such a delayed write in the queue, one bit per target.
    g.pending |= uint64_t(1) << target;
}

} // namespace cm64
