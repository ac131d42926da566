// The LCD page builder: the record, flash texts, the part indicator, the icon and the indicator
// segments around every page, the small screens and the overlays.
#include <algorithm>
#include <cstdlib>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/lcd_internal.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

using lcd::canvas;

// Turns a panel snapshot into a page of two rows of 24 character codes and eight custom glyphs.
// The page functions fill columns 0 to 16 with text, the part indicator uses columns 17 to 19, and
// the icon built from the custom glyphs sits in columns 20 to 23. The indicator segments share
// glyphs 3 and 7 with the icon, so they are added after it has been stored. An overlay comes last
// and replaces only the text columns. Flash texts end at a zero byte or at the given length, and
// are empty when the holder has no revision.
std::string read_rom_text(const flash_holder &holder, uint32_t offset, int length)
{
    if (!holder.revision)
        return {};
    const flash_view f = holder.view();
    std::string s;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = f.u8(offset + uint32_t(i));
        if (!b)
            break;
        s.push_back(char(b));
    }
    return s;
}

// Drops the padding of fixed-width table entries, so a label can be joined to other text without a
// run of spaces after it.
std::string read_rom_label(const flash_holder &holder, uint32_t offset, int length)
{
    std::string s = read_rom_text(holder, offset, length);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}

// Gives a plain text line of 51 characters: 24 for each row and 3 for the separator. Codes outside
// 32 to 126, such as icon cells and bar glyphs, become spaces, so columns keep their places.
std::string lcd_text(const lcd_page &page)
{
    std::string out;
    for (int row = 0; row < 2; ++row) {
        if (row)
            out += " | ";
        for (int c = 0; c < 24; ++c) {
            const uint8_t ch = page.chars[24 * row + c];
            out.push_back(ch >= 32 && ch < 127 ? char(ch) : ' ');
        }
    }
    return out;
}

