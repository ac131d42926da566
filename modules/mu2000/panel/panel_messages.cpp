// The panel hook over external Yamaha messages (the module's own panel and four-part messages,
// bulk checksums, over-long XG parameter changes) and the four-part setups.
#include <algorithm>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effect_host/effect_directory.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

// Gives the data size of the parameter at address h m l: 1, 2 or 4 bytes, -1 when the address
// falls inside a longer parameter, and 0 when it is not covered here. panel_hook relies on the
// difference: -1 raises an event, 0 passes without one.
int xg_parameter_size(int h, int m, int l)
{
    if (h == 0x00) {
        if (l == 0)
            return 4;
        if (l >= 1 && l <= 3)
            return -1;
        return l == 4 || l == 5 ? 1 : 0;
    }
    if (h == 0x02 && m == 0x01) {
        if (l == 0x00 || l == 0x20 || l == 0x40)
            return 2;
        if (l == 0x01 || l == 0x21 || l == 0x41)
            return -1;
        // Two-byte values start at even addresses, so 44h gives 2 and 45h gives -1.
        if (l >= 0x42 && l <= 0x55)
            return l % 2 == 0 ? 2 : -1;
        return 1;
    }
    if (h == 0x03) {
        if (l >= 0x30 && l <= 0x43)
            return 0;
        if (l == 0)
            return 2;
        return l == 1 ? -1 : 1;
    }
    if (h == 0x08 && m < 0x40) {
        if (l == 0x09)
            return 2;
        return l == 0x0A ? -1 : 1;
    }
    if (h == 0x02 || h == 0x0A || h == 0x10 || (h >= 0x30 && h <= 0x33))
        return 1;
    return 0;
}

// Maps an XG address to its byte in a 36-byte layer record, or -1. The program (0), volume (2),
// packed bytes 17 and 18 and the bank (34, 35) have no entry, because they need more than a plain
// copy and are sent by code of their own.
int layer_byte_of(int high, int low)
{
    if (high == 0x0A)
        return low == 0x20 ? 33 : -1;
    if (high != 0x08)
        return -1;
    switch (low) {
    case 0x08: return 8;
    case 0x0C: return 23;
    case 0x0D: return 24;
    case 0x0E: return 3;
    case 0x0F: return 25;
    case 0x10: return 26;
    case 0x11: return 4;
    case 0x12: return 5;
    case 0x13: return 6;
    case 0x14: return 7;
    case 0x15: return 14;
    case 0x16: return 15;
    case 0x17: return 16;
    case 0x18: return 9;
    case 0x19: return 10;
    case 0x1A: return 11;
    case 0x1B: return 12;
    case 0x1C: return 13;
    case 0x69: return 19;
    case 0x6A: return 20;
    case 0x6B: return 21;
    case 0x6C: return 22;
    case 0x6D: return 27;
    case 0x6E: return 28;
    case 0x72: return 29;
    case 0x73: return 30;
    case 0x76: return 31;
    case 0x77: return 32;
    default: return -1;
    }
}

namespace {
// apply_four_part_setup uses layer_byte_of's result as an index without a test, so each address
// listed here must have a case there.
constexpr uint8_t kLayerAddresses[28] = {0x08, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
                                         0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x69, 0x6A,
                                         0x6B, 0x6C, 0x6D, 0x6E, 0x72, 0x73, 0x76, 0x77};
} // namespace

// Adds the bytes from the count field through the checksum; the low seven bits must come to 0. A
// body summing to 05h needs checksum 7Bh, as 05h + 7Bh = 80h.
bool native_engine::bulk_checksum_ok(const uint8_t *m, int n)
{
    if (n < 4)
        return true;
    uint32_t sum = 0;
    for (int i = 3; i < n; ++i)
        sum += m[i];
    if ((sum & 0x7F) == 0)
        return true;
    // Taking the sum away from the checksum leaves the negated body sum, so the event carries the
    // checksum that would have matched.
    panel_event(2, uint8_t((m[n - 1] - sum) & 0x7F));
    return false;
}

