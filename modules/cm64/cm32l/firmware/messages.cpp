// Channel messages for the nine parts, Roland data-set messages into the parameter memory, the
// system area and the reset of all parameters.
#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/firmware/routines.h"

namespace cm64 {

namespace {

// Spreads the three reverb settings over the low four bits of three bytes: time with the lowest
// level bit in bit 3, then the two upper level bits with the lowest mode bit in bit 2, then the
// remaining mode bits. Mode 0, time 5, level 3 gives 0Dh, 01h, 00h.
void packReverbWord(uint8_t *w, uint32_t mode, uint32_t time, uint32_t level)
{
    w[0] = uint8_t((time & 7) | (level & 1) << 3);
    w[1] = uint8_t(((level >> 1) & 3) | (mode & 1) << 2);
    w[2] = uint8_t(((mode >> 1) & 7) << 1);
}

// Volume, expression, modulation, hold and bend back to their reset values.
void resetControllers(PartRuntime &r)
{
    r.bend = 0;
    r.volume = 100;
    r.expression = 100;
    r.modulation = 0;
    r.hold = 0;
}

// Returns the number of partials released. With the hold pedal down (64 and up) a note is marked
// with key bit 7 instead, for cm32l_release_held_notes to end later. Notes already released, or
// with a nonzero envelope mode, are passed over.
uint32_t allNotesOff(Cm32lFirmware &fw, uint32_t part, Stamp &stamp)
{
    Cm32lState &s = *fw.state;
    PartRuntime &r = s.parts[part];
    if (r.keyed == 0)
        return 0;
    uint32_t released = 0;
    for (uint8_t n = r.first_note; n != kEnd && n < 64; n = s.notes[n].next) {
        NoteSlot &note = s.notes[n];
        if ((note.flags & 0x40) || note.envelopeMode != 0)
            continue;
        if (r.hold >= 64)
            note.key |= 0x80;
        else
            released += releaseNote(fw, n, stamp);
    }
    return released;
}

// The 14 common bytes have maxima of their own, while the four 58-byte partial blocks share one
// set. Byte 72, the first of partial 2, maps back to entry 14, and byte 245 to entry 71, the last.
uint8_t timbreMax(const Cm32lTables &t, uint32_t i)
{
    return i < 14 ? t.timbreMax[i] : t.timbreMax[14 + (i - 14) % 58];
}

} // namespace

// Returns the number of partials released, which the caller needs for cm32l_flush_spread;
// controllers that release nothing return 0.
uint32_t cm32l_control_change(Cm32lRuntime &rt, uint32_t part, uint8_t controller, uint8_t value, Stamp &stamp)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    PartRuntime &r = s.parts[part];
    uint8_t *patch = s.memory.patch_temp[part];
    const Cm32lTables &t = *fw.tables;
    value &= 0x7F;
    switch (controller) {
    case 1: r.modulation = value; break;
    case 6:
        // Data entry counts only while registered parameter 0/0 is selected. Choosing a
        // non-registered parameter blocks it until controller 100 or 101 clears the flag again.
        if (r.nrpn == 0 && r.rpnLsb == 0 && r.rpnMsb == 0)
            patch[kPatchBenderRange] = std::min<uint8_t>(value, 24);
        break;
    case 7: patch[kPatchOutputLevel] = t.midiLevelCurve[value]; break;
    // Scales 0-127 to the 15 pan positions: 64 gives 7 and 127 gives 14.
    case 10: patch[kPatchPanpot] = uint8_t(uint32_t(value) * 7712 / 65536); break;
    case 11: r.expression = t.midiLevelCurve[value]; break;
    case 64:
        r.hold = value;
        if (value < 64)
            return cm32l_release_held_notes(fw, part, stamp);
        break;
    case 98:
    case 99: r.nrpn = 1; break;
    case 100:
        r.rpnLsb = value;
        r.nrpn = 0;
        break;
    case 101:
        r.rpnMsb = value;
        r.nrpn = 0;
        break;
    case 121:
        // This also lifts the hold pedal, so the notes it was holding are released straight after.
        resetControllers(r);
        return cm32l_release_held_notes(fw, part, stamp);
    case 123: return allNotesOff(fw, part, stamp);
    case 124:
    case 125:
    case 126:
    case 127:
        // The pedal is cleared first; otherwise allNotesOff would mark the notes as held rather
        // than release them.
        r.hold = 0;
        return allNotesOff(fw, part, stamp);
    default: break;
    }
    return 0;
}

