// System exclusive: universal GM messages, XG parameter changes and bulk dumps, the address map
// into the part memory and the updates that follow a stored parameter.
#include <algorithm>
#include <cstring>

#include "modules/mu2000/effect_host/effect_directory.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

// Handles exclusive messages that arrive without their F0 and F7 framing bytes. handle_sysex
// filters and sorts them, turns a bulk dump into a parameter change, and parameter_change picks
// one handler by address. The handlers store 7-bit values in the part memory or the effect blocks
// first and then run the updates, because those updates read the stored bytes back. Messages the
// engine sends itself take the same path with internal_message set, which skips the receive
// filters. The level, send and controller methods at the end carry the results into the voice
// manager.
inline bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Offsets of a part record that a message may write. The gaps (29-2F, 40, 6F-71 and 78-7F) make
// the address map answer -1, so those bytes are skipped.
bool part_stored(int l)
{
    return in_range(l, 0x00, 0x28) || in_range(l, 0x30, 0x3F) || in_range(l, 0x41, 0x6E) || in_range(l, 0x72, 0x77);
}

// The variation parameters 42-55 are absent because block_store keeps them in the effect block;
// only the variation type at 40-41 and the settings from 56 are bytes here.
bool effect_stored(int l)
{
    return in_range(l, 0x00, 0x0D) || in_range(l, 0x10, 0x15) || in_range(l, 0x20, 0x2E) || in_range(l, 0x40, 0x41) ||
           in_range(l, 0x56, 0x60) || in_range(l, 0x70, 0x75);
}

} // namespace

// Limits one EQ byte to the range of its field; the address must be 1 to 20. Address 6 gives band
// 5 / 4 = 1 and item 5 % 4 = 1, a frequency held to 14-54.
uint8_t eq_band_value(int address, uint8_t v)
{
    // Five bands of gain, frequency, Q and shape; bands 2-4 have no shape.
    const int band = (address - 1) / 4, item = (address - 1) % 4;
    static constexpr int kLowest[5] = {4, 14, 14, 14, 28}, kHighest[5] = {40, 54, 54, 54, 58};
    switch (item) {
    case 0: return uint8_t(std::clamp(int(v), 52, 76));
    case 1: return uint8_t(std::clamp(int(v), kLowest[band], kHighest[band]));
    case 2: return uint8_t(std::clamp(int(v), 1, 120));
    default: return band == 0 || band == 4 ? std::min<uint8_t>(v, 1) : v;
    }
}

// Turns a packed address, seven bits each for high, middle and low, into an offset in the part
// memory, or -1 where nothing is stored. 08 02 0B becomes two part records plus 0B.
int native_engine::xg_parameter_address(uint32_t a) const
{
    const int h = int(a >> 14) & 0x7F, m = int(a >> 7) & 0x7F, l = int(a) & 0x7F;
    if (h == 0x00 && m == 0x00)
        return l <= 0x06 ? kSystemBlock + l : -1;
    if (h == 0x02 && m == 0x01)
        return effect_stored(l) ? kEffectStore + l : -1;
    if (h == 0x02 && m == 0x40)
        return l <= 0x14 ? kEqStore + l : -1;
    // Each insertion block has 128 bytes. Its two-byte parameters at 30-43 have no place here and
    // reach only the effect block.
    if (h == 0x03 && m <= 3)
        return in_range(l, 0x00, 0x11) || in_range(l, 0x20, 0x25) ? kInsertionStore + 128 * m + l : -1;
    if (h == 0x08 && m < 64)
        return part_stored(l) ? kPartRecord * m + l : -1;
    // This single byte from another address group lives inside the ordinary part record.
    if (h == 0x0A && m < 64 && l == 0x20)
        return kPartRecord * m + kPartHighPass;
    return -1;
}