namespace {

// Decides both whether columns 17 to 19 are drawn and whether draw_segments goes beyond the mode
// segments. Messages that come from screens 7 to 9 keep the indicator those screens show.
bool part_indicator(const panel_snapshot &s)
{
    switch (s.screen) {
    case 0: return true;
    case 1: return s.menu == 0 || s.menu == 6;
    case 3:
    case 4: return false;
    case 5: return s.message_kind == 4 || (s.message_origin >= 7 && s.message_origin <= 9);
    case 6:
    case 7:
    case 8:
    case 9: return true;
    default: return s.edit_page < 6 || s.edit_page > 12; // screens 2 and 10 and above
    }
}

void draw_part_indicator(canvas &c)
{
    const panel_snapshot &s = c.s;
    const int part = s.part;
    if (part < 64 || s.four_part) {
        // Part 17 shows 18 in the top row and B02 below: 17 / 16 picks the letter and 17 % 16 + 1
        // the number.
        c.put(0, 17, lcd::format(3, "%02d", (part + 1) % 100), 2);
        c.put(1, 17, lcd::format(4, "%c%02d", 'A' + part / 16, part % 16 + 1), 3);
    } else {
        // Parts from 64 up are the A/D inputs, spelled over both rows: part 64 reads A above /D1.
        c.code(0, 17, ' ');
        c.code(0, 18, 'A');
        c.code(1, 17, '/');
        c.code(1, 18, 'D');
        c.code(1, 19, '1' + (part - 64));
    }
    // Four-part mode overwrites what was just drawn: the top number goes, and the lower row holds
    // the part number in layer mode or the all-parts text otherwise.
    if (s.four_part) {
        c.blank(0, 17, 18);
        if (s.layer_mode)
            c.put(1, 17, lcd::format(4, "%02d ", part + 1), 3);
        else {
            c.blank(1, 17, 19);
            c.put(1, 17, c.text(flash_map::kAllPartsText, 3), 3);
        }
    }
    const int x = s.four_part ? (s.layer_mode ? s.layer_volume : s.setup_volume) : s.volume;
    const int y = s.four_part ? 8 : (s.expression + 15) / 16;
    // One glyph code carries two levels, nine codes for each step of x plus y. Both round up, so a
    // value of 1 already shows one step. Volume 100 gives 7 and expression 127 gives 8, so the
    // code is 127 + 63 + 8 = 198.
    c.code(0, 19, 127 + 9 * ((x + 15) / 16) + y);
}

// Returns the flash offset of the selected voice's icon, or 0 for none. The tests run from special
// banks to the general table, and the first match wins.
uint32_t voice_picture(const canvas &c)
{
    const panel_snapshot &s = c.s;
    const flash_view f = c.holder.view();
    if (s.part >= 64) {
        return s.bank_lsb < 8 ? uint32_t(flash_map::kAdIcons[s.bank_lsb]) : 0;
    }
    if (s.bank_msb == 121)
        return flash_map::kMsb121Icon;
    if (s.bank_msb == 48)
        return flash_map::kMsb48Icon;
    // The drum icon is used only if its first two bytes in flash are 00 0E; otherwise no icon is
    // returned.
    if (s.msb_voice_map == 0 && (s.bank_msb == 126 || s.bank_msb == 127))
        return f.u8(flash_map::kDrumKitIcon) == 0x00 && f.u8(flash_map::kDrumKitIcon + 1) == 0x0E
                   ? flash_map::kDrumKitIcon
                   : 0;
    const uint32_t rec =
        voice_offset(c.holder, s.msb_voice_map ? 0 : 1, s.voice_map_variant, s.bank_msb, s.bank_lsb, s.program);
    // Rejects a lookup result outside the voice table before its name is read; the upper limit
    // leaves 16 bytes for the record.
    if (rec < flash_map::kVoiceRecords || rec > flash_map::kVoiceRecordsEnd - 16)
        return 0;
    // Seven bytes of the record, from its third byte on, are compared with a reference name. A
    // match takes its own icon even in bank 64.
    bool same = true;
    for (uint32_t i = 0; i < 7; ++i)
        if (f.u8(rec + 2 + i) != f.u8(flash_map::kIconReferenceName + i))
            same = false;
    if (same)
        return flash_map::kSameVoiceIcon;
    if (s.bank_msb == 64 && s.msb_voice_map == 0)
        return flash_map::kMsb64Icon;
    // One byte per program gives the picture number, which is scaled by the picture size. The mask
    // keeps the program within 128 entries.
    return flash_map::kVoiceIcons + flash_map::kIconBytes * f.u8(flash_map::kVoiceIconByProgram + (s.program & 0x7F));
}

// A result of 0 means the screen has no picture of its own, and draw_icon then falls back to the
// voice icon. Four-part mode is tested first, so its icon replaces the voice icon on the play page
// and menu 6.
uint32_t screen_picture(const panel_snapshot &s)
{
    if (s.four_part && (s.screen == 0 || (s.screen == 1 && s.menu == 6)))
        return flash_map::kFourPartIcon;
    switch (s.screen) {
    case 1: {
        static constexpr uint32_t kMenus[4] = {0, flash_map::kMenu1Icon, flash_map::kInfoIcon, flash_map::kMenu3Icon};
        return s.menu < 4 ? kMenus[s.menu] : flash_map::kEditIcon;
    }
    case 2: {
        static constexpr uint32_t kPages[7] = {flash_map::kPage6Icon, flash_map::kPage7Icon,  flash_map::kPage8Icon,
                                               flash_map::kPage9Icon, flash_map::kPage10Icon, flash_map::kEditIcon,
                                               flash_map::kEditIcon};
        return s.edit_page >= 6 && s.edit_page <= 12 ? kPages[s.edit_page - 6] : 0;
    }
    case 3: return s.utility_action >= 3 ? flash_map::kActionIcon : 0;
    case 4: return flash_map::kModeIcons[s.mode_choice == 0 ? 0 : s.mode_choice == 1 ? 1 : 2];
    case 5:
        if (s.message_kind >= 5)
            return flash_map::kMessageIcon;
        if (s.message_kind == 2)
            return flash_map::kActionIcon;
        if (s.message_kind == 0 || s.message_kind == 4)
            return flash_map::kInfoIcon;
        return 0;
    case 6:
    case 7:
    case 8:
    case 9: return flash_map::kActionIcon;
    default: return 0;
    }
}

// Picks one 16 by 16 picture and cuts it into the eight custom glyphs. The sysex view comes first,
// then edit pages 11 and 12, the waiting states, the screen's own picture and last the voice icon.
// It assigns glyph rows rather than adding to them, so it must run before draw_segments.
void draw_icon(canvas &c)
{
    const panel_snapshot &s = c.s;
    if (!c.holder.revision)
        return;
    const flash_view f = c.holder.view();
    uint16_t rows[16];
    // Loads the 16 rows of a picture, or reports false when its 32 bytes do not lie wholly in the
    // flash view.
    auto read = [&](uint32_t at) {
        if (!f.has(at, 32))
            return false;
        for (int r = 0; r < 16; ++r)
            rows[r] = f.u16(at + 2u * uint32_t(r));
        return true;
    };
    uint32_t offset;
    if (s.sysex_view)
        offset = flash_map::kSysexIcon;
    else if (s.screen == 2 && s.edit_page == 11)
        offset = uint32_t(flash_map::kInsertionBlockIcons + flash_map::kIconBytes * (s.effect_block & 3));
    else if (s.screen == 2 && s.edit_page == 12) {
        // This page combines five pictures: a bit stays set only if all five have it. Starting
        // from all ones leaves the first picture unchanged.
        uint16_t acc[16];
        std::fill(std::begin(acc), std::end(acc), 0xFFFF);
        for (int64_t k = 0; k < 5; ++k) {
            const uint32_t at = uint32_t(flash_map::kEqIcons + flash_map::kIconBytes * k);
            if (!read(at))
                return;
            for (int r = 0; r < 16; ++r)
                acc[r] &= rows[r];
        }
        std::copy(std::begin(acc), std::end(acc), rows);
        // Sets the whole of row 9 except its leftmost dot.
        rows[9] = 0x7FFF;
        // The rows are ready already, so offset 0 skips the read below.
        offset = 0;
    } else if ((s.screen == 5 && (s.message_kind == 1 || s.message_kind == 3)) ||
               (s.screen == 3 && s.utility_action <= 2))
        offset = flash_map::kWaitIcon;
    else {
        offset = screen_picture(s);
        if (!offset)
            offset = voice_picture(c);
    }
    if (offset && !read(offset))
        return;
    // Without an offset, only the combined picture has filled the rows; in other cases they hold
    // no values and must not be drawn.
    if (!offset && !(s.screen == 2 && s.edit_page == 12 && !s.sysex_view))
        return;
    for (int r = 0; r < 16; ++r) {
        const uint16_t w = rows[r];
        // Picture rows 0 to 7 go to glyphs 0 to 3 and rows 8 to 15 to glyphs 4 to 7: row 10
        // becomes row 2 of the lower four.
        const int base = (r / 8) * 4, row = r % 8;
        // Each row splits into 5 + 5 + 5 + 1 bits. The last bit becomes bit 4 of the fourth glyph,
        // which leaves that glyph's low four bits free for the segments.
        c.page.custom[base][row] = uint8_t((w >> 11) & 0x1F);
        c.page.custom[base + 1][row] = uint8_t((w >> 6) & 0x1F);
        c.page.custom[base + 2][row] = uint8_t((w >> 1) & 0x1F);
        c.page.custom[base + 3][row] = uint8_t((w & 1) << 4);
    }
}

// Adds indicator segments in the low four bits of glyphs 3 and 7. Every write is an OR, because
// bit 4 of the same bytes belongs to the icon.
void draw_segments(canvas &c)
{
    const panel_snapshot &s = c.s;
    uint8_t *c3 = c.page.custom[3], *c7 = c.page.custom[7];
    const int category = s.part >= 64 ? s.bank_lsb : s.ad_source;
    const bool F = category == 2 || category == 3;
    // On the mode page these follow the choice under the cursor, not the mode in force, so the
    // segments change as the user moves through the list.
    const bool is_four_part = (s.screen == 4 && s.mode_choice == 2) || (s.screen != 4 && s.four_part);
    const bool gs = s.screen == 4 ? s.mode_choice == 1 : s.msb_voice_map == 1;
    if (!s.four_part && !F)
        c3[1] |= 1;
    if (F)
        c3[2] |= 1;
    if (gs)
        c3[4] |= 8;
    else if (!is_four_part)
        c3[5] |= 4;
    if (is_four_part)
        c3[5] |= 8;
    // The mode segments above show on every screen; those below describe the part and need its
    // indicator.
    if (!part_indicator(s))
        return;
    c3[3] |= 1;
    c3[4] |= 1;
    if (s.screen == 0 && s.play_item == 0) {
        if (!s.sysex_view && !s.four_part_view) {
            if (s.play_page == 1)
                c3[0] |= 1;
            if (s.play_page == 0)
                c3[5] |= 1;
        }
        if (!s.blink) {
            if (s.play_sub == 1)
                c3[1] |= 2;
            if (s.play_sub == 0)
                c3[0] |= 2;
            if (s.play_sub == 2)
                c3[0] |= 2, c3[1] |= 2;
        }
    }
    if (s.screen == 0 && !s.blink && s.play_item) {
        // Four-part mode has no item for case 2, so its item 2 lights the segment of case 3, and
        // so on upward.
        const int item = s.four_part && s.play_item > 1 ? s.play_item + 1 : s.play_item;
        switch (item) {
        case 1: c3[3] |= 3; break;
        case 2: c3[4] |= 3; break;
        case 3: c3[5] |= 2; break;
        case 4: c3[6] |= 2; break;
        case 5: c3[7] |= 2; break;
        case 6: c3[6] |= 1; break;
        case 7: c3[7] |= 1; break;
        default: break;
        }
    }
    // The number shown is the setup's transpose in four-part mode without layers, and the part's
    // note shift otherwise. A/D parts have a number only in the first case.
    const bool four_part_shift = s.four_part && !s.layer_mode;
    if (s.part < 64 || four_part_shift) {
        const int v = four_part_shift ? s.transpose : s.note_shift;
        // 64 is the zero point, so 52 and 76 both show 12 and differ only in the sign segments.
        const int d = std::abs(v - 64);
        static constexpr uint8_t kSegments[10] = {63, 6, 91, 79, 102, 109, 125, 7, 127, 111};
        const uint8_t seg = kSegments[d % 10];
        struct Bit {
            int row, bit;
        };
        static constexpr Bit kMap[7] = {{6, 2}, {6, 3}, {3, 3}, {2, 3}, {2, 2}, {7, 2}, {3, 2}};
        // Each bit of the digit pattern lights the cell that kMap gives for it. For a distance of
        // 12 the units digit 2 selects pattern 91, whose bits 0, 1, 3, 4 and 6 are set.
        for (int b = 0; b < 7; ++b)
            if ((seg >> b) & 1)
                c3[kMap[b].row] |= uint8_t(1 << kMap[b].bit);
        c3[0] |= 4;
        if (v >= 64)
            c3[0] |= 8;
        // The tens digit has its own segments and is left dark below 10.
        if (d >= 10 && d <= 19) {
            c3[1] |= 4;
            c3[7] |= 8;
        } else if (d >= 20 && d <= 29) {
            c3[1] |= 12;
        }
    }
    const int sends[3] = {s.four_part ? s.setup_common[0] : s.reverb_send,
                          s.four_part ? s.setup_common[1] : s.chorus_send,
                          s.four_part ? s.setup_common[2] : s.variation_send};
    // Three bars grow upward from row 7, one bit column each. A send of 40 exceeds 0, 16 and 32
    // and so lights rows 7, 6 and 5; a send of 0 lights none.
    for (int k = 0; k < 3; ++k) {
        const uint8_t bit = uint8_t(8 >> k);
        for (int level = 0; level < 8; ++level)
            if (sends[k] > 16 * level)
                c7[7 - level] |= bit;
    }
    const int pan = s.four_part ? s.setup_pan : s.pan;
    // Pan is a single dot: exactly 64 sits in row 4, lower values fall in rows 5 to 7 and higher
    // ones in rows 3 to 1.
    const int row = pan <= 21 ? 7 : pan <= 42 ? 6 : pan <= 63 ? 5 : pan == 64 ? 4 : pan <= 85 ? 3 : pan <= 106 ? 2 : 1;
    c7[row] |= 1;
}

void small_screens(canvas &c)
{
    const panel_snapshot &s = c.s;
    switch (s.screen) {
    case 6:
        c.put(0, 0, c.text(flash_map::kSetupNameTitle, 17), 17);
        c.code(1, 2, '[');
        // Zero bytes in the name show as spaces, so all twelve cells between the brackets are
        // written.
        for (int i = 0; i < 12; ++i)
            c.code(1, 3 + i, s.setup_name[i] ? s.setup_name[i] : ' ');
        c.code(1, 15, ']');
        if (s.blink) {
            // Limiting the cursor to 11 protects the closing bracket. A space under the cursor
            // turns into glyph 31, since blanking it would show no blink.
            uint8_t &ch = c.at(1, 3 + std::min<int>(s.name_cursor, 11));
            ch = ch == ' ' ? 31 : ' ';
        }
        return;
    case 7: {
        c.put(0, 0, c.text(flash_map::kCopyTitle, 12), 17);
        // The parts take 5 + 1 + 3 + 4 + 1 + 3 = 17 columns. The blink ranges below depend on this
        // layout: column 5 is the source bank, 6 to 8 the source number and 14 to 16 the
        // destination number.
        const std::string row =
            lcd::format(20, "%s%c%03d%s%c%03d", c.text(flash_map::kCopyFromText, 5).c_str(), s.copy_bank ? 30 : 29,
                        s.copy_source + 1, c.text(flash_map::kCopyToText, 4).c_str(), 30, s.copy_dest + 1);
        c.put(1, 0, row, 17);
        if (s.blink) {
            if (s.copy_cursor == 0)
                c.blank(1, 5, 5);
            else if (s.copy_cursor == 1)
                c.blank(1, 6, 8);
            else
                c.blank(1, 14, 16);
        }
        return;
    }
    case 8:
        if (s.blink)
            c.put(0, 0, lcd::format(20, "%s", c.text(flash_map::kStoreTitle, 13).c_str()), 17);
        else
            c.put(0, 0, lcd::format(20, "%s%c%03d", c.text(flash_map::kStoreTitle, 13).c_str(), 30, s.store_slot + 1),
                  17);
        c.put(1, 0, c.text(flash_map::kConfirmText, 15), 17);
        return;
    case 9:
        // Glyph 30 or 29 tells the two recall banks apart, and the number is shown from 1.
        c.put(0, 0,
              lcd::format(20, "%s%c%03d", c.text(flash_map::kRecallTitle, 13).c_str(), s.recall_bank ? 30 : 29,
                          s.recall_number + 1),
              17);
        c.put(1, 0, c.text(flash_map::kConfirmText, 15), 17);
        return;
    default: return;
    }
}

} // namespace