// Sorts a message by model byte and by the high half of m[1]. The message starts at 43h, without
// the F0h status byte. True means it is finished with, which is why the branches that call
// handle_sysex themselves also return true.
bool native_engine::panel_hook(const uint8_t *m, int n)
{
    if (n < 3 || m[0] != 0x43)
        return false;
    const uint8_t model = m[2];
    if (model != 0x49 && model != 0x4C && model != 0x59)
        return false;
    // A message for another device number counts as handled, so it goes no further. A
    // device_number outside 0-15 accepts any sender's number.
    if (device_number >= 0 && device_number <= 15 && device_number != (m[1] & 0x0F))
        return true;
    const int s = m[1] >> 4;
    if ((s == 2 || s == 3) && n == 6) {
        if (!(model == 0x4C && four_part) && !(model == 0x59 && s == 3 && !four_part))
            panel_event(uint8_t(s == 2 ? 5 : 6), model, m[3], m[4], m[5]);
        return true;
    }
    // The 9 is eight bytes ahead of the data plus the checksum: a count field of 00h 22h means 34
    // data bytes and a 43-byte message. The -1 for short messages can never equal n.
    auto bulk_length = [&]() { return n >= 9 ? (m[3] & 0x7F) * 128 + (m[4] & 0x7F) + 9 : -1; };
    if (model == 0x49) {
        if (s == 1 && n >= 7 && m[3] == 0 && m[4] == 0 && m[5] <= 0x15) {
            if (n != 7)
                panel_event(0);
            panel_event(4, m[5], m[6]);
        } else if (s == 0 && n == bulk_length()) {
            // The data is used even when the checksum fails; a failure only replaces the final
            // event 3 with event 2.
            const bool ok = bulk_checksum_ok(m, n);
            panel_bulk(m[7], m + 8, n - 9);
            if (ok)
                panel_event(3, 0x49);
        }
        return true;
    }
    if (model == 0x59) {
        if (s == 1 && n >= 7) {
            // Parameter changes act on the edit buffer and so need four-part mode, while bulk data
            // goes to setup memory in either mode.
            if (four_part)
                four_part_parameter(m[3], m[4], m[5], m + 6, n - 6);
        } else if (s == 0 && n == bulk_length()) {
            const bool ok = bulk_checksum_ok(m, n);
            four_part_bulk(m[5], m[6], m[7], m + 8, n - 9);
            if (ok)
                panel_event(3, 0x59);
        }
        return true;
    }
    // Model 4C.
    if (four_part)
        return true;
    if (s == 0 && n >= 9) {
        if (bulk_checksum_ok(m, n))
            panel_event(3, 0x4C);
        handle_sysex(m, n);
        return true;
    }
    if (s == 1 && n >= 7) {
        const int z = xg_parameter_size(m[3], m[4], m[5]);
        const int count = n - 6;
        if (z == -1 || (z > 0 && z != count))
            panel_event(0);
        if (z <= 0)
            return false;
        // Surplus data is cut off: a one-byte parameter sent with two bytes raises event 0, then
        // goes on as 6 + 1 bytes. With too few bytes the event is raised but the message is left
        // to the caller.
        if (count > z) {
            handle_sysex(m, 6 + z);
            return true;
        }
    }
    return false;
}

void native_engine::panel_bulk(int a, const uint8_t *data, int count)
{
    // Only these address and length pairs are taken; each byte then becomes the same event 4 that
    // a single parameter change raises.
    if (!((a == 0x00 && count == 10) || ((a == 0x10 || a == 0x12) && count == 1) || (a == 0x14 && count == 2)))
        return;
    for (int k = 0; k < count; ++k)
        panel_event(4, uint8_t(a + k), data[k]);
}