// Queues a five-byte event in a ring of 64. One slot stays empty to tell full from empty, so at
// most 63 events wait and a further one is dropped. The write index moves after the bytes are
// filled in.
void native_engine::panel_event(uint8_t kind, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
{
    const uint32_t next = (panel_event_write + 1) % 64;
    if (next == panel_event_read)
        return;
    uint8_t *e = panel_events[panel_event_write];
    e[0] = kind;
    e[1] = b1;
    e[2] = b2;
    e[3] = b3;
    e[4] = b4;
    panel_event_write = next;
}

// Runs a message as the engine's own, past the receive switches, the panel hook and the device
// number test. The flag is restored rather than cleared, so a nested call leaves its caller still
// internal.
void native_engine::send_internal(const uint8_t *m, int n)
{
    const uint8_t saved = internal_message;
    internal_message = 1;
    handle_sysex(m, n);
    internal_message = saved;
}

// Builds a parameter change around the data. The buffer holds 6 header bytes and 58 data bytes;
// data beyond that is cut off.
void native_engine::send_internal_xg(uint8_t h, uint8_t mid, uint8_t l, const uint8_t *data, int count)
{
    uint8_t m[64] = {0x43, 0x10, 0x4C, h, mid, l};
    count = std::clamp(count, 0, 58);
    std::memcpy(m + 6, data, size_t(count));
    send_internal(m, 6 + count);
}

void native_engine::handle_sysex(const uint8_t *m, int n)
{
    if (n <= 0)
        return;
    if (!internal_message) {
        if (!rx_sysex)
            return;
        // The flag is set before the call, so a message that comes back here while it is set does
        // not enter the hook again. A hook that returns true has consumed the message.
        if (!panel_hook_flag) {
            panel_hook_flag = 1;
            if (panel_hook(m, n))
                return;
        }
        if (four_part)
            return;
        // A device number outside 0-15 accepts every XG message. Only XG messages are compared;
        // universal and GS ones pass.
        if (n >= 3 && m[0] == 0x43 && m[2] == 0x4C && device_number >= 0 && device_number <= 15 &&
            device_number != (m[1] & 0x0F))
            return;
    }
    // 7E id 09 with 1, 2 or 3: each resets the engine, and the id byte is not compared.
    if (n == 4) {
        if (m[0] == 0x7E && m[2] == 0x09 && m[3] >= 1 && m[3] <= 3) {
            if (!internal_message && !rx_gm_on)
                return;
            reset_engine(0);
            // Done after the reset, so that the reset cannot overwrite the cleared bytes.
            if (m[3] == 1)
                for (int p = 0; p < 64; ++p) {
                    part(p)[0x37] = 0;
                    part(p)[kPartRxBank] = 0;
                }
            // Mode 3 also selects reverb type 01 07, sent as an internal message so that it passes
            // the receive filters.
            if (m[3] == 3) {
                static constexpr uint8_t kReverb[] = {0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x07};
                send_internal(kReverb, int(sizeof kReverb));
            }
        }
        return;
    }
    if (n == 6) {
        // Universal master volume. Only the high byte is kept, in the same system byte that 00 00
        // 04 writes.
        if (m[0] == 0x7F && m[2] == 0x04 && m[3] == 0x01) {
            sys()[0x04] = m[5] & 0x7F;
            update_all_part_levels();
        }
        return;
    }
    if (n < 7)
        return;
    if (m[0] == 0x41 && (m[1] & 0xF0) == 0x10 && m[2] == 0x42 && m[3] == 0x12) {
        gs_message(m, n);
        return;
    }
    if (m[0] != 0x43 || m[2] != 0x4C)
        return;
    // A bulk dump: three header bytes, two count bytes, three address bytes, the data and a
    // checksum, hence count + 9. With 4 data bytes n is 13.
    if ((m[1] & 0xF0) == 0x00 && n > 8) {
        const int count = (m[3] & 0x7F) * 128 + (m[4] & 0x7F);
        if (n != count + 9)
            return;
        uint8_t pc[1100];
        // For that 13-byte dump this is 7, three address bytes and four of data, and
        // parameter_change gets 10 bytes.
        const int data = n - 9 + 3; // address and data, without the byte count and checksum
        pc[0] = 0x43;
        pc[1] = uint8_t(0x10 | (m[1] & 0x0F));
        pc[2] = 0x4C;
        // Tested before the copy: a dump of more than 1094 data bytes is dropped whole.
        if (data + 3 > int(sizeof pc))
            return;
        std::memcpy(pc + 3, m + 5, size_t(data));
        parameter_change(pc, data + 3);
        return;
    }
    // Message kinds other than dumps and parameter changes end here without effect.
    if ((m[1] & 0xF0) == 0x10)
        parameter_change(m, n);
}

namespace {

// 00 00 7D n: drum setup n rebuilt from the kit of the first part that plays it (kit 36 when
// none does).
void drum_setup_reset(native_engine &e, int s)
{
    if (s > 3)
        return;
    int kit = 36;
    // Part byte 07 holds 2 to 5 for drum setups 0 to 3, hence s + 2. The lowest part number
    // decides.
    for (int p = 0; p < 64; ++p)
        if (e.part(p)[0x07] == s + 2) {
            kit = e.part(p)[kPartKit];
            break;
        }
    e.init_drum_setup(s, kit);
}

// 02 01 40-5B and 70-75 (variation) and 03 0n ll (insertion n): stored, then the block store,
// the part levels and the effects.
void effect_block_change(native_engine &e, int h, int mid, int l0, const uint8_t *data, int count, int length)
{
    for (int k = 0; k < count; ++k) {
        int at = e.xg_parameter_address(uint32_t(h << 14 | mid << 7 | ((l0 + k) & 0x7F)));
        // The address was masked to seven bits, so the unmasked sum is tested too; otherwise data
        // running past 7F would wrap round to the type bytes at 00.
        if (at >= 0 && l0 + k <= 0x7F)
            e.pm[at] = data[k] & 0x7F;
    }
    // The variation is passed relative to 40, so both kinds of block have their type at offsets 0
    // and 1; 02 01 70 arrives as offset 30.
    if (h == 0x02)
        e.block_store(e.variation_block, 0, l0 - 0x40, data, count, length);
    else
        e.block_store(e.insertion_blocks[mid], 1, l0, data, count, length);
    // The bytes just stored can change which parts feed an insertion, and update_part_level sets
    // the meter level from that.
    for (int p = 0; p < 64; ++p)
        e.update_part_level(p);
    e.update_effects(130);
}

// The other 02 01 ll (reverb and chorus) and 02 40 ll (multi EQ): a type rewritten with its
// present value updates nothing; a chorus type change updates with the longer timing.
void system_effect_change(native_engine &e, int mid, int l0, const uint8_t *data, int count)
{
    // The pointer shows the live bytes, so the types are copied before the store to be compared
    // after it.
    const uint8_t *fxs = e.fx();
    const uint8_t rev0 = fxs[0x00], rev1 = fxs[0x01], cho0 = fxs[0x20], cho1 = fxs[0x21];
    if (mid == 0x40 && e.keep_eq && !e.internal_message)
        return;
    for (int k = 0; k < count && l0 + k <= 0x7F; ++k)
        e.effect_store(uint8_t(mid), uint8_t(l0 + k), data[k], !e.internal_message);
    const bool reverb_same = fxs[0x00] == rev0 && fxs[0x01] == rev1;
    const bool chorus_same = fxs[0x20] == cho0 && fxs[0x21] == cho1;
    // No type changed, yet the message may have addressed one. The first type address found
    // decides: a reverb type ends the call without an update, a chorus type asks for one unless a
    // chorus change is already pending.
    if (mid == 0x01 && reverb_same && chorus_same) {
        for (int k = 0; k < count && l0 + k <= 0x7F; ++k) {
            const int a = l0 + k;
            if (a == 0x00 || a == 0x01)
                return;
            if (a == 0x20 || a == 0x21) {
                if (!e.chorus_change_pending) {
                    e.chorus_change_pending = 1;
                    e.update_effects(7464);
                }
                return;
            }
        }
    }
    // Reached by plain parameters, EQ bytes and real type changes. A new reverb type alone still
    // uses the shorter timing.
    if (chorus_same) {
        e.update_effects(130);
    } else {
        e.chorus_change_pending = 1;
        e.update_effects(7464);
    }
}

// 10 0n ll: the A/D part records.
void ad_part_change(native_engine &e, int mid, int l0, const uint8_t *data, int count)
{
    // The two tables are paired by position: address 17 goes to record byte 5 and address 18 to
    // byte 3. Other addresses are ignored.
    static constexpr int kAddress[6] = {0x11, 0x14, 0x17, 0x18, 0x19, 0x1A};
    static constexpr int kByte[6] = {0, 1, 5, 3, 2, 4};
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 6; ++i)
            if (l0 + k == kAddress[i]) {
                e.ad_record[mid][kByte[i]] = data[k] & 0x7F;
                e.compute_ad_gains();
            }
}

// The drum setup note record byte of a drum setup address (3s nn ll), or -1.
int drum_setup_index(int low)
{
    // Addresses 00-0F are their own index; the scattered ones above are packed behind them as 16
    // to 22, so 24 gives 18.
    if (low <= 0x0F)
        return low;
    static constexpr struct {
        uint8_t low, index;
    } kFields[] = {{0x20, 16}, {0x21, 17}, {0x24, 18}, {0x25, 19}, {0x50, 20}, {0x60, 21}, {0x61, 22}};
    for (const auto &f : kFields)
        if (f.low == low)
            return f.index;
    return -1;
}

// 3s nn ll: drum setup s, note nn.
void drum_setup_change(native_engine &e, int h, int note, int l0, const uint8_t *data, int count)
{
    // Only notes 13 to 91 have a record in a drum setup.
    if (note < 13 || note > 91)
        return;
    for (int k = 0; k < count; ++k) {
        const int index = drum_setup_index(l0 + k);
        if (index >= 0)
            e.drum_note(h - 0x30, note)[index] = data[k] & 0x7F;
    }
}

// The updates that follow a stored multi part byte (08 pp ll).
void part_follow_ups(native_engine &e, int p, int l, uint8_t v, uint8_t old)
{
    uint8_t *pr = e.part(p);
    // The byte is already in the part record at this point; the old value serves only to see
    // whether 07 changed.
    e.part_parameter_changed(p, l, v);
    switch (l) {
    // Zero selects mono (126) and any other value poly (127); both also end the part's notes.
    case 0x05: e.part_controller(p, v ? 127 : 126, 0); break;
    case 0x07:
        // A changed mode silences the part before a new program is set up below. Rewriting the
        // same mode leaves its notes sounding.
        if (v != old)
            e.part_controller(p, 120, 0);
        // Mode 0 also clears the high bank byte, in the record and in the pending bank alike, so
        // that both agree when the program is set up.
        if (v == 0) {
            e.pending_bank[p][0] = 0;
            pr[0x01] = 0;
        }
        break;
    case 0x0B:
        e.update_part_level(p);
        e.update_part_sends(p);
        break;
    case 0x0E:
    case 0x12:
    case 0x13:
    case 0x14: e.update_part_sends(p); break;
    case 0x35:
        if (v == 0)
            e.part_controller(p, 120, 0);
        break;
    // The same two fields that controllers 65 and 5 set, but here any nonzero value switches
    // portamento on, not only 64 and above.
    case 0x67: e.vm.part_channels[p].portamento_on = v != 0; break;
    case 0x68: e.vm.part_channels[p].portamento_time = v; break;
    default: break;
    }
    if (l == 0x0B || l == 0x0E || (l >= 0x11 && l <= 0x14))
        e.compute_return_matrix();
    // Bank bytes only wait here. The program byte 03 or the mode byte 07 makes setup_part_program
    // run, so a bank sent alone does not change the voice at once.
    if (l == 0x01)
        e.pending_bank[p][0] = v;
    else if (l == 0x02)
        e.pending_bank[p][1] = v;
    else if (l == 0x03)
        e.pending_bank[p][2] = v;
    if (l == 0x03 || l == 0x07)
        e.setup_part_program(p);
}

// The system block, multi part and 0A pp 20: each byte stored through the address map, then
// its follow-ups.
void stored_parameter_change(native_engine &e, int h, int mid, int l0, const uint8_t *data, int count)
{
    for (int k = 0; k < count; ++k) {
        const int l = l0 + k;
        if (l > 0x7F)
            break;
        const int at = e.xg_parameter_address(uint32_t(h << 14 | mid << 7 | l));
        // An address without storage is skipped, not the rest of the message, so a dump can run
        // across the gaps.
        if (at < 0)
            continue;
        uint8_t v = data[k] & 0x7F;
        if (h == 0x00) {
            e.pm[at] = v;
            if (l == 0x04)
                e.update_all_part_levels();
            else if (l == 0x05)
                e.update_master_attenuator();
            continue;
        }
        if (h != 0x08) {
            e.pm[at] = v;
            continue;
        }
        // Read before the store, since part_follow_ups needs the previous value.
        const uint8_t old = e.pm[at];
        // A detune MSB needs its LSB in the same message; an LSB alone is not kept.
        if (l == 0x09 && k + 1 >= count)
            continue;
        if (l == 0x0A && k == 0)
            continue;
        // Held to 24 steps either side of the centre, 64.
        if (l == 0x08)
            v = uint8_t(std::clamp(int(v), 40, 88));
        e.pm[at] = v;
        part_follow_ups(e, mid, l, v, old);
    }
}

} // namespace

