// The settings as a list of items that both user-interface forms show. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Settings;

struct Choice {
    int32_t value = 0;
    std::string text;
};

enum class ItemKind { Action = 0, List = 1, Toggle = 2, Range = 3 };

struct Item {
    std::string section;
    std::string label;
    ItemKind kind = ItemKind::Action;
    std::function<std::vector<Choice>()> choices;
    std::function<int32_t()> value;
    std::function<void(int32_t)> set;
    int32_t min = 0;
    int32_t max = 0;
    std::string unit;
    // A List item whose value chosen again is set again (the MIDI module: chosen again, it
    // loads again); other items take only a changed value.
    bool set_again = false;
    // A line under the item where it has something to say (empty: none).
    std::function<std::string()> note;
};

using IntSetter = void (*)(int32_t);
using OnChange = std::function<void()>;

Item pick(const std::string &section, const std::string &label, std::vector<Choice> choices, int32_t *field,
          IntSetter setter, OnChange on_change);
Item flag(const std::string &label, ItemKind kind, std::vector<Choice> choices, bool *field, IntSetter setter,
          OnChange on_change);
Item named(const std::string &label, std::string *field, int32_t (*count)(), const char *(*name)(int32_t),
           const std::string &empty_text, IntSetter setter, OnChange on_change);
Item action(const std::string &label, void (*function)());

std::vector<Item> settings_items(Settings &settings, OnChange on_change);
std::vector<Item> &ui_settings_items();

// synth_card_count with a full CM-64, else 0.
int32_t cm64_card_count();
