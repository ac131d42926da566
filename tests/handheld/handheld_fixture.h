// A clean handheld form for each test: closed menu, hidden keyboard, default settings, a fresh
// data folder (XDG_DATA_HOME), all ROMs present and the recording stand-ins reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/handheld/imgui_frame.h"
#include "tests/handheld/stubs.h"
#include "tests/host/temp_dir.h"
#include "ui/desktop_ui.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/settings.h"

class HandheldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        data = home.path() + "/Vonta";
        stub::reset();
        stub::reset_pad_mapping();
        ui_settings() = Settings{};
        missing_rom_text.clear();
        synth_panel_open = false;
        notice_text.clear();
        ui_set_handheld_mode(true);
        handheld_pad_event(-1, false);
        osk_set_visible(false);
        osk() = Osk();
        nav().set_open(false);
        nav().closable = true;
        clear_entry_cache();
        handheld_set_extra_folder("");
        stub::world().calls.clear();
    }
    void TearDown() override
    {
        handheld_pad_event(-1, false);
        osk_set_visible(false);
        nav().set_open(false);
        clear_entry_cache();
        ui_set_handheld_mode(false);
        ::unsetenv("XDG_DATA_HOME");
    }

    // A press and release of one input; the result of the press.
    bool tap(int input)
    {
        bool used = handheld_pad_event(input, true);
        handheld_pad_event(input, false);
        return used;
    }
    std::vector<Row> shown() { return nav().rows(nav().path); }
    std::vector<std::string> labels(const std::vector<Entry> &entries)
    {
        std::vector<std::string> list;
        for (const Entry &e : entries)
            list.push_back(e.label);
        return list;
    }
    // Index of the first shown row with this label, -1 when none.
    int rowOf(const std::string &label)
    {
        std::vector<Row> rows = shown();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].label == label)
                return int(i);
        return -1;
    }
    // Moves the cursor down to the row with this label.
    void moveTo(const std::string &label)
    {
        int target = rowOf(label);
        ASSERT_GE(target, 0) << label;
        while (nav().cursor != target)
            tap(1);
    }

    TempDir home;
    std::string data;
};