// Picks the handler from the first address alone; it then serves the whole message. At least one
// data byte is required, as the drum setup reset reads data[0].
void native_engine::parameter_change(const uint8_t *m, int n)
{
    if (n < 7)
        return;
    const int h = m[3] & 0x7F, mid = m[4] & 0x7F, l0 = m[5] & 0x7F;
    const uint8_t *data = m + 6;
    const int count = n - 6;
    if (h == 0x00 && mid == 0x00 && (l0 == 0x7E || l0 == 0x7F)) {
        // Only 7E obeys the GM receive switch; 7F resets regardless.
        if (l0 == 0x7E && !internal_message && !rx_gm_on)
            return;
        reset_engine(0);
    } else if (h == 0x00 && mid == 0x00 && l0 == 0x7D) {
        drum_setup_reset(*this, data[0]);
    } else if ((h == 0x02 && mid == 0x01 && (in_range(l0, 0x40, 0x5B) || in_range(l0, 0x70, 0x75))) ||
               (h == 0x03 && mid <= 3)) {
        // Tested before the general 02 01 case below, which would otherwise take the variation
        // addresses as well.
        effect_block_change(*this, h, mid, l0, data, count, n);
    } else if (h == 0x02 && (mid == 0x01 || mid == 0x40)) {
        system_effect_change(*this, mid, l0, data, count);
    } else if (h == 0x10 && mid <= 1) {
        ad_part_change(*this, mid, l0, data, count);
    } else if (h >= 0x30 && h <= 0x33) {
        drum_setup_change(*this, h, mid, l0, data, count);
    } else {
        stored_parameter_change(*this, h, mid, l0, data, count);
    }
}

