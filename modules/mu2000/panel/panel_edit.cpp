// The panel's cursor and value buttons on every screen, voice stepping, the A/D presets, the
// effect pages and the four-part setups.
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/panel_edit.h"

#include <algorithm>
#include <cstring>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/panel/panel.h"
#include "modules/mu2000/panel/panel_lists.h"
#include "modules/mu2000/data/revision.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

// One count for each category of the first A/D input. apply_ad_preset adds up the counts before
// the chosen category to get a flat preset index, and edit_play_value uses the chosen count as its
// upper limit, so a changed count shifts the index of every later category.
constexpr int kAdCounts1[8] = {13, 13, 13, 5, 16, 9, 13, 9};

// Gathers a short byte list and hands it to the engine as one internal XG message to address
// h/m/l. The buffer takes at most 16 bytes; the longest list passed in this file has six, and the
// 20-byte equalizer block goes straight to send_internal_xg instead.
void xg(native_engine &e, uint8_t h, uint8_t m, uint8_t l, std::initializer_list<uint8_t> data)
{
    uint8_t d[16];
    int n = 0;
    for (uint8_t b : data)
        d[n++] = b;
    e.send_internal_xg(h, m, l, d, n);
}

// The catalogue list of an effect page: reverb, chorus, or the variation list.
const effect_type_entry *catalogue_list(const native_engine &e, int page, int &count)
{
    const effect_type_catalogue *c = e.catalogue;
    count = 0;
    // Without a catalogue the count stays 0 and the result is null, so a caller may loop over the
    // count but must not index the list.
    if (!c)
        return nullptr;
    if (page == 8) {
        count = 19;
        return c->reverb;
    }
    if (page == 9) {
        count = 21;
        return c->chorus;
    }
    // Pages 10 and 11 both end up here: the insertion blocks choose their types from the variation
    // list.
    count = 118;
    return c->variation;
}

// Picks the parameter directory for a page. Page 11 shares the variation directory, in step with
// catalogue_list.
effect_directory directory_of(int page)
{
    return page == 8 ? effect_directory::reverb : page == 9 ? effect_directory::chorus : effect_directory::variation;
}

// Turns a page into a block number: pages 8, 9 and 10 give 0, 1 and 2, and page 11 gives
// effect_block + 3. An effect_block of -3 to -1 on page 11 therefore reaches blocks 0 to 2 again,
// as in effect_type_code.
int block_index_of(const panel_controller &p, int page) { return page == 11 ? p.effect_block + 3 : page - 8; }

// The stored value of a parameter (1-16) of an effect block 0-6.
int block_parameter(const native_engine &e, int block, int number)
{
    // Parameter numbers start at 1 while the arrays start at 0; a number outside 1 to 16 reads as
    // 0 instead of running past the array.
    if (number < 1 || number > 16)
        return 0;
    if (block == 0)
        return e.reverb_sel.params[number - 1];
    if (block == 1)
        return e.chorus.params[number - 1];
    if (block == 2)
        return e.variation_block.rec.params[number - 1];
    if (block >= 3 && block <= 6)
        return e.insertion_blocks[block - 3].rec.params[number - 1];
    return 0;
}

// Reads an extra item from one of two homes. Format 0 items are held in the panel itself, one byte
// per block; the others live in engine memory at the low byte of their number, with blocks 0 to 2
// sharing one store and each insertion block having its own 128 bytes.
int extra_value(const panel_controller &p, const native_engine &e, int block, const effect_extra &x)
{
    if (x.format == 0)
        return p.block_extra[std::clamp(block, 0, 6)];
    const int low = x.number & 0xFF;
    if (block <= 2)
        return e.pm[kEffectStore + low];
    return e.pm[kInsertionStore + 128 * (block - 3) + low];
}

} // namespace

// Packs the type of the page's effect into one number, MSB * 128 + LSB, so that MSB 1 and LSB 17
// give 145. Callers compare it with catalogue entries packed the same way. A page or block with no
// effect gives 0.
int effect_type_code(const panel_controller &p, const native_engine &e, int page)
{
    const uint8_t *f = e.pm + kEffectStore;
    switch (page) {
    case 8: return f[0x00] * 128 + f[0x01];
    case 9: return f[0x20] * 128 + f[0x21];
    case 10: return e.variation_block.type_msb * 128 + e.variation_block.type_lsb;
    case 11:
        if (p.effect_block == -3)
            return f[0x00] * 128 + f[0x01];
        if (p.effect_block == -2)
            return f[0x20] * 128 + f[0x21];
        if (p.effect_block == -1)
            return e.variation_block.type_msb * 128 + e.variation_block.type_lsb;
        if (p.effect_block >= 0 && p.effect_block <= 3)
            return e.insertion_blocks[p.effect_block].type_msb * 128 + e.insertion_blocks[p.effect_block].type_lsb;
        return 0;
    default: return 0;
    }
}

int effect_parameters(const panel_controller &p, const native_engine &e, int page, const parameter_descriptor **out)
{
    const int code = effect_type_code(p, e, page);
    // The lookup wants the MSB in the high byte, so the 7-bit packing is undone first: 145 becomes
    // 1 << 8 | 17, which is 0x0111.
    const parameter_list list =
        lookup_effect_parameters(directory_of(page), uint16_t((code >> 7) << 8 | (code & 0x7F)));
    int count = 0;
    // Callers pass an array of 16 pointers, so the count must stop there however long the list is.
    for (int i = 0; i < list.count && count < 16; ++i) {
        // In four-part mode the page shrinks to parameters 1 to 5, plus number 10 on pages 10 and
        // 11. Cursor positions count the entries that are kept, so a position has to be turned
        // into a number through this list and not used as one.
        const int n = list.list[i].number;
        if (e.four_part && !(n < 6 || (n == 10 && page >= 10)))
            continue;
        out[count++] = &list.list[i];
    }
    return count;
}

// Gives the number of cursor positions on the current page. move_cursor limits the cursor with it,
// so it has to agree with how edit_value and edit_page_value interpret a position.
int page_positions(const panel_controller &p, const native_engine &e)
{
    const int page = p.edit_page;
    if (page <= 4)
        return p.part >= 64 && page == 4 ? 1 : page_list(page, e.four_part && page == 4).count;
    if (page == 5 || page == 6 || page == 7 || page == 13)
        return page_list(page, false).count;
    // Position 0 is the equalizer type and positions 1 to 5 are one value for each of the five
    // bands.
    if (page == 12)
        return 6;
    if (page >= 8 && page <= 11) {
        const parameter_descriptor *params[16];
        const int n = effect_parameters(p, e, page, params);
        const bool system = e.pm[kEffectStore + 0x5A] == 1;
        // The order on an effect page is the type, then the parameters, then the extra items. Four
        // parameters and two extras make seven positions, 0 to 6.
        return 1 + n + effect_extras(page, system).count;
    }
    return 1;
}

