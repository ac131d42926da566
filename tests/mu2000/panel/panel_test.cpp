// The front panel's buttons, muting, key repeat and settings; the LCD pages' fixed texts,
// formats, segments and previews.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/panel/lcd.h"
#include "modules/mu2000/panel/panel.h"
#include "modules/mu2000/panel/panel_edit.h"
#include "modules/mu2000/panel/panel_view.h"
#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;
using zez2000::panel_controller;
using zez2000::press_button;

namespace {

std::string row(const zez2000::lcd_page &page, int r, int from, int to)
{
    std::string s;
    for (int c = from; c <= to; ++c)
        s.push_back(char(page.chars[24 * r + c]));
    return s;
}

// A flash image with 'X' at every text of the pages, and a holder over it.
zez2000::flash_holder textFlash(uint8_t revision)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>(4194304, 0);
    std::memset(bytes->data() + 0x1CF000, 'X', 0x1E1000 - 0x1CF000);
    std::memset(bytes->data() + 0x2AF000, 'X', 0x2B4000 - 0x2AF000);
    std::memcpy(bytes->data() + zez2000::flash_map::kSystemItemLabels, "Tune=", 6); // the master tune's label
    return {bytes, revision};
}

zez2000::lcd_page page(const zez2000::panel_snapshot &s, const zez2000::flash_holder &h)
{
    zez2000::lcd_page p;
    zez2000::build_lcd_screen(s, h, p);
    return p;
}

} // namespace

TEST(Mu2000Panel, ButtonsOpenScreensAndMenus)
{
    Engine e;
    panel_controller p;
    press_button(p, *e, 2); // system menu
    EXPECT_EQ(p.screen, 1);
    EXPECT_EQ(p.menu, 1);
    press_button(p, *e, 9); // enter on item 0: the settings page
    EXPECT_EQ(p.screen, 2);
    EXPECT_EQ(p.edit_page, 6);
    press_button(p, *e, 12); // exit back to the menu
    EXPECT_EQ(p.screen, 1);
    EXPECT_EQ(p.menu, 1);
    press_button(p, *e, 12); // and to the play screen
    EXPECT_EQ(p.screen, 0);
    press_button(p, *e, 0);
    EXPECT_EQ(p.play_page, 1);
    press_button(p, *e, 15); // no such button
    EXPECT_EQ(p.play_page, 1);
    // Any button but exit is swallowed by the progress message; exit cancels it.
    p.screen = 5;
    p.message_kind = 1;
    press_button(p, *e, 0);
    EXPECT_EQ(p.screen, 5);
    press_button(p, *e, 12);
    EXPECT_EQ(p.message_kind, 3);
    EXPECT_EQ(p.message_timer, 55125);
}

TEST(Mu2000Panel, MuteThenSoloThenUnmuted)
{
    Engine e;
    panel_controller p;
    p.part = 5;
    press_button(p, *e, 6);
    EXPECT_TRUE((p.mute_mask >> 5) & 1);
    EXPECT_EQ(p.solo, 0);
    EXPECT_TRUE((e->part_mute_mask >> 5) & 1);
    press_button(p, *e, 6); // the last toggled part: soloed, and its mute bit cleared
    EXPECT_EQ(p.solo, 1);
    EXPECT_EQ(p.solo_part, 5);
    EXPECT_FALSE((p.mute_mask >> 5) & 1);
    EXPECT_EQ(e->part_mute_mask, ~(uint64_t(1) << 5));
    press_button(p, *e, 6); // ends the solo: the part plays
    EXPECT_EQ(p.solo, 0);
    EXPECT_EQ(e->part_mute_mask, 0u);
}