// Squares the remaining level: 0 gives full gain, 127 silence, and 64 gives (63 / 127)², about
// 0.25.
void native_engine::update_master_attenuator()
{
    const float a = float(127 - std::min<int>(sys()[0x05], 127)) / 127.0f;
    output_gain[0] = output_gain[1] = flash_const_gain * (a * a);
}

void native_engine::effect_store(uint8_t mid, uint8_t l, uint8_t v, bool external)
{
    (void)external;
    v &= 0x7F;
    if (mid == 0x40) {
        uint8_t *e = eq();
        // An EQ type from 0 to 4 loads all twenty band bytes from its preset, replacing earlier
        // edits. A higher type is ignored.
        if (l == 0x00) {
            if (v <= 4) {
                e[0] = v;
                for (int a = 1; a <= 20; ++a)
                    e[a] = eq_band_value(a, eq_presets[v][a - 1]);
            }
        } else if (l <= 0x14) {
            e[l] = eq_band_value(l, v);
        }
        return;
    }
    // Limits depend on the type already stored, so a type must come before its parameters.
    // Parameters 1-10 sit at 02-0B and 11-16 at 10-15: address 10 is parameter 16 - 5 = 11.
    uint8_t *f = fx();
    // Reverb and chorus parameters within their ranges for the present type.
    if ((l >= 0x02 && l <= 0x0B) || (l >= 0x10 && l <= 0x15))
        v = uint8_t(
            clamp_directory_parameter(effect_directory::reverb, f[0x00], f[0x01], l <= 0x0B ? l - 0x01 : l - 0x05, v));
    else if (l >= 0x22 && l <= 0x2B)
        v = uint8_t(clamp_directory_parameter(effect_directory::chorus, f[0x20], f[0x21], l - 0x21, v));
    const bool stored = effect_stored(l);
    const uint8_t old = f[l];
    if (stored)
        f[l] = v;
    if (l <= 0x01) {
        // Cached values belong to the old type, so a real change sets them all to -1. The changed
        // flag below is raised even for the same type.
        if (v != old)
            std::fill(std::begin(reverb_cache), std::end(reverb_cache), -1);
        reverb_changed = 1;
    } else if (l <= 0x0B) {
        reverb_cache[l - 0x02] = v;
    } else if (l >= 0x10 && l <= 0x15) {
        reverb_cache[10 + l - 0x10] = v;
    } else if (l == 0x20 || l == 0x21) {
        if (v != old)
            std::fill(std::begin(chorus_cache), std::end(chorus_cache), -1);
        chorus_changed = 1;
    } else if (l >= 0x22 && l <= 0x2B) {
        chorus_cache[l - 0x22] = v;
    }
}