// The new patch must already be in patch_temp. The old notes are released and their writes flushed
// before the part's timbre is replaced.
uint64_t cm32l_program_change(Cm32lRuntime &rt, uint64_t t, uint32_t part)
{
    Cm32lFirmware &fw = *rt.firmware;
    Stamp stamp{t + 979};
    uint32_t released = cm32l_release_part_notes(fw, part, stamp);
    uint64_t result = cm32l_flush_spread(rt, t + 979, released);
    fw.state->parts[part].hold = 0;
    loadPartTimbre(fw, part);
    return result + 17888;
}

uint64_t cm32l_part_message(Cm32lRuntime &rt, uint64_t t, uint32_t part, const uint8_t *m)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    const uint8_t type = m[0] & 0xF0;
    switch (type) {
    case 0x80:
    case 0x90: {
        // A note on with velocity 0 falls through to the note off.
        if (type == 0x90 && m[2] > 0)
            return cm32l_note_on(rt, t, part, m[1] & 0x7F, m[2] & 0x7F);
        Stamp stamp{t + 346};
        uint32_t released = cm32l_note_off(fw, part, m[1] & 0x7F, stamp);
        return cm32l_flush_spread(rt, t + 346, released);
    }
    case 0xB0: {
        Stamp stamp{t + 292};
        uint32_t released = cm32l_control_change(rt, part, m[1] & 0x7F, m[2], stamp);
        return cm32l_flush_spread(rt, t + 292, released);
    }
    case 0xC0: {
        // Part 8, the rhythm part, takes no program changes and is charged no time.
        if (part >= 8)
            return t;
        std::memcpy(s.memory.patch_temp[part], s.memory.patchMemory[m[1] & 0x7F], 8);
        return cm32l_program_change(rt, t, part);
    }
    case 0xE0: {
        uint32_t v = uint32_t(m[1] & 0x7F) | uint32_t(m[2] & 0x7F) << 7;
        uint32_t range = s.memory.patch_temp[part][kPatchBenderRange];
        // The constant makes the centre, 8192, come to exactly 2^30, whose multiples vanish when
        // the shifted product is cut to 16 bits. What is left is the signed distance from the
        // centre: with range 2, a wheel at 0 gives -683, 8192 gives 0 and 16383 gives 682.
        s.parts[part].bend = int16_t(uint16_t(((v * 683u + 0x3FAAA000u) * range) >> 14));
        return t + 353;
    }
    default: return t;
    }
}

// Enforces the limit of 32 reserved partials, in system memory itself. The first part to pass it
// gets what remains and the later ones get nothing: 10, 10, 10, 10, 4 becomes 10, 10, 10, 2, 0.
void cm32l_apply_system_area(Cm32lFirmware &fw)
{
    Cm32lState &s = *fw.state;
    uint8_t *sys = s.memory.system;
    uint32_t sum = 0;
    bool cut = false;
    for (int i = 0; i < 9; ++i) {
        uint8_t &reserve = sys[kSysReserve + i];
        if (cut) {
            reserve = 0;
        } else if (sum + reserve > 32) {
            reserve = uint8_t(32 - sum);
            cut = true;
        }
        sum += reserve;
    }
    for (int i = 0; i < 9; ++i)
        s.parts[i].reserve = sys[kSysReserve + i];
    s.masterVolume = sys[kSysMasterVolume];
    // Tune 64 is the zero point; 0 gives -171 and 127 gives 168.
    s.masterTuneOffset = int16_t(int32_t(sys[kSysMasterTune]) * 171 / 64 - 171);
    packReverbWord(fw.reverbWord, sys[kSysReverbMode], sys[kSysReverbTime], sys[kSysReverbLevel]);
    fw.queue->push(kWriteReverb, {uint8_t(sys[kSysReverbMode] & 3), uint8_t(sys[kSysReverbTime] & 7),
                                  uint8_t(sys[kSysReverbLevel] & 7)});
}

