// Channel messages other than notes, program change and the controllers that become voice
// operations: part controllers, RPN and NRPN, the controller matrix, pressure and pitch bend.
#include <cstring>

#include "modules/sc55/engine/contributions.h"
#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/kernels.h"

namespace sc55 {

namespace {

// Every bit of 'need' must be set in the part's receive flags; a need of 0 asks only for the
// channel.
bool receives(const engine_state &e, int part, int channel, uint16_t need)
{
    return e.channels[part].channel == channel && (e.channels[part].rx & need) == need;
}

// Both forms give the same mask for channels 0-15, bit p standing for part p.
uint32_t partsOf(engine_state &e, int channel, uint16_t need)
{
    return e.plain_paths ? channelReceiversPlain(e, channel, need) : channelReceivers(e, channel, need);
}

// Maps a 14-bit value centred on 8192 to -1000..999, cutting towards zero: 0 gives -1000, 8192
// gives 0 and 16383 gives 999. The product needs 32 bits.
int16_t fineFromRaw(uint16_t raw) { return int16_t((int32_t(raw) * 1000 - 8192000) / 8192); }

// The requirement of a table controller besides Rx control change; -1 when not in the table.
int tableRequirement(int c)
{
    switch (c) {
    // 0 is a real answer, meaning no further flag is needed, so the caller tests for need >= 0 and
    // not for nonzero.
    case 0: case 91: case 93: return 0;
    case 6:
    case 38:
    case 100:
    case 101: return kRxRpn;
    case 7: return kRxVolume;
    case 10: return kRxPanpot;
    case 11: return kRxExpression;
    case 67: return kRxSoft;
    case 98:
    case 99: return kRxNrpn;
    }
    return -1;
}

// Stores one controller value in the part. False means a data entry with no RPN 0-2 selected, or a
// controller not handled here.
bool apply_part_controller(part_record &r, int c, int v)
{
    // Data entry belongs to an RPN only if an RPN number was the last one selected and its high
    // byte is 0.
    bool rpn = r.nrpn_selected == 0 && r.rpn_msb == 0;
    switch (c) {
    case 0: r.bank_select = uint8_t(v); return true;
    case 6:
        if (!rpn)
            return false;
        if (r.rpn_lsb == 0) {
            r.bend_range = uint8_t(v < 24 ? v : 24);
        } else if (r.rpn_lsb == 1) {
            // The high data byte also clears the low seven bits, so a fine adjustment must follow
            // it: 64 gives 8192, which is a tuning of 0.
            r.fine_raw = uint16_t(v * 128);
            r.fine_tune = fineFromRaw(r.fine_raw);
        } else if (r.rpn_lsb == 2) {
            // Centred on 64 and limited to 24 either way: 40 gives -24, 70 gives 6, 100 gives 24.
            r.coarse_tune = int8_t(v < 40 ? -24 : v > 88 ? 24 : v - 64);
        } else {
            return false;
        }
        return true;
    case 7: r.level = uint8_t(v); return true;
    // 0 is stored as 1, so this controller cannot leave a pan of 0.
    case 10: r.pan = uint8_t(v == 0 ? 1 : v); return true;
    case 11: r.expression = uint8_t(v); return true;
    case 38:
        if (!rpn)
            return false;
        if (r.rpn_lsb == 1) {
            // Replaces the low seven bits and keeps the high ones: 8192 with a low byte of 9
            // becomes 8201, a tuning of 1.
            r.fine_raw = uint16_t((r.fine_raw & 0x3F80) | v);
            r.fine_tune = fineFromRaw(r.fine_raw);
            return true;
        }
        // The low byte means nothing to bend range and coarse tune, but it is accepted so that the
        // message does not count as refused.
        return r.rpn_lsb == 0 || r.rpn_lsb == 2;
    case 67: r.soft = v >= 64 ? 1 : 0; return true;
    case 91: r.reverb = uint8_t(v); return true;
    case 93: r.chorus = uint8_t(v); return true;
    case 98: r.nrpn_lsb = uint8_t(v); r.nrpn_selected = 1; return true;
    case 99: r.nrpn_msb = uint8_t(v); r.nrpn_selected = 1; return true;
    case 100: r.rpn_lsb = uint8_t(v); r.nrpn_selected = 0; return true;
    case 101: r.rpn_msb = uint8_t(v); r.nrpn_selected = 0; return true;
    }
    return false;
}

// Works out all eleven destinations of one source again from its matrix row and overwrites the old
// values; nothing accumulates from one message to the next.
void setContributions(const engine_state &e, part_block &b, int source, int row, int x)
{
    (e.plain_paths ? matrix_contributions_plain : e.kernels->matrix_contributions)(b.matrix[row], x,
                                                                                   b.contribution[source]);
}

// NRPN data entry on one part; true when it counts as a change.
bool applyNrpn(engine_state &e, int p, int value)
{
    part_record &r = e.parts[p];
    if (!(e.channels[p].rx & kRxNrpn))
        return true; // changes nothing, still counts
    // High byte 1 addresses the tone modify values. A low byte without an index falls through to
    // the drum section, where high byte 1 has no case and gives false.
    if (r.nrpn_msb == 1) {
        int index;
        switch (r.nrpn_lsb) {
        case 8: index = 0; break;
        case 9: index = 1; break;
        case 10: index = 7; break;
        case 32: index = 2; break;
        case 33: index = 3; break;
        case 99: index = 4; break;
        case 100: index = 5; break;
        case 102: index = 6; break;
        default: index = -1; break;
        }
        if (index >= 0) {
            // Values are held to 14-114, or 14-80 for index 2: a value of 100 is stored as 80 for
            // low byte 32 but as 100 for 33.
            int high = index == 2 ? 80 : 114;
            r.tone_modify[index] = uint8_t(value < 14 ? 14 : value > high ? high : value);
            return true;
        }
    }
    // The drum parameters need a rhythm part and a loaded rhythm table. The low byte is the drum
    // key, so it must be below 128 to index the setup arrays.
    if (!(e.channels[p].flags & 0x10) || !e.rhythm_present || r.nrpn_lsb >= 128)
        return false;
    int key = r.nrpn_lsb, map = (e.channels[p].flags & 0x40) ? 1 : 0;
    uint8_t *setup = e.drum_setup[map];
    switch (r.nrpn_msb) {
    case 24: {
        // The value shifts the note that the drum set itself gives the key, with 64 as no change:
        // an own note of 38 and a value of 66 give 40, limited to 0-127. The first 128 bytes of
        // the rhythm table turn a program into a set, and the sets follow them.
        int program = e.drum_program[p];
        if (program < 128 && value < 128) {
            int set = e.rhythm[program];
            if (set <= 13) {
                int own = e.rhythm[128 + kDrumSetupSize * set + kDrumPlayNote + key];
                int note = value + own - 64;
                setup[kDrumPlayNote + key] = uint8_t(note < 0 ? 0 : note > 127 ? 127 : note);
            }
        }
        // play_note repeats the setup byte and is refreshed even when the set could not be looked
        // up.
        e.drum_keys[map].play_note[key] = setup[kDrumPlayNote + key];
        return true;
    }
    case 26: setup[kDrumLevel + key] = uint8_t(value); return true;
    case 28: setup[kDrumPan + key] = uint8_t(value); return true;
    case 29: setup[kDrumReverb + key] = uint8_t(value); return true;
    case 30: setup[kDrumChorus + key] = uint8_t(value); return true;
    }
    return false;
}

// Whether two channel tables hold the same bytes: eight bytes at a time, without a call.
bool sameChannelTable(const part_channel a[16], const part_channel b[16])
{
    static_assert(sizeof(part_channel) * 16 % 8 == 0);
    const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
    // Differences are gathered over the whole table without an early exit. memcpy reads the words
    // without asking for any alignment.
    uint64_t diff = 0;
    for (size_t i = 0; i < sizeof(part_channel) * 16; i += 8) {
        uint64_t u, w;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&w, y + i, 8);
        diff |= u ^ w;
    }
    return diff == 0;
}

} // namespace

