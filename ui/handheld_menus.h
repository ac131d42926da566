// The handheld form's menus as Entry lines: the root menu, choice lists, the controller
// mapping list, the ROM status lines and the image files of a disk slot. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/handheld_nav.h"

struct Choice;
struct Item;

// root() is declared with the navigator.
Entry item_entry(const Item &item, const std::string &text);
std::vector<Entry> choice_list(const std::vector<Choice> &choices, int32_t current,
                               std::function<void(int32_t)> callback);
std::vector<Entry> mapping_list();
std::vector<Entry> roms_list();
std::vector<Entry> disk_files(int slot);
