/*
 * Turns the settings record into a list of rows, each with closures that read a field, list its
 * choices and set a new value. Setting a value stores it in the record, pushes it to the machine
 * or sound-module host, and then calls on_change, which for the global list saves the file. The
 * builders make the usual rows, and settings_items replaces single closures where a row needs
 * more. Rows hold raw pointers into the record, so it must outlive them and stay where it is.
 */
#include "ui/settings_items.h"

#include "host/mac/mac.h"
#include "host/synth/synth_host.h"
#include "ui/settings.h"

Item pick(const std::string &section, const std::string &label, std::vector<Choice> choices, int32_t *field,
          IntSetter setter, OnChange on_change)
{
    Item item;
    item.section = section;
    item.label = label;
    item.kind = ItemKind::List;
    item.choices = [choices = std::move(choices)] { return choices; };
    item.value = [field] { return *field; };
    item.set = [field, setter, on_change](int32_t v) {
        *field = v;
        setter(v);
        if (on_change)
            on_change();
    };
    return item;
}

Item flag(const std::string &label, ItemKind kind, std::vector<Choice> choices, bool *field, IntSetter setter,
          OnChange on_change)
{
    Item item;
    item.section = "SYSTEM";
    item.label = label;
    item.kind = kind;
    // Without choices the function stays empty, and calling an empty std::function throws, so a
    // reader has to test it first.
    if (!choices.empty())
        item.choices = [choices = std::move(choices)] { return choices; };
    item.value = [field] { return *field ? 1 : 0; };
    item.set = [field, setter, on_change](int32_t v) {
        *field = v != 0;
        setter(*field ? 1 : 0);
        if (on_change)
            on_change();
    };
    return item;
}

// The record holds the name, not the index, so the choice survives a changed list: if "B" moves
// from 1 to 2, value() then answers 2. Names and count are asked for anew on each call.
Item named(const std::string &label, std::string *field, int32_t (*count)(), const char *(*name)(int32_t),
           const std::string &empty_text, IntSetter setter, OnChange on_change)
{
    Item item;
    item.section = "MIDI";
    item.label = label;
    item.kind = ItemKind::List;
    item.choices = [count, name, empty_text] {
        std::vector<Choice> list{{-1, empty_text}};
        int32_t n = count();
        for (int32_t i = 0; i < n; ++i) {
            const char *text = name(i);
            // An entry without a name is shown blank and not left out, so the row's value stays
            // the index the setter expects.
            list.push_back({i, text ? text : ""});
        }
        return list;
    };
    item.value = [field, count, name]() -> int32_t {
        if (field->empty())
            return -1;
        int32_t n = count();
        for (int32_t i = 0; i < n; ++i) {
            const char *text = name(i);
            if (text && *field == text)
                return i;
        }
        // A name that is no longer listed gives the same -1 as no name; soundfontItem tells the
        // two apart.
        return -1;
    };
    item.set = [field, name, setter, on_change](int32_t v) {
        if (v < 0) {
            field->clear();
        } else {
            const char *text = name(v);
            *field = text ? text : "";
        }
        setter(v);
        if (on_change)
            on_change();
    };
    return item;
}

namespace {

// The value of a chosen SoundFont that the SoundFont folder does not hold.
constexpr int32_t kNotFound = -2;

// SC55 WAVE: a chosen SoundFont that the folder does not hold stays chosen and is shown as not
// found; the note says why the chosen one is not used, as its load found.
Item soundfontItem(Settings &s, OnChange on_change)
{
    Item item = named("SC55 WAVE", &s.sc55WavesName, synth_soundfont_count, synth_soundfont_name, "ROM",
                      synth_select_soundfont, on_change);
    std::string *field = &s.sc55WavesName;
    // The closures made by named are copied out before they are replaced, so each new one can call
    // the old one.
    auto listed = item.choices;
    auto value = item.value;
    auto set = item.set;
    item.choices = [listed, value, field] {
        std::vector<Choice> list = listed();
        // The extra row exists only while the stored name is missing from the list, and goes away
        // once the file is found or another is chosen.
        if (!field->empty() && value() < 0)
            list.push_back({kNotFound, *field + " (NOT FOUND)"});
        return list;
    };
    item.value = [value, field] {
        const int32_t v = value();
        return v < 0 && !field->empty() ? kNotFound : v;
    };
    item.set = [set](int32_t v) {
        // Choosing the not-found row changes nothing. Passed on, -2 would count as negative and
        // clear the stored name.
        if (v != kNotFound)
            set(v);
    };
    item.note = [field] {
        const SynthWaves waves = synth_waves();
        // rfind from position 0 tests only the start of the text. With "a.sf2" chosen, a report
        // beginning "a.sf2: " is shown, while one about another source is not.
        const bool chosen = !field->empty() && waves.text.rfind(*field + ": ", 0) == 0;
        return waves.problem && chosen ? waves.text : std::string();
    };
    return item;
}

} // namespace

// An action has no stored value: it reads as 0, ignores the number it is given, and does not call
// on_change.
Item action(const std::string &label, void (*function)())
{
    Item item;
    item.section = "SYSTEM";
    item.label = label;
    item.kind = ItemKind::Action;
    item.value = [] { return 0; };
    item.set = [function](int32_t) { function(); };
    return item;
}

