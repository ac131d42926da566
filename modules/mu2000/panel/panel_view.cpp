/*
 * Copies front panel and engine state into one flat snapshot, then derives display values from it.
 * fill_panel_view clears the record and writes the plain fields first; its helpers read some of
 * those fields back from the same snapshot, so the order of its steps matters. bar_value scales
 * one parameter per slot to a bar height, voice_absent_flag judges the selected voice, and
 * fill_message_view works out the address and data bytes that belong to the item under the edit
 * cursor. In four-part mode many values come from the engine's edit buffer instead of the part
 * blocks.
 */
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/panel_view.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/panel/panel.h"
#include "modules/mu2000/panel/panel_edit.h"
#include "modules/mu2000/panel/panel_lists.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

// The four-part index of an XG multi part low address (-1 when none).
int four_part_index(int low)
{
    // Answered before the layer lookup; fill_message_view then turns index 33 into address 35.
    if (low == 0x20)
        return 33;
    return layer_byte_of(0x08, low);
}

// Reads msb_voice_map, voice_map_variant, the bank bytes and part_mode from the snapshot, so the
// caller must have set them. A part mode other than 0 gives 0 on either path.
uint8_t voice_absent_flag(const native_engine &e, const panel_snapshot &s)
{
    const flash_holder h = e.holder();
    if (s.msb_voice_map == 0) {
        if (s.bank_msb == 0 && s.bank_lsb != 0 && s.part_mode == 0 && e.pm[kSystemBlock + kSysXgMode] != 0)
            return uint8_t(1 - voice_substituted(h, s.voice_map_variant, 0, s.bank_lsb, s.program));
        return 0;
    }
    if (s.part_mode == 0 && s.bank_msb >= 1 && s.bank_msb <= 125) {
        // Without a revision the flash is not consulted and the voice is flagged at once.
        if (!h.revision)
            return 1;
        const flash_view f = h.view();
        auto record_of = [&](int msb) -> uint64_t {
            int page = f.u8(flash_map::kGsPageByMsb + (msb & 0x7F));
            // Page 255 is replaced by page 76 before the address is formed. A page holds 128
            // four-byte entries, so page 2, program 5 lies 2 * 512 + 5 * 4 = 1044 bytes into the
            // pages.
            if (page == 255)
                page = 76;
            const uint64_t at = flash_map::kVoicePages + 512ull * uint32_t(page) + 4ull * (s.program & 0x7F);
            if (!f.has(at, 4))
                return 0;
            // The entry is an offset in 16-bit units, hence the doubling; 64-bit arithmetic keeps
            // a large entry from wrapping past the bounds test. The record's first 16 bytes must
            // fit before the end, otherwise the result is 0.
            const uint64_t w = f.u32(at);
            return (2 * w + flash_map::kVoiceRecords + 16 <= flash_map::kVoiceRecordsEnd)
                       ? flash_map::kVoiceRecords + 2 * w
                       : 0;
        };
        // The flag is set when the chosen bank leads to the same record as bank 0 for this
        // program, meaning the bank has no separate voice there. Two failed lookups both give 0
        // and so also compare equal.
        return record_of(s.bank_msb) == record_of(0);
    }
    return 0;
}