// Writes one block of setup b into setup memory and leaves the edit buffer alone, so the sound
// does not change until that setup is loaded. A block whose address or length does not match is
// dropped.
void native_engine::four_part_bulk(int h, int b, int l, const uint8_t *data, int count)
{
    if (b < 0 || b >= kFourPartSetups || setup_memory.size() < size_t(kFourPartSetup * kFourPartSetups))
        return;
    uint8_t *setup = setup_memory.data() + kFourPartSetup * b;
    auto copy = [&](int at, int n) { std::memcpy(setup + at, data, size_t(n)); };
    // A setup is four 36-byte layers, then blocks at 144, 168, 208, 214 and 229. For h = 32h the
    // layer starts at 72, its 34 bytes fill 72-105, and the bank pair lands at 106.
    if (h >= 0x30 && h <= 0x33 && l == 0x00 && count == 34)
        copy(36 * (h - 0x30), 34);
    else if (h >= 0x30 && h <= 0x33 && l == 0x30 && count == 2)
        copy(36 * (h - 0x30) + 34, 2);
    else if (h == 0x40 && l == 0x00 && count == 24)
        copy(144, 24);
    else if (h == 0x40 && l == 0x20 && count == 40)
        copy(168, 40);
    else if (h == 0x40 && l == 0x70 && count == 6)
        copy(208, 6);
    else if ((h == 0x50 || h == 0x51) && l == 0x00 && count == 15)
        copy(h == 0x50 ? 214 : 229, 15);
}

// Stores one edit in the edit buffer and sends on what it affects. High byte 0Bh addresses the
// common bytes from 144 up, 09h the layer given by mid. count is at least 1, as panel_hook
// requires seven bytes.
void native_engine::four_part_parameter(int h, int mid, int l, const uint8_t *data, int count)
{
    uint8_t *e = edit_buffer;
    if (h == 0x0B && mid == 0x00) {
        int c;
        if (l < 0x18)
            c = 144 + l;
        else if (l >= 0x20)
            c = 168 + l - 0x20;
        else
            return;
        if (c > 243)
            return;
        // This run takes several bytes at once but stops at 155: starting at 154, at most two are
        // stored.
        if (c >= 144 && c <= 155) {
            const int n = std::min(count, 156 - c);
            for (int k = 0; k < n; ++k)
                e[c + k] = data[k];
            four_part_edited = 1;
            apply_four_part_setup();
            return;
        }
        // These are the first bytes of the two-byte values that apply_four_part_setup sends as
        // pairs. They must arrive whole, and a write to a second half is ignored, so a pair is
        // never half updated.
        const bool pair_start = c == 168 || c == 177 || (c >= 187 && c <= 199 && (c & 1)) ||
                               (c >= 214 && c <= 226 && !(c & 1)) || (c >= 229 && c <= 241 && (c & 1));
        const bool pair_second = c == 169 || c == 178 || (c >= 188 && c <= 200 && !(c & 1)) ||
                                (c >= 215 && c <= 227 && (c & 1)) || (c >= 230 && c <= 242 && !(c & 1));
        if (pair_start) {
            if (count != 2) {
                panel_event(0);
                return;
            }
            e[c] = data[0];
            e[c + 1] = data[1];
        } else if (pair_second) {
            return;
        } else {
            if (count != 1)
                panel_event(0);
            e[c] = data[0];
        }
        four_part_edited = 1;
        // Common volume and pan touch one value per layer, so just those are sent; other common
        // edits send the whole setup again.
        if (c == 156)
            set_four_part_volume(e[156]);
        else if (c == 157)
            set_four_part_pan(e[157]);
        else
            apply_four_part_setup();
        return;
    }
    if (h == 0x09 && mid <= 3) {
        uint8_t *layer = e + 36 * mid;
        if (l == 0x09 || l >= 0x26)
            return;
        if (l == 0x13 || l == 0x25) {
            panel_event(1);
            return;
        }
        if (l == 0x12 || l == 0x24) {
            if (count != 2) {
                panel_event(0);
                return;
            }
            if (l == 0x24)
                return;
            // The value is split into two 4-bit halves. The upper bits of byte 17 hold switches
            // (20h and 40h) and must survive the write.
            layer[17] = uint8_t((layer[17] & 0xF0) | (data[0] & 0x0F));
            layer[18] = data[1] & 0x0F;
            four_part_edited = 1;
            uint8_t d[2] = {uint8_t(data[0] & 0x0F), uint8_t(data[1] & 0x0F)};
            send_internal_xg(0x08, uint8_t(mid), 0x09, d, 2);
            return;
        }
        if (count != 1)
            panel_event(0);
        const uint8_t v = data[0];
        four_part_edited = 1;
        if (l == 0x18) {
            layer[17] = uint8_t((layer[17] & ~0x20) | (v ? 0x20 : 0));
            uint8_t d = v != 0;
            send_internal_xg(0x08, uint8_t(mid), 0x05, &d, 1);
            return;
        }
        const int c = l < 9 ? l : (l <= 0x16 ? l - 1 : l - 2);
        layer[c] = v;
        if (c == 0) {
            // The bank bytes are stored apart from the program, so they are sent with it, and
            // pending_bank is kept equal to what was sent.
            send_layer_voice(mid, layer[34], layer[35], layer[0]);
            pending_bank[mid][0] = layer[34];
            pending_bank[mid][1] = layer[35];
            pending_bank[mid][2] = layer[0];
        } else if (c == 2) {
            set_four_part_volume(e[156]);
        } else if (c == 3) {
            set_four_part_pan(e[157]);
        } else if (c == 33) {
            send_internal_xg(0x0A, uint8_t(mid), 0x20, &v, 1);
        } else {
            // Searches the address table backwards from the byte number. A byte without an
            // address, such as 1, is stored but sends nothing.
            for (uint8_t x : kLayerAddresses)
                if (layer_byte_of(0x08, x) == c) {
                    send_internal_xg(0x08, uint8_t(mid), x, &v, 1);
                    break;
                }
        }
    }
}

