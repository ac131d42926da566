// The play pages: level meters or value bars of the parts, the voice line and name, the item
// values, the four-part pages and the message views.
#include <algorithm>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/lcd_internal.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000::lcd {

namespace {

// Draws the play screens on a two-row character canvas from a panel_snapshot. Control enters at
// play_page, which tests four-part mode first, then the message view, then the play page number.
// Muting is read through muted_by_mask, and part_state puts mute_all ahead of it. Bar heights run
// from 0 for blank up to 8, and two of them are packed into one character code.
constexpr uint32_t kItemLabels[8] = {0,
                                     flash_map::kVolumeLabel,
                                     flash_map::kExpressionLabel,
                                     flash_map::kPanLabel,
                                     flash_map::kReverbSendLabel,
                                     flash_map::kChorusSendLabel,
                                     flash_map::kVariationSendLabel,
                                     flash_map::kNoteShiftLabel};
constexpr int kItemControllers[8] = {0, 7, 11, 10, 91, 93, 94, 0};
// The label of play item 1-6 in a table of item labels; item 0 has none.
constexpr uint32_t item_label(int64_t table, int item)
{
    return item ? uint32_t(table + flash_map::kPlayItemLabelBytes * (item - 1)) : 0;
}

// A solo overrides both mute masks and mutes each part but the solo one. mute_all is not looked at
// here, so a caller that must honour it tests it first, as part_state does.
bool muted_by_mask(const panel_snapshot &s, int part)
{
    if (s.solo)
        return part != s.solo_part;
    // Parts 64 and 65 are bits 0 and 1 of a mask of their own; shifting a 64-bit mask by 64 would
    // be undefined.
    if (part >= 64)
        return (s.ad_mute_mask >> (part - 64)) & 1;
    return (s.mute_mask >> part) & 1;
}

bool hidden(const panel_snapshot &s, int part)
{
    if (muted_by_mask(s, part))
        return true;
    return !s.meters_are_levels && part == s.part && s.blink;
}

// Gives 0 for a hidden part and 1 to 8 otherwise, so a value of zero still shows one step. With
// divisor 16 a value of 100 gives 100 / 16 + 1 = 7.
int bar_level(const panel_snapshot &s, int part, int divisor, int shift_divisor)
{
    if (hidden(s, part))
        return 0;
    const int v = s.meters[part];
    // Item 7 counts from 40: with shift_divisor 6 the centre value 64 gives 24 / 6 + 1 = 5, and
    // values from 82 up stay at 8.
    if (!s.meters_are_levels && s.play_item == 7)
        return std::min(std::max(v - 40, 0) / shift_divisor + 1, 8);
    return std::min(v / divisor + 1, 8);
}

// Packs two heights of 0 to 8 into one code, as 3 and 5 give 127 + 27 + 5 = 159. Two blanks would
// give 127, which is replaced by a space.
int pair_glyph(int a, int b) { return a == 0 && b == 0 ? ' ' : 127 + 9 * a + b; }

// Draws two parts in one column over both rows, in finer steps than bar_level: row 1 holds the
// lower eight steps and row 0 those above.
void tall_pair(canvas &c, int col, int first, int second)
{
    const panel_snapshot &s = c.s;
    // Pan grows away from the centre: row 1 shows how far left each part is and row 0 how far
    // right. The left class runs from 1 at 64 or above to 6 at 15 or below, which leaves 0 to mean
    // hidden; the right class is 0 up to 64 and 5 above 113.
    if (s.play_item == 3 && !s.meters_are_levels) {
        auto left_class = [&](int part) {
            if (hidden(s, part))
                return 0;
            const int v = s.meters[part];
            return v <= 15 ? 6 : v <= 27 ? 5 : v < 40 ? 4 : v <= 51 ? 3 : v < 64 ? 2 : 1;
        };
        auto right_class = [&](int part) {
            const int v = s.meters[part];
            return v <= 64 ? 0 : v <= 76 ? 1 : v <= 88 ? 2 : v <= 100 ? 3 : v <= 113 ? 4 : 5;
        };
        const int a = left_class(first), b = left_class(second);
        // The left classes have seven values, so the pair is packed by 7. The mask wraps the
        // negative result into a byte: 1 and 1 give 8 - 49 = -41, which is 215. These codes start
        // at 208, just above the last pair_glyph code of 207.
        c.code(1, col, a == 0 && b == 0 ? ' ' : (7 * a + b - 49) & 0xFF);
        c.code(0, col, pair_glyph(right_class(first), right_class(second)));
        return;
    }
    auto quotient = [&](int part) {
        const int v = s.meters[part];
        return !s.meters_are_levels && s.play_item == 7 ? std::max(v - 40, 0) / 3 : v / 8;
    };
    const int b = hidden(s, first) ? 0 : quotient(first) + 1;
    int cc = -8, d = 0;
    if (!hidden(s, second)) {
        const int q = quotient(second);
        cc = q - 7;
        d = std::min(q + 1, 8);
    }
    // A first value of 100 gives b = 13, which is 8 steps here and 5 above; a second of 20 gives d
    // = 3 and cc = -5. The codes are then 127 + 72 + 3 = 202 here and 127 + 45 + 0 = 172 in row 0.
    c.code(1, col, std::min(b, 8) == 0 && d == 0 ? ' ' : 127 + 9 * std::min(b, 8) + d);
    if (b < 9 && cc <= 0)
        c.code(0, col, ' ');
    else
        c.code(0, col, 127 + 9 * (b >= 9 ? b - 8 : 0) + std::max(cc, 0));
}

std::string pan_text(const canvas &c, int pan)
{
    return c.label(flash_map::kPanTexts + 3u * uint32_t(std::min(pan, 127)), 3);
}

void item_line(canvas &c, int label_col)
{
    const panel_snapshot &s = c.s;
    c.code(0, label_col - 1, part_state(s, s.part));
    c.put(0, label_col, c.text(kItemLabels[std::min<int>(s.play_item, 7)], 7), 7);
    c.code(1, label_col - 1, '=');
    c.put(1, label_col, item_value(c, s.play_item), 6);
}

// Shows the selected setting as the MIDI message that carries it. A/D parts appear as an exclusive
// message in hex, other parts as decimal controller and program numbers with the panel's own value
// beside them.
void message_view(canvas &c)
{
    const panel_snapshot &s = c.s;
    if (s.part >= 64) {
        if (s.play_item != 0) {
            c.put(0, 0, c.text(flash_map::kAdNoItemText, 15), 17);
            return;
        }
        // Header and address go in the top row, data and F7 below. Part 64 with play_sub 0 and
        // program 5 reads =F0 43104C 100003 over 05 F7; another play_sub gives address 02 and the
        // bank LSB.
        c.put(0, 0, format(24, "=F0 43104C 10%02X%02X", s.part - 64, s.play_sub == 0 ? 3 : 2), 17);
        c.put(1, 0, format(24, " %02X F7", s.play_sub == 0 ? s.program : s.bank_lsb), 17);
        return;
    }
    const int glyph = part_state(s, s.part);
    if (s.play_item != 0 || s.play_sub == 0) {
        c.put(0, 1, c.text(flash_map::kPartText, 4), 4);
        c.code(0, 9, glyph);
        if (s.play_item != 0) {
            c.put(0, 10, c.text(kItemLabels[std::min<int>(s.play_item, 7)], 7), 7);
            const int value = s.play_item == 7   ? s.note_shift
                              : s.play_item == 1 ? s.volume
                              : s.play_item == 2 ? s.expression
                              : s.play_item == 3 ? s.pan
                              : s.play_item == 4 ? s.reverb_send
                              : s.play_item == 5 ? s.chorus_send
                                                 : s.variation_send;
            // The controller number and raw value come first, then the text the play page shows:
            // pan prints controller 010, and a note shift of 52 prints 000, 052 and -12.
            c.put(1, 0,
                  format(24, " =%03d %03d   =%s", kItemControllers[std::min<int>(s.play_item, 7)], value,
                         item_value(c, s.play_item).c_str()),
                  17);
        } else {
            c.put(0, 10, c.text(flash_map::kProgramLabel, 4), 7);
            c.put(1, 0, format(24, " =%03d       =%03d", s.program, s.program + 1), 17);
        }
        return;
    }
    if (s.msb_voice_map) {
        c.put(0, 0, format(24, "MIDI    %cBank=%03d", glyph, s.bank_msb), 17);
        c.put(1, 0, format(24, "=000 %03d%cPGM#=%03d", s.bank_msb, glyph, s.program + 1), 17);
    } else {
        c.put(0, 0, format(24, "MSB=000 %03d %cPGM#", s.bank_msb, glyph), 17);
        c.put(1, 0, format(24, "LSB=032 %03d  =%03d", s.bank_lsb, s.program + 1), 17);
    }
}

// Looks up a layer's voice by bank and program. The name is empty without a revision, for MSB 16
// with LSB 0 or 1, and when the offset found lies outside the voice records.
std::string layer_name(const canvas &c, int layer)
{
    const uint8_t msb = c.s.layer_voice[layer][0], lsb = c.s.layer_voice[layer][1], program = c.s.layer_voice[layer][2];
    if (!c.holder.revision || (msb == 16 && lsb <= 1))
        return {};
    if (msb == 126 || msb == 127)
        return drum_kit_name(c.holder, msb, program);
    const uint32_t rec = voice_offset(c.holder, 1, c.s.voice_map_variant, msb, lsb, program);
    if (rec < flash_map::kVoiceRecords || rec > flash_map::kVoiceRecordsEnd - 16)
        return {};
    return c.text(rec + 2, 8);
}

// Has three layouts: the names of the four layers, the selected layer in layer mode, and the setup
// as a whole. The last two share the setup number and the four bars on the left.
void four_part_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    auto layer_muted = [&](int i) {
        if (s.mute_all)
            return true;
        return muted_by_mask(s, i);
    };
    if (s.four_part_view) {
        for (int i = 0; i < 4; ++i) {
            const int row = i / 2, col = 9 * (i % 2);
            const int muted = layer_muted(i);
            const bool selected = s.layer_mode && i == s.part && !s.blink;
            c.code(row, col, (selected ? 16 : 21) + muted);
            c.put(row, col + 1, layer_name(c, i), 7);
        }
        return;
    }
    c.code(0, 0, s.setup_bank ? 30 : 29);
    c.put(0, 1, format(4, "%03d", s.setup_number + 1), 3);
    auto level = [&](int i) {
        if (layer_muted(i))
            return 0;
        if (s.layer_mode && s.play_item != 0 && i == std::min<int>(s.part, 3) && s.blink)
            return 0;
        // In layer mode, or with no item chosen, each bar has its own meter value. Otherwise one
        // setup value feeds all four bars, and setup_common holds items 3 to 5 at indexes 0 to 2.
        int x;
        if (s.play_item == 0 || s.layer_mode)
            x = s.meters[i];
        else if (s.play_item == 1)
            x = s.setup_volume;
        else if (s.play_item == 2)
            x = s.setup_pan;
        else if (s.play_item <= 5)
            x = s.setup_common[s.play_item - 3];
        else
            x = s.transpose;
        return std::min(x / 16, 7) + 1;
    };
    c.code(1, 1, 127 + 9 * level(0) + level(1));
    c.code(1, 2, 127 + 9 * level(2) + level(3));
    if (s.layer_mode) {
        if (s.play_item == 0) {
            voice_name(c, 0, 9);
            voice_line(c, 1, 9);
            return;
        }
        c.code(0, 9, part_state(s, s.part));
        c.put(0, 10, c.text(item_label(flash_map::kFocusItemLabels, std::min<int>(s.play_item, 6)), 7), 7);
        c.code(1, 9, '=');
        if (s.play_item == 6)
            c.put(1, 10, format(8, "%+03d", s.layer_item_value - 64), 6);
        else if (s.play_item == 2)
            c.put(1, 10, pan_text(c, s.layer_item_value), 6);
        else
            c.put(1, 10, format(8, "%03d", s.layer_item_value), 6);
        return;
    }
    if (s.play_item == 0) {
        c.code(0, 4, ':');
        for (int i = 0; i < 12; ++i)
            c.code(0, 5 + i, s.setup_name[i] ? s.setup_name[i] : ' ');
        // Glyph 16 marks the field being edited and 17 the other one, so play_sub 0 puts 16 at the
        // number and play_sub 1 puts it at the bank. mute_all turns both to 17.
        c.code(1, 9, s.mute_all || s.play_sub == 0 ? 17 : 16);
        c.put(1, 10, c.text(s.setup_bank ? flash_map::kUserBankText : flash_map::kPresetBankText, 3), 3);
        c.code(1, 13, s.mute_all || s.play_sub == 1 ? 17 : 16);
        c.put(1, 14, format(4, "%03d", s.setup_number + 1), 3);
        return;
    }
    c.code(0, 9, s.mute_all ? 17 : 16);
    c.put(0, 10, c.text(item_label(flash_map::kFourPartItemLabels, std::min<int>(s.play_item, 6)), 7), 7);
    c.code(1, 9, '=');
    std::string value;
    if (s.play_item == 1)
        value = format(8, "%03d", s.setup_volume);
    else if (s.play_item == 2)
        value = pan_text(c, s.setup_pan);
    else if (s.play_item <= 5)
        value = format(8, "%03d", s.setup_common[s.play_item - 3]);
    else if (s.play_item == 6)
        value = format(8, "%+03d", s.transpose - 64);
    else
        value = format(8, "%03d", s.transpose);
    c.put(1, 10, value, 6);
}