// Stores data in an effect block from offset l; kind 0 is the variation and 1 an insertion. The
// length is that of the whole message, with its six header bytes.
void native_engine::block_store(fx_block &b, int kind, int l, const uint8_t *data, int count, int length)
{
    int k = 0;
    int d = l;
    auto set_type = [&](uint8_t msb, uint8_t lsb, bool force) {
        if (force || msb != b.type_msb || lsb != b.type_lsb) {
            b.type_msb = msb;
            b.type_lsb = lsb;
            decode_effect_type(b, kind);
            b.type_changed = 1;
        }
    };
    // Both type bytes together are applied in one step, which avoids decoding a mix of new high
    // and old low byte. Forcing it decodes the type again even if unchanged.
    if (l == 0 && length >= 8 && count >= 2) {
        set_type(data[0] & 0x7F, data[1] & 0x7F, true);
        k = 2;
        d = 2;
    }
    const bool pairs = kind == 0 || effect_uses_pairs(b.type_msb, b.type_lsb);
    // Parameter numbers count from 1 and the arrays from 0, so params[3] is parameter 4. The value
    // is limited for the present type first.
    auto store_param = [&](int number, int value) {
        value = clamp_effect_parameter(b.type_msb, b.type_lsb, number, value);
        b.rec.params[number - 1] = uint16_t(value);
        b.cache[number - 1] = int16_t(value);
        // Some programs keep extra copies or latches in the record, refreshed when the listed
        // parameters are written. They are read after the store above, so they see the new value.
        const int prog = b.program;
        if ((prog == 13 || prog == 14) && (number == 14 || number == 16))
            b.rec.system_connection_copy = b.rec.settings[9];
        if (prog == 26 && (number == 1 || number == 2 || number == 6))
            b.rec.param4_latch = b.rec.params[3];
        if (prog == 34 && number == 1 && value != 64)
            b.rec.param1_latch = uint16_t(value);
        if (prog == 51 && (number == 5 || number == 10))
            b.rec.param14_latch = b.rec.params[13];
        if (prog == 57 && (number == 4 || number == 5) && b.rec.params[3] <= 4)
            b.rec.auto_pan_latch = 1;
    };
    for (; k < count; ++k, ++d) {
        const uint8_t v = data[k] & 0x7F;
        // A low byte that opens a message has no high byte with it and is dropped below.
        const bool first = k == 0;
        if (d == 0 || d == 1) {
            set_type(d == 0 ? v : b.type_msb, d == 1 ? v : b.type_lsb, false);
            continue;
        }
        if (kind == 0) {
            if (d >= 2 && d <= 0x15) {
                // Even offsets hold the high byte and odd ones the low byte, which completes the
                // value: 1 at offset 2 and 10 at offset 3 store 138 in parameter 1.
                if ((d & 1) == 0)
                    b.pending_msb = v;
                else if (!first)
                    store_param(d / 2, b.pending_msb * 128 + v);
            } else if (d >= 0x16 && d <= 0x1A) {
                // The first two are swapped: offset 16 goes to override 1 and offset 17 to
                // override 0.
                static constexpr int kOverride[4] = {1, 0, 2, 3};
                if (d <= 0x19)
                    b.overrides[kOverride[d - 0x16]] = v;
                else if (v != b.flag_value) {
                    b.flag_value = v;
                    b.rec.settings[9] = v;
                    if (b.program == 51)
                        b.rec.param14_latch = b.rec.params[13];
                }
            } else if (d >= 0x30 && d <= 0x35) {
                store_param(11 + d - 0x30, v);
            }
        } else {
            // An insertion type takes parameters 1-10 either as pairs at 30-43 or as single bytes
            // at 02-0B; writes to the range it does not use are ignored. Offset 31 gives (49 - 46)
            // / 2 = parameter 1.
            if (d >= 0x30 && d <= 0x43) {
                if (!pairs)
                    continue;
                if ((d & 1) == 0)
                    b.pending_msb = v;
                else if (!first)
                    store_param((d - 0x2E) / 2, b.pending_msb * 128 + v);
            } else if (d >= 0x02 && d <= 0x0B) {
                if (!pairs)
                    store_param(d - 1, v);
            } else if (d >= 0x20 && d <= 0x25) {
                store_param(11 + d - 0x20, v);
            }
        }
    }
}