void native_engine::set_four_part_volume(int v)
{
    edit_buffer[156] = uint8_t(v);
    for (int k = 0; k < 4; ++k) {
        const int lv = edit_buffer[36 * k + 2];
        // The +1 lets two full values give full volume: 127 x 127 / 128 + 1 = 127, and 100 with 64
        // gives 51. It also keeps quiet layers above 0, so 0 comes out only when either factor is
        // 0.
        uint8_t value = uint8_t(lv && v ? lv * v / 128 + 1 : 0);
        send_internal_xg(0x08, uint8_t(k), 0x0B, &value, 1);
    }
}

void native_engine::set_four_part_pan(int v)
{
    edit_buffer[157] = uint8_t(v);
    if (v < 2)
        v = 1;
    for (int k = 0; k < 4; ++k) {
        const int lp = edit_buffer[36 * k + 3];
        // The common pan shifts each layer around 64: 64 with 84 gives 84, and 100 with 100 is
        // held at 127. A layer pan of 0, random in XG, stays 0, and the lower limit of 1 stops
        // other layers from turning into it.
        uint8_t value = lp ? uint8_t(std::clamp(lp + v - 64, 1, 127)) : 0;
        send_internal_xg(0x08, uint8_t(k), 0x0E, &value, 1);
    }
}

void native_engine::send_layer_voice(int k, int msb, int lsb, int program)
{
    uint8_t d[3] = {uint8_t(msb), uint8_t(lsb), uint8_t(program)};
    send_internal_xg(0x08, uint8_t(k), 0x01, d, 3);
}