// Layer mode is handled first. After it, setup items 3 to 6 are shown as exclusive messages, and
// items 0 to 2 use the same layout as message_view.
void four_part_message(canvas &c)
{
    const panel_snapshot &s = c.s;
    auto line = [&](int a, int b, int l, std::initializer_list<int> data) {
        c.put(0, 0, format(24, "=F0 431059 %02X%02X%02X", a, b, l), 17);
        std::vector<int> d(data);
        if (d.size() == 1)
            c.put(1, 0, format(24, " %02X F7", d[0]), 17);
        else
            c.put(1, 0, format(24, " %02X%02X F7", d[0], d[1]), 17);
    };
    if (s.layer_mode) {
        if (s.play_item != 0) {
            // Low address byte by play item, not in numeric order: item 3 uses 06 and item 4 uses
            // 05. Item 2 on layer 1 with value 64 reads =F0 431059 090103 over 40 F7.
            static constexpr int kBytes[7] = {0, 2, 3, 6, 5, 7, 8};
            line(0x09, s.part, kBytes[std::min<int>(s.play_item, 6)], {s.layer_item_value});
        } else if (s.play_sub == 1) {
            line(0x09, s.part, 0x24, {s.bank_msb, s.bank_lsb});
        } else if (s.play_sub == 0) {
            line(0x09, s.part, 0x00, {s.program});
        } else {
            c.put(0, 0, c.text(flash_map::kFourPartSysexRow1, 15), 17);
            c.put(1, 0, c.text(flash_map::kFourPartSysexRow2, 11), 17);
        }
        return;
    }
    if (s.play_item == 6) {
        c.put(0, 0, "=F0 431049 000007", 17);
        c.put(1, 0, format(24, " %02X F7", s.transpose), 17);
        return;
    }
    if (s.play_item >= 3 && s.play_item <= 5) {
        static constexpr int kLow[3] = {0x27, 0x30, 0x41};
        line(0x0B, 0x00, kLow[s.play_item - 3], {s.setup_common[s.play_item - 3]});
        return;
    }
    // After this test the item is 0, 1 or 2, which the three-entry tables below depend on.
    if (s.play_item > 6)
        return;
    c.put(0, 1, c.text(flash_map::kPartText, 4), 4);
    c.code(0, 9, s.mute_all ? 17 : 16);
    static constexpr uint32_t kLabels[3] = {flash_map::kProgramLabel, flash_map::kSetupVolumeLabel,
                                            flash_map::kSetupPanLabel};
    static constexpr int kLengths[3] = {4, 7, 7};
    static constexpr int kControllers[3] = {0, 7, 10};
    if (s.play_item == 0 && s.play_sub == 1) {
        c.put(0, 10, c.text(flash_map::kSetupBankLabel, 4), 7);
        c.put(1, 0,
              format(24, " =000 %03d   =%s", s.setup_bank + 1,
                     c.text(s.setup_bank ? flash_map::kUserBankText : flash_map::kPresetBankText, 3).c_str()),
              17);
        return;
    }
    c.put(0, 10, c.text(kLabels[s.play_item], kLengths[s.play_item]), 7);
    if (s.play_item == 0)
        c.put(1, 0, format(24, " =%03d       =%03d", s.setup_number, s.setup_number + 1), 17);
    else
        c.put(1, 0,
              format(24, " =%03d %03d   =%s", kControllers[s.play_item],
                     s.play_item == 1 ? s.setup_volume : s.setup_pan,
                     (s.play_item == 1 ? format(8, "%03d", s.setup_volume) : pan_text(c, s.setup_pan)).c_str()),
              17);
}

} // namespace

