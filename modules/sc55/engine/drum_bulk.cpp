// Drum setup parameters (41h), the drum setup bulk dump (49h) and the system and part bulk
// dump (48h).
#include <cstring>

#include "modules/sc55/engine/engine_internal.h"

namespace sc55 {

namespace {

// Decoded byte i of nibble pairs; a missing low nibble gives (high x 16 - 1) mod 256.
uint8_t decodePair(const uint8_t *data, int n, int i)
{
    int hi = 2 * i < n ? data[2 * i] : 0x0F;
    if (2 * i + 1 >= n)
        return uint8_t((hi * 16 - 1) & 0xFF);
    return uint8_t((hi * 16 + data[2 * i + 1]) & 0xFF);
}

constexpr int kMatrixRow[6] = {kSrcModulation, kSrcPitchBend, kSrcChannelPressure, kSrcPolyPressure, kSrcCc1, kSrcCc2};

constexpr uint8_t atMost(uint8_t v, uint8_t high) { return v < high ? v : high; }
constexpr uint8_t within(uint8_t v, uint8_t low, uint8_t high) { return v < low ? low : v > high ? high : v; }

// Part flags as the parameter messages leave them: poly, no drum map bits without the rhythm
// bit (map 2 when bit 6 is set, else map 1), assign mode 0-2.
uint8_t partFlags(uint8_t v)
{
    const uint8_t rhythm = !(v & 0x10) ? 0x00 : (v & 0x40) ? 0x50 : 0x30;
    return uint8_t((v & 0x80) | rhythm | atMost(v & 0x03, 2));
}

// A decoded bulk byte held to the range its parameter message gives the same parameter (a
// nibble pair reaches 0xFF; a message's data bytes stop at 0x7F). The bytes without a
// parameter and the master tune bytes (limited as a pair) are kept as they are.
uint8_t bulkValue(int address, uint8_t v)
{
    if (address < 72) {
        switch (address) {
        case 0: case 1: case 7: case 41: case 49: return v;
        case 5: return within(v, 40, 88);
        case 6: return within(v, 1, 127);
        case 40: return atMost(v, 15);
        case 42: case 43: case 44: case 50: case 51: return atMost(v, 7);
        }
        if (address >= 8 && address <= 23)
            return v < 0x21 || v > 0x7F ? 0x20 : v;
        return address >= 58 ? v : atMost(v, 127);
    }
    const int o = (address - 72) % 112;
    switch (o) {
    case 2: case 3: case 24: case 25: return v;
    case 4: return atMost(v, 16);
    case 5: return partFlags(v);
    case 6: return within(v, 40, 88);
    case 7: return within(v, 8, 248);
    case 18: return within(v, 14, 80);
    }
    if (o >= 16 && o <= 23)
        return within(v, 14, 114);
    if (o >= 40) {
        const int k = (o - 40) % 12;
        return k == 3 ? v : k == 0 ? within(v, 40, 88) : atMost(v, 127);
    }
    return atMost(v, 127);
}

// A decoded drum setup bulk byte (byte 256 on of the setup) held as the drum setup parameter
// messages hold it: the key arrays to 127, the name's characters to 20h..7Fh, the receive
// flags as they are.
uint8_t drumBulkValue(int offset, uint8_t v)
{
    if (offset >= kDrumName)
        return v < 0x20 ? 0x20 : v > 0x7E ? 0x7F : v;
    return offset >= kDrumRx ? v : atMost(v, 127);
}

void apply_bulk_byte(engine_state &e, int address, uint8_t v)
{
    SystemParams &s = e.sys;
    if (address < 72) {
        switch (address) {
        case 0: s.master_tune = uint16_t((s.master_tune & 0x00FF) | (v << 8)); return;
        case 1: s.master_tune = uint16_t((s.master_tune & 0xFF00) | v); return;
        case 2: s.master_volume = v; return;
        case 3: s.portamento_cc = v; return;
        case 4: s.param_7f = v; return;
        case 5: s.master_key_shift = v; return;
        case 6: s.master_pan = v; return;
        case 40: s.steal_start = v; return;
        case 42: s.reverb_macro = v; return;
        case 50: s.chorus_macro = v; return;
        case 7: s.raw_system[0] = v; return;
        case 41: s.raw_system[1] = v; return;
        case 49: s.raw_system[2] = v; return;
        }
        if (address >= 8 && address <= 23)
            s.patch_name[address - 8] = char(v);
        else if (address >= 24 && address <= 39)
            s.voice_reserve[address - 24] = v;
        else if (address >= 43 && address <= 48)
            s.reverb[address - 43] = v;
        else if (address >= 51 && address <= 57)
            s.chorus[address - 51] = v;
        else if (address >= 58)
            s.raw_system[3 + address - 58] = v;
        return;
    }
    int part = (address - 72) / 112, o = (address - 72) % 112;
    part_record &r = e.parts[part];
    part_channel &c = e.channels[part];
    part_block &b = e.blocks[part];
    switch (o) {
    case 0: r.bank = r.bank_select = v; return;
    case 1: r.program = v; return;
    case 2: c.rx = uint16_t((c.rx & 0x00FF) | (v << 8)); return;
    case 3: c.rx = uint16_t((c.rx & 0xFF00) | v); return;
    case 4: c.channel = v; return;
    case 5: c.flags = v; return;
    case 6: r.key_shift = v; return;
    case 7: r.pitch_fine = v; return;
    case 8: r.level = v; return;
    case 9: r.pan = v; return;
    case 10: r.vel_depth = v; return;
    case 11: r.vel_offset = v; return;
    case 12: r.key_low = v; return;
    case 13: r.key_high = v; return;
    case 14: r.chorus = v; return;
    case 15: r.reverb = v; return;
    case 24: s.raw_part[part][0] = v; return;
    case 25: s.raw_part[part][1] = v; return;
    case 38: b.cc_number[0] = v; return;
    case 39: b.cc_number[1] = v; return;
    }
    if (o >= 16 && o <= 23) {
        r.tone_modify[o - 16] = v;
    } else if (o >= 26 && o <= 37) {
        r.scale_tuning[o - 26] = v;
    } else if (o >= 40) {
        int g = (o - 40) / 12, k = (o - 40) % 12;
        if (k == 3)
            s.raw_part[part][2 + g] = v;
        else
            b.matrix[kMatrixRow[g]][k < 3 ? k : k - 1] = v;
    }
}

// Stores the decoded bytes from 'start' on, each held to its parameter's range. The master
// tune pair is limited to 24..2024 as a whole; a voice reserve whose parts sum to more than 24
// is refused (the rejected counter) and the old one kept, as its parameter message would be.
void storeBulkBytes(engine_state &e, int start, int bytes, const uint8_t *data, int dn)
{
    SystemParams &s = e.sys;
    uint8_t reserve[16];
    std::memcpy(reserve, s.voice_reserve, sizeof reserve);
    for (int i = 0; i < bytes; ++i)
        apply_bulk_byte(e, start + i, bulkValue(start + i, decodePair(data, dn, i)));
    if (start <= 1)
        s.master_tune = uint16_t(s.master_tune < 24 ? 24 : s.master_tune > 2024 ? 2024 : s.master_tune);
    if (start > 39 || start + bytes <= 24)
        return;
    int sum = 0;
    for (uint8_t v : s.voice_reserve)
        sum += v;
    if (sum > 24) {
        std::memcpy(s.voice_reserve, reserve, sizeof reserve);
        ++e.rejected;
    }
}

} // namespace

int apply_drum_setup(engine_state &e, const uint8_t *address, int count)
{
    if (address[1] >= 0x20)
        return kParamIgnored;
    const int map = address[1] >> 4, n = address[1] & 15, key = address[2];
    const uint8_t *data = address + 3;
    const int dn = count - 3;
    uint8_t *setup = e.drum_setup[map];
    if (address[0] == 0x49) {
        if (address[2] != 0)
            return kParamIgnored;
        if (n == 15)
            return kParamRejected;
        int offset = n <= 3 ? (n * 64) ^ 128 : n * 64;
        int bytes = (count - 2) / 2;
        if (bytes < 1)
            bytes = 1;
        if (bytes > 908 - offset)
            return kParamRejected;
        for (int i = 0; i < bytes; ++i)
            setup[256 + offset + i] = drumBulkValue(256 + offset + i, decodePair(data, dn, i));
        rebuildDrumKeys(e, map);
        return kParamOk;
    }
    if (n > 8 || key > 127)
        return kParamIgnored;
    if (n == 0 && key != 0)
        return kParamIgnored;
    if (dn <= 0)
        return kParamRejected;
    if (n == 0) {
        if (dn != 12)
            return kParamRejected;
        for (int i = 0; i < 12; ++i)
            setup[kDrumName + i] = drumBulkValue(kDrumName + i, data[i]);
    } else if (n <= 6) {
        static constexpr int kArray[7] = {0, kDrumPlayNote, kDrumLevel, kDrumGroup, kDrumPan, kDrumReverb, kDrumChorus};
        int start = kArray[n] + key;
        if (start + dn > kDrumSetupSize)
            return kParamRejected;
        for (int i = 0; i < dn; ++i)
            setup[start + i] = data[i] < 127 ? data[i] : 127;
    } else {
        uint8_t bit = n == 7 ? 0x01 : 0x10;
        uint8_t &rx = setup[kDrumRx + key];
        rx = uint8_t(data[0] ? rx | bit : rx & ~bit);
    }
    rebuildDrumKeys(e, map);
    return kParamOk;
}

int apply_bulk_dump(engine_state &e, const uint8_t *address, int count)
{
    int start = address[1] * 64 + address[2] / 2;
    if (start > 1863) {
        ++e.ignored;
        return kResultConsumed;
    }
    const uint8_t *data = address + 3;
    const int dn = count - 3;
    int bytes = (count - 2) / 2;
    if (bytes < 1)
        bytes = 1;
    if (bytes > 1864 - start)
        bytes = 1864 - start;
    auto decoded = [&](int a, uint8_t fallback) {
        return a >= start && a < start + bytes ? bulkValue(a, decodePair(data, dn, a - start)) : fallback;
    };
    uint32_t words[16];
    VoiceOp ops[16];
    int op_count = 0;
    for (int p = 0; p < 16; ++p) {
        int base = 72 + 112 * p;
        int bank = decoded(base, e.parts[p].bank), program = decoded(base + 1, e.parts[p].program);
        uint8_t flags = decoded(base + 5, e.channels[p].flags);
        words[p] = 0;
        if (flags & 0x10)
            continue;
        words[p] = presetLookup(e, bank, program);
        uint32_t cur = e.instrument_word[p];
        if ((words[p] & 0x10000) && (!(cur & 0x10000) || (cur & 0xFFFF) != (words[p] & 0xFFFF)))
            ops[op_count++] = makeInstrumentOp(p, uint16_t(words[p]));
    }
    if (!voiceOpsFit(e, op_count))
        return kResultRetry;
    queueVoiceOps(e, ops, op_count);
    storeBulkBytes(e, start, bytes, data, dn);
    for (int p = 15; p >= 0; --p) {
        part_record &r = e.parts[p];
        if (e.channels[p].flags & 0x10) {
            assign_part_tone(e, p, r.program, r.bank);
            continue;
        }
        r.bank_select = r.bank;
        e.instrument_word[p] = words[p];
        if (!e.preset_present && r.bank != 0)
            ++e.ignored;
    }
    if (e.effects_present) {
        latch_reverb_params(e.reverb, e.sys.reverb);
        latch_chorus_params(e.chorus, e.sys.chorus);
    }
    refresh_voice_parameters(e);
    return kResultConsumed;
}

} // namespace sc55