// The order matters: clear, part indicator, icon, segments, then the page text. A screen number
// above 9 still gets everything but the text.
void build_lcd_page(const panel_snapshot &s, const flash_holder &holder, lcd_page &page)
{
    // Text writes leave the cells after their end alone, and segments are only added to glyphs, so
    // both arrays must start clean. draw_icon may also return without writing any glyph.
    std::memset(page.chars, ' ', sizeof page.chars);
    std::memset(page.custom, 0, sizeof page.custom);
    for (int i = 0; i < 4; ++i) {
        // Codes 0 to 7 refer to the custom glyphs, four in each row, so the icon appears once its
        // rows are stored.
        page.chars[20 + i] = uint8_t(i);
        page.chars[24 + 20 + i] = uint8_t(4 + i);
    }
    canvas c{page, holder, s};
    if (part_indicator(s))
        draw_part_indicator(c);
    draw_icon(c);
    draw_segments(c);
    switch (s.screen) {
    case 0: lcd::play_page(c); break;
    case 1: lcd::menu_page(c); break;
    case 2: lcd::edit_page(c); break;
    case 3: lcd::utility_page(c); break;
    case 4: lcd::mode_page(c); break;
    case 5: lcd::message_page(c); break;
    case 6:
    case 7:
    case 8:
    case 9: small_screens(c); break;
    default: break;
    }
}

// The full page is built first, so the part indicator, icon and segments stay visible around an
// overlay.
void build_lcd_screen(const panel_snapshot &s, const flash_holder &holder, lcd_page &page)
{
    build_lcd_page(s, holder, page);
    if (!s.overlay)
        return;
    canvas c{page, holder, s};
    // Overlay texts can be shorter than the field, and without this the page text would show after
    // them or in the second row.
    c.blank(0, 0, 16);
    c.blank(1, 0, 16);
    if (s.overlay == 3) {
        c.put(0, 0, c.text(flash_map::kOverlay3Title, 16), 17);
        // The value is shown in hexadecimal with at least two digits: 26 reads 1A.
        c.put(1, 0, lcd::format(20, "%s%02X", c.text(flash_map::kOverlay3Value, 13).c_str(), s.overlay_value), 17);
    } else if (s.overlay == 1) {
        // Any nonzero overlay other than 1 and 3 takes the last text.
        c.put(0, 0, c.text(flash_map::kOverlay1Text, 17), 17);
    } else {
        c.put(0, 0, c.text(flash_map::kOverlay2Text, 17), 17);
    }
}

} // namespace zez2000