int part_state(const panel_snapshot &s, int part)
{
    if (s.mute_all)
        return 17;
    return muted_by_mask(s, part) ? 17 : 16;
}

// Draws the two A/D parts in column 0, then 32 parts from h on, so h may be at most 32. With
// edit_rule mutes are ignored, the divisor is fixed at 16, and the selected part blinks whatever
// the meters show.
void bar_row(canvas &c, int row, int divisor, int shift_divisor, int h, bool edit_rule)
{
    const panel_snapshot &s = c.s;
    auto level = [&](int part) {
        if (edit_rule) {
            if (part == s.part && s.blink)
                return 0;
            return std::min(s.meters[part] / 16 + 1, 8);
        }
        return bar_level(s, part, divisor, shift_divisor);
    };
    c.code(row, 0, pair_glyph(level(64), level(65)));
    for (int k = 0; k < 16; ++k)
        c.code(row, 1 + k, pair_glyph(level(h + 2 * k), level(h + 2 * k + 1)));
}

// Writes eight columns: a mark, three bank characters, a second mark and the program counted from
// 1. Mark 16 points at the field being edited, with play_sub 0 for the program and 1 for the bank;
// 17 marks the other field or a muted part.
void voice_line(canvas &c, int row, int col)
{
    const panel_snapshot &s = c.s;
    const int muted = part_state(s, s.part) == 17;
    const int d = s.part >= 64 && s.play_sub == 2 ? 1 : s.play_sub;
    c.code(row, col, muted || d == 0 ? 17 : 16);
    std::string bank;
    // The first match decides: MSB 64 has a fixed text, a part with part_mode set under the MSB
    // map shows 000, and A/D parts and ordinary banks show the LSB. What is left, such as banks
    // 126 and 127, is told apart by its MSB.
    if (s.bank_msb == 64 && s.part < 64)
        bank = c.text(flash_map::kMsb64BankText, 3);
    else if (s.msb_voice_map && s.part < 64 && s.part_mode != 0)
        bank = "000";
    else if (s.part >= 64 || (!s.msb_voice_map && s.bank_msb < 126))
        bank = format(4, "%03d", s.bank_lsb);
    else
        bank = format(4, "%03d", s.bank_msb);
    c.put(row, col + 1, bank, 3);
    int mark;
    if (muted && s.voice_absent)
        mark = 22;
    else if (d == 1)
        mark = 17;
    else if (s.voice_absent)
        mark = 21;
    else
        mark = 16 + muted;
    c.code(row, col + 4, mark);
    c.put(row, col + 5, format(4, "%03d", s.program + 1), 3);
}

