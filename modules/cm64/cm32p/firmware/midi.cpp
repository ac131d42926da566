// The firmware model's MIDI receiver: the byte handler, channel messages of the six parts and
// system exclusive parameter writes.
#include <cstring>

#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

// 0xFF marks an empty data slot, which no data byte can equal because they are below 0x80. The
// running status is kept, so further data bytes can reuse it.
void resetParser(Cm32pFirmwareState &fw)
{
    fw.data1 = fw.data2 = 0xFF;
    fw.sysexCount = 0;
}

uint8_t levelOf(const Cm32pFirmwareState &fw, int value) { return rom8(fw, cm32p_rom::kControllerLevel + uint32_t(value)); }

void cutPart(Cm32pFirmwareState &fw, Cm32pClock &clock, int part)
{
    for (int v = 0; v < kCm32pVoices; ++v)
        if ((fw.active_set >> v) & 1 && fw.voice[v].part == part)
            cutVoice(fw, clock, v);
}

void cm32p_part_tone_setup(Cm32pFirmwareState &fw, int part)
{
    // The tone word is remembered so that a later system exclusive write can tell whether the
    // part's tone has changed.
    fw.parts[part].toneWord = uint16_t(fw.part[part][0] << 8 | fw.part[part][1]);
    cm32p_lookup_tone(fw, part);
}

// A later program change for the same channel already waits in the input buffer.
bool programChangeWaiting(const Cm32pFirmwareState &fw)
{
    // Scans ahead without consuming anything, following status bytes as the parser would. A data
    // byte under the same status is another program number, so the current one can be skipped.
    uint8_t tracked = fw.runningStatus;
    uint16_t i = fw.input_read;
    while (i != fw.input_write) {
        const uint8_t b = fw.input[i];
        if (b < 0x80) {
            if (tracked == fw.runningStatus)
                return true;
            i = uint16_t(i + 1);
            continue;
        }
        if (b != 0xF0) {
            tracked = b;
            i = uint16_t(i + 1);
            continue;
        }
        // The 16-bit difference stays correct when the indices wrap. A message too short to show
        // its first address byte ends the search, as does address byte 0x52, the start of the
        // system area, so the program change happens before that write.
        const uint16_t held = uint16_t(fw.input_write - i);
        if (held <= 4)
            return false;
        if (held > 5 && fw.input[uint16_t(i + 5)] == 0x52)
            return false;
        tracked = 0xF0;
        i = uint16_t(i + 5);
    }
    return false;
}

// Passes the edited system area on to the reverb controllers, the master level and the voice
// reserves. The load is not forced, so a reverb restarts only if its mode or time differs.
void systemAreaWritten(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    for (Cm32pDspController &c : fw.controller) {
        uint8_t copy[kCm32pSystemBytes];
        for (int k = 0; k < kCm32pSystemBytes; ++k) {
            const uint8_t max = rom8(fw, cm32p_rom::kSystemMaxima + uint32_t(k));
            copy[k] = fw.system[k] < max ? fw.system[k] : max;
        }
        controllerSystem(c, copy, false);
        for (int k = 5; k <= 9; ++k)
            c.system[k] = 0;
    }
    cm32p_apply_write(*fw.generator, clock.time, {5, 0, rom8(fw, cm32p_rom::kMasterLevel + fw.system[16])}, 0);
    // Part 0 alone gets a reserve, at most 31, and the other parts get none.
    fw.parts[0].reserve = fw.system[4] < 31 ? fw.system[4] : 31;
    for (int p = 1; p < kCm32pParts; ++p)
        fw.parts[p].reserve = 0;
}

