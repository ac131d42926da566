// The edit pages: one parameter with its name and value, the part bars, the effect pages, the
// EQ page with its curve, and the message view of the edit.
#include <algorithm>
#include <cstdlib>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effect_host/effect_directory.h"
#include "modules/mu2000/panel/lcd_internal.h"
#include "modules/mu2000/panel/panel_lists.h"
#include "modules/mu2000/data/revision.h"

namespace zez2000::lcd {

namespace {

// Flash labels are padded with spaces or NULs; both are dropped from the end.
std::string trim_right(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}

// A label cut after its first "=".
std::string cut_label(std::string s)
{
    s = trim_right(s);
    // The "=" itself stays, as the value is drawn right behind it; a label without one is only
    // trimmed.
    const size_t eq = s.find('=');
    if (eq != std::string::npos)
        s.resize(eq + 1);
    return s;
}

// Turns a raw parameter value into text by the list item's format number; an unknown format gives
// an empty text. Values used as a table index are clamped first, so a value out of range shows the
// nearest entry instead of reading past the table.
std::string value_text(const canvas &c, int format_, int v)
{
    const int vv = std::max(v, 0);
    switch (format_) {
    case 0:
    // Centred on 64: 54 gives "-10" and 69 gives "+05".
    case 13: return format(12, "%+03d", v - 64);
    case 1: return format(12, "%03d", v);
    case 2: return format(12, "%02d", v);
    case 3: return v == 0 ? c.label(flash_map::kOffText, 3) : format(12, "%d", v);
    // Sixteen channels to a letter: 0 is "A01" and 17 is "B02"; a negative value shows the off
    // text.
    case 4: return v < 0 ? c.label(flash_map::kOffText, 3) : format(12, "%c%02d", 'A' + v / 16, v % 16 + 1);
    // Tenths around 128: 100 is 28 below and gives "-02.8", and 128 itself gives "+00.0". Format
    // 14 does the same around 1024.
    case 5: return format(12, "%c%02d.%d", v < 128 ? '-' : '+', std::abs(v - 128) / 10, std::abs(v - 128) % 10);
    case 6: return c.label(flash_map::kFormat6Texts + 6u * uint32_t(std::min(vv, 5)), 6);
    case 7: return c.label(v ? flash_map::kPolyText : flash_map::kMonoText, 4);
    case 8: return c.label(v ? flash_map::kOnText : flash_map::kOffText, 3);
    case 9: return c.label(flash_map::kNoteNames + 4u * uint32_t(std::min(vv, 127)), 4);
    // Formats 10 and 11 read the same frequency table and differ only in the range they allow.
    case 10: return c.label(flash_map::kFrequencyTexts + 4u * uint32_t(std::clamp(v, 4, 40)), 4);
    case 11: return c.label(flash_map::kFrequencyTexts + 4u * uint32_t(std::clamp(v, 28, 58)), 4);
    case 12: return c.label(flash_map::kPanTexts + 3u * uint32_t(std::min(vv, 127)), 3);
    case 14: return format(12, "%c%03d.%d", v < 1024 ? '-' : '+', std::abs(v - 1024) / 10, std::abs(v - 1024) % 10);
    case 15: return v < 16 ? format(12, "%02d", v + 1) : c.text(flash_map::kChannelOffText, 3);
    case 16: return format(12, "%02d", v + 1);
    case 17: return c.label(v ? flash_map::kFormat17OnText : flash_map::kFormat17OffText, 5);
    case 19: return c.label(flash_map::kFormat19Texts + 4u * uint32_t(std::min(vv, 4)), 3);
    case 22:
        return c.label(v == 2   ? flash_map::kFormat22Text2
                       : v == 1 ? flash_map::kFormat22Text1
                                : flash_map::kFormat22Text0,
                       11);
    case 23: return c.label(flash_map::kFormat23Texts + 12u * uint32_t(std::min(vv, 2)), 11);
    case 24: return c.label(flash_map::kFormat24Texts + 4u * uint32_t(std::min(vv, 2)), 3);
    case 25: return {};
    case 26: return v > 95 ? c.text(flash_map::kFormat26HighText, 3) : format(12, "%02d", v);
    case 18:
    case 20:
    case 21: return format(12, "%d", v + 1);
    default: return {};
    }
}

// The value texts of the extra effect items, whose format numbers are separate from those of
// value_text.
std::string extra_text(const canvas &c, int format_, int v)
{
    switch (format_) {
    case 0: return format(16, "%+03d", v - 64);
    // 64 is the centre; 34 gives "L30" and 94 gives "R30".
    case 1: return v == 64 ? std::string(" C") : format(16, "%c%02d", v < 64 ? 'L' : 'R', std::abs(v - 64));
    case 2: return format(16, "%03d", v);
    case 5: return c.label(v ? flash_map::kSystemText : flash_map::kInsertionText, 3);
    default:
        // Parts 0 to 63 show as 01 to 64 and 64 to 126 as AD01 to AD63; 127 and above show the off
        // text.
        if (v < 64)
            return format(16, "%02d", v + 1);
        if (v < 127)
            return format(16, "AD%02d", v - 63);
        return c.label(flash_map::kOffText, 3);
    }
}

// Formats an effect parameter as its directory entry describes: the value is clamped to the
// entry's range (e), taken relative to its offset (f) and scaled (g, with magnitude h). With
// offset 64, scale 1 and range 0 to 127, a value of 60 gives f = g = -4 and h = 4. Kind 0 indexes
// its texts by f, kinds 1 and 2 by e, so the offset matters only to the first of them.
std::string directory_text(const canvas &c, const parameter_descriptor &d, int v)
{
    const display_descriptor &x = d.display;
    const int e = std::clamp(v, int(d.minimum), int(d.maximum));
    const int f = e - x.offset;
    const int g = f * x.scale;
    const int h = std::abs(g);
    // A null format pointer becomes an empty string, since format must not be given null.
    const char *fmt = x.format ? x.format : "";
    switch (x.kind) {
    case 0: return trim_right(c.text(x.text_base + uint32_t(f) * x.text_stride, x.text_length));
    case 1:
        return c.text(x.text_base + uint32_t(e) * x.text_stride, x.text_length) +
               c.text(flash_map::kDirectorySuffixText, 2);
    case 2: return c.text(x.text_base + uint32_t(e) * x.text_stride, x.text_length);
    case 3: {
        // Three texts lie in a row, for zero, positive and negative; a "**" in the chosen one is
        // replaced by the magnitude, so g = -10 puts "10" into the third.
        std::string t = c.text(x.text_base + x.text_stride * uint32_t(g == 0 ? 0 : g > 0 ? 1 : 2), x.text_length);
        const size_t at = t.find("**");
        if (at != std::string::npos)
            t.replace(at, 2, format(4, "%02d", h));
        return t;
    }
    case 4: return format(16, fmt, g);
    case 5: return format(16, fmt, g < 0 ? '-' : '+', h);
    // Steps of 22.5 rounded half up in integers: h = 1 gives 23, h = 2 gives 45 and h = 3 gives
    // 68.
    case 6: return format(16, fmt, g < 0 ? '-' : '+', (45 * h + 1) / 2);
    case 7: return format(16, fmt, g + 65);
    case 8: return format(16, fmt, e / 10, e % 10);
    case 9: return format(16, fmt, v / 10, v % 10);
    default: return {};
    }
}

// Uses columns 1 to 15, leaving 0 and 16 to the cursor marks. The value follows the label
// directly: a 5-character label puts it at column 6 with 10 columns left, and a full 15-character
// label leaves it no room.
void label_and_value(canvas &c, int row, const std::string &label, const std::string &value)
{
    const std::string l = label.substr(0, 15);
    c.put(row, 1, l, 15);
    const int start = 1 + int(l.size());
    if (start <= 15)
        c.put(row, start, value, 16 - start);
}

// Draws the item under the cursor between two marks; code 21 stands at a side where the cursor can
// go no further. 'count' decides only the right mark and may be smaller than the list.
void parameter_line(canvas &c, int row, const panel_list &list, int count)
{
    const panel_snapshot &s = c.s;
    const int cursor = s.edit_cursor;
    c.code(row, 0, cursor > 0 ? 19 : 21);
    c.code(row, 16, count == cursor + 1 ? 21 : 18);
    // A cursor past the list leaves just the marks and reads no item.
    if (cursor >= list.count)
        return;
    const panel_item &it = list.items[cursor];
    label_and_value(c, row, cut_label(c.text(it.label, it.length)), value_text(c, it.format, s.edit_value));
}

void message_view(canvas &c)
{
    const panel_snapshot &s = c.s;
    // A captured message fills row 0 exactly: 8 fixed characters, 2 of model, a space and 6 of
    // address make 17. Row 1 has room for six data bytes before the closing F7 would run past
    // column 16.
    if (s.sysex_count) {
        const char *model = s.sysex_four_part ? "59" : s.sysex_native ? "49" : "4C";
        c.put(0, 0,
              format(24, "=F0 4310%s %02X%02X%02X", model, s.sysex_address[0], s.sysex_address[1], s.sysex_address[2]),
              17);
        std::string row = " ";
        for (int i = 0; i < s.sysex_count; ++i)
            row += format(4, "%02X", s.sysex_data[i]);
        row += " F7";
        c.put(1, 0, row, 17);
        return;
    }
    // These items have a text of their own in place of the two prompt rows.
    if (s.edit_page == 5 || (s.edit_page == 6 && s.four_part && s.edit_cursor == 17)) {
        c.put(0, 0, c.text(flash_map::kNoMessageText, 13), 17);
        return;
    }
    c.put(0, 0, c.text(flash_map::kMessageViewRow1, 15), 17);
    c.put(1, 0, c.text(flash_map::kMessageViewRow2, 16), 17);
}

// Follows the flash tables from bank and program to a kit record, from the pointer at its byte 8
// to the kit's note records, and reads a 12-character name there. Any step that does not hold
// gives an empty name, so the page shows the note without one.
std::string drum_instrument_name(const canvas &c)
{
    const panel_snapshot &s = c.s;
    // Checked before any flash read: without a revision the addresses mean nothing, and a note
    // below 13 would wrap the unsigned offset below.
    if (!c.holder.revision || (s.bank_msb != 126 && s.bank_msb != 127) || s.drum_note < 13 || s.drum_note > 91)
        return {};
    const flash_view f = c.holder.view();
    const uint32_t rec =
        s.bank_msb == 127
            ? flash_map::kXgKitNames127 + 12u * f.u8(flash_map::kXgKitNameIndex127 + (s.program & 0x7F))
            : flash_map::kXgKitNames126 + 12u * f.u8(flash_map::kXgKitNameIndex126 + (s.program & 0x7F));
    const uint32_t ptr = f.u32(rec + 8);
    // 948 bytes are the 79 notes from 13 to 91 at 12 bytes each, so this one test covers every
    // record read below. Note 36 lies at offset 276.
    if (ptr < flash_map::kDrumKitMapFirst || !f.has(ptr, 948))
        return {};
    const uint32_t at = ptr + 12u * uint32_t(s.drum_note - 13);
    std::string name;
    // Stays true while the name is nothing but asterisks; such a name counts as none.
    bool stars = true;
    for (uint32_t i = 0; i < 12; ++i) {
        const uint8_t b = f.u8(at + i);
        if (b < 0x20 || b > 0x7E)
            return {};
        if (b != '*')
            stars = false;
        name.push_back(char(b));
    }
    return stars ? std::string() : trim_right(name);
}

// Writes the item under the cursor at the left, type at cursor 0 and bands 1 to 5 after it, then
// draws the curve of all five gains in columns 10 to 16. The curve comes last because it replaces
// whatever text lies in its cells.
void eq_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    c.code(0, 0, 16);
    const int cursor = s.edit_cursor;
    c.code(1, 0, cursor > 0 ? 19 : 21);
    c.code(1, 9, cursor == 5 ? 21 : 18);
    if (cursor == 0) {
        c.put(0, 1, "EQ:Type", 7);
        c.put(1, 1, format(12, "=%s", c.label(flash_map::kEqTypeNames + 7u * uint32_t(s.eq_type), 7).c_str()), 8);
    } else if (cursor <= 5) {
        const int f = s.eq_freq[cursor - 1];
        std::string label = c.label(flash_map::kFrequencyTexts + 4u * uint32_t(std::min(f, 52)), 4);
        while (!label.empty() && label.front() == ' ')
            label.erase(label.begin());
        // Drops the trailing k and sets it against the unit: "1.2k" shows as "EQ:1.2kHz", where
        // "500" shows as "EQ:500 Hz".
        if (!label.empty() && label.back() == 'k')
            c.put(0, 1, format(20, "EQ:%.*skHz", int(label.size()) - 1, label.c_str()), 16);
        else
            c.put(0, 1, format(20, "EQ:%3s Hz", label.c_str()), 16);
        c.put(1, 1, format(12, "=%+03ddB", s.edit_value - 64), 8);
    }
    // Maps a gain of 0 to 12 steps from 64 to a height of 0 to 7, with the sign put back below:
    // gain 58 is 6 steps down and gives -3.
    static constexpr int kHeights[13] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7};
    int heights[5];
    for (int b = 0; b < 5; ++b) {
        const int g = std::clamp<int>(s.eq_gain[b], 52, 76);
        const int k = std::min(std::abs(g - 64), 12);
        heights[b] = g < 64 ? -kHeights[k] : kHeights[k];
    }
    // A curve cell's code is 127 + 9 x first half + second half, each half 0 to 8, so levels 8 and
    // 3 make 202. Codes below 127 are text or blanks and count as empty.
    auto level_of = [](int glyph, bool first) {
        if (glyph < 127)
            return 0;
        return first ? (glyph - 127) / 9 : (glyph - 127) % 9;
    };
    auto set_half = [&](int row, int col, bool first, int level) {
        // The cell is read back so that setting one half keeps the other, drawn one step earlier.
        const int g = c.at(row, col);
        const int a = first ? level : level_of(g, true), b = first ? level_of(g, false) : level;
        c.code(row, col, 127 + 9 * a + b);
    };
    // Thirteen half columns join the five heights, three steps to a pair. Adding 1 with the sign
    // of d rounds to the nearest third: from 0 to 7 the steps are 0, 2, 5 and 7. The last point
    // stays in pair 3 and lands on its upper end.
    for (int i = 0; i <= 12; ++i) {
        const int j = std::min(i / 3, 3);
        const int lo = heights[j], hi = heights[j + 1], d = hi - lo;
        const int e = lo + ((i - 3 * j) * d + (d >= 0 ? 1 : -1)) / 3;
        const int col = (i + 1) / 2 + 10;
        const bool first = i % 2 == 1;
        // Height 0 is the top of the lower row: -3 fills 5 levels there, while 4 fills all 8 and 4
        // more in the upper row.
        set_half(1, col, first, std::min(e + 8, 8));
        if (e > 0)
            set_half(0, col, first, e);
    }
}