void voice_name(canvas &c, int row, int col)
{
    const panel_snapshot &s = c.s;
    if (!c.holder.revision)
        return;
    std::string name;
    if (s.part >= 64) {
        // A/D presets form one flat list with bank_lsb as the category, so the sizes of the
        // categories before it are added up: category 2, program 5 gives 13 + 13 + 5 = 31. The
        // limit of 12 keeps the loop inside the table.
        static constexpr int kSizes[12] = {13, 13, 13, 5, 16, 9, 13, 9, 9, 12, 38, 40};
        int n = s.program;
        for (int k = 0; k < std::min<int>(s.bank_lsb, 12); ++k)
            n += kSizes[k];
        name = c.label(ad_preset_offset(n), 8);
    } else if (s.msb_voice_map && s.part_mode != 0) {
        static constexpr int kPrograms[9] = {8, 16, 24, 25, 32, 40, 48, 56, 127};
        // Name 0 serves programs that are not listed, so matches are stored one higher: program 24
        // takes name 3.
        int k = 0;
        for (int i = 0; i < 9; ++i)
            if (kPrograms[i] == s.program)
                k = i + 1;
        name = c.label(flash_map::kMsbMapKitNames + 12u * uint32_t(k), 8);
    } else if (s.bank_msb == 120 && s.part_mode != 0) {
        static constexpr int kPrograms[9] = {8, 16, 24, 25, 32, 40, 48, 56, 0};
        for (int i = 0; i < 9; ++i)
            if (kPrograms[i] == s.program)
                name = c.text(flash_map::kMsb120KitNames + 12u * uint32_t(i), 8);
    } else if (!s.msb_voice_map && (s.bank_msb == 126 || s.bank_msb == 127)) {
        const flash_view f = c.holder.view();
        // An index byte per program picks the name, so several programs can share one; the mask
        // keeps the program within 128 index bytes.
        const uint32_t at =
            s.bank_msb == 127
                ? flash_map::kXgKitNames127 + 12u * f.u8(flash_map::kXgKitNameIndex127 + (s.program & 0x7F))
                : flash_map::kXgKitNames126 + 12u * f.u8(flash_map::kXgKitNameIndex126 + (s.program & 0x7F));
        name = c.text(at, 8);
    } else if (!(!s.msb_voice_map && s.bank_msb > 125)) {
        const uint32_t rec =
            voice_offset(c.holder, s.msb_voice_map ? 0 : 1, s.voice_map_variant, s.bank_msb, s.bank_lsb, s.program);
        if (rec >= flash_map::kVoiceRecords && rec <= flash_map::kVoiceRecordsEnd - 16)
            name = c.text(rec + 2, 8);
    }
    c.put(row, col, name, 8);
}