// Checks and stores one data set. In the result, 'first' holds the area in its low byte (FFh when
// rejected), then part marks from bit 16 for program changes, bit 32 for byte 2 of a part entry
// and bit 48 for channels. In 'second', bit 0 means the system area was applied, bit 8 asks for a
// full reset, and the stored byte count starts at bit 16.
SysexResult cm32l_sysex_write(Cm32lFirmware &fw, const uint8_t *b, uint32_t L)
{
    const SysexResult rejected{0xFF, 0};
    if (L < 10 || b[0] != 0xF0 || b[1] != 0x41 || b[2] > 0x10 || b[3] != 0x16 || b[4] != 0x12 || b[L - 1] != 0xF7)
        return rejected;
    // Address, data and checksum byte together must add up to a multiple of 128: 10h + 00h + 16h +
    // 64h + 76h is 100h.
    uint32_t sum = 0;
    for (uint32_t i = 5; i + 1 < L; ++i)
        sum += b[i];
    if (sum & 0x7F)
        return rejected;
    const uint8_t device = b[2], area = b[5];
    const uint32_t start = uint32_t(b[6] & 0x7F) * 128 + (b[7] & 0x7F);
    Cm32lState &s = *fw.state;
    const Cm32lTables &t = *fw.tables;
    uint8_t *dest = nullptr;
    uint32_t limit = 0;
    if (device == 0x10) {
        switch (area) {
        // The 484 bytes are nine part entries of 16 and then 85 rhythm setup entries of 4, so the
        // rhythm setup has to follow patch_temp directly in memory.
        case 0x03: dest = &s.memory.patch_temp[0][0]; limit = 484; break;
        case 0x04: dest = &s.memory.timbre_temp[0][0]; limit = 1968; break;
        case 0x05: dest = &s.memory.patchMemory[0][0]; limit = 1024; break;
        case 0x08: dest = &s.memory.timbreMemory[0][0]; limit = 16384; break;
        case 0x10: dest = s.memory.system; limit = 23; break;
        case 0x7F: return {area, 0x100};
        default: return rejected;
        }
    } else {
        if (area != 0x02)
            return rejected;
        // Here the device byte is a channel number, and the first of parts 0-7 on that channel
        // gets the data. If none matches, dest stays null and nothing is stored.
        for (uint32_t part = 0; part < 8 && !dest; ++part)
            if (s.memory.system[kSysChannel + part] == device) {
                dest = s.memory.timbre_temp[part];
                limit = kTimbreSize;
            }
    }
    if (L == 10)
        return {area, 0};
    uint64_t programMarks = 0, keyMarks = 0, channelMarks = 0;
    uint32_t stored = 0;
    int32_t firstPart = -1;
    for (uint32_t pos = 0; pos + 10 < L; ++pos) {
        const uint32_t offset = start + pos;
        if (!dest || offset >= limit)
            continue;
        uint8_t v = b[8 + pos] & 0x7F, max = 0x7F;
        if (device != 0x10) {
            max = timbreMax(t, offset);
        } else if (area == 0x03) {
            max = offset < 144 ? t.patchMax[offset % 16] : t.rhythmSetupMax[offset % 4];
            if (offset < 144) {
                int32_t part = int32_t(offset / 16), byte = int32_t(offset % 16);
                if (firstPart < 0)
                    firstPart = part;
                // On the part where the write starts, byte 0 or 1 counts as a program change; on
                // later parts byte 1 must be reached. Seventeen bytes from offset 0 thus mark part
                // 0 but not part 1.
                bool program = part == firstPart ? (byte == 0 || byte == 1) : byte == 1;
                if (program && part < 8)
                    programMarks |= uint64_t(1) << part;
                if (byte == 2)
                    keyMarks |= uint64_t(1) << part;
            }
        } else if (area == 0x04) {
            max = timbreMax(t, offset % kTimbreSize);
        } else if (area == 0x05) {
            max = t.patchMax[offset % 8];
        } else if (area == 0x08) {
            uint32_t byte = offset % 256;
            max = byte < kTimbreSize ? timbreMax(t, byte) : 0x7F;
        } else {
            max = t.systemMax[offset];
            if (offset >= 13 && offset <= 21)
                channelMarks |= uint64_t(1) << (offset - 13);
        }
        dest[offset] = std::min(v, max);
        ++stored;
    }
    uint64_t second = uint64_t(stored) * 65536;
    if (device == 0x10 && area == 0x10 && stored > 0) {
        cm32l_apply_system_area(fw);
        second += 1;
    }
    return {uint64_t(area) | programMarks << 16 | keyMarks << 32 | channelMarks << 48, second};
}