// Reads the value behind a play-screen item, using the same item numbers as edit_play_value, which
// adds its step to this result and writes it back. Parts from 64 up are the A/D inputs and have
// records of their own; an item they lack reads as 64.
int read_part_value(const native_engine &e, int part, int item)
{
    if (part >= 64) {
        const uint8_t *ad = e.ad_record[(part - 64) & 1];
        switch (item) {
        case 1: return ad[0];
        case 2: return e.ad_expression[(part - 64) & 1];
        case 3: return ad[1];
        case 4: return ad[2];
        case 5: return ad[3];
        case 6: return ad[4];
        default: return 64;
        }
    }
    const uint8_t *pr = e.part(part);
    switch (item) {
    case 1: return pr[0x0B];
    case 2: return pr[kPartExpression];
    case 3: return pr[0x0E];
    case 4: return pr[0x13];
    case 5: return pr[0x12];
    case 6:
        // Item 6 has two meanings. When byte 0x5A is 1 it is a level held in the part; otherwise
        // it is a switch, showing 127 if byte 0x5B names this part and 0 if not.
        if (e.pm[kEffectStore + 0x5A] == 1)
            return pr[0x14];
        return e.pm[kEffectStore + 0x5B] == part ? 127 : 0;
    default: return pr[0x08];
    }
}

// Tells whether a bank and program select a voice worth stopping at, as opposed to one that falls
// back to the same record as LSB 0. step_voice uses it to skip over banks that would not change
// the sound.
int voice_substituted(const flash_holder &holder, int variant, int msb, int lsb, int program)
{
    const flash_view f = holder.view();
    auto record = [&](int page) -> uint64_t {
        // A voice page is 128 entries of 4 bytes, hence 512 bytes per page. The lambda has three
        // kinds of result: all ones if the entry lies outside the flash, 0 if it points outside
        // the voice records, and otherwise the byte offset of the record.
        const uint64_t at = flash_map::kVoicePages + 512ull * uint32_t(page) + 4ull * uint32_t(program & 0x7F);
        if (!f.has(at, 4))
            return ~uint64_t(0);
        const uint64_t w = f.u32(at);
        // The entry counts 16-bit words, so it is doubled to give bytes. At least 16 bytes must
        // remain before the end of the record area.
        return (2 * w + flash_map::kVoiceRecords + 16 <= flash_map::kVoiceRecordsEnd) ? flash_map::kVoiceRecords + 2 * w
                                                                                      : 0;
    };
    auto page_of = [&](int m, int l) {
        // The first table maps an MSB to a page, but results 201, 77 and 0 stand for a second
        // table indexed by LSB. For 201 and 0 a nonzero variant selects the second half of that
        // table, 128 bytes further on.
        const int page = f.u8(flash_map::kXgPageByMsb + (m & 0x7F));
        if (page == 201)
            return int(f.u8((variant ? flash_map::kXgPage201ByLsb + 128 : flash_map::kXgPage201ByLsb) + (l & 0x7F)));
        if (page == 77)
            return int(f.u8(flash_map::kXgPage77ByLsb + (l & 0x7F)));
        if (page == 0)
            return int(f.u8((variant ? flash_map::kXgPage0ByLsb + 128 : flash_map::kXgPage0ByLsb) + (l & 0x7F)));
        return page;
    };
    auto differs = [&]() {
        const uint64_t base = record(page_of(msb, 0));
        // If the entry for LSB 0 lies outside the flash there is nothing to compare with, so a
        // nonzero result is enough to count.
        if (base == ~uint64_t(0))
            return record(page_of(msb, lsb)) != 0;
        return record(page_of(msb, lsb)) != base;
    };
    if (msb == 64)
        return lsb == 0;
    if (msb == 48) {
        for (int l : {0, 8, 16, 24, 48, 56, 64, 72, 80, 88, 96, 104, 120})
            if (lsb == l)
                return 1;
        return 0;
    }
    if (msb == 0) {
        // LSB 0 is accepted before the revision is looked at, so a search through the LSBs of bank
        // 0 has a place to stop even when no tables can be used.
        if (lsb == 0 || lsb > 125)
            return 1;
        if (!holder.revision)
            return 0;
        return differs();
    }
    if (lsb == 0)
        return 1;
    if (lsb > 9 || !holder.revision)
        return 0;
    if (msb == 16)
        return lsb < 2 ? 0 : record(page_of(msb, lsb)) != 0;
    return differs();
}

// Numbers from 256 up mark extra items and are looked up in the page's extras; lower ones are
// parameters of the block. An extra that the current layout doesn't offer reads as 0.
int read_effect_value(const panel_controller &p, const native_engine &e, int page, int n)
{
    const int block = block_index_of(p, page);
    if (n >= 256) {
        const extra_list extras = effect_extras(page, e.pm[kEffectStore + 0x5A] == 1);
        for (int i = 0; i < extras.count; ++i)
            if (extras.items[i].number == n)
                return extra_value(p, e, block, extras.items[i]);
        return 0;
    }
    return block_parameter(e, block, n);
}