void resetAll(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    // Walks a copy of the active set, clearing the lowest set bit each time, so changes to the set
    // cannot disturb the loop.
    for (uint64_t a = fw.active_set; a; a &= a - 1) {
        const int v = __builtin_ctzll(a);
        // Target 0 with rate 128 is the fastest fall. State 6 has no case of its own in the voice
        // event service, so the next event frees the voice.
        cm32p_write_envelope(fw, clock, v, 0, 128);
        if (fw.voice[v].state != 0 && fw.voice[v].state != 6)
            fw.voice[v].state = 6;
    }
    uint8_t t[kCm32pProgramTables];
    cm32p_read_program_tables(fw.program, fw.programLength, t);
    std::memcpy(fw.part, t + kCm32pSystemBytes, sizeof fw.part);
    // The system area is restored only if a system exclusive write has touched it since the last
    // reset; the part records are restored regardless.
    if (fw.memoryChanged) {
        std::memcpy(fw.system, t, kCm32pSystemBytes);
        fw.memoryChanged = 0;
    }
    for (Cm32pPartState &p : fw.parts)
        resetPartControllers(p);
    for (Cm32pDspController &c : fw.controller)
        controllerSystem(c, fw.system, true);
    for (int p = 0; p < kCm32pParts; ++p)
        fw.parts[p].reserve = fw.system[4 + p];
}

} // namespace

// Several parts may share a channel, so callers test each part instead of stopping at the first
// match.
int receiveChannel(const Cm32pFirmwareState &fw, int part) { return fw.system[10 + part]; }

// Fills the first 19 bytes of the part record. Bytes 19 and 20, which controllers 10 and 7 set,
// are left alone. Callers must follow with the tone setup, since only the record changes here.
void cm32p_load_patch(Cm32pFirmwareState &fw, int part, int program)
{
    uint8_t *rec = fw.part[part];
    if (program < 64) {
        // Patches are packed 19 bytes apart, so program 5 starts at offset 95.
        for (int j = 0; j < 19; ++j)
            rec[j] = rom8(fw, cm32p_rom::kPatches + 19 * uint32_t(program) + uint32_t(j));
    } else {
        // Programs from 64 up select tone number program - 64 with first byte 1; the other 17
        // bytes come from one shared template.
        rec[0] = 1;
        rec[1] = uint8_t(program - 64);
        for (int j = 2; j < 19; ++j)
            rec[j] = rom8(fw, cm32p_rom::kCardPatch + uint32_t(j - 2));
    }
}

// Computes the part's two mix levels once and sets them as targets on its active voices, charging
// time per voice. Call it after changing anything the mix depends on.
void cm32p_update_part_levels(Cm32pFirmwareState &fw, Cm32pClock &clock, int part)
{
    cm32p_spend(clock, 1198, kSyncFull);
    uint8_t a, b;
    mixLevels(fw, part, a, b, false);
    for (int v = 0; v < kCm32pVoices; ++v) {
        if (!((fw.active_set >> v) & 1) || fw.voice[v].part != part)
            continue;
        cm32p_spend(clock, 180, kSyncFull);
        fw.voice[v].targetA = a;
        fw.voice[v].targetB = b;
    }
}

void cm32p_note_off(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int key)
{
    cm32p_spend(clock, 766, kSyncFull);
    for (int p = 0; p < kCm32pParts; ++p)
        if (receiveChannel(fw, p) == channel)
            cm32p_part_note_off(fw, p, key);
}

void cm32p_note_on_message(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int key, int velocity)
{
    cm32p_spend(clock, 408, kSyncFull);
    for (int p = 0; p < kCm32pParts; ++p) {
        // Both key limits are inclusive, so parts on one channel can split the keyboard or
        // overlap.
        const uint8_t low = fw.part[p][5], high = fw.part[p][6];
        if (receiveChannel(fw, p) == channel && low <= key && key <= high && low <= high)
            cm32p_note_on(fw, clock, p, key, velocity);
    }
}

