// The firmware model's voice layer: tones and samples, allocation and stealing, note-offs, the
// hold pedal and the voice registers of the sound generator.
#include <cstring>

#include "modules/cm64/cm32p/data/wave_map.h"
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

// A raw copy of a tone record, so that readTone can replace bytes without touching the wave ROM.
struct Tone {
    uint8_t r[kCm32pToneRecordBytes];
};

// The offset is signed and wide because callers may compute one that falls before the window. Such
// an offset, or one past the window or the wave space, reads as FFh.
uint8_t windowByte(const Cm32pFirmwareState &fw, uint32_t base, int64_t offset)
{
    const Bytes &w = fw.roms->waveSpace;
    if (offset < 0 || offset >= int64_t(kCm32pWindowSize) || uint64_t(base) + uint64_t(offset) >= w.size())
        return 0xFF;
    return w[size_t(base + uint64_t(offset))];
}

uint32_t windowOf(uint8_t group) { return group == 0 ? 0u : kCm32pCardOffset; }

Tone readTone(const Cm32pFirmwareState &fw, uint8_t group, uint8_t number)
{
    Tone t;
    const uint32_t base = windowOf(group);
    for (uint32_t i = 0; i < kCm32pToneRecordBytes; ++i)
        t.r[i] = windowByte(fw, base, cm32pToneRecord(number) + i);
    // For these four internal tones, split point 3 of the first block is replaced by 89 in the
    // copy, which moves the highest key that can select that block's fourth sample.
    if (group == 0 && number >= 47 && number <= 50)
        t.r[kToneBlocks + kBlockSplitPoints + 3] = 89;
    return t;
}

// The register values and tuning of one sample. Only valid is initialised, so the other fields may
// be read only when it is true.
struct Sample {
    bool valid = false;
    uint16_t reg1, reg4, reg5, reg6, reg7;
    uint8_t oneShot;
    int8_t loopOffset, fine;
    uint8_t root;
};

Sample cm32p_select_sample(const Cm32pFirmwareState &fw, uint8_t group, uint8_t number, const Tone &t, int block, uint8_t key)
{
    Sample s;
    const uint8_t *b = t.r + kToneBlocks + kToneBlockBytes * block;
    // The first split point not below the key picks the sample. With split points 40, 60 and 80,
    // key 60 gives index 1 and key 61 gives index 2. A key above all eleven takes the twelfth
    // sample, index 11.
    int index = 11;
    for (int i = 0; i < 11; ++i)
        if (b[i] >= key) {
            index = i;
            break;
        }
    const uint8_t sample = b[kBlockSamples + index];
    // Sample number 255 means that nothing plays in this key range. The result stays invalid and
    // cm32p_note_on drops the whole note.
    if (sample == 255)
        return s;
    uint8_t d[kCm32pSampleDescriptorBytes];
    const uint32_t base = windowOf(group);
    for (uint32_t i = 0; i < kCm32pSampleDescriptorBytes; ++i)
        d[i] = windowByte(fw, base, cm32pSampleDescriptor(sample) + i);
    // One internal tone has its root key and fine tuning replaced, giving root 72 and fine 23 - 64
    // = -41.
    if (group == 0 && number == 83 && block == 0 && index == 0) {
        d[8] = 72;
        d[9] = 23;
    }
    // The start address has 18 bits, the top two from the low bits of byte 2. Bytes 06h, 01h, 02h
    // give 20106h: register 5 takes 20106h / 4 = 8041h and register 4 the remainder 2 in its top
    // bits, 8000h. Together they form the 32-bit position 80418000h.
    const uint32_t start = d[0] | d[1] << 8 | (d[2] & 3u) << 16;
    const uint32_t length = d[3] | d[4] << 8, loop = d[5] | d[6] << 8;
    s.valid = true;
    // The mask leaves out the two address bits and the one-shot bit. The low ten bits of the value
    // are zero, so writing it to register 1 also clears the upper part of the level.
    s.reg1 = uint16_t((d[2] & 0xBCu) << 8);
    s.reg4 = uint16_t((start & 3u) << 14);
    s.reg5 = uint16_t(start / 4);
    s.reg6 = uint16_t((start + length) / 4);
    // End and loop length are divided by 4 separately, and the order matters: an end of 10 and a
    // loop of 3 give 2 - 0 = 2, while (10 - 3) / 4 would give 1.
    s.reg7 = uint16_t((start + length) / 4 - loop / 4);
    s.oneShot = (d[2] >> 6) & 1;
    s.loopOffset = int8_t((d[7] & 0x7F) - 64);
    s.root = d[8] & 0x7F;
    s.fine = int8_t((d[9] & 0x7F) - 64);
    return s;
}