std::string item_value(const canvas &c, int item)
{
    const panel_snapshot &s = c.s;
    switch (item) {
    case 1: return format(8, "%03d", s.volume);
    case 2: return format(8, "%03d", s.expression);
    case 3: return pan_text(c, s.pan);
    case 4: return format(8, "%03d", s.reverb_send);
    case 5: return format(8, "%03d", s.chorus_send);
    case 6:
        // As a system effect, variation has a send level; otherwise the same field is just an on
        // or off switch.
        if (s.variation_system)
            return format(8, "%03d", s.variation_send);
        return c.text(s.variation_send ? flash_map::kOnText : flash_map::kOffText, 3);
    default: return format(8, "%+03d", s.note_shift - 64);
    }
}

void play_page(canvas &c)
{
    const panel_snapshot &s = c.s;
    if (s.four_part) {
        if (s.sysex_view)
            four_part_message(c);
        else
            four_part_page(c);
        return;
    }
    if (s.sysex_view) {
        message_view(c);
        return;
    }
    if (s.play_page == 1) {
        // This page has room for 32 parts, so the half with the selected part is drawn; an A/D
        // part falls back to the first half.
        bar_row(c, 1, 16, 6, s.part >= 32 && s.part < 64 ? 32 : 0, false);
        if (s.play_item == 0) {
            voice_line(c, 0, 0);
            voice_name(c, 0, 9);
        } else {
            c.code(0, 0, part_state(s, s.part));
            c.put(0, 1, c.text(kItemLabels[std::min<int>(s.play_item, 7)], 7), 7);
            c.code(0, 9, '=');
            c.put(0, 10, item_value(c, s.play_item), 6);
        }
        return;
    }
    if (s.play_page == 2) {
        // Parts 0 to 31 go in the lower row and 32 to 63 in the upper one. With divisor 19 a level
        // of 127 reaches step 7 of 8.
        bar_row(c, 1, 19, 7, 0, false);
        for (int k = 0; k < 16; ++k)
            c.code(0, 1 + k, pair_glyph(bar_level(s, 32 + 2 * k, 19, 7), bar_level(s, 33 + 2 * k, 19, 7)));
        return;
    }
    // Takes the group of 16 around the selected part: part 37 gives 37 & 0x30 = 32, so columns 1
    // to 8 show parts 32 to 47.
    const int g = s.part >= 64 ? 0 : s.part & 0x30;
    tall_pair(c, 0, 64, 65);
    for (int k = 0; k < 8; ++k)
        tall_pair(c, 1 + k, g + 2 * k, g + 2 * k + 1);
    if (s.play_item == 0) {
        voice_name(c, 0, 9);
        voice_line(c, 1, 9);
    } else {
        item_line(c, 10);
    }
}

} // namespace zez2000::lcd