TEST(Mu2000Panel, KeyRepeatSchedule)
{
    const int32_t expected[] = {0,     7500,  15000, 22500, 30000, 37500, 45000, 48660,
                                52320, 55980, 59640, 63300, 66960, 70090, 73220};
    int32_t next = 0;
    for (int32_t t : expected) {
        EXPECT_EQ(next, t);
        next = zez2000::next_repeat_after(next);
    }
    // A held value-up button on the volume item repeats on that schedule.
    Engine e;
    panel_controller p;
    p.play_item = 1;
    const int before = e->part(0)[0x0B];
    p.held_button = 14;
    for (int32_t t = 0; t < 70100; t += 100)
        zez2000::panel_tick(p, *e, 100);
    e.render(100);
    EXPECT_EQ(e->part(0)[0x0B], before + 14);
    // A held mute button does not repeat.
    p.held_button = 6;
    p.held_time = p.next_repeat = 0;
    const uint64_t mutes = e->part_mute_mask;
    for (int k = 0; k < 100; ++k)
        zez2000::panel_tick(p, *e, 1000);
    EXPECT_EQ(e->part_mute_mask, mutes);
}

TEST(Mu2000Panel, PanelSettingEvents)
{
    Engine e;
    panel_controller p;
    e->four_part = 1;
    e->panel_event(4, 6, 200); // setting 2 (four-part channel) from b1 = 6, clamped
    zez2000::drain_panel_events(p, *e);
    EXPECT_EQ(p.setting[2], 15);
    EXPECT_EQ(e->four_part_channel, 15);
    e.render(100);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(e->part(k)[0x04], 15);
}

TEST(Mu2000Lcd, PartIndicatorTexts)
{
    const zez2000::flash_holder h = textFlash(1);
    zez2000::panel_snapshot s{};
    s.part = 63;
    auto p = page(s, h);
    EXPECT_EQ(row(p, 0, 17, 18), "64");
    EXPECT_EQ(row(p, 1, 17, 19), "D16");
    s.part = 64;
    p = page(s, h);
    EXPECT_EQ(row(p, 0, 17, 18), " A");
    EXPECT_EQ(row(p, 1, 17, 19), "/D1");
    // Custom codes 0-7 at the right end, on every screen (the mode select has no indicator).
    s.screen = 4;
    p = page(s, h);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.chars[20 + i], i);
        EXPECT_EQ(p.chars[44 + i], 4 + i);
    }
    EXPECT_EQ(row(p, 1, 17, 19), "   ");
}

TEST(Mu2000Lcd, FormatsAndFixedTexts)
{
    const zez2000::flash_holder h = textFlash(1);
    zez2000::panel_snapshot s{};
    // Master tune on the system page (format 14).
    s.screen = 2;
    s.edit_page = 6;
    s.edit_cursor = 0;
    s.edit_value = 1024;
    auto p = page(s, h);
    EXPECT_NE(row(p, 1, 0, 16).find("+000.0"), std::string::npos) << row(p, 1, 0, 16);
    s.edit_value = 1000;
    p = page(s, h);
    EXPECT_NE(row(p, 1, 0, 16).find("-002.4"), std::string::npos) << row(p, 1, 0, 16);
    // An effect type missing from the catalogue.
    zez2000::panel_snapshot f{};
    f.screen = 2;
    f.edit_page = 10;
    f.effect_type = 0x01 * 128 + 0x10;
    p = page(f, textFlash(0));
    EXPECT_EQ(row(p, 1, 6, 15), "TYPE 01-10");
    // The memory page.
    zez2000::panel_snapshot m{};
    m.screen = 5;
    m.message_kind = 5;
    p = page(m, h);
    EXPECT_EQ(row(p, 0, 0, 10), "USED:    0K");
    EXPECT_EQ(row(p, 1, 0, 10), "FREE     0K");
}

TEST(Mu2000Lcd, ModePreviews)
{
    const zez2000::flash_holder h = textFlash(1);
    zez2000::panel_snapshot s{};
    s.screen = 4;
    s.sysex_view = 1;
    auto p = page(s, h);
    EXPECT_EQ(row(p, 0, 0, 16), "=F0 43104C 00007E");
    EXPECT_EQ(row(p, 1, 0, 5), " 00 F7");
    // Choice 2 (four-part) sends XG System On but previews the GS reset, as the display does.
    s.mode_choice = 2;
    p = page(s, h);
    EXPECT_EQ(row(p, 0, 0, 16), "=F0 411042 124000");
    EXPECT_EQ(row(p, 1, 0, 9), " 7F0041 F7");
}