// Returns the value under the cursor of the edit screen, or 0 on any other screen. The edit
// functions start from this value for several pages, so what is shown and what is stepped stay the
// same. On pages 0 to 4, -1 means there is no value or that the item is off.
int32_t edit_value(const panel_controller &p, const native_engine &e)
{
    if (p.screen != 2)
        return 0;
    const int page = p.edit_page, c = p.page_cursor[std::min<int>(page, 13)];
    const int part = p.part;
    if (page <= 4) {
        if (part >= 64)
            return -1;
        const panel_list list = page_list(page, e.four_part && page == 4);
        if (c >= list.count)
            return 0;
        const panel_item &it = list.items[c];
        const uint8_t *pr = e.part(part);
        int v;
        // This value is spread over two bytes as two nibbles: 8 and 5 give 8 * 16 + 5 = 133.
        // edit_page_value splits it the same way when it sends.
        if (it.format == 5)
            v = (pr[0x09] * 16 + (pr[0x0A] & 0x0F)) & 0xFF;
        else if (it.high == 0x08)
            v = pr[it.low];
        else if (it.high == 0x0A && it.low == 0x20)
            v = pr[kPartHighPass];
        else
            v = pr[0];
        // For format 4, stored values from 64 up mean off and are reported as -1. A step up from
        // off thus lands on 0, and edit_page_value sends a negative result back as 0x7F.
        if (it.format == 4 && v >= 64)
            return -1;
        return v;
    }
    if (page == 5) {
        const panel_list list = page_list(5, false);
        if (c >= list.count || part >= 64)
            return 0;
        const int low = list.items[c].low;
        // Squeezes the scattered drum addresses into an index within a 23-byte note record: 0x00
        // to 0x0F keep their place, and 0x20 to 0x61 are packed into 16 to 22.
        int k = low <= 0x0F   ? low
                : low == 0x20 ? 16
                : low == 0x21 ? 17
                : low == 0x24 ? 18
                : low == 0x25 ? 19
                : low == 0x50 ? 20
                : low == 0x60 ? 21
                : low == 0x61 ? 22
                              : 0;
        const int mode = e.part(part)[0x07];
        const int note = p.drum_note;
        // Modes 2 to 5 use drum setups 0 to 3 in engine memory, which hold notes 13 to 91. For
        // mode 3, note 36 and index 1 the offset is one whole setup plus 23 * 23 + 1 = 530 bytes.
        if (mode >= 2 && mode <= 5)
            return note >= 13 && note <= 91 ? e.pm[kDrumSetups + kDrumSetupSize * (mode - 2) + 23 * (note - 13) + k]
                                            : 0;
        const int kit = e.part(part)[kPartKit];
        const flash_view &f = e.flash;
        if (kit < 128) {
            const uint32_t ptr = f.u32(flash_map::kDrumKitMaps + 4u * uint32_t(kit));
            // Other drum modes have no setup in memory, so the value comes from the flash kit. The
            // pointer must fall in the known map area, and an entry of 0xFFFF means the kit has no
            // such note; both cases drop through to the defaults below.
            if (ptr >= flash_map::kDrumKitMapFirst && ptr <= flash_map::kDrumKitMapLast) {
                const uint16_t entry = f.u16(ptr + 2u * uint32_t(note & 0x7F));
                if (entry != 0xFFFF) {
                    // The kit's note record is read for these indexes alone; any other index shows
                    // the neutral 64.
                    if ((k >= 2 && k <= 10) || (k >= 16 && k <= 19) || k == 21 || k == 22)
                        return f.u8(flash_map::kDrumNoteRecords + uint32_t(entry) + uint32_t(k));
                    return 64;
                }
            }
        }
        if (k <= 10)
            return f.u8(flash_map::kDefaultDrumNote + uint32_t(k));
        return k == 18 ? 12 : k == 19 ? 54 : 64;
    }
    if (page == 6) {
        if (c == 0) {
            const uint8_t *s = e.pm + kSystemBlock;
            // The tuning is held as four nibbles, highest first: 0, 4, 0, 0 makes 4 * 256 = 1024.
            return (s[0] & 15) * 4096 + (s[1] & 15) * 256 + (s[2] & 15) * 16 + (s[3] & 15);
        }
        // In four-part mode this setting is shown as a fixed 2, and edit_page_value refuses to
        // change it.
        if (c == 17)
            return e.four_part ? 2 : p.setting[17];
        return c < 20 ? p.setting[c] : 0;
    }
    if (page >= 8 && page <= 11) {
        if (c == 0) {
            int count;
            const effect_type_entry *list = catalogue_list(e, page, count);
            const int code = effect_type_code(p, e, page);
            // Position 0 shows where the current type stands in the catalogue, not its code. A
            // type that isn't listed shows as entry 0.
            for (int i = 0; i < count; ++i)
                if (list[i].msb * 128 + list[i].lsb == code)
                    return i;
            return 0;
        }
        const parameter_descriptor *params[16];
        const int count = effect_parameters(p, e, page, params);
        const int n = c - 1;
        if (n < count)
            return read_effect_value(p, e, page, params[n]->number);
        const extra_list extras = effect_extras(page, e.pm[kEffectStore + 0x5A] == 1);
        if (n - count < extras.count)
            return extra_value(p, e, block_index_of(p, page), extras.items[n - count]);
        return 0;
    }
    if (page == 12) {
        if (c == 0)
            return e.pm[kEqStore];
        return c <= 5 ? e.pm[kEqStore + 1 + 4 * (c - 1)] : 0;
    }
    if (page == 13) {
        if (c == 0)
            return 0;
        const panel_list list = page_list(13, false);
        return c < list.count ? e.edit_buffer[list.items[c].low] : 0;
    }
    return 0;
}

// --- cursors

void move_cursor(panel_controller &p, native_engine &e, int step)
{
    // While the SysEx view is open the cursor is locked on every screen but the play screen.
    if (p.sysex_view && p.screen != 0)
        return;
    switch (p.screen) {
    case 0: {
        const bool layer_items = e.four_part && p.layer_mode;
        const int last = e.four_part ? 6 : 7;
        // In this mode item 0 has two sub-positions. Moving left goes to sub-position 1, and
        // moving right returns to 0 before leaving for item 1.
        if (e.four_part && !p.layer_mode) {
            if (p.play_item == 0) {
                if (step < 0)
                    p.play_sub = 1;
                else if (p.play_sub)
                    p.play_sub = 0;
                else
                    p.play_item = 1;
            } else {
                p.play_item = uint8_t(std::clamp(p.play_item + step, 0, last));
            }
            return;
        }
        // Item 0 is made of sub-positions that run 2, 1, 0 from left to right, followed by item 1.
        // Sub-position 2 is reached from 1 or 2 and exists for parts below 64; an A/D part stops
        // at 1.
        if (p.play_item == 0) {
            if (step < 0)
                p.play_sub = uint8_t(p.part < 64 && p.play_sub ? 2 : 1);
            else if (p.play_sub == 2)
                p.play_sub = 1;
            else if (p.play_sub == 1)
                p.play_sub = 0;
            else
                p.play_item = 1;
            return;
        }
        const int next = std::clamp(p.play_item + step, 0, layer_items ? 6 : 7);
        // Coming back from item 1 enters item 0 at its rightmost sub-position, so that a left step
        // mirrors a right step.
        if (p.play_item == 1 && next == 0)
            p.play_sub = 0;
        p.play_item = uint8_t(next);
        return;
    }
    case 1: {
        const int count = menu_item_count(p, e, p.menu);
        // An empty menu would give an upper limit of -1, and std::clamp requires the upper limit
        // not to be below the lower one; std::max keeps it at 0.
        p.menu_cursor[p.menu] = uint8_t(std::clamp(p.menu_cursor[p.menu] + step, 0, std::max(count - 1, 0)));
        return;
    }
    case 2: {
        const int page = std::min<int>(p.edit_page, 13);
        p.page_cursor[page] = uint8_t(std::clamp(p.page_cursor[page] + step, 0, std::max(page_positions(p, e) - 1, 0)));
        if (page >= 8 && page <= 11) {
            p.effect_page_last = uint8_t(page);
            p.effect_block_last = p.effect_block;
        }
        return;
    }
    case 4: {
        const int next = std::clamp(p.mode_choice + step, 0, 2);
        // The change flag is raised for a real move alone, so pushing against either end leaves it
        // as it was.
        if (next != p.mode_choice) {
            p.mode_choice = uint8_t(next);
            p.mode_changed = 1;
        }
        return;
    }
    case 6: p.name_cursor = std::clamp(p.name_cursor + step, 0, 11); return;
    case 7: p.copy_cursor = std::clamp(p.copy_cursor + step, 0, 2); return;
    default: return;
    }
}