// Sends the whole edit buffer as internal XG changes: effects first, then EQ, then the four layers
// on parts 0-3. Each effect's type goes ahead of its parameters, whose meaning depends on it.
void native_engine::apply_four_part_setup()
{
    const uint8_t *e = edit_buffer;
    auto send = [&](uint8_t h, uint8_t m, uint8_t l, std::initializer_list<uint8_t> data) {
        uint8_t d[32];
        int n = 0;
        for (uint8_t b : data)
            d[n++] = b;
        send_internal_xg(h, m, l, d, n);
    };
    // Reverb.
    send(2, 1, 0x00, {e[168], e[169]});
    for (int i = 0; i < 5; ++i)
        send(2, 1, uint8_t(0x02 + i), {e[170 + i]});
    send(2, 1, 0x0B, {0});
    send(2, 1, 0x0C, {e[175]});
    send(2, 1, 0x0D, {e[176]});
    // Chorus.
    send(2, 1, 0x20, {e[177], e[178]});
    for (int i = 0; i < 5; ++i)
        send(2, 1, uint8_t(0x22 + i), {e[179 + i]});
    send(2, 1, 0x2B, {0});
    send(2, 1, 0x2C, {e[184]});
    send(2, 1, 0x2D, {e[185]});
    send(2, 1, 0x2E, {e[186]});
    // Variation.
    auto zero_rules = [&](int msb, int lsb, bool eleven) {
        // Picks which of three further parameters are set to 0 for this type. 4Dh 00h clears all
        // three, 48h 08h just the second, 48h with another LSB just the third, and most types
        // none.
        bool z11 = msb == 0x54 || (msb == 0x4D && lsb == 0);
        bool z12 = (msb >= 0x05 && msb <= 0x08) || (msb == 0x48 && lsb == 0x08) || (msb == 0x4D && lsb == 0);
        bool z13 = msb == 0x56 || (msb == 0x48 && lsb != 0x08) || (msb == 0x4D && lsb == 0);
        (void)eleven;
        return std::array<bool, 3>{z11, z12, z13};
    };
    send(2, 1, 0x40, {e[187], e[188]});
    static constexpr uint8_t kPairs[6] = {0x42, 0x44, 0x46, 0x48, 0x4A, 0x54};
    for (int i = 0; i < 6; ++i)
        send(2, 1, kPairs[i], {e[189 + 2 * i], e[190 + 2 * i]});
    {
        auto z = zero_rules(e[187], e[188], true);
        for (int i = 0; i < 3; ++i)
            if (z[i])
                send(2, 1, uint8_t(0x70 + i), {0});
    }
    send(2, 1, 0x56, {e[201], e[202], e[203], e[204]});
    send(2, 1, 0x5A, {e[206], e[207]});
    // Insertions 1 and 2.
    for (int n = 0; n < 2; ++n) {
        const int base = n == 0 ? 214 : 229;
        const uint8_t msb = e[base], lsb = e[base + 1];
        send(3, uint8_t(n), 0x00, {msb, lsb});
        const parameter_list list = lookup_effect_parameters(effect_directory::variation, uint16_t(msb << 8 | lsb));
        // The first parameter's descriptor decides the form for all six. For insertion 2 and i =
        // 1, the pair form sends bytes 233 and 234 to 32h, while the byte form sends 234 alone to
        // 03h.
        const bool pair = list.count > 0 && list.list[0].pair;
        static constexpr uint8_t kPairAddr[6] = {0x30, 0x32, 0x34, 0x36, 0x38, 0x42};
        static constexpr uint8_t kByteAddr[6] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x0B};
        for (int i = 0; i < 6; ++i) {
            if (pair)
                send(3, uint8_t(n), kPairAddr[i], {e[base + 2 + 2 * i], e[base + 3 + 2 * i]});
            else
                send(3, uint8_t(n), kByteAddr[i], {e[base + 3 + 2 * i]});
        }
        send(3, uint8_t(n), 0x0C, {e[base + 14]});
        auto z = zero_rules(msb, lsb, false);
        for (int i = 0; i < 3; ++i)
            if (z[i])
                send(3, uint8_t(n), uint8_t(0x20 + i), {0});
    }
    // Multi EQ.
    {
        uint8_t d[20];
        // The preset covers addresses 01h-14h, including the five gains, so the stored gains have
        // to follow it or they would be overwritten. Type numbers above 4 use preset 4.
        std::memcpy(d, eq_presets[std::min<int>(e[208], 4)], 20);
        send_internal_xg(2, 0x40, 0x01, d, 20);
        static constexpr uint8_t kGain[5] = {0x01, 0x05, 0x09, 0x0D, 0x11};
        for (int i = 0; i < 5; ++i)
            send(2, 0x40, kGain[i], {e[209 + i]});
    }
    // Layers.
    for (int k = 0; k < 4; ++k) {
        const uint8_t *layer = e + 36 * k;
        const uint8_t kk = uint8_t(k);
        send(8, kk, 0x04, {uint8_t(four_part_channel)});
        pending_bank[k][0] = layer[34];
        pending_bank[k][1] = layer[35];
        // The bank is written straight into the part record before the program number goes out, so
        // the program is looked up in the new bank.
        part(k)[0x01] = layer[34];
        part(k)[0x02] = layer[35];
        send(8, kk, 0x03, {layer[0]});
        for (uint8_t x : kLayerAddresses)
            send(8, kk, x, {layer[layer_byte_of(0x08, x)]});
        // Byte 17 is unpacked here: bit 5 goes to 05h, the low four bits to 09h with byte 18, and
        // bit 6 to 35h.
        send(8, kk, 0x05, {uint8_t((layer[17] >> 5) & 1)});
        send(8, kk, 0x09, {uint8_t(layer[17] & 0x0F), layer[18]});
        send(8, kk, 0x35, {uint8_t((layer[17] >> 6) & 1)});
        {
            const int lv = layer[2], v = e[156];
            send(8, kk, 0x0B, {uint8_t(lv && v ? lv * v / 128 + 1 : 0)});
        }
        send(0x0A, kk, 0x20, {layer[33]});
        send(8, kk, 0x20, {e[160]});
        send(8, kk, 0x21, {e[161]});
        send(8, kk, 0x23, {e[162]});
        send(8, kk, 0x59, {uint8_t(std::min<int>(e[158], 95))});
        // 96 is one past the range of address 59h, so 95 is sent there and the depth in byte 163
        // goes to 4Eh instead of 5Bh. The address not in use gets the neutral 64.
        if (e[158] == 96) {
            send(8, kk, 0x4E, {e[163]});
            send(8, kk, 0x5B, {64});
        } else {
            send(8, kk, 0x4E, {64});
            send(8, kk, 0x5B, {e[163]});
        }
        send(8, kk, 0x4F, {64});
        send(8, kk, 0x5C, {e[164]});
        send(8, kk, 0x51, {e[165]});
        send(8, kk, 0x5E, {0});
        part(k)[kPartRxBank] = 0;
        send(8, kk, 0x67, {e[166]});
        send(8, kk, 0x68, {e[167]});
    }
    // 127 switches the receive channel off in XG, so parts 4-15 do not answer alongside the
    // layers.
    for (int p = 4; p < 16; ++p)
        send(8, uint8_t(p), 0x04, {127});
}