void cm32p_control_change(Cm32pFirmwareState &fw, Cm32pClock &clock, int channel, int controller, int value)
{
    // These controllers alter the mix, so they end with a level refresh; 121 is among them because
    // it resets expression.
    const bool levels = controller == 7 || controller == 10 || controller == 11 || controller == 121;
    cm32p_spend(clock, levels ? 383 : 434, kSyncFull);
    for (int p = 0; p < kCm32pParts; ++p) {
        if (receiveChannel(fw, p) != channel)
            continue;
        Cm32pPartState &s = fw.parts[p];
        switch (controller) {
        case 1:
            s.modulation = uint8_t(value);
            break;
        case 6:
            // Data entry counts only while registered parameter 0 is selected. The value goes to
            // part byte 4, limited to 12.
            if (s.rpnLsb == 0 && s.rpnMsb == 0 && s.rpnFlag == 0)
                fw.part[p][4] = uint8_t(value < 12 ? value : 12);
            break;
        case 7:
            fw.part[p][20] = levelOf(fw, value);
            break;
        case 10:
            fw.part[p][19] = uint8_t(value);
            break;
        case 11:
            s.expression = levelOf(fw, value);
            break;
        case 64:
            s.hold = value >= 64;
            // Lifting the pedal releases the notes it was holding.
            if (value < 64)
                cm32p_release_held(fw, p);
            break;
        case 98:
        case 99:
            // Choosing a non-registered parameter blocks data entry until controller 100 or 101
            // clears the flag.
            s.rpnFlag = 0xFF;
            break;
        case 100:
            s.rpnFlag = 0;
            s.rpnLsb = uint8_t(value);
            break;
        case 101:
            s.rpnFlag = 0;
            s.rpnMsb = uint8_t(value);
            break;
        case 121:
            // 8192 is the centre of the 14-bit bend range. Volume, pan and the selected parameter
            // number are not reset.
            s.bend = 8192;
            s.modulation = 0;
            s.hold = 0;
            s.expression = 100;
            cm32p_release_held(fw, p);
            break;
        // The mode messages 124 to 127 also act as all notes off.
        case 123:
        case 124:
        case 125:
        case 126:
        case 127:
            if (s.muted)
                break;
            for (int v = 0; v < kCm32pVoices; ++v) {
                Cm32pVoiceState &vs = fw.voice[v];
                // Only voices in states 1 to 4 that are neither waiting for their note-off nor
                // held by the pedal are taken, so no note is ended twice.
                if (!((fw.active_set >> v) & 1) || vs.part != p || vs.state < 1 || vs.state > 4 || vs.offPending ||
                    vs.held)
                    continue;
                // With the pedal down the note is merely held, just as a normal key release would
                // be.
                if (s.hold)
                    holdVoice(fw, v);
                else
                    markVoiceOff(fw, v);
            }
            break;
        default:
            break;
        }
        if (levels)
            cm32p_update_part_levels(fw, clock, p);
    }
}

void cm32p_program_change(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    const int program = fw.data1, channel = fw.runningStatus & 15;
    // Loading a patch is costly, so a program number that is about to be replaced is dropped for a
    // small charge.
    if (programChangeWaiting(fw)) {
        cm32p_spend(clock, 136, kSyncFull);
        resetParser(fw);
        return;
    }
    for (int p = 0; p < kCm32pParts; ++p) {
        if (receiveChannel(fw, p) != channel)
            continue;
        cm32p_spend(clock, 56450, kSyncFull);
        // Voices are cut first because their envelopes read the part record that the new patch
        // overwrites.
        cutPart(fw, clock, p);
        cm32p_load_patch(fw, p, program);
        cm32p_part_tone_setup(fw, p);
        fw.parts[p].hold = 0;
    }
    resetParser(fw);
}