// At a limit of 31 the usable voices are 1 to 31 and voice 0 stays out; with a higher limit they
// run from 0 to the limit less one.
bool allocatable(const Cm32pFirmwareState &fw, int v)
{
    if (fw.voiceLimit <= 31)
        return v >= 1 && v <= 31;
    return uint32_t(v) < fw.voiceLimit;
}

// Searches downward and returns the highest free voice numbered under "below", or -1. Passing the
// first result back in yields the next one down.
int freeVoiceAbove(const Cm32pFirmwareState &fw, int below)
{
    for (int v = below - 1; v >= 0; --v)
        if (allocatable(fw, v) && !((fw.active_set >> v) & 1))
            return v;
    return -1;
}

// The part's voices in search order: newest first when its assign mode has bit 0 set.
int listAt(const Cm32pFirmwareState &fw, int part, int i)
{
    // The index must be under voiceCount. With voices 4, 9, 12 listed, index 0 gives 12 when bit 0
    // is set and 4 when it is clear.
    const Cm32pPartState &p = fw.parts[part];
    return (fw.part[part][7] & 1) ? p.voices[p.voiceCount - 1 - i] : p.voices[i];
}

// Looks for a voice to steal in order of how little it will be missed, from the last part to the
// first, and touches other parts only where they hold more voices than their reserve. It changes
// nothing itself; -1 means that no voice may be taken.
int cm32p_steal_candidate(const Cm32pFirmwareState &fw, int part, int excluded)
{
    for (int q = kCm32pParts - 1; q >= 0; --q) {
        const Cm32pPartState &p = fw.parts[q];
        if (p.voiceCount <= p.reserve)
            continue;
        for (int i = 0; i < p.voiceCount; ++i) {
            const int v = listAt(fw, q, i);
            const Cm32pVoiceState &s = fw.voice[v];
            // Voices that are released, cut, waiting for their note-off or kept only by the pedal
            // go first.
            if (v != excluded && (s.state == 5 || s.state == 6 || s.offPending || s.held))
                return v;
        }
    }
    // An excluded voice means this is the search for a note's second voice. That search ends here,
    // so a fully sounding voice is not taken for it.
    if (excluded != 255)
        return -1;
    for (int q = kCm32pParts - 1; q >= 0; --q) {
        const Cm32pPartState &p = fw.parts[q];
        if (p.voiceCount > p.reserve)
            return listAt(fw, q, 0);
    }
    // As a last resort the part gives up its own oldest voice, even within its reserve, unless bit
    // 0 of its assign mode is set.
    if (!(fw.part[part][7] & 1) && fw.parts[part].voiceCount > 0)
        return fw.parts[part].voices[0];
    return -1;
}

// The outcome of an allocation: the voices to use, those whose envelope must still be cut, and
// those that must be free before the note starts. The chosen entries are filled only on success.
// At most three cut or wait entries arise, for example two stolen voices and the partner of one.
struct Allocation {
    int chosen[2];
    int cut[4];
    int cutCount = 0;
    int wait[4];
    int waitCount = 0;
};

