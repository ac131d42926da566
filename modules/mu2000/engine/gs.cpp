// Roland GS data sets, translated into the engine's XG state.
#include <algorithm>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

// Applies Roland GS data sets by rewriting them as XG state: part parameters mostly go out as
// internal XG messages, while effect parameters are written straight into the effect store and its
// caches. gs_message picks the target from the address, and anything but a reset is ignored unless
// the XG mode byte is 0. The reverb and chorus settings depend on each other, so the last
// character, filter, time, depth and delay are remembered and combined again when one of them
// changes. Effects are updated after the whole message is stored, not byte by byte.
int gs_block_part(int x) { return x == 0 ? 9 : x <= 9 ? x - 1 : x; }

// The GS reverb's parameter values for the XG reverb block (and the cache of what was sent).
void gs_reverb_parameters(uint8_t *f, int32_t *cache)
{
    // Parameters 1-10 sit at store bytes 02-0B and 11-16 at 10-15. The bytes between, among them
    // the 0C that address 33 sets, are left as they are.
    static constexpr uint8_t kFirst[5] = {18, 10, 8, 13, 49};
    static constexpr uint8_t kLast[6] = {0, 4, 50, 8, 64, 0};
    for (int i = 0; i < 5; ++i) {
        f[0x02 + i] = kFirst[i];
        cache[i] = kFirst[i];
    }
    for (int i = 5; i < 10; ++i) {
        f[0x02 + i] = 0;
        cache[i] = 0;
    }
    for (int i = 0; i < 6; ++i) {
        f[0x10 + i] = kLast[i];
        cache[10 + i] = kLast[i];
    }
}

// The GS part parameters (40 1x ll) that set an XG multi part parameter: the run of GS
// addresses first-last sets the run of XG addresses from 'xg' on, converting the value.
enum class gs_value { plain, channel, on_off, part_mode };
// One row covers a run of consecutive addresses, and the offset within the run carries over to XG:
// GS 1A in the row 19-1E from 0B becomes XG 0C.
struct gs_part_field {
    uint8_t first, last, xg;
    gs_value value;
};
// The runs do not overlap, so the first match is the only one; an address in no run is ignored.
constexpr gs_part_field kGsPartFields[] = {
    {0x02, 0x02, 0x04, gs_value::channel},   // receive channel (above 15: off)
    {0x03, 0x12, 0x30, gs_value::on_off},    // receive switches
    {0x13, 0x13, 0x05, gs_value::plain},     // mono/poly
    {0x14, 0x14, 0x06, gs_value::on_off},    // same-note key-on assign
    {0x15, 0x15, 0x07, gs_value::part_mode}, // use for rhythm: drum setup 1 or 2
    {0x16, 0x16, 0x08, gs_value::plain},     // note shift
    {0x17, 0x18, 0x09, gs_value::plain},     // detune
    {0x19, 0x1E, 0x0B, gs_value::plain},     // volume, velocity sense, pan, note limits
    {0x1F, 0x1F, 0x59, gs_value::plain},     // AC1 controller number
    {0x20, 0x20, 0x60, gs_value::plain},     // AC2 controller number
    {0x21, 0x22, 0x12, gs_value::plain},     // chorus and reverb sends
    {0x30, 0x31, 0x15, gs_value::plain},     // vibrato rate and depth
    {0x32, 0x36, 0x18, gs_value::plain},     // cutoff, resonance, EG attack, decay, release
    {0x37, 0x37, 0x17, gs_value::plain},     // vibrato delay
    {0x40, 0x4B, 0x41, gs_value::plain},     // scale tuning
};

} // namespace