// Checks a message and stores its data, clamped to the ROM maxima. Returns 0 if ignored, 8 for a
// reset request, 4 for a system area write and 3 for a part write, with a bit set in parts for
// each part touched.
uint32_t cm32p_parse_sysex(Cm32pFirmwareState &fw, const uint8_t *msg, uint32_t length, uint8_t &parts)
{
    parts = 0;
    static const uint8_t header[5] = {0xF0, 0x41, 0x10, 0x16, 0x12};
    if (length < 6 || std::memcmp(msg, header, 5) != 0)
        return 0;
    const uint32_t a = msg[5];
    // Ten bytes are overhead: five of header, three of address, the checksum and the terminator.
    // Anything but a reset therefore needs at least eleven.
    if (length <= 10 && a != 0x7F)
        return 0;
    // Address, data and checksum must add up to a multiple of 128; the sum stops at the first byte
    // with its top bit set, normally the terminator.
    uint32_t sum = 0;
    for (uint32_t i = 5; i < length && i - 5 < length - 5 && msg[i] < 0x80; ++i)
        sum += msg[i];
    if (sum % 128 != 0)
        return 0;
    if (a == 0x7F)
        return 8;
    // Address bytes carry seven bits each, so 50 00 00 becomes 0x140000 and 52 00 00 becomes
    // 0x148000.
    const uint32_t addr = a * 16384 + uint32_t(msg[6]) * 128 + msg[7];
    const uint32_t n = length - 10;
    const uint32_t end = addr + n;
    // The end address must fall in the 64K block at 0x140000; a write may begin below it.
    if (end / 65536 != 0x14)
        return 0;
    const uint8_t *data = msg + 8;
    uint32_t count = n;
    bool system = false;
    uint32_t offset = 0;
    if (a >= 0x50) {
        const uint32_t low = addr % 65536, endLow = end % 65536;
        if (low <= 126) {
            offset = low;
        } else if ((low >= 0x4000 && low <= 0x4980) || (endLow >= 0x4000 && endLow <= 0x4980)) {
            return 0;
        } else if (low >= 0x8000) {
            if (low > 0x8010)
                return 0;
            system = true;
            offset = low - 0x8000;
        } else {
            if (endLow < 0x8000)
                return 0;
            // A write that begins before the system area but reaches it loses its leading bytes
            // and starts at system byte 0.
            const uint32_t skip = 0x8000 - low;
            data += skip;
            count -= skip;
            system = true;
            offset = 0;
        }
    } else {
        // Likewise, bytes addressed below the block are skipped so that the rest lands at part
        // offset 0.
        const uint32_t skip = 0x140000 - addr;
        data += skip;
        count -= skip;
    }
    if (system) {
        // Tells a later reset that the system area needs restoring.
        fw.memoryChanged = 1;
        for (uint32_t i = 0; i < count && offset + i <= 16; ++i) {
            const uint8_t max = rom8(fw, cm32p_rom::kSystemMaxima + offset + i);
            fw.system[offset + i] = data[i] < max ? data[i] : max;
        }
        for (int k = 5; k <= 9; ++k)
            fw.system[k] = 0;
        return 4;
    }
    if (offset > 125)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t o = offset + i;
        // Stops after offset 125, the last byte of the part records; a longer message keeps what
        // was stored so far.
        if (i > 0 && o - 1 >= 125)
            break;
        const uint32_t byte = o % kCm32pPartBytes;
        const uint8_t max = rom8(fw, cm32p_rom::kPartMaxima + byte);
        fw.part[o / kCm32pPartBytes][byte] = data[i] < max ? data[i] : max;
        parts |= uint8_t(1u << (o / kCm32pPartBytes));
    }
    return 3;
}

void cm32p_system_exclusive(Cm32pFirmwareState &fw, Cm32pClock &clock, const uint8_t *msg, uint32_t length)
{
    cm32p_spend(clock, 9988, kSyncFull);
    uint8_t parts;
    const uint32_t result = cm32p_parse_sysex(fw, msg, length, parts);
    if (result & 8) {
        resetAll(fw, clock);
    } else if (result & 4) {
        systemAreaWritten(fw, clock);
    } else if (result & 3) {
        for (int p = 0; p < kCm32pParts; ++p) {
            // Only a changed tone word costs the part its sounding voices and a new lookup; the
            // levels are refreshed for all parts.
            const uint16_t word = uint16_t(fw.part[p][0] << 8 | fw.part[p][1]);
            if (word != fw.parts[p].toneWord) {
                cutPart(fw, clock, p);
                cm32p_part_tone_setup(fw, p);
            }
            cm32p_update_part_levels(fw, clock, p);
        }
    }
}