// --- voices

namespace {

// Records the choice in pending_bank and sends bank MSB, LSB and program as one message. The
// stepping functions read pending_bank as their starting point, so it must be updated together
// with the message or the next step would start from the old voice.
void send_voice(native_engine &e, int part, int msb, int lsb, int program)
{
    e.pending_bank[part][0] = uint8_t(msb);
    e.pending_bank[part][1] = uint8_t(lsb);
    e.pending_bank[part][2] = uint8_t(program);
    xg(e, 0x08, uint8_t(part), 0x01, {uint8_t(msb), uint8_t(lsb), uint8_t(program)});
}

// Bank 120 is checked against a fixed list of programs; other banks ask the flash tables for a
// kit.
bool kit_exists(const native_engine &e, int msb, int program)
{
    if (msb == 120) {
        for (int prog : {0, 8, 16, 24, 25, 32, 40, 48, 56})
            if (prog == program)
                return true;
        return false;
    }
    return drum_kit_index(e.holder(), msb, program) >= 0;
}

// Walks through the programs of banks 127, 126 and 120, in that order, until it meets an existing
// kit. Stepping up from program 127 of bank 127 continues at program 0 of bank 126. Past either
// end it returns without sending, so the current kit stays.
void step_drum_kit(native_engine &e, int part, int step)
{
    static constexpr int kBanks[3] = {127, 126, 120};
    int bank = 0;
    for (int i = 0; i < 3; ++i)
        if (kBanks[i] == e.pending_bank[part][0])
            bank = i;
    int program = e.pending_bank[part][2];
    // With steps of one, 385 rounds are enough to pass all 128 programs of all three banks, and
    // the limit also ends the loop if no kit is found.
    for (int guard = 0; guard < 3 * 128 + 1; ++guard) {
        program += step;
        if (program > 127 || program < 0) {
            const int next = bank + (program > 127 ? 1 : -1);
            if (next < 0 || next > 2)
                return;
            bank = next;
            program = program > 127 ? 0 : 127;
        }
        if (kit_exists(e, kBanks[bank], program)) {
            e.pending_bank[part][0] = uint8_t(kBanks[bank]);
            e.pending_bank[part][1] = 0;
            e.pending_bank[part][2] = uint8_t(program);
            xg(e, 0x08, uint8_t(part), 0x01, {uint8_t(kBanks[bank]), 0, uint8_t(program)});
            return;
        }
    }
}

// Compares the voice a bank MSB gives with the one bank 0 gives for the same program. Equal
// offsets mean the bank adds nothing, so step_voice passes over it.
bool gs_tone_differs(const native_engine &e, int msb, int program)
{
    const flash_holder h = e.holder();
    if (!h.revision)
        return false;
    return voice_offset(h, 0, 0, msb, 0, program) != voice_offset(h, 0, 0, 0, 0, program);
}

// Steps the voice of the current part. Sub-position 0 changes the program, 1 the bank within one
// program, and 2 the bank with a carry into neighbouring programs. Drum parts are handled first,
// since their steps go from kit to kit.
void step_voice(panel_controller &p, native_engine &e, int step)
{
    const int part = p.part;
    const uint8_t *pr = e.part(part);
    const bool xg_mode = e.pm[kSystemBlock + kSysXgMode] != 0;
    int msb = e.pending_bank[part][0], lsb = e.pending_bank[part][1], program = e.pending_bank[part][2];
    const int variant = e.pm[kSystemBlock + kSysVoiceMap];
    if (pr[0x07]) {
        if (p.play_sub != 0)
            return;
        if (xg_mode) {
            step_drum_kit(e, part, step);
            return;
        }
        static constexpr int kSets[10] = {0, 8, 16, 24, 25, 32, 40, 48, 56, 127};
        int i = 0;
        for (int k = 0; k < 10; ++k)
            if (kSets[k] <= program)
                i = k;
        // The search leaves i at the last set not above the program. If the program lies between
        // two sets, a downward step must land on that one and not the one before it: from 10, i
        // goes from 1 to 2 and the step brings it back to 1, which is set 8.
        if (kSets[i] != program && step < 0)
            ++i;
        i = std::clamp(i + step, 0, 9);
        send_voice(e, part, msb, lsb, kSets[i]);
        return;
    }
    if (p.play_sub == 0) {
        const int next = program + step;
        if (next < 0 || next > 127)
            return;
        send_voice(e, part, msb, lsb, next);
        return;
    }
    if (xg_mode) {
        // Sub-position 2 uses the shorter bank list with MSB 0 and 121; sub-position 1 goes
        // through all four and stops at the ends.
        const bool sub2 = p.play_sub == 2;
        static constexpr int kList1[4] = {0, 48, 64, 121};
        static constexpr int kList2[2] = {0, 121};
        const int *list = sub2 ? kList2 : kList1;
        const int count = sub2 ? 2 : 4;
        int index = 0;
        for (int k = 0; k < count; ++k)
            if (list[k] == msb)
                index = k;
        for (int guard = 0; guard < 4 * 128 + 2; ++guard) {
            lsb += step;
            if (lsb > 127 || lsb < 0) {
                const int next = index + (lsb > 127 ? 1 : -1);
                if (next >= 0 && next < count) {
                    index = next;
                    lsb = lsb > 127 ? 0 : 127;
                } else if (!sub2) {
                    return;
                } else if (lsb > 127) {
                    // Past the last bank the search restarts at bank 0 with the next program. The
                    // program stays within its group of eight: 15 becomes 8 | 0 = 8, not 16. LSB 0
                    // is accepted by the check below, so this round ends the search.
                    index = 0;
                    lsb = 0;
                    program = (program & ~7) | ((program + 1) & 7);
                } else {
                    index = count - 1;
                    lsb = 0;
                    for (int l = 9; l >= 1; --l)
                        if (voice_substituted(e.holder(), variant, list[index], l, program)) {
                            lsb = l;
                            break;
                        }
                    program = (program & ~7) | ((program - 1) & 7);
                    send_voice(e, part, list[index], lsb, program);
                    return;
                }
            }
            if (voice_substituted(e.holder(), variant, list[index], lsb, program)) {
                send_voice(e, part, list[index], lsb, program);
                return;
            }
        }
        return;
    }
    // GS mode: the bank MSB.
    for (int guard = 0; guard < 130; ++guard) {
        msb += step;
        if (msb > 127 || msb < 0) {
            if (p.play_sub == 1)
                return;
            if (step > 0) {
                msb = 0;
                program = (program & ~7) | ((program + 1) & 7);
            } else {
                msb = 0;
                for (int m = 125; m >= 1; --m)
                    if (gs_tone_differs(e, m, program)) {
                        msb = m;
                        break;
                    }
                program = (program & ~7) | ((program - 1) & 7);
            }
            send_voice(e, part, msb, 0, program);
            return;
        }
        // MSB 0, 126 and 127 are accepted without a comparison; any other bank must give a
        // different voice from bank 0.
        if (msb == 0 || msb == 126 || msb == 127 || gs_tone_differs(e, msb, program)) {
            send_voice(e, part, msb, 0, program);
            return;
        }
    }
}

// Sends a stored A/D preset to the engine as a series of XG messages. Both inputs receive their
// part settings, while the effect setup that follows belongs to input 0.
void apply_ad_preset(panel_controller &p, native_engine &e, int q)
{
    int index = p.ad_preset[q];
    // Turns category and preset into a flat index for the first input: category 2, preset 4 is 4 +
    // 13 + 13 = 30.
    if (q == 0)
        for (int c = 0; c < p.ad_category[0] && c < 8; ++c)
            index += kAdCounts1[c];
    const uint32_t at = ad_preset_offset(index);
    const flash_view &f = e.flash;
    const uint8_t qq = uint8_t(q);
    // Offsets count from the point that ad_preset_offset returns and may be negative, since the
    // preset begins 12 bytes before it; the sum is formed in a signed 64-bit type for that reason.
    auto byte = [&](int rel) { return f.u8(uint32_t(int64_t(at) + rel)); };
    xg(e, 0x10, qq, 0x0B, {byte(-12)});
    uint8_t pan = byte(-10);
    // 0xFF means the preset stores no pan, so a fixed value per input takes its place.
    if (pan == 0xFF)
        pan = q ? 0x7F : 0x01;
    xg(e, 0x10, qq, 0x0E, {pan});
    xg(e, 0x10, qq, 0x13, {byte(-9)});
    xg(e, 0x10, qq, 0x12, {byte(-8)});
    if (q != 0)
        return;
    const int kind = byte(8);
    if (kind == 1) {
        xg(e, 0x02, 0x01, 0x40, {byte(-7), byte(-6)});
        static constexpr uint8_t kAddr[5] = {0x42, 0x44, 0x46, 0x48, 0x4A};
        // 0xFF marks a parameter the preset leaves alone, so nothing is sent for it.
        for (int i = 0; i < 5; ++i)
            if (byte(-5 + i) != 0xFF)
                xg(e, 0x02, 0x01, kAddr[i], {0x00, byte(-5 + i)});
        // The six bytes fill addresses 0x56 to 0x5B. The last two matter most: 0x5A gets 0, and
        // 0x5B gets 0x40, which is 64, the part number of the first A/D input.
        xg(e, 0x02, 0x01, 0x56, {0x40, 0x40, 0x00, 0x00, 0x00, 0x40});
        xg(e, 0x03, 0x02, 0x0C, {0x7F});
        xg(e, 0x03, 0x03, 0x0C, {0x7F});
    } else if (kind == 2 || kind == 3) {
        // 0x7F matches no part in read_part_value, so this takes the variation effect away from
        // whichever part had it before the insertion block is set up.
        xg(e, 0x02, 0x01, 0x5B, {0x7F});
        xg(e, 0x03, 0x02, 0x0C, {0x7F});
        const uint8_t msb = byte(38), lsb = byte(39);
        xg(e, 0x03, 0x03, 0x00, {msb, lsb});
        const bool pairs = effect_uses_pairs(msb, lsb);
        for (int k = 0; k < 10; ++k) {
            const uint16_t w = uint16_t(byte(40 + 2 * k) << 8 | byte(41 + 2 * k));
            if ((w & 0xFF) == 0xFF)
                continue;
            // Types with paired parameters take 14 bits as two 7-bit halves, so 300 is sent as 2
            // and 44. The address steps by two from 0x30, as in send_effect_parameter; single-byte
            // types step by one from 0x02.
            if (pairs)
                xg(e, 0x03, 0x03, uint8_t(0x30 + 2 * k), {uint8_t((w >> 7) & 0x7F), uint8_t(w & 0x7F)});
            else
                xg(e, 0x03, 0x03, uint8_t(0x02 + k), {uint8_t(w & 0xFF)});
        }
        // These addresses, 0x21 to 0x25, are parameters 12 to 16 in the numbering of
        // send_effect_parameter.
        for (int k = 0; k < 5; ++k)
            if (byte(61 + k) != 0xFF)
                xg(e, 0x03, 0x03, uint8_t(0x21 + k), {byte(61 + k)});
        xg(e, 0x03, 0x03, 0x0C, {0x40});
    } else {
        xg(e, 0x02, 0x01, 0x5B, {0x7F});
        xg(e, 0x03, 0x02, 0x0C, {0x7F});
        xg(e, 0x03, 0x03, 0x0C, {0x7F});
    }
}

void edit_play_value(panel_controller &p, native_engine &e, int step)
{
    const int part = p.part;
    const int item = p.play_item;
    if (item == 0) {
        if (part < 64) {
            step_voice(p, e, step);
            return;
        }
        const int q = part - 64;
        if (p.play_sub) {
            const int next = std::clamp(p.ad_category[q] + step, 0, q == 0 ? 7 : 3);
            // A new category starts at its first preset, because the old preset number could
            // exceed the new category's count. The preset is applied at once, and only if the
            // category really changed.
            if (next != p.ad_category[q]) {
                p.ad_category[q] = next;
                p.ad_preset[q] = 0;
                apply_ad_preset(p, e, q);
            }
        } else {
            const int count = q == 0 ? kAdCounts1[std::clamp(p.ad_category[0], 0, 7)] : 5;
            const int next = std::clamp(p.ad_preset[q] + step, 0, count - 1);
            if (next != p.ad_preset[q]) {
                p.ad_preset[q] = next;
                apply_ad_preset(p, e, q);
            }
        }
        return;
    }
    const int lo = item == 7 ? 40 : 0, hi = item == 7 ? 88 : 127;
    const int v = std::clamp(read_part_value(e, part, item) + step, lo, hi);
    const uint8_t vv = uint8_t(v);
    const uint8_t h = part < 64 ? 0x08 : 0x10;
    const uint8_t pp = uint8_t(part < 64 ? part : part - 64);
    switch (item) {
    case 1: xg(e, h, pp, 0x0B, {vv}); break;
    case 2:
        if (part >= 64) {
            e.ad_expression[part - 64] = vv;
        } else {
            // Expression of a normal part goes in as a MIDI control change on the part's own
            // channel. Channel 18 becomes port 1 with status 0xB2. A value above 63 names no
            // channel, and then nothing is sent.
            const int ch = e.part(part)[0x04];
            if (ch <= 63) {
                e.push_midi_byte(uint8_t(0xB0 + ch % 16), ch / 16);
                e.push_midi_byte(0x0B, ch / 16);
                e.push_midi_byte(vv, ch / 16);
            }
        }
        break;
    case 3: xg(e, h, pp, 0x0E, {vv}); break;
    case 4: xg(e, h, pp, 0x13, {vv}); break;
    case 5: xg(e, h, pp, 0x12, {vv}); break;
    case 6:
        if (e.pm[kEffectStore + 0x5A] == 1)
            xg(e, h, pp, 0x14, {vv});
        else
            xg(e, 0x02, 0x01, 0x5B, {uint8_t(step > 0 ? part : 0x7F)});
        break;
    default: xg(e, h, pp, 0x08, {vv}); break;
    }
}

// Writes one byte of a layer, each layer taking 36 bytes of the edit buffer, and marks the setup
// as edited.
void layer_byte(native_engine &e, int layer, int byte, int value)
{
    e.edit_buffer[36 * layer + byte] = uint8_t(value);
    e.four_part_edited = 1;
}

void edit_four_part_value(panel_controller &p, native_engine &e, int step)
{
    switch (p.play_item) {
    case 0:
        if (p.play_sub == 1)
            e.load_four_part_setup(std::clamp(e.four_part_bank + step, 0, 1), e.four_part_number, false);
        else
            e.load_four_part_setup(e.four_part_bank, std::clamp(e.four_part_number + step, 0, 99), false);
        return;
    case 1: e.set_four_part_volume(std::clamp(e.edit_buffer[156] + step, 0, 127)); return;
    case 2: e.set_four_part_pan(std::clamp(e.edit_buffer[157] + step, 0, 127)); return;
    case 3:
    case 4:
    case 5: {
        // Pairs an edit buffer position with the XG address of the same level. Both places are
        // written, since the message changes the sound and the buffer is what setup_store saves.
        static constexpr int kByte[3] = {175, 184, 201};
        static constexpr uint8_t kAddr[3] = {0x0C, 0x2C, 0x56};
        const int k = p.play_item - 3;
        const int v = std::clamp(e.edit_buffer[kByte[k]] + step, 0, 127);
        e.edit_buffer[kByte[k]] = uint8_t(v);
        e.four_part_edited = 1;
        xg(e, 0x02, 0x01, kAddr[k], {uint8_t(v)});
        return;
    }
    default: xg(e, 0x00, 0x00, 0x06, {uint8_t(std::clamp(e.pm[kSystemBlock + 6] + step, 40, 88))}); return;
    }
}

void edit_layer_value(panel_controller &p, native_engine &e, int step)
{
    const int layer = std::min(p.part, 3);
    if (p.play_item == 0) {
        // step_voice sends the new voice and leaves it in pending_bank, so the layer's bank and
        // program bytes are copied from there afterwards; done earlier they would keep the old
        // voice.
        step_voice(p, e, step);
        layer_byte(e, layer, 34, e.pending_bank[layer][0]);
        layer_byte(e, layer, 35, e.pending_bank[layer][1]);
        layer_byte(e, layer, 0, e.pending_bank[layer][2]);
        return;
    }
    static constexpr int kBytes[7] = {0, 2, 3, 6, 5, 7, 8};
    const int item = std::min<int>(p.play_item, 6);
    const int byte = kBytes[item];
    const int lo = item == 6 ? 40 : 0, hi = item == 6 ? 88 : 127;
    const int v = std::clamp(e.edit_buffer[36 * layer + byte] + step, lo, hi);
    layer_byte(e, layer, byte, v);
    // Layer volume and pan go through the setup-wide setters, called with the setup's own
    // unchanged value, and not through a direct part message. The layer byte must already be
    // stored at this point.
    if (item == 1)
        e.set_four_part_volume(e.edit_buffer[156]);
    else if (item == 2)
        e.set_four_part_pan(e.edit_buffer[157]);
    else {
        static constexpr uint8_t kAddr[7] = {0, 0, 0, 0x13, 0x12, 0x14, 0x08};
        xg(e, 0x08, uint8_t(layer), kAddr[item], {uint8_t(v)});
    }
}

// Turns a block and parameter number into an XG address and sends the value there. Number 0 is the
// type, 1 to 16 are parameters, and from 256 up the low byte is the address itself.
void send_effect_parameter(panel_controller &p, native_engine &e, int page, int n, int value, bool pair)
{
    const int block = block_index_of(p, page);
    // Chorus parameters 11 to 16 bypass the message path: they are written to the cache, and
    // update_effects is then called.
    if (block == 1 && n >= 11 && n <= 16) {
        e.chorus_cache[n - 1] = value;
        e.update_effects(130);
        return;
    }
    int a;
    if (n == 0)
        a = block == 0 ? 0 : block == 1 ? 32 : block == 2 ? 64 : 0;
    else if (n >= 256)
        a = n & 0xFF;
    else if (block == 0)
        a = n <= 10 ? n + 1 : n + 5;
    else if (block == 1)
        a = n <= 10 ? n + 33 : n + 37;
    else if (block == 2)
        a = n <= 10 ? 64 + 2 * n : n + 101;
    else
        a = n <= 10 ? (pair ? 2 * n + 46 : n + 1) : n + 21;
    // The first ten variation parameters are sent as two 7-bit bytes whatever the descriptor says,
    // which is why their addresses step by two.
    const bool two_bytes = pair || (block == 2 && n >= 1 && n <= 10);
    const uint8_t h = block >= 3 ? 0x03 : 0x02;
    const uint8_t m = block >= 3 ? uint8_t(block - 3) : 0x01;
    if (two_bytes)
        xg(e, h, m, uint8_t(a), {uint8_t((value >> 7) & 0x7F), uint8_t(value & 0x7F)});
    else
        xg(e, h, m, uint8_t(a), {uint8_t(value & 0x7F)});
}

void edit_effect_value(panel_controller &p, native_engine &e, int page, int step)
{
    const int c = p.page_cursor[page];
    const int block = block_index_of(p, page);
    if (c == 0) {
        int count;
        const effect_type_entry *list = catalogue_list(e, page, count);
        if (!list || count == 0)
            return;
        const int code = effect_type_code(p, e, page);
        int index = 0;
        for (int i = 0; i < count; ++i)
            if (list[i].msb * 128 + list[i].lsb == code) {
                index = i;
                break;
            }
        int chosen;
        if (page == 11) {
            // N - 1 positions: the last entry first, then entries 1 .. N - 2.
            int position = index == count - 1 ? 0 : index;
            position = std::clamp(position + step, 0, count - 2);
            // With 118 entries the positions run from 0 to 116. A step down from entry 1 reaches
            // position 0, which is entry 117, so entry 0 can't be chosen on this page.
            chosen = position == 0 ? count - 1 : position;
        } else {
            chosen = std::clamp(index + step, 0, count - 1);
        }
        const uint8_t msb = list[chosen].msb, lsb = list[chosen].lsb;
        if (page == 11)
            xg(e, 0x03, uint8_t(std::clamp(p.effect_block, 0, 3)), 0x00, {msb, lsb});
        else
            xg(e, 0x02, 0x01, page == 8 ? 0x00 : page == 9 ? 0x20 : 0x40, {msb, lsb});
        // The type is copied into the edit buffer as well, so that it is kept when the setup is
        // stored. The offset depends on the page, and on page 11 also on which insertion block is
        // being edited.
        if (e.four_part) {
            const int at = page == 8 ? 168 : page == 9 ? 177 : page == 10 ? 187 : (p.effect_block == 0 ? 214 : 229);
            e.edit_buffer[at] = msb;
            e.edit_buffer[at + 1] = lsb;
            e.four_part_edited = 1;
        }
        return;
    }
    const parameter_descriptor *params[16];
    const int count = effect_parameters(p, e, page, params);
    const int n = c - 1;
    if (n < count) {
        const parameter_descriptor &d = *params[n];
        const int v = std::clamp(read_effect_value(p, e, page, d.number) + step, int(d.minimum), int(d.maximum));
        send_effect_parameter(p, e, page, d.number, v, d.pair);
        return;
    }
    const extra_list extras = effect_extras(page, e.pm[kEffectStore + 0x5A] == 1);
    if (n - count >= extras.count)
        return;
    const effect_extra &x = extras.items[n - count];
    // Format 0 items belong to the panel alone, so the held byte changes and no message is sent.
    if (x.format == 0) {
        uint8_t &held = p.block_extra[std::clamp(block, 0, 6)];
        held = uint8_t(std::clamp(held + step, int(x.minimum), int(x.maximum)));
        return;
    }
    int v = extra_value(p, e, block, x);
    if (x.format == 3 || x.format == 4) {
        // Part items: off, then parts 0-65.
        int position = v >= 66 ? 0 : v + 1;
        position = std::clamp(position + step, 0, 66);
        v = position == 0 ? 127 : position - 1;
    } else {
        v = std::clamp(v + step, int(x.minimum), int(x.maximum));
    }
    send_effect_parameter(p, e, page, x.number, v, false);
}

void edit_page_value(panel_controller &p, native_engine &e, int step)
{
    const int page = p.edit_page;
    const int c = p.page_cursor[std::min(page, 13)];
    const int part = p.part;
    if (page <= 4) {
        if (part >= 64)
            return;
        const panel_list list = page_list(page, e.four_part && page == 4);
        if (c >= list.count)
            return;
        const panel_item &it = list.items[c];
        const int v = std::clamp(edit_value(p, e) + step, int(it.minimum), int(it.maximum));
        if (it.format == 5)
            xg(e, 0x08, uint8_t(part), 0x09, {uint8_t(v >> 4), uint8_t(v & 0x0F)});
        else
            xg(e, it.high, uint8_t(part), it.low, {uint8_t(v < 0 ? 0x7F : v)});
        // The first four parts are the layers of a four-part setup, so the same change is written
        // into the layer's bytes.
        if (e.four_part && part < 4) {
            uint8_t *layer = e.edit_buffer + 36 * part;
            // Byte 17 is shared: bit 5 holds this switch, and its low nibble holds the upper half
            // of the format 5 value. Each branch masks the byte so that the other's bits survive.
            if (it.low == 0x05 && it.high == 0x08)
                layer[17] = uint8_t((layer[17] & ~0x20) | (v ? 0x20 : 0));
            else if (it.format == 5) {
                layer[17] = uint8_t((layer[17] & 0xF0) | ((v >> 4) & 0x0F));
                layer[18] = uint8_t(v & 0x0F);
            } else if (const int b = layer_byte_of(it.high, it.low); b >= 0) {
                layer[b] = uint8_t(v);
            }
            e.four_part_edited = 1;
        }
        return;
    }
    if (page == 5) {
        const int mode = part < 64 ? e.part(part)[0x07] : 0;
        // Modes outside 2 to 5 have no drum setup in memory that could be changed, so skip_next is
        // set and nothing is sent. A/D parts count as mode 0 and end here too.
        if (mode < 2 || mode > 5) {
            p.skip_next = 1;
            return;
        }
        const panel_list list = page_list(5, false);
        if (c >= list.count)
            return;
        const panel_item &it = list.items[c];
        const int v = std::clamp(edit_value(p, e) + step, int(it.minimum), int(it.maximum));
        xg(e, uint8_t(0x30 + mode - 2), uint8_t(p.drum_note), it.low, {uint8_t(v)});
        return;
    }
    if (page == 6) {
        if (c >= 20)
            return;
        if (c == 17 && e.four_part)
            return;
        // Item 0 starts from the value in engine memory and not from the panel's copy, which may
        // lag behind a change made elsewhere.
        const int v =
            std::clamp(int(c == 0 ? edit_value(p, e) : p.setting[c]) + step, int(kSettingMin[c]), int(kSettingMax[c]));
        if (c == 0) {
            p.setting[0] = int16_t(v);
            xg(e, 0x00, 0x00, 0x00,
               {uint8_t((v >> 12) & 15), uint8_t((v >> 8) & 15), uint8_t((v >> 4) & 15), uint8_t(v & 15)});
            return;
        }
        p.setting[c] = int16_t(v);
        apply_panel_settings(p, e);
        if (c == 2)
            set_four_part_channel(p, e, v);
        return;
    }
    if (page == 12) {
        if (c == 0) {
            const int type = std::clamp(e.pm[kEqStore] + step, 0, 4);
            if (type != e.pm[kEqStore]) {
                uint8_t d[21];
                d[0] = uint8_t(type);
                std::memcpy(d + 1, e.eq_presets[type], 20);
                xg(e, 0x02, 0x40, 0x00, {d[0]});
                // A preset is 20 bytes, four for each of five bands, which is too long for the
                // 16-byte buffer in xg.
                e.send_internal_xg(0x02, 0x40, 0x01, d + 1, 20);
                if (e.four_part) {
                    e.edit_buffer[208] = uint8_t(type);
                    for (int b = 0; b < 5; ++b)
                        e.edit_buffer[209 + b] = e.eq_presets[type][4 * b];
                    e.four_part_edited = 1;
                }
            }
            return;
        }
        if (c <= 5) {
            // Position c maps to every fourth byte after the type: 1, 5, 9, 13 and 17. This is the
            // same address that edit_value reads.
            const uint8_t a = uint8_t(4 * c - 3);
            const int v = std::clamp(e.pm[kEqStore + a] + step, 52, 76);
            xg(e, 0x02, 0x40, a, {uint8_t(v)});
            if (e.four_part) {
                e.edit_buffer[208 + c] = uint8_t(v);
                e.four_part_edited = 1;
            }
        }
        return;
    }
    if (page == 13) {
        const panel_list list = page_list(13, false);
        if (c < 1 || c >= list.count)
            return;
        const panel_item &it = list.items[c];
        const int v = std::clamp(e.edit_buffer[it.low] + step, int(it.minimum), int(it.maximum));
        // The byte has to be in the buffer before apply_four_part_setup runs, since no separate
        // message carries the new value.
        e.edit_buffer[it.low] = uint8_t(v);
        e.four_part_edited = 1;
        e.apply_four_part_setup();
        return;
    }
    if (page >= 8 && page <= 11)
        edit_effect_value(p, e, page, step);
}

} // namespace