bool cm32p_allocate_voices(Cm32pFirmwareState &fw, int part, int needed, Allocation &a)
{
    const int active = __builtin_popcountll(fw.active_set);
    // Room for the whole note, so nothing is stolen. With every voice free at a limit of 31, a
    // two-voice note gets chosen[0] = 30 and chosen[1] = 31.
    if (uint32_t(active + needed) <= fw.voiceLimit) {
        const int first = freeVoiceAbove(fw, kCm32pVoices);
        if (first < 0)
            return false;
        if (needed == 1) {
            a.chosen[0] = first;
            return true;
        }
        const int second = freeVoiceAbove(fw, first);
        if (second < 0)
            return false;
        a.chosen[0] = second;
        a.chosen[1] = first;
        return true;
    }
    // A part with bit 0 set may not steal to grow past its reserve: with a reserve of 8 and 7
    // voices sounding, a two-voice note is refused.
    if ((fw.part[part][7] & 1) && fw.parts[part].voiceCount + needed > fw.parts[part].reserve)
        return false;
    const int c = cm32p_steal_candidate(fw, part, 255);
    if (c < 0)
        return false;
    int taken[4];
    int count = 0;
    taken[count++] = c;
    // A stolen voice takes its partner with it, so half a note is not left sounding.
    const int cp = fw.voice[c].partner;
    if (cp != 255)
        taken[count++] = cp;
    int second = -1, f = -1;
    // A two-voice note can arrive with one voice still free, such as 30 active at a limit of 31.
    // That voice becomes the second one, and only one theft is needed; otherwise the stolen
    // voice's partner is used, and a separate theft comes last.
    if (needed == 2) {
        if (uint32_t(active) < fw.voiceLimit)
            f = freeVoiceAbove(fw, kCm32pVoices);
        if (f >= 0) {
            second = f;
        } else if (cp != 255) {
            second = cp;
        } else {
            const int d = cm32p_steal_candidate(fw, part, c);
            if (d < 0)
                return false;
            second = d;
            taken[count++] = d;
            if (fw.voice[d].partner != 255)
                taken[count++] = fw.voice[d].partner;
        }
    }
    for (int i = 0; i < count; ++i) {
        const int v = taken[i];
        Cm32pVoiceState &s = fw.voice[v];
        // Voices already free or already cut are only waited for. The state changes here, but the
        // envelope write is left to allocateNoteVoices, which works through the cut list.
        if (s.state != 0 && s.state != 6) {
            s.state = 6;
            fw.active_set |= 1ull << v;
            a.cut[a.cutCount++] = v;
        }
        a.wait[a.waitCount++] = v;
    }
    if (f >= 0)
        a.wait[a.waitCount++] = f;
    if (needed == 1) {
        a.chosen[0] = c;
    } else {
        a.chosen[0] = second;
        a.chosen[1] = c;
    }
    return true;
}

// Waits block by block (without charge) until the voices are free, the generator has nothing
// outstanding, or 128 blocks have passed. True when all are free.
bool cm32p_wait_voices_free(Cm32pFirmwareState &fw, Cm32pClock &clock, const int *voices, int count)
{
    // The sync brings voice states up to date before the first test, so voices that have already
    // finished cost no extra block.
    cm32p_sync(*clock.runtime, clock, kSyncFull);
    for (int advances = 0; count > 0; ++advances) {
        bool all = true;
        for (int i = 0; i < count; ++i)
            all = all && fw.voice[voices[i]].state == 0;
        if (all)
            return true;
        if (!eventsOutstanding(*fw.generator) || advances >= 128)
            return false;
        // Moves to the next block boundary; a clock already on a boundary still advances a whole
        // block, so the loop makes progress.
        clock.time = (clock.time / kUnitsPerBlock + 1) * kUnitsPerBlock;
        cm32p_sync(*clock.runtime, clock, kSyncFull);
    }
    return true;
}

// Closes the gap in place and keeps the remaining voices oldest first, the order that stealing and
// note-offs rely on. The voice's part field must still name the part that lists it.
void unlinkFromPart(Cm32pFirmwareState &fw, int v)
{
    Cm32pPartState &p = fw.parts[fw.voice[v].part];
    int j = 0;
    for (int i = 0; i < p.voiceCount; ++i)
        if (p.voices[i] != v)
            p.voices[j++] = p.voices[i];
    p.voiceCount = uint8_t(j);
}

} // namespace