void native_engine::gs_message(const uint8_t *m, int n)
{
    if (n <= 8)
        return;
    const int a1 = m[4], a2 = m[5], a3 = m[6];
    const uint8_t *d = m + 7;
    // Seven bytes of header and address come before the data and one checksum byte follows it, so
    // a message of 9 bytes carries one value.
    const int k = n - 8;
    // Both reset addresses are accepted in any mode, which lets a GS reset take the engine out of
    // XG mode. The data value is not looked at.
    if ((a1 == 0x40 && a2 == 0x00 && a3 == 0x7F) || (a1 == 0x00 && a2 == 0x00 && a3 == 0x7F)) {
        gs_reset();
        return;
    }
    if (a1 != 0x40 || sys()[kSysXgMode] != 0)
        return;
    if (a2 == 0x00) {
        if (a3 == 0x00 && k == 4) {
            uint8_t data[4] = {d[0], d[1], d[2], d[3]};
            send_internal_xg(0x00, 0x00, 0x00, data, 4);
        } else if (a3 == 0x04) {
            sys()[0x04] = d[0] & 0x7F;
            // The master volume was written directly to the system block, so the part levels must
            // be worked out again here.
            update_all_part_levels();
        } else if (a3 == 0x05) {
            // Limits the transpose to 24 semitones either side of 64.
            sys()[0x06] = uint8_t(std::clamp(int(d[0]), 0x28, 0x58));
        }
        return;
    }
    if (a2 == 0x01) {
        bool macro = false;
        for (int i = 0; i < k; ++i) {
            const int l = a3 + i;
            if (l == 0x38)
                macro = true;
            // A message may run over several addresses; each byte is stored first, and one effect
            // update afterwards covers them all.
            gs_effect_parameter(l, d[i]);
        }
        update_effects(macro ? 7545 : 0);
        return;
    }
    if ((a2 & 0xF0) == 0x10) {
        // GS block 0 is part 9, blocks 1-9 are parts 0-8 and the rest keep their number, so the
        // rhythm block lands on the tenth part.
        const int p = gs_block_part(a2 & 0x0F);
        if (a3 == 0x00) {
            if (k < 2)
                return;
            // The pending bank is set along with the record, so a later program change without a
            // bank select stays in this bank. The bank LSB is not touched.
            pending_bank[p][0] = d[0] & 0x7F;
            pending_bank[p][2] = d[1] & 0x7F;
            part(p)[0x01] = d[0] & 0x7F;
            part(p)[0x03] = d[1] & 0x7F;
            setup_part_program(p);
            return;
        }
        if (a3 == 0x17) {
            // Both detune bytes are needed, as they go out as one two-byte XG parameter.
            if (k < 2)
                return;
            uint8_t data[2] = {d[0], d[1]};
            send_internal_xg(0x08, uint8_t(p), 0x09, data, 2);
            return;
        }
        for (int i = 0; i < k; ++i)
            gs_part_parameter(p, a3 + i, d[i]);
        return;
    }
    if ((a2 & 0xF0) == 0x20) {
        const int p = gs_block_part(a2 & 0x0F);
        // One XG base address for each group of 16 GS addresses. Fields 0-2 and 4-6 map to six
        // consecutive bytes and field 3 is skipped: GS 15 is group 1, field 5, and goes to 23 + 4
        // = 27.
        static constexpr int kBase[6] = {0x1D, 0x23, 0x4D, 0x53, 0x5A, 0x61};
        for (int j = 0; j < k; ++j) {
            const int i = a3 + j;
            if (i >= 0x60)
                break;
            const int g = i / 16, f = i % 16;
            if (f == 3 || f > 6)
                continue;
            int v = d[j] & 0x7F;
            // Field 0 is a pitch amount around 40; for the group at 10 it cannot go below that
            // centre.
            if (f == 0)
                v = i == 0x10 ? std::clamp(v, 0x40, 0x58) : std::clamp(v, 0x28, 0x58);
            uint8_t value = uint8_t(v);
            send_internal_xg(0x08, uint8_t(p), uint8_t(kBase[g] + f - (f > 3 ? 1 : 0)), &value, 1);
        }
    }
}