// Entry point for the value buttons: it sends the step to the editor of the current screen, and on
// the play screen the four-part and layer modes decide which one.
void change_value(panel_controller &p, native_engine &e, int step)
{
    // A step of 0 has to stop here, because some branches test only its sign; on the copy screen
    // it would select bank 1.
    if (!step)
        return;
    switch (p.screen) {
    case 0:
        if (!e.four_part)
            edit_play_value(p, e, step);
        else if (p.layer_mode)
            edit_layer_value(p, e, step);
        else
            edit_four_part_value(p, e, step);
        return;
    case 2: edit_page_value(p, e, step); return;
    case 3: {
        // The upper limit depends on the action; actions without a value get 0, which holds the
        // value at 0.
        const int hi = p.utility_action == 1 ? 5 : p.utility_action == 2 ? 100 : p.utility_action == 5 ? 3 : 0;
        p.utility_value = std::clamp(p.utility_value + step, 0, hi);
        return;
    }
    case 4:
        if (!p.sysex_view)
            move_cursor(p, e, step);
        return;
    case 6: {
        uint8_t &ch = e.edit_buffer[144 + std::clamp(p.name_cursor, 0, 11)];
        // Name characters are kept within printable ASCII, from 32 (space) to 125.
        ch = uint8_t(std::clamp(ch + step, 32, 125));
        e.four_part_edited = 1;
        return;
    }
    case 7:
        if (p.copy_cursor == 0)
            p.copy_bank = step < 0 ? 0 : 1;
        else if (p.copy_cursor == 1)
            p.copy_source = std::clamp(p.copy_source + step, 0, 99);
        else
            p.copy_dest = std::clamp(p.copy_dest + step, 0, 99);
        return;
    case 8: p.store_slot = std::clamp(p.store_slot + step, 0, 99); return;
    default: return;
    }
}