// Uses screen, play_item, edit_page and edit_cursor from the snapshot or panel. The result may
// fall below 0 when a stored value is under the item's minimum; the caller clamps it to 0..255.
int bar_value(const panel_controller &p, const native_engine &e, const panel_snapshot &s, int slot)
{
    if (s.screen == 0) {
        if (!e.four_part)
            return read_part_value(e, slot, p.play_item == 0 ? 1 : p.play_item);
        if (slot < 4) {
            // Maps the play item to a byte within a 36-byte layer. Slot 2 with item 3 reads 36 * 2
            // + 6 = 78. Keep it equal to the table in fill_panel_view, which reads the same item
            // for the selected layer.
            static constexpr int kBytes[7] = {0, 2, 3, 6, 5, 7, 8};
            return e.edit_buffer[36 * slot + kBytes[std::min<int>(p.play_item, 6)]];
        }
        return 0;
    }
    if (s.screen == 2 && s.edit_page <= 4 && slot < 64) {
        const panel_list list = page_list(s.edit_page, e.four_part && s.edit_page == 4);
        if (s.edit_cursor >= list.count)
            return 0;
        const panel_item &it = list.items[s.edit_cursor];
        const uint8_t *pr = e.part(slot);
        // Format 5 joins two nibbles stored in separate bytes: 8 and 3 give 8 * 16 + 3 = 131.
        // Items with high address 0x0A live outside the block indexed by low, so they need their
        // own offset.
        int v = it.format == 5    ? (pr[0x09] * 16 + (pr[0x0A] & 0x0F)) & 0xFF
                : it.high == 0x0A ? pr[kPartHighPass]
                                  : pr[it.low];
        // Integer division comes first, so the bar moves in steps of 16 for every five values: 12
        // above the minimum gives 2 * 16 = 32.
        if (it.format == 10 || it.format == 11)
            return (v - it.minimum) / 5 * 16;
        if (it.format == 4)
            return v < 64 ? (v & 15) * 8 : 0;
        // Scales the item's range onto 128 steps. With limits 0 and 127 the value passes
        // unchanged; with 40 and 88, a value of 64 gives 24 * 128 / 49 = 62. The range test below
        // prevents a division by zero.
        const int range = it.maximum - it.minimum + 1;
        return range <= 1 ? 0 : (v - it.minimum) * 128 / range;
    }
    return 0;
}