void native_engine::gs_part_parameter(int p, int l, int v)
{
    if (l == 0x23) {
        part(p)[kPartRxBank] = v ? 1 : 0;
        return;
    }
    for (const gs_part_field &field : kGsPartFields) {
        if (l < field.first || l > field.last)
            continue;
        int value = v & 0x7F;
        switch (field.value) {
        case gs_value::plain: break;
        // Values above 15 become 127, which switches reception off.
        case gs_value::channel: value = v > 15 ? 127 : v; break;
        case gs_value::on_off: value = v ? 1 : 0; break;
        // Values 0, 1 and 2 become part modes 0, 2 and 3; anything higher counts as 1.
        case gs_value::part_mode: value = v == 0 ? 0 : v == 2 ? 3 : 2; break;
        }
        uint8_t data = uint8_t(value);
        send_internal_xg(0x08, uint8_t(p), uint8_t(field.xg + (l - field.first)), &data, 1);
        return;
    }
}

void native_engine::gs_effect_parameter(int l, int v)
{
    uint8_t *f = fx();
    auto reverb_param = [&](int number, int value) {
        reverb_cache[number - 1] = value;
        f[number <= 10 ? 0x01 + number : 0x10 + number - 11] = uint8_t(value);
    };
    auto chorus_param = [&](int number, int value) {
        chorus_cache[number - 1] = value;
        f[0x21 + number] = uint8_t(value);
    };
    switch (l) {
    case 0x30: {
        // Limits the macro to the eight records of the tables.
        const int m = std::min(v, 7);
        gs_reverb_char = uint8_t(m);
        gs_pre_lpf = flash.u8(flash_map::kReverbMacroRecords + 6 * m + 1);
        gs_reverb_time = flash.u8(flash_map::kReverbMacroRecords + 6 * m + 3);
        f[0x0C] = 0x40;
        const uint8_t msb = flash.u8(flash_map::kReverbMacroTypes + 2 * m),
                      lsb = flash.u8(flash_map::kReverbMacroTypes + 2 * m + 1);
        if (msb != f[0x00] || lsb != f[0x01])
            std::fill(std::begin(reverb_cache), std::end(reverb_cache), -1);
        f[0x00] = msb;
        f[0x01] = lsb;
        reverb_changed = 1;
        // The fixed GS values go in first, then the character's own values replace some of them.
        // In the other order the character would be lost.
        gs_reverb_parameters(f, reverb_cache);
        apply_reverb_character();
        break;
    }
    case 0x31:
        gs_reverb_char = uint8_t(std::min(v, 7));
        apply_reverb_character();
        break;
    case 0x32:
        gs_pre_lpf = uint8_t(std::min(v, 7));
        reverb_param(5, flash.u8(flash_map::kPreLpfTable + gs_pre_lpf));
        break;
    case 0x33: f[0x0C] = uint8_t(v & 0x7F); break;
    case 0x34:
        gs_reverb_time = uint8_t(v & 0x7F);
        // The time table depends on the character, so apply_reverb_character repeats this lookup
        // when the character changes.
        reverb_param(1, flash.u8((gs_reverb_char == 0 || gs_reverb_char == 5 ? flash_map::kReverbTimeByCharacter05
                                                                             : flash_map::kReverbTimeByCharacter) +
                                 gs_reverb_time));
        break;
    case 0x38: {
        const int m = std::min(v, 7);
        gs_chorus_delay = flash.u8(flash_map::kChorusMacroRecords + flash_map::kChorusMacroBytes * m + 3);
        const int dv = flash.u8(flash_map::kChorusMacroRecords + flash_map::kChorusMacroBytes * m + 5);
        // Multiplies by 4/3 in 16-bit fixed point: 48 gives 64 and 95 gives 126; from 96 on it is
        // held at 127.
        gs_chorus_depth = uint8_t(dv < 96 ? (dv * 87384) >> 16 : 127);
        static constexpr uint8_t kChorus[4] = {6, 54, 77, 106};
        // The macro's own depth and delay are only remembered here; the next depth or delay
        // message (3E or 3C) sends them.
        for (int i = 0; i < 4; ++i)
            chorus_param(i + 1, kChorus[i]);
        break;
    }
    case 0x3A: f[0x2C] = uint8_t(v & 0x7F); break;
    // Halves the value and places it above the centre of 64: 0 gives 64, 8 gives 68 and 127 gives
    // 127.
    case 0x3B: chorus_param(3, ((v >> 1) ^ 0x40) & 0x7F); break;
    case 0x3C:
        gs_chorus_delay = uint8_t(v & 0x7F);
        chorus_param(2, gs_chorus_depth);
        chorus_param(4, v & 0x7F);
        break;
    // Multiplies by 8/3: 3 gives 8 and 47 gives 125; from 48 on it is held at 127.
    case 0x3D: chorus_param(1, v < 48 ? (v * 174768) >> 16 : 127); break;
    case 0x3E:
        gs_chorus_depth = uint8_t(v < 96 ? (v * 87384) >> 16 : 127);
        chorus_param(2, gs_chorus_depth);
        chorus_param(4, gs_chorus_delay);
        break;
    case 0x3F: f[0x2E] = uint8_t(v & 0x7F); break;
    default: break;
    }
}