// Cursor 0 shows the block and its type, the next 'count' positions the type's directory
// parameters and the rest the page's extra items.
void effect_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    const int page = s.edit_page;
    std::string block;
    if (page == 8)
        block = c.text(flash_map::kReverbBlockName, 3);
    else if (page == 9)
        block = c.text(flash_map::kChorusBlockName, 3);
    else if (page == 10)
        block = c.text(flash_map::kVariationBlockName, 3);
    else
        block = c.text(flash_map::kInsertionText, 3) + format(4, "%d", s.effect_block + 1);
    std::string type;
    if (const effect_type_catalogue *cat = c.holder.catalogue) {
        auto find = [&](const effect_type_entry *list, int n) {
            for (int i = 0; i < n && type.empty(); ++i)
                if (list[i].msb * 128 + list[i].lsb == s.effect_type)
                    type = list[i].name;
        };
        // The lists are searched in this order whatever the page, and the first named match wins.
        // A type in none of them shows its two 7-bit halves in hex: 8864 gives "TYPE 45-20".
        find(cat->variation, 118);
        find(cat->reverb, 19);
        find(cat->chorus, 21);
    }
    if (type.empty())
        type = format(16, "TYPE %02X-%02X", s.effect_type >> 7, s.effect_type & 0x7F);
    const effect_directory dir = page == 8   ? effect_directory::reverb
                                 : page == 9 ? effect_directory::chorus
                                             : effect_directory::variation;
    // The directory is keyed by whole bytes, so the packed 7-bit pair is spread out: 8864 becomes
    // 0x4520.
    const parameter_list list =
        lookup_effect_parameters(dir, uint16_t((s.effect_type >> 7) << 8 | (s.effect_type & 0x7F)));
    const parameter_descriptor *params[16];
    int count = 0;
    for (int i = 0; i < list.count && count < 16; ++i) {
        const int n = list.list[i].number;
        // Four-part mode hides parameters numbered 6 and up, except number 10 from page 10 on.
        // Hidden ones take no cursor position.
        if (s.four_part && !(n < 6 || (n == 10 && page >= 10)))
            continue;
        params[count++] = &list.list[i];
    }
    const extra_list extras = effect_extras(page, s.variation_system);
    // The last cursor position. With 10 parameters and 3 extras it is 13, and cursor 11 is the
    // first extra.
    const int d = count + extras.count;
    const int cursor = s.edit_cursor;
    if (cursor == 0) {
        if (page == 10 || page == 11) {
            if (page == 10 && s.variation_system) {
                c.put(0, 1, block, 16);
            } else {
                const int v = s.effect_part;
                const std::string part = v < 64    ? format(8, "PART%02d", v + 1)
                                         : v < 127 ? format(8, "AD%02d", v - 63)
                                                   : c.label(flash_map::kOffText, 3);
                c.put(0, 1, block + "<" + part + ">", 16);
            }
            // Written after the block and part, as it takes over columns 12 to 16 of the same row.
            if (page == 10)
                c.put(
                    0, 12,
                    c.text(s.variation_system ? flash_map::kSystemConnectionText : flash_map::kInsertionConnectionText,
                           5),
                    5);
        } else {
            c.put(0, 1, block, 16);
        }
        c.code(1, 0, 21);
        c.code(1, 16, d > 0 ? 18 : 21);
        c.put(1, 1, c.text(flash_map::kTypeLabel, 5), 5);
        c.put(1, 6, type, 10);
        return;
    }
    c.put(0, 1, block + (page <= 9 ? ":" : " ") + type, 16);
    c.code(1, 0, 19);
    c.code(1, 16, cursor == d ? 21 : 18);
    const int n = cursor - 1;
    if (n < count) {
        label_and_value(c, 1,
                        cut_label(c.text(flash_map::kEffectParameterLabels + 12u * uint32_t(params[n]->label), 12)),
                        directory_text(c, *params[n], s.edit_value));
    } else if (n - count < extras.count) {
        const effect_extra &x = extras.items[n - count];
        std::string label = cut_label(c.text(x.label, x.length));
        // An asterisk in the label stands for the insertion block and becomes its number counted
        // from 1.
        const size_t star = label.find('*');
        if (star != std::string::npos)
            label[star] = char('1' + s.effect_block);
        label_and_value(c, 1, label, extra_text(c, x.format, s.edit_value));
    }
}

} // namespace