// True when an insertion block names the part, or when the variation names it and its connection
// byte 5A is 0.
bool native_engine::part_feeds_insertion(int p) const
{
    for (int n = 0; n < 4; ++n)
        if (pm[kInsertionStore + 128 * n + 0x0C] == p)
            return true;
    return pm[kEffectStore + 0x5A] == 0 && pm[kEffectStore + 0x5B] == p;
}

// Combines volume, expression and master volume on a scale up to 128. Volume 100, expression 64
// and master 127 give 65 * 101 >> 7 = 51, then 51 * 128 >> 7 = 51. Any zero gives 0; otherwise
// rounding never falls below 1.
void native_engine::update_part_level(int p)
{
    uint8_t *pr = part(p);
    const int V = pr[0x0B], E = pr[kPartExpression], M = sys()[0x04];
    int L = 0;
    if (V && E && M) {
        int l1 = std::max((E * (V + 1) + V + 1) >> 7, 1);
        L = std::max((l1 * (M + 1)) >> 7, 1);
    }
    pr[kPartLevel] = uint8_t(L);
    pr[kPartMeterLevel] = part_feeds_insertion(p) ? 128 : uint8_t(L);
}

void native_engine::update_all_part_levels()
{
    // All levels are computed before the voices are refreshed.
    for (int p = 0; p < 64; ++p)
        update_part_level(p);
    for (int v = 0; v < kVoices; ++v)
        vm.refresh_voice_mix(v);
}