// Works out how many steps the ramp needs to reach its target and stores it as the voice's event
// timer. It must run again whenever the level, target or rate changes, or the timer would describe
// the old ramp.
void recomputeSteps(Cm32pVoiceGenerator &g, int i)
{
    const uint8_t r = g.rateRegister[i];
    int32_t &steps = g.eventTimer[i];
    if (r == 0 || r == 255) {
        steps = kCm32pNoEvent;
    } else if (g.levelTarget[i] == g.level[i]) {
        steps = g.rampActive[i] ? 1 : kCm32pNoEvent;
    } else {
        const int64_t d = int64_t(g.levelTarget[i]) - int64_t(g.level[i]);
        const int64_t inc = g.levelRate[i];
        // Rounds up, so the last partial step counts: a distance of 1000 at 300 a step gives 1299
        // / 300 = 4. A rate that is not positive would never arrive and gives no event.
        steps = inc > 0 ? int32_t(((d < 0 ? -d : d) + inc - 1) / inc) : kCm32pNoEvent;
    }
}

void cm32p_write_key_byte(Cm32pVoiceGenerator &g, int index, uint8_t value)
{
    const uint8_t old = uint8_t(g.active >> (8 * index));
    // Only bits going from 0 to 1 restart a voice; a bit written as 1 again leaves it running.
    // With index 1, old byte 01h and new byte 05h, the rising bit is 2 and voice 8 + 2 = 10
    // restarts.
    const uint8_t rising = uint8_t(value & ~old);
    for (int b = 0; b < 8; ++b) {
        if (!((rising >> b) & 1))
            continue;
        const int i = 8 * index + b;
        g.accumulator[i] = 0;
        g.direction[i] = 0;
        g.rampActive[i] = 1;
        recomputeSteps(g, i);
    }
    g.active = (g.active & ~(0xFFu << (8 * index))) | uint32_t(value) << (8 * index);
}

void cm32p_write_key_bit(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, bool on)
{
    // Keys are written eight at a time, so the shadow supplies the neighbours' bits. Voice 45 is
    // bit 5 of shadow byte 5, which is byte 1 of the second generator.
    uint8_t &b = fw.keyShadow[v / 8];
    b = on ? uint8_t(b | 1u << (v % 8)) : uint8_t(b & ~(1u << (v % 8)));
    // The generator is caught up before the key changes, so that output due before clock.time is
    // made with the old key state.
    cm32p_catch_up(*fw.generator, clock.time);
    cm32p_write_key_byte(fw.generator->voices[v / 32], (v / 8) % 4, b);
}

namespace {

// The voice register writes with generator-side effects: registers 0, 1, 6 and 7.
void cm32p_write_level_low(Cm32pVoiceGenerator &g, int i, uint16_t value)
{
    // The level is split over two registers: register 0 sets its low 16 bits and register 1 the
    // ten bits above. Each write keeps the other half and recomputes the steps, as the distance to
    // the target has changed.
    g.level[i] = int32_t((uint32_t(g.level[i]) & ~0xFFFFu) | value);
    recomputeSteps(g, i);
}

void cm32p_write_mode(Cm32pVoiceGenerator &g, int i, uint16_t value)
{
    g.level[i] = int32_t((uint32_t(g.level[i]) & 0xFFFFu) | (uint32_t(value) & 0x3FFu) << 16);
    recomputeSteps(g, i);
    // The top six bits are the mode. recomputeVoice runs only when they change, so a write that
    // merely alters the level skips it.
    if ((value >> 10) != g.mode[i]) {
        g.mode[i] = uint8_t(value >> 10);
        recomputeVoice(g, i);
    }
}

void cm32p_write_end(Cm32pVoiceGenerator &g, int i, uint16_t value)
{
    g.endRegister[i] = value;
    recomputeVoice(g, i);
}

void cm32p_write_loop_start(Cm32pVoiceGenerator &g, int i, uint16_t value)
{
    g.loopRegister[i] = value;
    recomputeVoice(g, i);
}

} // namespace

// Voice v lives in generator v / 32 at index v % 32, so voice 40 is index 8 of the second.
// Registers 4 and 5 each replace one half of the position and keep the other. Register numbers
// without a case are ignored after the catch-up.
void writeVoiceRegister(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, int reg, uint16_t value)
{
    cm32p_catch_up(*fw.generator, clock.time);
    Cm32pVoiceGenerator &g = fw.generator->voices[v / 32];
    const int i = v % 32;
    switch (reg) {
    case 0: cm32p_write_level_low(g, i, value); break;
    case 1: cm32p_write_mode(g, i, value); break;
    case 2: g.pitch[i] = value; break;
    case 4: g.position[i] = (g.position[i] & 0xFFFF0000u) | value; break;
    case 5: g.position[i] = uint32_t(value) << 16 | (g.position[i] & 0xFFFFu); break;
    case 6: cm32p_write_end(g, i, value); break;
    case 7: cm32p_write_loop_start(g, i, value); break;
    default: break;
    }
}