int32_t cm64_card_count() { return synth_has_cm64() ? synth_card_count() : 0; }

namespace {

// IntSetter is a plain function pointer, so these wrappers supply exactly its signature.
void setBootDevice(int32_t device) { mac_set_boot_device(device); }
void setRam(int32_t mb) { mac_set_ram_mb(mb); }
void setFdFast(int32_t on) { mac_set_fd_fast(on); }
void setFdWait(int32_t mode) { mac_set_fd_wait(mode); }
void setLayoutJis(int32_t jis) { mac_set_layout_jis(jis); }
void setPadMode(int32_t mode) { mac_pad_set_mode(mode); }

std::vector<Choice> numbered(std::vector<int32_t> values, const std::string &suffix)
{
    std::vector<Choice> list;
    for (int32_t v : values)
        list.push_back({v, std::to_string(v) + suffix});
    return list;
}

} // namespace

// The rows appear in the order they are added. The numbers in the choices are what gets stored and
// passed to the setters, so changing one alters the meaning of existing settings files.
std::vector<Item> settings_items(Settings &s, OnChange on_change)
{
    std::vector<Item> items;
    items.push_back(action("RESET", mac_reset));
    items.push_back(action("NMI RESET", mac_nmi));

    std::vector<Choice> boot{{-1, "STD"}};
    for (int32_t id = 0; id <= 6; ++id)
        boot.push_back({id, "SCSI" + std::to_string(id)});
    items.push_back(pick("SYSTEM", "BOOT", boot, &s.boot, setBootDevice, on_change));

    std::vector<Choice> cpu = numbered({10, 16, 25, 33, 50, 100, 200, 300}, "MHZ");
    // 0 is the value set_cpu_setting takes as no wait.
    cpu.push_back({0, "NO WAIT"});
    items.push_back(pick("SYSTEM", "CPU", cpu, &s.cpu, set_cpu_setting, on_change));

    std::vector<Choice> ram{{0, "FROM SRAM"}};
    for (int32_t mb = 1; mb <= 12; ++mb)
        ram.push_back({mb, std::to_string(mb) + "MB"});
    items.push_back(pick("SYSTEM", "RAM", ram, &s.ram, setRam, on_change));

    items.push_back(flag("FD FAST", ItemKind::Toggle, {}, &s.fdFast, setFdFast, on_change));
    // The rows are in display order, not in the order of their values 0, 2, 1.
    items.push_back(pick("SYSTEM", "FD SPEED", {{0, "FAST"}, {2, "NO WAIT"}, {1, "REAL"}}, &s.fdWait, setFdWait,
                         on_change));
    items.push_back(flag("KEYBOARD", ItemKind::List, {{1, "JIS"}, {0, "US"}}, &s.jis, setLayoutJis, on_change));

    // Built with no choices because the list depends on the folders present each time it is shown;
    // the closure below provides it.
    Item midi = pick("MIDI", "MIDI", {}, &s.midi, synth_set_kind, on_change);
    int32_t *selected = &s.midi;
    midi.choices = [selected] {
        std::vector<Choice> list;
        for (int32_t kind = 0; kind <= 4; ++kind) {
            // OFF needs no folder. The selected module stays listed even without its folder,
            // marked as having no ROM, so the current value has a row to show; other modules
            // without one are skipped.
            bool present = kind == 0 || synth_folder_exists(kind);
            if (kind != 0 && kind != *selected && !present)
                continue;
            const char *name = synth_kind_name(kind);
            std::string text = name ? name : "";
            if (!present)
                text += " (NO ROM)";
            list.push_back({kind, text});
        }
        return list;
    };
    midi.set_again = true;
    // A pick is the user's own choice: saved, and no longer made by the folders.
    midi.set = [record = &s, set = midi.set](int32_t v) {
        // Has to come before set, which runs on_change: settings_text leaves midi out while
        // midiImplied is true, so the pick would be missing from that save.
        record->midiImplied = false;
        set(v);
    };
    items.push_back(midi);

    Item volume = pick("MIDI", "MIDI VOL", {}, &s.midiVolume, synth_set_volume_db, on_change);
    // A range is described by min, max and unit, so the empty choice list from pick is removed.
    volume.choices = nullptr;
    volume.kind = ItemKind::Range;
    volume.min = -24;
    volume.max = 24;
    volume.unit = "DB";
    items.push_back(volume);

    items.push_back(soundfontItem(s, on_change));
    // With a count of 0 only NONE is listed and shown, while the stored card name stays in the
    // record.
    items.push_back(named("CM64 CARD", &s.cm64CardName, cm64_card_count, synth_card_name, "NONE",
                          synth_select_card, on_change));
    items.push_back(pick("CONTROLLERS", "MODE", {{0, "JOYSTICK"}, {1, "KEYBOARD"}}, &s.padMode, setPadMode,
                         on_change));
    return items;
}

// Built once, on the first call, over the global record. Each change made through these rows
// writes the settings file at once.
std::vector<Item> &ui_settings_items()
{
    static std::vector<Item> items = settings_items(ui_settings(), settings_save_global);
    return items;
}