// Must run after the other snapshot fields are filled, since it reads the edit value, part mode,
// drum note and effect type from them. Where no branch calls set, sysex_count keeps the 0 from the
// initial clear, meaning there is no message.
void fill_message_view(const panel_controller &p, const native_engine &e, panel_snapshot &s)
{
    const int m = s.edit_value;
    const int page = s.edit_page, c = s.edit_cursor;
    auto set = [&](uint8_t h, uint8_t mid, uint8_t l, std::initializer_list<int> data) {
        s.sysex_address[0] = h;
        s.sysex_address[1] = mid;
        s.sysex_address[2] = l;
        int n = 0;
        for (int d : data)
            if (n < 4)
                s.sysex_data[n++] = uint8_t(d & 0x7F);
        s.sysex_count = uint8_t(n);
    };
    if (page <= 4) {
        const panel_list list = page_list(page, e.four_part && page == 4);
        if (c >= list.count)
            return;
        const panel_item &it = list.items[c];
        // A negative edit value is shown as 127 on these pages.
        const int v = m < 0 ? 127 : m;
        if (e.four_part) {
            int x;
            if (it.format == 5)
                x = 18;
            else if (it.format == 7)
                x = 24;
            else {
                const int i = four_part_index(it.low);
                // Layer indices become addresses that step over 9 and 24, the latter being taken
                // by format 7: index 8 stays 8, 9 becomes 10, 22 becomes 23 and 23 becomes 25. A
                // missing index stays -1, which the mask below turns into 0x7F.
                x = i < 0 ? -1 : i < 9 ? i : i <= 22 ? i + 1 : i + 2;
            }
            s.sysex_four_part = 1;
            if (it.format == 5)
                set(0x09, s.part, uint8_t(x), {v >> 4, v & 0x0F});
            else
                set(0x09, s.part, uint8_t(x & 0x7F), {v});
            return;
        }
        if (it.format == 5)
            set(it.high, s.part, it.low, {v >> 4, v & 0x0F});
        else
            set(it.high, s.part, it.low, {v});
        return;
    }
    if (page == 5) {
        // Part modes 2 to 5 select high addresses 0x30 to 0x33, so mode 3 gives 0x31. In other
        // modes there is no drum item to address.
        if (s.part_mode >= 2 && s.part_mode <= 5) {
            const panel_list list = page_list(5, false);
            if (c < list.count)
                set(uint8_t(0x30 + s.part_mode - 2), s.drum_note, list.items[c].low, {m});
        }
        return;
    }
    if (page == 6) {
        // Sent as four nibbles, highest first: 1024 is 0x0400 and becomes 0, 4, 0, 0.
        if (c == 0) {
            set(0x00, 0x00, 0x00, {(m >> 12) & 15, (m >> 8) & 15, (m >> 4) & 15, m & 15});
            return;
        }
        // The two tables are paired by index, so an entry added to one needs its partner in the
        // other. Cursors not listed produce no message.
        static constexpr int kCursors[12] = {2, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19};
        static constexpr uint8_t kAddr[12] = {0x06, 0x00, 0x01, 0x02, 0x03, 0x04, 0x08, 0x05, 0x09, 0x12, 0x14, 0x15};
        for (int k = 0; k < 12; ++k)
            if (kCursors[k] == c) {
                if (c == 17 && e.four_part)
                    return;
                s.sysex_native = 1;
                set(0x00, 0x00, kAddr[k], {c == 17 ? s.voice_map_variant : m});
            }
        return;
    }
    if (page >= 8 && page <= 11) {
        const parameter_descriptor *params[16];
        const int count = effect_parameters(p, e, page, params);
        const extra_list extras = effect_extras(page, s.variation_system);
        if (!e.four_part) {
            // The insertion page uses the block number as middle address; a negative block is
            // raised to 0.
            const uint8_t h = page == 11 ? 3 : 2, mid = page == 11 ? uint8_t(std::max<int>(p.effect_block, 0)) : 1;
            if (c == 0) {
                set(h, mid, page == 9 ? 0x20 : page == 10 ? 0x40 : 0x00, {s.effect_type >> 7, s.effect_type & 0x7F});
                return;
            }
            if (c - 1 < count) {
                const parameter_descriptor &d = *params[c - 1];
                // Cursor 0 is the type, so parameter c sits at index c - 1. Addresses jump after
                // number 10: on page 8, number 10 gives 11 but 11 gives 16; on page 10, number 1
                // gives 66 and 11 gives 112.
                const int hh = d.number;
                int low;
                if (page == 8)
                    low = hh <= 10 ? hh + 1 : hh + 5;
                else if (page == 9)
                    low = hh <= 10 ? hh + 33 : hh + 37;
                else if (page == 10)
                    low = hh <= 10 ? 2 * hh + 64 : hh + 101;
                else
                    low = hh > 10 ? hh + 21 : d.pair ? 2 * hh + 46 : hh + 1;
                const bool two = d.pair || (page == 10 && hh <= 10);
                if (two)
                    set(h, mid, uint8_t(low), {m >> 7, m & 0x7F});
                else
                    set(h, mid, uint8_t(low), {m});
                return;
            }
            if (c - 1 - count < extras.count)
                set(h, mid, uint8_t(extras.items[c - 1 - count].number & 0x7F), {m});
            return;
        }
        // Four-part mode: the setup's bytes.
        const int base = page == 8 ? 168 : page == 9 ? 177 : page == 10 ? 187 : (p.effect_block == 0 ? 214 : 229);
        int g;
        int bytes = 1;
        if (c == 0) {
            g = base;
            bytes = 2;
        } else if (c - 1 < count) {
            const int hh = params[c - 1]->number;
            if (page == 8)
                g = hh + 169;
            else if (page == 9)
                g = hh + 178;
            else if (page == 10) {
                g = hh == 10 ? 199 : 2 * hh + 187;
                bytes = 2;
            } else {
                g = base + (hh == 10 ? 12 : 2 * hh);
                bytes = 2;
            }
        } else {
            const int number = c - 1 - count < extras.count ? extras.items[c - 1 - count].number & 0xFF : 0;
            if (page == 8)
                g = 176;
            else if (page == 9)
                g = c - 1 - count == 0 ? 185 : 186;
            else if (page == 10)
                g = number >= 0x57 && number <= 0x5B ? 202 + (number == 0x5A   ? 3
                                                              : number == 0x5B ? 4
                                                                               : number - 0x57)
                                                     : 205;
            else
                g = base + (number == 0x0C ? 14 : 13);
        }
        s.sysex_four_part = 1;
        // The low address is the buffer offset plus 120, wrapped to a byte: 168 gives 288, which
        // becomes 32. Data is read from the buffer rather than from the edit value.
        if (bytes == 2)
            set(0x0B, 0x00, uint8_t((g + 120) & 0xFF), {e.edit_buffer[g % 244], e.edit_buffer[(g + 1) % 244]});
        else
            set(0x0B, 0x00, uint8_t((g + 120) & 0xFF), {e.edit_buffer[g % 244]});
        return;
    }
    if (page == 12) {
        // Bands are four addresses apart, matching the gain offsets in fill_panel_view: cursor 1
        // gives 1 and cursor 5 gives 17.
        if (c >= 1)
            set(0x02, 0x40, uint8_t(4 * c - 3), {m});
        return;
    }
    if (page == 13) {
        const panel_list list = page_list(13, false);
        if (c < list.count) {
            s.sysex_four_part = 1;
            set(0x0B, 0x00, uint8_t(list.items[c].low + 112), {m});
        }
    }
}

} // namespace

