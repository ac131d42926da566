// The menu, utility confirm, mode select and message pages.
#include <algorithm>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/lcd_internal.h"

namespace zez2000::lcd {

namespace {

// Draws the text of the menu, utility, mode and message pages into columns 0 to 16 of the two LCD
// rows. Each page function picks its flash texts from fields of the panel snapshot and writes them
// through the canvas. A write stops at the end of its text, so the pages rely on the caller having
// blanked the cells first. Anything laid over a text, such as a cursor gap or a marker glyph, must
// be written after that text.
struct MenuPage {
    // Flash offsets of the two row texts; a row2 of 0 marks a page with one row.
    uint32_t row1, row2;
    // Row and column of the cell that blinks for each cursor position; entries from count onward
    // are unused zeros.
    uint8_t positions[5][2];
    int count;
};

constexpr MenuPage kM0 = {flash_map::kMenu0Row1, flash_map::kMenu0Row2, {{0, 0}, {0, 9}, {0, 13}, {1, 0}, {1, 9}}, 5};
// Differs from kM0 in the first row text, which moves the second and third cursor cells one column
// left.
constexpr MenuPage kM0D = {
    flash_map::kMenu0DrumRow1, flash_map::kMenu0Row2, {{0, 0}, {0, 8}, {0, 12}, {1, 0}, {1, 9}}, 5};
constexpr MenuPage kM1 = {flash_map::kMenu1Row1, flash_map::kMenu1Row2, {{0, 0}, {0, 6}, {0, 12}, {1, 0}, {1, 6}}, 5};
constexpr MenuPage kM2 = {flash_map::kMenu2Row1, flash_map::kMenu2Row2, {{0, 0}, {0, 9}, {1, 0}}, 3};
// The text that kM2 shows in the bottom row stands in the top row here.
constexpr MenuPage kM2P = {flash_map::kMenu2Row2, 0, {{0, 0}}, 1};
constexpr MenuPage kM3 = {flash_map::kMenu3Row1, flash_map::kMenu3Row2, {{0, 0}, {0, 9}, {1, 0}}, 3};
constexpr MenuPage kM3G = {flash_map::kMenu3MsbMapRow1, flash_map::kMenu3Row2, {{0, 0}, {0, 9}, {1, 0}}, 3};
constexpr MenuPage kM3P = {flash_map::kMenu3FourPartRow1, 0, {{0, 0}, {0, 9}}, 2};
constexpr MenuPage kM4 = {flash_map::kMenu4Row1, flash_map::kMenu4Row2, {{0, 0}, {0, 6}, {0, 12}, {1, 0}, {1, 6}}, 5};
constexpr MenuPage kM5 = {flash_map::kMenu5Row1, flash_map::kMenu5Row2, {{0, 0}, {0, 7}, {1, 0}, {1, 7}}, 4};
constexpr MenuPage kM6 = {flash_map::kMenu6Row1, flash_map::kMenu6Row2, {{0, 0}, {0, 5}, {0, 11}, {1, 0}, {1, 9}}, 5};

// For menu 3 the four-part layout wins over the MSB map layout. Parts from 64 up keep kM0 whatever
// their part_mode, and a menu number without a case gets kM5. The returned reference is to a
// constant, so it stays valid after the call.
const MenuPage &menu_of(const panel_snapshot &s)
{
    switch (s.menu) {
    case 0: return s.part < 64 && s.part_mode != 0 ? kM0D : kM0;
    case 1: return kM1;
    case 2: return s.four_part ? kM2P : kM2;
    case 3: return s.four_part ? kM3P : s.msb_voice_map ? kM3G : kM3;
    case 4: return kM4;
    case 6: return kM6;
    default: return kM5;
    }
}

// Flash texts hold '*' where the display needs glyph code 20. The string is a copy, so it can be
// changed in place.
std::string stars(std::string t)
{
    for (char &ch : t)
        if (ch == '*')
            ch = char(20);
    return t;
}

// Shared by the confirm page and the finished message, so both show the same title for the current
// mode. The four-part test comes first and hides the MSB map setting.
std::string reset_text(const canvas &c)
{
    const panel_snapshot &s = c.s;
    if (s.four_part)
        return c.text(flash_map::kFourPartResetText, 14);
    return s.msb_voice_map ? c.text(flash_map::kMsbMapResetText, 8) : c.text(flash_map::kResetText, 13);
}

} // namespace

void menu_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    const MenuPage &m = menu_of(s);
    c.put(0, 0, stars(c.text(m.row1, 17)), 17);
    if (m.row2 && !(s.four_part && s.menu == 5))
        c.put(1, 0, stars(c.text(m.row2, 17)), 17);
    // The cursor is a gap: while blink is set, the first cell of the chosen item is overwritten
    // with a space. The count test keeps the cursor off positions the page does not have.
    if (s.blink && s.menu_cursor < m.count)
        c.code(m.positions[s.menu_cursor][0], m.positions[s.menu_cursor][1], ' ');
}