void cutVoice(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    Cm32pVoiceState &s = fw.voice[v];
    // A free or already cut voice is left alone, so calling this twice does not restart the cut.
    if (s.state == 0 || s.state == 6)
        return;
    s.state = 6;
    fw.active_set |= 1ull << v;
    cm32p_write_envelope(fw, clock, v, 0, 128);
}

void cm32p_free_voice(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    cm32p_write_envelope(fw, clock, v, 0, 0);
    Cm32pVoiceState &s = fw.voice[v];
    // Taken before the state and the active bit are cleared, as both would read as free afterwards
    // and the voice would stay in its part's list.
    const bool listed = s.state != 0 || ((fw.active_set >> v) & 1);
    s.state = 0;
    fw.active_set &= ~(1ull << v);
    fw.heldSet &= ~(1ull << v);
    s.held = 0;
    // The link is removed on both sides. Otherwise the surviving partner would still point at this
    // voice after another note had taken it, and its note-off would reach that note.
    if (s.partner != 255) {
        fw.voice[s.partner].partner = 255;
        s.partner = 255;
    }
    if (listed)
        unlinkFromPart(fw, v);
    cm32p_write_key_bit(fw, clock, v, false);
}

// Releases one note per call: the first matching voice in search order, with its partner, and then
// returns. When a key sounds twice, each note needs its own note-off, and voices already pending
// or held are passed over so that the second call finds the second note.
void cm32p_part_note_off(Cm32pFirmwareState &fw, int part, int key)
{
    const Cm32pPartState &p = fw.parts[part];
    if (p.muted || p.voiceCount == 0)
        return;
    for (int i = 0; i < p.voiceCount; ++i) {
        const int v = listAt(fw, part, i);
        const Cm32pVoiceState &s = fw.voice[v];
        if (s.key != key || s.offPending || s.held || s.state < 1 || s.state > 4)
            continue;
        for (int u : {v, int(s.partner)}) {
            if (u == 255)
                continue;
            // With the pedal down, the release is put off: the voices are marked held, and
            // cm32p_release_held turns that into a pending note-off later.
            if (p.hold) {
                holdVoice(fw, u);
            } else {
                markVoiceOff(fw, u);
                fw.voice[u].offDelay = 2;
            }
        }
        return;
    }
}

// Lets go of the part's held voices that are still in states 1 to 4. Partners need no special step
// here because cm32p_part_note_off marked each voice of a pair as held.
void cm32p_release_held(Cm32pFirmwareState &fw, int part)
{
    if (fw.parts[part].muted)
        return;
    for (int v = 0; v < kCm32pVoices; ++v) {
        Cm32pVoiceState &s = fw.voice[v];
        if (!s.held || s.part != part || s.state < 1 || s.state > 4)
            continue;
        letGoVoice(fw, v);
        s.offDelay = 0;
    }
}