// Keeps a mask of parts for each channel along with a copy of the channel table it was built from.
// Code that changes a part's channel therefore needs no call to invalidate it: the next comparison
// sees the change and rebuilds the masks.
uint32_t channelReceivers(engine_state &e, int channel, uint16_t need)
{
    ChannelPartMasks &k = e.part_masks;
    if (!k.valid || !sameChannelTable(k.seen, e.channels)) {
        std::memcpy(k.seen, e.channels, sizeof k.seen);
        std::memset(k.parts, 0, sizeof k.parts);
        // A part with a channel number of 16 or more enters no mask and receives nothing.
        for (int p = 0; p < 16; ++p)
            if (e.channels[p].channel < 16)
                k.parts[e.channels[p].channel] = uint16_t(k.parts[e.channels[p].channel] | 1u << p);
        k.valid = 1;
    }
    uint32_t mask = 0;
    for (uint32_t on = k.parts[channel & 15]; on; on &= on - 1) {
        const int p = __builtin_ctz(on);
        // The receive flags are read from the live table, since they depend on 'need' and are not
        // part of the kept masks.
        if ((e.channels[p].rx & need) == need)
            mask |= 1u << p;
    }
    return mask;
}

uint32_t channelReceiversPlain(const engine_state &e, int channel, uint16_t need)
{
    uint32_t mask = 0;
    for (int p = 15; p >= 0; --p)
        if (receives(e, p, channel, need))
            mask |= 1u << p;
    return mask;
}