// Combines the remembered character, time and pre-filter into reverb parameters 1-5 and 11-15, so
// all three must be up to date before the call. Parameter 13 is kept at 1 or more; 6-10 and 16
// stay as they were.
void native_engine::apply_reverb_character()
{
    const int c = gs_reverb_char;
    const uint32_t rec = flash_map::kCharacterRecords + 16 * uint32_t(c);
    auto set = [&](int number, int value) {
        reverb_cache[number - 1] = value;
        fx()[number <= 10 ? 0x01 + number : 0x10 + number - 11] = uint8_t(value);
    };
    set(1, flash.u8((c == 0 || c == 5 ? flash_map::kReverbTimeByCharacter05 : flash_map::kReverbTimeByCharacter) +
                    gs_reverb_time));
    set(2, flash.u8(rec + 13));
    set(3, flash.u8(rec + 14));
    set(4, flash.u8(rec + 15));
    set(5, flash.u8(flash_map::kPreLpfTable + gs_pre_lpf));
    set(11, flash.u8(rec + 22));
    set(12, flash.u8(rec + 23));
    set(13, std::max<int>(flash.u8(rec + 24), 1));
    set(14, flash.u8(rec + 25));
    set(15, flash.u8(rec + 26));
}

void native_engine::gs_reset()
{
    reset_engine(1);
    // Set after reset_engine so that the reset cannot undo it; gs_message needs 0 here to accept
    // GS data.
    sys()[kSysXgMode] = 0;
    for (int p = 0; p < 64; ++p) {
        uint8_t *pr = part(p);
        const int ch = p % 16;
        // The tenth part of each group of 16 becomes a drum part, so there are four in all.
        if (ch == 9) {
            pr[0x00] = 2;
            pr[0x06] = 0;
            pr[0x07] = 2;
            pr[kPartKit] = 37;
        } else {
            pr[0x00] = ch == 0 ? 6 : 0;
        }
    }
    for (int s = 0; s < 4; ++s)
        init_drum_setup(s, 37);
    uint8_t *f = fx();
    if (f[0x01] != 1)
        std::fill(std::begin(reverb_cache), std::end(reverb_cache), -1);
    f[0x01] = 1;
    reverb_changed = 1;
    gs_reverb_parameters(f, reverb_cache);
    // Entry 9 of the cache and store byte 2B are the same chorus parameter, number 10, and are
    // cleared together.
    chorus_cache[9] = 0;
    f[0x2B] = 0;
    update_effects(8723);
    // The voice lookup comes last, once the part modes, kits and drum setups hold their GS values.
    for (int p = 0; p < 64; ++p)
        setup_part_program(p);
}

} // namespace zez2000