// Chooses what the edit screen shows: a notice goes before the message view, and that before the
// page itself. Pages 0 to 4 put the parameter in row 0 above the part bars; 5, 6, 7 and 13 put a
// title there and the parameter in row 1.
void edit_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    if (s.notice) {
        c.put(0, 0, c.text(flash_map::kNoticeRow1, 16), 17);
        c.put(1, 0, c.text(flash_map::kNoticeRow2, 14), 17);
        return;
    }
    if (s.sysex_view) {
        message_view(c);
        return;
    }
    const int page = s.edit_page;
    if (page <= 4) {
        const panel_list list = page_list(page, s.four_part && page == 4);
        // For parts from 64 on the right mark shows the end at the first item, whatever the list
        // holds.
        const int count = s.part >= 64 ? 1 : list.count;
        parameter_line(c, 0, list, count);
        // The bars cover 32 parts at a time, so part 40 shows the group that starts at 32. The
        // blanking below must follow, or the bars would be drawn over it.
        bar_row(c, 1, 16, 6, s.part >= 32 && s.part < 64 ? 32 : 0, true);
        c.code(1, 0, ' ');
        if (s.four_part)
            c.blank(1, 3, 16);
        return;
    }
    if (page == 5 || page == 6 || page == 7 || page == 13) {
        const panel_list list = page_list(page, false);
        parameter_line(c, 1, list, list.count);
        if (page == 5) {
            c.code(0, 0, 16);
            // Three columns of the 4-byte note entry are shown, which leaves column 4 for the
            // colon and 5 to 16 for the 12-character name.
            c.put(0, 1, c.text(flash_map::kNoteNames + 4u * uint32_t(std::min<int>(s.drum_note, 127)), 4), 3);
            c.code(0, 4, ':');
            c.put(0, 5, drum_instrument_name(c), 12);
        } else if (page == 6) {
            c.put(0, 0, c.text(flash_map::kPage6Title, 8), 17);
        } else if (page == 7) {
            c.put(0, 0, c.text(flash_map::kPage7Title, 6), 17);
        } else {
            c.put(0, 0, c.text(flash_map::kPage13Title, 8), 17);
        }
        return;
    }
    if (page == 12) {
        eq_page(c);
        return;
    }
    effect_page(c);
}

} // namespace zez2000::lcd
