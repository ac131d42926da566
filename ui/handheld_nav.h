// The handheld form's engine: the navigator over menus of Entry lines (which menu is shown,
// as a path of indices from the root, and where the cursor is), the cache of built menus,
// the controller input rules and the drawing of the menu screen. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One menu line.
struct Entry {
    std::string label;
    std::string value_text;  // right-aligned: a value, a status or a check mark
    bool has_submenu = false;
    std::string heading;     // section title above the line; " " is an empty title line
    std::function<std::vector<Entry>()> submenu;
    std::function<void()> on_activate;
    bool back_after = false;  // go back one level after the action
    // Read at every drawing in place of the label: a status that changes while it is shown
    // (the rest of a menu is read when the menu is built).
    std::function<std::string()> live_label;
};

// What the screen and the navigation need of an Entry.
struct Row {
    std::string label;
    std::string value_text;
    bool has_submenu = false;
    std::string heading;
};

using MenuPath = std::vector<int32_t>;

enum class NavKey { Up = 0, Down = 1, Activate = 2, Back = 3 };

class HandheldNav {
public:
    using RowsFn = std::function<std::vector<Row>(const MenuPath&)>;
    using ActivateFn = std::function<void(MenuPath, int32_t)>;

    HandheldNav(RowsFn rows_fn, ActivateFn activate_fn);

    void set_open(bool open);
    void navigate(NavKey key);

    bool closable = true;
    RowsFn rows;
    ActivateFn activate;
    bool is_open = false;
    MenuPath path;
    int32_t cursor = 0;
};

// The one navigator, over the entry cache.
HandheldNav &nav();

// The cached menu at a path, built on a miss (the root by root(), a submenu by its parent
// entry's submenu function); an empty menu for a path that names no submenu.
const std::vector<Entry> &menu_entries(const MenuPath &path);
void clear_entry_cache();
// How many menus the cache holds (for tests).
size_t entry_cache_size();

bool handheld_menu_open();
bool handheld_wants_pad();
void handheld_toggle_menu();
// Input 0-25: pad slots; 26: the menu button; negative: every button up. True when used.
bool handheld_pad_event(int32_t input, bool down);
void handheld_draw();
void handheld_set_extra_folder(const std::string &folder);
const std::string &handheld_extra_folder();

// The root menu (built by the handheld menus).
std::vector<Entry> root();