void fill_panel_view(const panel_controller &p, const native_engine &e, panel_snapshot &s)
{
    // Fields skipped by the conditional steps below rely on this clear to read as 0.
    std::memset(&s, 0, sizeof s);
    s.screen = p.screen;
    s.play_page = p.play_page;
    s.play_item = p.play_item;
    s.play_sub = p.play_sub;
    s.menu = p.menu;
    s.edit_page = p.edit_page;
    s.utility_action = p.utility_action;
    s.menu_cursor = p.menu_cursor[std::min<int>(p.menu, 6)];
    s.edit_cursor = p.page_cursor[std::min<int>(p.edit_page, 13)];
    s.utility_value = uint8_t(p.utility_value);
    s.message_kind = p.message_kind;
    s.mode_choice = p.mode_choice;
    s.blink = p.blink_clock >= 8820;
    s.part = uint8_t(p.part);
    const int part = p.part;
    if (part < 64) {
        s.bank_msb = e.pending_bank[part][0];
        s.bank_lsb = e.pending_bank[part][1];
        s.program = e.pending_bank[part][2];
        s.part_mode = e.part(part)[0x07];
    } else {
        // Parts from 64 up are AD inputs, 64 using entry 0 and 65 entry 1. Their bank_msb and
        // part_mode stay 0.
        const int q = (part - 64) & 1;
        s.bank_lsb = uint8_t(p.ad_category[q]);
        s.program = uint8_t(p.ad_preset[q]);
        s.ad_value = uint8_t(p.ad_preset[q]);
    }
    s.ad_source = uint8_t(p.ad_category[0]);
    // Has to be set before voice_absent_flag, which picks its path from it.
    s.msb_voice_map = e.pm[kSystemBlock + kSysXgMode] == 0;
    s.voice_map_variant = e.pm[kSystemBlock + kSysVoiceMap];
    if (part < 64)
        s.voice_absent = voice_absent_flag(e, s);
    s.contrast = uint8_t(p.setting[13]);
    s.solo = p.solo;
    s.mute_mask = p.mute_mask;
    s.ad_mute_mask = p.ad_mute_mask;
    s.solo_part = uint8_t(p.solo_part);
    s.volume = uint8_t(read_part_value(e, part, 1));
    s.expression = uint8_t(read_part_value(e, part, 2));
    s.pan = uint8_t(read_part_value(e, part, 3));
    s.reverb_send = uint8_t(read_part_value(e, part, 4));
    s.chorus_send = uint8_t(read_part_value(e, part, 5));
    s.variation_send = uint8_t(read_part_value(e, part, 6));
    s.note_shift = uint8_t(part < 64 ? e.part(part)[0x08] : 64);
    s.meters_are_levels = s.screen == 0 && s.play_item == 0;
    // Levels are loaded atomically one by one, so each is whole but the 66 need not belong to the
    // same moment.
    for (int i = 0; i < 66; ++i)
        s.meters[i] = s.meters_are_levels
                          ? std::atomic_ref<const uint8_t>(p.part_meter[i]).load(std::memory_order_relaxed)
                          : uint8_t(std::clamp(bar_value(p, e, s, i), 0, 255));
    s.edit_value = s.screen == 2 ? edit_value(p, e) : 0;
    s.drum_note = uint8_t(p.drum_note);
    s.variation_system = e.pm[kEffectStore + 0x5A] == 1;
    // -1 means no part applies, as on pages 8 and 9; the pages below that have one overwrite it.
    s.effect_part = -1;
    if (s.edit_page >= 8 && s.edit_page <= 11) {
        s.effect_type = effect_type_code(p, e, s.edit_page);
        if (s.edit_page == 10)
            s.effect_part = e.pm[kEffectStore + 0x5B];
        else if (s.edit_page == 11) {
            const int b = p.effect_block;
            s.effect_part = b >= 0 && b <= 3 ? e.pm[kInsertionStore + 128 * b + 0x0C]
                            : b == -1        ? e.pm[kEffectStore + 0x0C]
                                             : 0;
        }
    }
    if (s.edit_page == 12) {
        for (int b = 0; b < 5; ++b) {
            s.eq_gain[b] = e.pm[kEqStore + 1 + 4 * b];
            s.eq_freq[b] = e.pm[kEqStore + 2 + 4 * b];
        }
        s.eq_type = e.four_part ? e.edit_buffer[208] : e.pm[kEqStore];
    }
    s.effect_block = int8_t(p.effect_block);
    s.four_part = e.four_part;
    if (e.four_part) {
        s.four_part_view = p.four_part_view;
        s.setup_bank = uint8_t(e.four_part_bank);
        s.setup_number = uint8_t(e.four_part_number);
        // The name follows the four 36-byte layers (4 * 36 = 144). Its 12 bytes are copied without
        // adding a terminator.
        std::memcpy(s.setup_name, e.edit_buffer + 144, 12);
        for (int k = 0; k < 4; ++k) {
            s.layer_byte17[k] = e.edit_buffer[36 * k + 17];
            s.layer_voice[k][0] = e.edit_buffer[36 * k + 34];
            s.layer_voice[k][1] = e.edit_buffer[36 * k + 35];
            s.layer_voice[k][2] = e.edit_buffer[36 * k];
        }
        s.setup_volume = e.edit_buffer[156];
        s.setup_pan = e.edit_buffer[157];
        s.setup_common[0] = e.edit_buffer[175];
        s.setup_common[1] = e.edit_buffer[184];
        s.setup_common[2] = e.edit_buffer[201];
        s.transpose = e.pm[kSystemBlock + 0x06];
        // Parts above 3 show the last layer, which keeps the offsets within the four layers.
        const int layer = std::min(part, 3);
        s.layer_volume = e.edit_buffer[36 * layer + 2];
        s.layer_mode = p.layer_mode;
        static constexpr int kBytes[7] = {0, 2, 3, 6, 5, 7, 8};
        s.layer_item_value = e.edit_buffer[36 * layer + kBytes[std::min<int>(p.play_item, 6)]];
        s.recall_bank = uint8_t(e.recall_bank);
        s.recall_number = uint8_t(e.recall_number);
        s.name_cursor = uint8_t(p.name_cursor);
        s.copy_bank = uint8_t(p.copy_bank);
        s.copy_source = uint8_t(p.copy_source);
        s.copy_dest = uint8_t(p.copy_dest);
        s.copy_cursor = uint8_t(p.copy_cursor);
        s.store_slot = uint8_t(p.store_slot);
        s.mute_all = p.mute_all;
    }
    s.message_origin = p.message_origin;
    s.sysex_view = p.sysex_view;
    s.notice = p.skip_next;
    s.overlay = uint8_t(p.event_overlay);
    s.overlay_value = p.event_value;
    s.progress = uint8_t(p.progress);
    if (s.sysex_view && s.screen == 2)
        fill_message_view(p, e, s);
}

} // namespace zez2000