// Opens the page for block 0 to 7: reverb, chorus, variation, four insertion blocks and the
// equalizer. The cursor is carried over to the nearest matching item of the new page.
void switch_effect_block(panel_controller &p, native_engine &e, int block)
{
    block = std::clamp(block, 0, 7);
    // What the cursor was on: the type, a parameter number, or an extra item.
    int old_kind = 0, old_number = 0;
    // The old position must be read before anything in p changes, because the parameter list
    // depends on the page and on effect_block.
    if (p.screen == 2 && p.edit_page >= 8 && p.edit_page <= 11) {
        const int c = p.page_cursor[p.edit_page];
        const parameter_descriptor *params[16];
        const int count = effect_parameters(p, e, p.edit_page, params);
        if (c == 0)
            old_kind = 0;
        else if (c - 1 < count) {
            old_kind = 1;
            old_number = params[c - 1]->number;
        } else {
            old_kind = 2;
        }
    }
    const int page = block <= 2 ? 8 + block : block <= 6 ? 11 : 12;
    p.screen = 2;
    p.sysex_view = 0;
    p.edit_page = uint8_t(page);
    p.edit_return = uint8_t(block >= 3 && block <= 6 ? 5 : 4);
    if (block >= 3 && block <= 6) {
        p.effect_block = block - 3;
        p.menu_cursor[5] = uint8_t(block - 3);
        p.menu_cursor[4] = 3;
    } else {
        p.menu_cursor[4] = uint8_t(block == 7 ? 4 : block);
    }
    // The equalizer page has no parameter numbers to match, so its cursor stays where it was.
    if (page == 12)
        return;
    const parameter_descriptor *params[16];
    const int count = effect_parameters(p, e, page, params);
    const int extras = effect_extras(page, e.pm[kEffectStore + 0x5A] == 1).count;
    int cursor = 0;
    if (old_kind == 1) {
        // Looks for the first parameter whose number is not below the old one. Coming from number
        // 10 to a list of 1, 2, 3 and 11 gives position 4; if all are lower, the cursor falls just
        // behind the parameters.
        cursor = 1 + count;
        for (int i = 0; i < count; ++i)
            if (params[i]->number >= old_number) {
                cursor = 1 + i;
                break;
            }
    } else if (old_kind == 2) {
        cursor = 1 + count + ((page == 8 || page == 9) && !e.four_part ? extras - 1 : 0);
    }
    // The highest position is count + extras, since position 0 is the type.
    p.page_cursor[page] = uint8_t(std::clamp(cursor, 0, std::max(count + extras, 0)));
}