namespace {

// The voices a note takes: one or two, the tone block of each and the key the samples are
// chosen by.
struct NoteLayout {
    bool rhythm = false;
    int count = 0;
    int blocks[2] = {0, 0};
    uint8_t sampleKey = 0;
};

// The layout of a note of the tone: a rhythm tone plays the sub-tone of the key, any other tone
// one or two voices by its structure. False when the note does not sound.
bool noteLayout(const Cm32pFirmwareState &fw, uint8_t group, const Tone &tone, int part, int key, int velocity,
                NoteLayout &l)
{
    const uint8_t structure = tone.r[kToneStructure];
    l.rhythm = structure & 0x80;
    if (l.rhythm) {
        // Bits 4 to 6 of the structure choose the key map, so 90h means map 1. The map number is
        // read from the internal window even for a card tone, while the descriptor and the map
        // come from the tone's own window.
        const uint8_t m = windowByte(fw, 0, kCm32pRhythmKeyMaps + ((structure >> 4) & 7));
        const uint32_t base = windowOf(group);
        const uint32_t at = windowByte(fw, base, cm32pSampleDescriptor(m)) |
                            windowByte(fw, base, cm32pSampleDescriptor(m) + 1) << 8 |
                            windowByte(fw, base, cm32pSampleDescriptor(m) + 2) << 16;
        // The address is absolute, but windowByte adds the base again, so the base is subtracted
        // first. An address before the window turns negative and reads FFh; bit 7 is then set and
        // the key is silent.
        const uint8_t sub = windowByte(fw, base, int64_t(at) + key - int64_t(base));
        if (sub & 0x80)
            return false;
        l.count = 1;
        // The second block is used when the sub-tone lies above that block's first split point:
        // with a split point of 60, sub-tone 60 plays block 0 and 61 plays block 1.
        l.blocks[0] = tone.r[kToneBlocks + kToneBlockBytes + kBlockSplitPoints] < sub ? 1 : 0;
        l.sampleKey = sub;
        return true;
    }
    // Part byte 2 is a key shift centred on 12: key 60 with a byte of 14 selects samples as key
    // 62.
    l.sampleKey = uint8_t(key + fw.part[part][2] - 12);
    switch (structure & 7) {
    case 0: l.count = 1; return true;
    case 1:
    case 3:
        // Voice 0 plays block 1 and voice 1 plays block 0; the velocity balance in setUpVoices
        // depends on this order.
        l.count = 2;
        l.blocks[0] = 1;
        return true;
    case 2: l.count = 2; return true;
    case 4:
        l.count = 1;
        // With a switch value of 80, velocity 80 still plays block 0 and 81 plays block 1.
        l.blocks[0] = tone.r[kToneVelocitySwitch] < velocity ? 1 : 0;
        return true;
    default: return false;
    }
}

// The same-key cut: the part's voices of the key are cut and waited for (assign modes 0 and 1).
// False when one of them is still sounding.
bool cutSameKey(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, int key)
{
    if (fw.part[part][7] >= 2)
        return true;
    const Cm32pPartState &ps = fw.parts[part];
    // The voice numbers are copied out because freeing a voice compacts the part's list, which
    // would upset a wait that walked the list itself.
    int same[kCm32pVoices];
    int n = 0;
    for (int i = 0; i < ps.voiceCount; ++i) {
        const int v = ps.voices[i];
        if (fw.voice[v].key == key) {
            cutVoice(fw, clock, v);
            same[n++] = v;
        }
    }
    return n == 0 || cm32p_wait_voices_free(fw, clock, same, n);
}

// The voices of the note: allocated, the stolen ones cut and waited for. False when the note is
// dropped.
bool allocateNoteVoices(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, int count, Allocation &a)
{
    if (!cm32p_allocate_voices(fw, part, count, a))
        return false;
    for (int i = 0; i < a.cutCount; ++i) {
        cm32p_spend(clock, 1398, kSyncNoteOn);
        // The envelope is written directly: cm32p_allocate_voices has already set these voices to
        // state 6, and cutVoice would return without doing anything.
        cm32p_write_envelope(fw, clock, a.cut[i], 0, 128);
    }
    return a.waitCount == 0 || cm32p_wait_voices_free(fw, clock, a.wait, a.waitCount);
}

// The chosen voices join the part, keyed to the played key; two are each other's partners.
void takeVoices(Cm32pFirmwareState &fw, int part, int key, const Allocation &a, int count)
{
    // The voices must be free and out of every part's list before this, or they would be listed
    // twice. Appending at the end keeps the list oldest first. Flags and set bits left from an
    // earlier note are cleared, so the new one does not begin already released.
    Cm32pPartState &ps = fw.parts[part];
    for (int j = 0; j < count; ++j) {
        const int v = a.chosen[j];
        Cm32pVoiceState &s = fw.voice[v];
        s.state = 1;
        s.part = uint8_t(part);
        s.key = uint8_t(key);
        s.offPending = 0;
        s.held = 0;
        s.partner = 255;
        fw.active_set |= 1ull << v;
        fw.offSet &= ~(1ull << v);
        fw.heldSet &= ~(1ull << v);
        ps.voices[ps.voiceCount++] = uint8_t(v);
    }
    if (count == 2) {
        fw.voice[a.chosen[0]].partner = uint8_t(a.chosen[1]);
        fw.voice[a.chosen[1]].partner = uint8_t(a.chosen[0]);
    }
}

// Levels, detune and the velocity level of each voice, its envelope record, and its routing
// into the DSP engines (voices in different generators one by one).
void setUpVoices(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, int velocity, const Tone &tone,
                 const NoteLayout &l, const Sample *samples, const Allocation &a)
{
    const uint8_t structure = tone.r[kToneStructure];
    uint8_t la, lb;
    mixLevels(fw, part, la, lb, true);
    for (int j = 0; j < l.count; ++j) {
        Cm32pVoiceState &s = fw.voice[a.chosen[j]];
        s.level_a = s.targetA = la;
        s.level_b = s.targetB = lb;
        int level = velocity;
        const uint8_t type = structure & 7;
        const int balance = tone.r[kToneVelocityBalance];
        if (!l.rhythm && (structure == 1 || structure == 3)) {
            // The balance lowers one voice and leaves the other at full velocity; at 64 both are
            // full. For velocity 100, a balance of 32 gives the second voice 100 * 32 / 64 = 50,
            // and a balance of 96 gives the first 100 * 31 / 64 = 48.
            const int mode = j == 0 ? 2 : 1;
            if (mode == 1 && balance < 64)
                level = velocity * balance / 64;
            else if (mode == 2 && balance > 64)
                level = velocity * (127 - balance) / 64;
        }
        // Each velocity curve has 128 entries, so the tone's curve number for this block steps
        // through the table in 128s and the balanced level is the index within the curve.
        s.velocityLevel =
            rom8(fw, cm32p_rom::kVelocityCurves + uint32_t(level) + 128u * tone.r[kToneVelocityCurves + l.blocks[j]]);
        if (l.rhythm || type == 0 || type == 1)
            s.detuneSign = 0;
        else if (type == 2)
            s.detuneSign = int8_t(j == 0 ? -1 : 1);
        s.rhythm = l.rhythm;
        s.sampleKey = l.sampleKey;
        s.block = uint8_t(l.blocks[j]);
        std::memcpy(s.env, tone.r + kToneBlocks + kToneBlockBytes * l.blocks[j] + kBlockEnvelope, kBlockEnvelopeBytes);
        s.oneShot = samples[j].oneShot;
        s.modCounter = 0xFFFF;
        s.vibCounter = 0xFFFF;
    }
    // A pair such as voices 31 and 32 lies in different generators and is routed by one call per
    // voice.
    if (l.count == 2 && a.chosen[0] / 32 != a.chosen[1] / 32) {
        cm32p_route_voices(fw, clock, part, &a.chosen[0], 1);
        cm32p_route_voices(fw, clock, part, &a.chosen[1], 1);
    } else {
        cm32p_route_voices(fw, clock, part, a.chosen, l.count);
    }
}

// Each voice keyed off, its level, mode and address registers set from its sample, its attack
// started.
void writeVoiceRegisters(Cm32pFirmwareState &fw, Cm32pClock &clock, const Sample *samples, const Allocation &a,
                         int count)
{
    for (int j = 0; j < count; ++j) {
        const int v = a.chosen[j];
        const Sample &smp = samples[j];
        cm32p_spend(clock, 1932, kSyncNoteOn);
        // The key goes off first because cm32p_write_key_byte restarts a voice only on a rising
        // bit. If it stayed on, the key-on at the end of cm32p_note_on would have no effect.
        cm32p_write_key_bit(fw, clock, v, false);
        // This zero and the zero low bits of register 1 bring the whole level to 0 before the
        // attack starts.
        writeVoiceRegister(fw, clock, v, 0, 0);
        writeVoiceRegister(fw, clock, v, 1, smp.reg1);
        writeVoiceRegister(fw, clock, v, 4, smp.reg4);
        writeVoiceRegister(fw, clock, v, 5, smp.reg5);
        writeVoiceRegister(fw, clock, v, 6, smp.reg6);
        writeVoiceRegister(fw, clock, v, 7, smp.reg7);
        fw.voice[v].loopStart = smp.reg7;
        startAttack(fw, clock, v);
        cm32p_spend(clock, count == 1 ? 1842 : (j == 0 ? 786 : 2278), kSyncNoteOn);
    }
}

// The voices' pitches from their samples' root keys, fine tunings and loop offsets.
void writeNotePitches(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, const Sample *samples, const Allocation &a,
                      int count)
{
    int32_t pitches[2];
    uint16_t bases[2], loops[2];
    Cm32pNoteSample notes[2];
    for (int j = 0; j < count; ++j)
        notes[j] = {samples[j].root, samples[j].fine, samples[j].loopOffset};
    // Both voices go through one call, and the results are stored and written afterwards. Base
    // pitch and loop offset stay with the voice, while the pitch itself goes straight to the
    // generator.
    cm32p_note_pitch(fw, part, count, a.chosen, notes, pitches, bases, loops);
    for (int j = 0; j < count; ++j) {
        Cm32pVoiceState &s = fw.voice[a.chosen[j]];
        s.basePitch = bases[j];
        s.loopPitchOffset = loops[j];
        cm32p_write_pitch(fw, clock, a.chosen[j], pitches[j]);
    }
}

} // namespace