// Returns a pointer into the storage itself, not a copy. Bank 1 falls back to the setups in flash
// while setup memory is too small to hold them. The number is not checked here;
// load_four_part_setup limits it first.
const uint8_t *native_engine::four_part_source(int bank, int number) const
{
    if (bank == 1) {
        if (setup_memory.size() >= size_t(kFourPartSetup * kFourPartSetups))
            return setup_memory.data() + kFourPartSetup * number;
        return flash.at(flash_map::kFourPartSetups + uint64_t(kFourPartSetup) * uint64_t(number), kFourPartSetup);
    }
    return flash.at(flash_map::kFourPartPresets + uint64_t(kFourPartSetup) * uint64_t(number), kFourPartSetup);
}

// Keeps the outgoing setup if it was changed, then copies in the new one, sends it and silences
// the layers that are off.
void native_engine::load_four_part_setup(int bank, int number, bool mode_change)
{
    if (four_part_loaded) {
        const uint8_t *src = four_part_source(four_part_bank, four_part_number);
        // Compares the bytes rather than reading four_part_edited, so an edit that was undone does
        // not replace the recall copy. This must run before four_part_bank and four_part_number
        // change, since they name the setup being left.
        if (src && std::memcmp(src, edit_buffer, kFourPartSetup) != 0) {
            std::memcpy(recall_buffer, edit_buffer, kFourPartSetup);
            recall_bank = four_part_bank;
            recall_number = four_part_number;
            recall_available = 1;
        }
    }
    four_part_bank = bank ? 1 : 0;
    four_part_number = std::clamp(number, 0, 99);
    const uint8_t *src = four_part_source(four_part_bank, four_part_number);
    if (src)
        std::memcpy(edit_buffer, src, kFourPartSetup);
    four_part_edited = 0;
    four_part_loaded = 1;
    apply_four_part_setup();
    shift_tick_phase(mode_change ? 2 : 1);
    // Marks the effect types as changed even when the new setup uses the same ones, ahead of
    // update_effects.
    variation_block.type_changed = 1;
    for (fx_block &b : insertion_blocks)
        b.type_changed = 1;
    update_effects(mode_change ? 8200 : 11500);
    // Collects the layers whose bit 6 in byte 17 is clear: with layers 0 and 2 on, bits 1 and 3
    // are set and the mask is 10.
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k)
        if (!((edit_buffer[36 * k + 17] >> 6) & 1))
            mask |= uint64_t(1) << k;
    vm.silence_parts(mask, ad_mute_bits);
    ++four_part_counter;
}

} // namespace zez2000