// Consumes one input byte and runs a message once it is complete. Unless overflow is set, a byte
// must be waiting, as the buffer is not checked for being empty.
void handleByte(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    // After an overflow the stream can no longer be trusted to be whole, so notes are released,
    // pending input is counted as refused and discarded, and parsing starts afresh.
    if (fw.overflow) {
        cm32p_spend(clock, 136, kSyncFull);
        cm32p_release_all(fw);
        fw.data2 = 0xFF;
        fw.overflow = 0;
        fw.refused += uint16_t(fw.input_write - fw.input_read);
        fw.input_read = fw.input_write;
        fw.sensingSeen = 0;
        fw.releaseAll = 0;
        fw.runningStatus = 0;
        fw.data1 = 0xFF;
        fw.sysexCount = 0;
        return;
    }
    const uint8_t b = fw.input[fw.input_read];
    fw.input_read = uint16_t(fw.input_read + 1);
    if (b == 0xF7) {
        if (fw.runningStatus == 0xF0) {
            // The terminator goes behind the collected bytes, and the length adds both end
            // markers: nine collected bytes make a message of 11.
            fw.sysex[1 + fw.sysexCount] = 0xF7;
            cm32p_system_exclusive(fw, clock, fw.sysex, fw.sysexCount + 2);
        } else {
            cm32p_spend(clock, 136, kSyncFull);
        }
        fw.runningStatus = 0;
        resetParser(fw);
        return;
    }
    if (b == 0xF0) {
        fw.sysexCount = 0;
        fw.runningStatus = 0xF0;
        fw.data1 = fw.data2 = 0xFF;
        fw.sysex[0] = 0xF0;
        cm32p_spend(clock, 136, kSyncFull);
        return;
    }
    // These statuses also abandon a system exclusive message in progress, because they are tested
    // before its bytes are collected.
    if (b >= 0xF1) {
        cm32p_spend(clock, 136, kSyncFull);
        fw.runningStatus = 0;
        resetParser(fw);
        return;
    }
    if (fw.runningStatus == 0xF0) {
        fw.sysex[1 + fw.sysexCount] = b;
        // The 265th byte discards the message, which bounds the index into the buffer. With the
        // status cleared, the rest of the data is ignored.
        if (++fw.sysexCount >= 265) {
            fw.sysexCount = 0;
            fw.runningStatus = 0;
            fw.data1 = fw.data2 = 0xFF;
        }
        cm32p_spend(clock, 120, kSyncFull);
        return;
    }
    if (b >= 0x80) {
        fw.runningStatus = b;
        resetParser(fw);
        cm32p_spend(clock, 136, kSyncFull);
        return;
    }
    // Data without a status has no meaning and is dropped.
    if (fw.runningStatus == 0) {
        resetParser(fw);
        cm32p_spend(clock, 136, kSyncFull);
        return;
    }
    if (fw.data1 == 0xFF) {
        fw.data1 = b;
        // A program change is complete after one data byte; the other messages wait for a second.
        if ((fw.runningStatus & 0xF0) == 0xC0)
            cm32p_program_change(fw, clock);
        else
            cm32p_spend(clock, 136, kSyncFull);
        return;
    }
    fw.data2 = b;
    const int n = fw.runningStatus & 15;
    switch (fw.runningStatus & 0xF0) {
    case 0x80:
        cm32p_note_off(fw, clock, n, fw.data1);
        break;
    case 0x90:
        // A note-on with velocity 0 is a note-off by MIDI convention, as running status streams
        // rely on it.
        if (b == 0)
            cm32p_note_off(fw, clock, n, fw.data1);
        else
            cm32p_note_on_message(fw, clock, n, fw.data1, b);
        break;
    case 0xB0:
        cm32p_control_change(fw, clock, n, fw.data1, b);
        break;
    case 0xE0: {
        // The low seven bits arrive first: data 0 then 64 gives 8192, the centre.
        const uint16_t value = uint16_t(fw.data1 + 128 * b);
        for (int p = 0; p < kCm32pParts; ++p)
            if (receiveChannel(fw, p) == n)
                fw.parts[p].bend = value;
        cm32p_spend(clock, 434, kSyncFull);
        break;
    }
    default: // polyphonic and channel pressure: consumed, not used
        cm32p_spend(clock, 136, kSyncFull);
        break;
    }
    // Only the data slots are emptied, so the next pair of data bytes repeats the same kind of
    // message.
    resetParser(fw);
}

} // namespace cm64