// Plays a note or drops it without a report. All lookups come first, then voices are freed and
// taken, then registers are written, with the clock charged along the way. A muted part costs only
// the first charge.
void cm32p_note_on(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, int key, int velocity)
{
    cm32p_spend(clock, 76, kSyncNoteOn);
    const Cm32pPartState &ps = fw.parts[part];
    if (ps.muted)
        return;
    const uint8_t group = ps.toneGroup, number = ps.toneNumber;
    const Tone tone = readTone(fw, group, number);
    NoteLayout l;
    if (!noteLayout(fw, group, tone, part, key, velocity, l))
        return;
    Sample samples[2];
    // Every sample is checked before any voice is touched, so a note that cannot sound does not
    // cut or steal others.
    for (int j = 0; j < l.count; ++j) {
        samples[j] = cm32p_select_sample(fw, group, number, tone, l.blocks[j], l.sampleKey);
        if (!samples[j].valid)
            return;
    }
    cm32p_spend(clock, l.count == 1 ? 1993 : 2706, kSyncNoteOn);
    Allocation a;
    // The same-key cut runs first, so the voices it frees count as free in the allocation and
    // fewer need stealing.
    if (!cutSameKey(fw, clock, part, key) || !allocateNoteVoices(fw, clock, part, l.count, a))
        return;
    takeVoices(fw, part, key, a, l.count);
    cm32p_spend(clock, l.count == 1 ? 1164 : 1937, kSyncNoteOn);
    setUpVoices(fw, clock, part, velocity, tone, l, samples, a);
    writeVoiceRegisters(fw, clock, samples, a, l.count);
    writeNotePitches(fw, clock, part, samples, a, l.count);
    // Keys go on only after every register of both voices is set, so a pair starts together with
    // its final addresses and pitches.
    for (int j = 0; j < l.count; ++j)
        cm32p_write_key_bit(fw, clock, a.chosen[j], true);
}