TEST(Mu2000Lcd, NoteShiftDigit)
{
    const zez2000::flash_holder h = textFlash(0);
    const uint8_t segments[10] = {63, 6, 91, 79, 102, 109, 125, 7, 127, 111};
    struct Bit {
        int row, bit;
    };
    const Bit map[7] = {{6, 2}, {6, 3}, {3, 3}, {2, 3}, {2, 2}, {7, 2}, {3, 2}};
    for (int d = 0; d < 10; ++d) {
        zez2000::panel_snapshot s{};
        s.note_shift = uint8_t(64 + d);
        s.expression = 0;
        auto p = page(s, h);
        uint8_t got = 0;
        for (int b = 0; b < 7; ++b)
            if ((p.custom[3][map[b].row] >> map[b].bit) & 1)
                got |= uint8_t(1 << b);
        EXPECT_EQ(got, segments[d]) << d;
        EXPECT_TRUE(p.custom[3][0] & 8); // 64 and above
    }
    zez2000::panel_snapshot s{};
    s.note_shift = 88; // +24: digit 4 with the mark of 20-29
    auto p = page(s, h);
    EXPECT_EQ(p.custom[3][1] & 12, 12);
    s.note_shift = 40;
    p = page(s, h);
    EXPECT_FALSE(p.custom[3][0] & 8);
}

TEST(Mu2000Lcd, NoFlashTextWithoutTheRevision)
{
    zez2000::panel_snapshot s{};
    for (int screen : {1, 2, 3, 5}) {
        s.screen = uint8_t(screen);
        s.edit_page = 6;
        s.message_kind = 2;
        s.utility_action = 3;
        const auto with = page(s, textFlash(1));
        const auto without = page(s, textFlash(0));
        int xWith = 0, xWithout = 0;
        for (int i = 0; i < 48; ++i) {
            xWith += with.chars[i] == 'X';
            xWithout += without.chars[i] == 'X';
        }
        EXPECT_GT(xWith, 0) << screen;
        EXPECT_EQ(xWithout, 0) << screen;
        for (const auto &c : without.custom)
            for (uint8_t r : c)
                EXPECT_EQ(r & 0x10, 0); // no picture either (the segments use bits 0-3)
    }
}

TEST(Mu2000Lcd, SnapshotOfTheEngine)
{
    Engine e;
    panel_controller p;
    e.render(200);
    e.midi({0x90, 69, 100});
    e.render(3000);
    zez2000::panel_tick(p, *e, 1200);
    zez2000::panel_snapshot s;
    zez2000::fill_panel_view(p, *e, s);
    EXPECT_EQ(s.meters_are_levels, 1);
    EXPECT_GT(s.meters[0], 0);
    EXPECT_EQ(s.volume, 0x64);
    EXPECT_EQ(s.meters[64], 0); // the A/D slots read within the record
    // Part 64 on a part page: no value, and the preview carries 127.
    p.part = 64;
    p.screen = 2;
    p.edit_page = 0;
    p.sysex_view = 1;
    zez2000::fill_panel_view(p, *e, s);
    EXPECT_EQ(s.edit_value, -1);
    EXPECT_EQ(s.sysex_count, 1);
    EXPECT_EQ(s.sysex_data[0], 127);
    // The master tune of the defaults.
    p.part = 0;
    p.edit_page = 6;
    p.page_cursor[6] = 0;
    zez2000::fill_panel_view(p, *e, s);
    EXPECT_EQ(s.edit_value, 1024);
    EXPECT_EQ(s.sysex_count, 4);
    EXPECT_EQ(s.sysex_data[1], 4);
}