// The confirm text goes out before the switch, so an action without a case shows it under an empty
// top row. For actions 1, 2 and 5 the value part disappears while blink is set.
void utility_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    c.put(1, 0, c.text(flash_map::kConfirmText, 15), 17);
    std::string row;
    switch (s.utility_action) {
    case 0: row = c.text(flash_map::kUtilityAction0Text, 13); break;
    case 1:
        // Labels are 6 bytes apart, so value 2 reads at offset 12 of the table. At most 10
        // characters, a space and a 6-character label make 17, exactly the field width.
        row = format(20, "%s %s", c.text(flash_map::kUtilityAction1Text, 10).c_str(),
                     s.blink ? "" : c.label(uint32_t(flash_map::kUtilityValueLabels + 6 * s.utility_value), 6).c_str());
        break;
    case 2:
        // Value 0 stands for all parts and shows a text instead of a number. Value 5 shows glyph
        // 30 followed by 005.
        if (s.blink)
            row = format(20, "%s", c.text(flash_map::kUtilityAction2Text, 12).c_str());
        else if (s.utility_value)
            row = format(20, "%s %c%03d", c.text(flash_map::kUtilityAction2Text, 12).c_str(), 30, s.utility_value);
        else
            row = format(20, "%s %s", c.text(flash_map::kUtilityAction2Text, 12).c_str(),
                         c.text(flash_map::kAllPartsText, 3).c_str());
        break;
    case 3: row = c.text(flash_map::kUtilityAction3Text, 11); break;
    case 4: row = reset_text(c); break;
    case 5:
        // The value counts from 0 but is shown from 1: value 0 reads S1.
        row = s.blink ? c.text(flash_map::kUtilityAction5Text, 15)
                      : format(20, "%sS%d", c.text(flash_map::kUtilityAction5Text, 15).c_str(), s.utility_value + 1);
        break;
    default: return;
    }
    c.put(0, 0, row, 17);
}

void mode_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    // The message bytes replace the whole mode list, so the choice marker below is not drawn in
    // this view.
    if (s.sysex_view) {
        if (s.mode_choice == 0) {
            c.put(0, 0, "=F0 43104C 00007E", 17);
            c.put(1, 0, " 00 F7", 17);
        } else {
            c.put(0, 0, "=F0 411042 124000", 17);
            c.put(1, 0, " 7F0041 F7", 17);
        }
        return;
    }
    c.put(0, 0, c.text(flash_map::kModeTitle, 13), 17);
    c.put(1, 0, c.text(flash_map::kModeChoices, 16), 17);
    // Choices 0, 1 and 2 put the marker in columns 0, 6 and 12 of the list already drawn; a larger
    // choice is held at column 12.
    if (!s.blink)
        c.code(1, 6 * std::min<int>(s.mode_choice, 2), 16);
}

void message_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    switch (s.message_kind) {
    case 1:
        c.put(0, 0, c.text(flash_map::kProgressTitle, 15), 17);
        // An eight-cell bar: progress 3 gives glyph 16 in columns 0 to 2 and glyph 17 in columns 3
        // to 7.
        for (int k = 0; k < 8; ++k)
            c.code(1, k, s.progress >= k + 1 ? 16 : 17);
        return;
    case 2: {
        std::string row;
        // Origins 7, 8 and 9 are the copy, store and recall screens, and their titles are repeated
        // here. With other origins the title follows the utility action, where anything but 4 and
        // 3 uses the action 5 text.
        if (s.message_origin == 7)
            row = c.text(flash_map::kCopyTitle, 12);
        else if (s.message_origin == 8)
            row = format(20, "%s%c%03d", c.text(flash_map::kStoreTitle, 13).c_str(), 30, s.store_slot + 1);
        else if (s.message_origin == 9)
            row = format(20, "%s%c%03d", c.text(flash_map::kRecallTitle, 13).c_str(), s.recall_bank ? 30 : 29,
                         s.recall_number + 1);
        else if (s.utility_action == 4)
            row = reset_text(c);
        else if (s.utility_action == 3)
            row = c.text(flash_map::kUtilityAction3Text, 11);
        else
            row = format(20, "%sS%d", c.text(flash_map::kUtilityAction5Text, 15).c_str(), s.utility_value + 1);
        c.put(0, 0, row, 17);
        // Only the done text blinks; the title above it stays.
        if (!s.blink)
            c.put(1, 0, c.text(flash_map::kDoneText, 14), 17);
        return;
    }
    case 3: c.put(0, 0, c.text(flash_map::kMessage3Text, 9), 17); return;
    case 4: c.put(0, 0, c.text(flash_map::kMessage4Text, 17), 17); return;
    case 5:
        c.put(0, 0, "USED:    0K", 17);
        c.put(1, 0, "FREE     0K", 17);
        return;
    case 9:
        c.put(0, 0, c.text(flash_map::kMessage9Text, 11), 17);
        c.put(1, 0, c.text(flash_map::kMessageSecondRow, 15), 17);
        return;
    default:
        c.put(0, 0, c.text(flash_map::kMessageOtherText, 2), 17);
        c.put(1, 0, c.text(flash_map::kMessageSecondRow, 15), 17);
        return;
    }
}

} // namespace zez2000::lcd