void native_engine::update_part_sends(int p)
{
    for (int v = 0; v < kVoices; ++v)
        if (vm.voices[v].part == p)
            vm.refresh_voice_mix(v);
}

// The voice manager is given only the part number, not the new value, so the byte must be stored
// before this call.
void native_engine::part_parameter_changed(int p, int address, int value)
{
    (void)value;
    if (address == 0x1A)
        vm.set_attack_time(p);
    if (address == 0x15)
        vm.set_vibrato_rate(p);
    if (in_range(address, 0x1D, 0x28) || in_range(address, 0x4D, 0x58) || in_range(address, 0x5A, 0x5F) ||
        in_range(address, 0x61, 0x66)) {
        vm.update_part_modulation(p);
        vm.update_part_lfo_pitch(p);
    }
}

// Applies a controller to the part's channel state and its voices; codes from 120 are the channel
// mode messages.
void native_engine::part_controller(int p, int code, int value)
{
    part_channel &c = vm.part_channels[p];
    switch (code) {
    case 1:
        vm.update_part_modulation(p);
        vm.update_part_mix(p);
        break;
    case 7:
    case 10:
    case 11:
    case 71:
    case 72:
    case 74:
    case 75:
    case 91:
    case 93: vm.update_part_mix(p); break;
    case 5: c.portamento_time = value; break;
    case 6:
    case 94:
    case 98:
    case 99:
    case 100:
    case 101: break;
    case 64: {
        // Only the step from off to on calls hold_on, so repeated pedal values do not trigger it
        // again. Any value below 64 calls hold_off.
        const bool was = c.hold;
        c.hold = value >= 64;
        if (!c.hold)
            vm.hold_off(p);
        else if (!was)
            vm.hold_on(p);
        break;
    }
    case 65: c.portamento_on = value >= 64; break;
    case 66:
        c.sostenuto = value >= 64;
        if (!c.sostenuto)
            vm.sostenuto_off(p);
        else
            vm.sostenuto_on(p);
        break;
    case 67: c.soft = value >= 64; break;
    case 73:
        vm.set_attack_time(p);
        vm.update_part_mix(p);
        break;
    case 84: c.portamento_from = value & 0x7F; break;
    case 120: vm.all_sound_off(p); break;
    case 121:
        // 8192 is the centre of the 14-bit bend range, and -1 means no portamento source note. The
        // pedal flags are cleared before the release calls. Mono mode, soft pedal and portamento
        // time are kept.
        c.bend = 8192;
        c.portamento_on = 0;
        c.hold = c.sostenuto = 0;
        c.portamento_from = -1;
        vm.hold_off(p);
        vm.sostenuto_off(p);
        vm.update_part_pitch(p);
        vm.update_part_mix(p);
        break;
    case 123:
    case 124:
    case 125: vm.all_notes_off(p, false); break;
    case 126:
    case 127:
        // The mode changes before the notes are ended.
        c.mono = code == 126;
        vm.all_notes_off(p, true);
        break;
    default: vm.set_assignable(p, code, value); break;
    }
}

} // namespace zez2000