// Copies a setup from the chosen bank into a slot of the setup memory, leaving the edit buffer
// untouched. If the memory is too small for all slots, nothing happens.
void setup_copy(panel_controller &p, native_engine &e)
{
    if (e.setup_memory.size() < size_t(kFourPartSetup * kFourPartSetups))
        return;
    const uint8_t *src = e.four_part_source(p.copy_bank ? 1 : 0, std::clamp(p.copy_source, 0, 99));
    // The source may be inside the setup memory itself, even the destination slot, so the copy has
    // to be memmove, which permits overlap.
    if (src)
        std::memmove(e.setup_memory.data() + kFourPartSetup * std::clamp(p.copy_dest, 0, 99), src, kFourPartSetup);
}

// Saves the edit buffer into a slot, then makes that slot the current setup in bank 1 and clears
// the edited mark, since buffer and slot are now equal.
void setup_store(panel_controller &p, native_engine &e)
{
    if (e.setup_memory.size() < size_t(kFourPartSetup * kFourPartSetups))
        return;
    const int slot = std::clamp(p.store_slot, 0, 99);
    std::memcpy(e.setup_memory.data() + kFourPartSetup * slot, e.edit_buffer, kFourPartSetup);
    e.four_part_bank = 1;
    e.four_part_number = slot;
    e.four_part_edited = 0;
}

// Brings back the buffer, bank and number kept in the recall copy, if there is one. The result is
// marked as edited, and it is applied last so that the engine takes up the restored bytes.
void setup_recall(panel_controller &p, native_engine &e)
{
    (void)p;
    if (!e.recall_available)
        return;
    std::memcpy(e.edit_buffer, e.recall_buffer, kFourPartSetup);
    e.four_part_bank = e.recall_bank;
    e.four_part_number = e.recall_number;
    e.four_part_edited = 1;
    e.apply_four_part_setup();
}

} // namespace zez2000