// Applies one channel message to each part that receives it. The result is consumed in every case;
// a message that nothing recognised only raises the 'ignored' count.
int handle_channel_message(engine_state &e, const EventRecord &ev)
{
    int n = ev.status & 15, type = ev.status & 0xF0;
    if (ev.status >= 0xF0) {
        ++e.ignored;
        return kResultConsumed;
    }
    bool recognised = false, refresh = false;
    if (type == 0xB0) {
        int c = ev.data1, v = ev.data2;
        // Portamento time is complete here and returns early, so it does not reach the assignable
        // controllers below.
        if (c == 5) {
            for (uint32_t m = partsOf(e, n, kRxControlChange | kRxPortamento); m;)
                e.vs.notes[takeHighestPart(m)].portamento_time = uint8_t(v);
            refresh_voice_parameters(e);
            return kResultConsumed;
        }
        int need = tableRequirement(c);
        if (need >= 0) {
            bool refused = false;
            for (uint32_t m = partsOf(e, n, kRxControlChange); m;) {
                const int p = takeHighestPart(m);
                part_record &r = e.parts[p];
                // The choice between RPN and NRPN changes even on a part that does not receive the
                // number itself. A later data entry then cannot land on a parameter chosen earlier
                // through the other kind.
                if (c == 98 || c == 99)
                    r.nrpn_selected = 1;
                else if (c == 100 || c == 101)
                    r.nrpn_selected = 0;
                if ((e.channels[p].rx & need) == need && !apply_part_controller(r, c, v))
                    refused = true;
            }
            if (!refused) {
                recognised = true;
                refresh = true;
            }
            // A new bend range also becomes the pitch depth of the bend row, where 64 means none:
            // a range of 2 is stored as 66, the limit of 24 as 88.
            if (c == 6 && !refused)
                for (uint32_t m = partsOf(e, n, kRxControlChange | kRxRpn); m;) {
                    const int p = takeHighestPart(m);
                    const part_record &r = e.parts[p];
                    if (r.nrpn_selected == 0 && r.rpn_msb == 0 && r.rpn_lsb == 0)
                        e.blocks[p].matrix[kSrcPitchBend][0] = uint8_t(r.bend_range + 64);
                }
        }
        // Data entry refused above because an NRPN is selected gets its chance here and can still
        // count as recognised.
        if (c == 6) {
            for (uint32_t m = partsOf(e, n, kRxControlChange); m;) {
                const int p = takeHighestPart(m);
                if (e.parts[p].nrpn_selected == 1 && applyNrpn(e, p, v)) {
                    recognised = true;
                    refresh = true;
                }
            }
        }
        if (v < 128) {
            for (uint32_t m = partsOf(e, n, kRxControlChange); m;) {
                const int p = takeHighestPart(m);
                part_block &b = e.blocks[p];
                if (c == 1 && (e.channels[p].rx & kRxModulation))
                    setContributions(e, b, kConModulation, kSrcModulation, v);
                // An assignable controller works in addition to its fixed meaning: if cc_number
                // holds 7, the same message sets the level and these contributions. Numbers above
                // 120 are never matched.
                if (c <= 120 && b.cc_number[0] == c) {
                    setContributions(e, b, kConCc1, kSrcCc1, v);
                    recognised = true;
                }
                if (c <= 120 && b.cc_number[1] == c) {
                    setContributions(e, b, kConCc2, kSrcCc2, v);
                    recognised = true;
                }
            }
            if (c == 1)
                recognised = true;
        }
    } else if (type == 0xA0) {
        // Pressure is only stored by key here, without going through the matrix; the mask keeps
        // the index within 128 entries.
        for (uint32_t m = partsOf(e, n, kRxPolyPressure); m;)
            e.blocks[takeHighestPart(m)].poly_pressure[ev.data1 & 127] = ev.data2;
        recognised = true;
    } else if (type == 0xD0) {
        for (uint32_t m = partsOf(e, n, kRxChannelPressure); m;)
            setContributions(e, e.blocks[takeHighestPart(m)], kConChannelPressure, kSrcChannelPressure, ev.data1);
        recognised = true;
    } else if (type == 0xE0) {
        // The row holds the depth set by the bend range. At the centre, bytes 0 and 64, all
        // contributions are 0; with a pitch depth of 66, a full upward bend gives 253 for
        // destination 0.
        for (uint32_t m = partsOf(e, n, kRxPitchBend); m;) {
            part_block &b = e.blocks[takeHighestPart(m)];
            (e.plain_paths ? pitch_bend_contributions_plain : e.kernels->pitch_bend_contributions)(
                b.matrix[kSrcPitchBend], ev.data1, ev.data2, b.contribution[kConPitchBend]);
        }
        recognised = true;
    }
    // Done once after all parts are updated. Changes to contributions alone do not ask for it.
    if (refresh)
        refresh_voice_parameters(e);
    if (!recognised)
        ++e.ignored;
    return kResultConsumed;
}

} // namespace sc55