uint64_t cm32l_sysex(Cm32lRuntime &rt, uint64_t t, const uint8_t *bytes, uint32_t L)
{
    Cm32lFirmware &fw = *rt.firmware;
    SysexResult r = cm32l_sysex_write(fw, bytes, L);
    t += L <= 10 ? 2661 : 254 * uint64_t(L) + 121;
    if (r.second & 1) {
        // The reverb write queued by the system area must go out here, because the queue is
        // emptied just below.
        t += 226;
        flushPending(rt, t);
    }
    fw.queue->count = 0;
    if ((r.first & 0xFF) != 0xFF) {
        for (uint32_t part = 0; part < 9; ++part) {
            if (r.first >> (16 + part) & 1) {
                // A program change already releases the part's notes, so the byte 2 mark needs no
                // release of its own then.
                t = cm32l_program_change(rt, t, part);
            } else if (r.first >> (32 + part) & 1) {
                Stamp stamp{t};
                uint32_t released = cm32l_release_part_notes(fw, part, stamp);
                t = cm32l_flush_spread(rt, t + 979, released);
            }
            if (r.first >> (48 + part) & 1) {
                Stamp stamp{t};
                uint32_t released = cm32l_release_part_notes(fw, part, stamp);
                t = cm32l_flush_spread(rt, t + 979, released);
                resetControllers(fw.state->parts[part]);
                Stamp held{t + 292};
                released = cm32l_release_held_notes(fw, part, held);
                t = cm32l_flush_spread(rt, t + 292, released);
            }
        }
    }
    if (r.second & 0x100)
        t = cm32l_reset_all_parameters(rt, t);
    return t;
}

// Old notes are released before the memory returns to its defaults, and the lists are reset last.
// Part 8 has its notes released too, but no timbre is loaded for it.
uint64_t cm32l_reset_all_parameters(Cm32lRuntime &rt, uint64_t t)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lState &s = *fw.state;
    t += 3207;
    for (uint32_t part = 0; part < 9; ++part) {
        Stamp stamp{t};
        uint32_t released = cm32l_release_part_notes(fw, part, stamp);
        t = cm32l_flush_spread(rt, t, released);
    }
    cm32l_parameter_defaults(s, *fw.tables, true);
    packReverbWord(fw.reverbWord, 0, 5, 3);
    fw.queue->push(kWriteReverb, {0, 5, 3});
    flushPending(rt, t + 27286);
    for (uint32_t part = 0; part < 8; ++part) {
        s.parts[part].hold = 0;
        loadPartTimbre(fw, part);
    }
    cm32l_initial_writes(fw);
    cm32l_reset_lists(s);
    t += 379012;
    flushPending(rt, t);
    return t;
}

} // namespace cm64