void cm32p_set_voice_count(Cm32pFirmwareState &fw, int32_t count, uint64_t time)
{
    // Brings the request into range: 0 gives 31, 40 stays 40 and 100 gives 64. If the result
    // equals the current setting, the function returns and sounding voices carry on.
    const uint32_t n = count <= 31 ? 31u : (count >= 64 ? 64u : uint32_t(count));
    if (n == fw.voiceCount)
        return;
    Cm32pSoundGenerator &g = *fw.generator;
    // Output due before "time" is produced with the old voices; after that they are silenced at
    // once, with no release.
    cm32p_catch_up(g, time);
    for (Cm32pVoiceGenerator &v : g.voices)
        v.active = 0;
    g.pendingEvents = g.lastEvents = g.watchedVoices = g.reportedEvents = 0;
    for (int v = 0; v < kCm32pVoices; ++v) {
        Cm32pVoiceState &s = fw.voice[v];
        s.state = 0;
        s.held = 0;
        s.offPending = 0;
        s.partner = 255;
    }
    // This also clears the key shadow, which must match the active masks zeroed above. A stale bit
    // there would switch an old voice on again with the next key write to its group of eight.
    clearVoiceSets(fw);
    fw.voiceCount = n;
    fw.voiceLimit = n;
}

} // namespace cm64
