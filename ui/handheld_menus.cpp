/*
 * Turns settings, disk slots, ROM files and pad mappings into Entry lines for the navigator.
 * root() gathers the top menu through MenuBuilder, and deeper menus are functions stored in the
 * entries, run only when their path is first looked up. Labels and values are therefore snapshots
 * from the moment of building, apart from live_label, and stay until the entry cache is cleared.
 * The stored functions capture what they need by value, because entries outlive the calls that
 * create them.
 */
#include "ui/handheld_menus.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "host/app/program.h"
#include "host/mac/mac.h"
#include "host/platform/data_folder.h"
#include "host/synth/module_facts.h"
#include "ui/desktop_ui.h"
#include "ui/launcher/launcher.h"
#include "ui/osk.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"
#include "ui/settings_items.h"

namespace fs = std::filesystem;

namespace {

const char *const kSlotNames[kDiskSlots] = {"FDD0",  "FDD1",  "HDD0",  "HDD1",  "SCSI0", "SCSI1",
                                            "SCSI2", "SCSI3", "SCSI4", "SCSI5", "SCSI6"};
const char *const kEmptySlot = "\xE2\x80\x94";  // "—"
const char *const kCheck = "\xE2\x9C\x93";      // "✓"

// Appends lines, giving the pending heading to the first line after it was set.
class MenuBuilder {
public:
    // A second heading set before any line is added replaces the first, so a section without lines
    // shows no title.
    void heading(const std::string &text) { pending_ = text; }
    void add(Entry line)
    {
        // A pending heading overrides the line's own; with none pending the line keeps what it
        // had, which is how the "ROMS" title from roms_list() survives in root().
        if (!pending_.empty()) {
            line.heading = pending_;
            pending_.clear();
        }
        lines_.push_back(std::move(line));
    }
    // Only the first line of the group can take the pending heading, since adding it clears the
    // heading.
    void add(std::vector<Entry> lines)
    {
        for (Entry &line : lines)
            add(std::move(line));
    }
    std::vector<Entry> take() { return std::move(lines_); }

private:
    std::string pending_;
    std::vector<Entry> lines_;
};

Entry line(const std::string &label, const std::string &value = "")
{
    Entry e;
    e.label = label;
    e.value_text = value;
    return e;
}

std::string withUnit(int32_t value, const std::string &unit)
{
    std::string text = std::to_string(value);
    if (!unit.empty())
        text += " " + unit;
    return text;
}

fs::path dataFolderPath() { return fs::path(platform::dataFolder()); }

// Image files of one kind below a folder, recursively; a walk ends at its first error.
void collectImages(const fs::path &folder, int kind, std::vector<fs::path> &found)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code status_error;
        // Does not follow symbolic links, so linked image files are not listed. The separate error
        // variable lets one unreadable file be skipped without ending the walk.
        fs::file_status status = it->symlink_status(status_error);
        if (status_error || !fs::is_regular_file(status))
            continue;
        const fs::path &path = it->path();
        if (disk_image_kind(path.filename().string()) == kind)
            found.push_back(path);
    }
}

// The module's status under the MIDI line, as the settings window shows it, kept up to date
// while shown; none while no module is chosen.
void addMidiStatus(MenuBuilder &menu)
{
    bool ready = false;
    Entry status = line(ui_midi_status_text(ready));
    if (status.label.empty())
        return;
    // Asks for the text again at each drawing, so the status can change while the cached menu
    // stays as it is.
    status.live_label = [] {
        bool green = false;
        return ui_midi_status_text(green);
    };
    menu.add(std::move(status));
}

} // namespace

// The item's kind decides the shape: an action or toggle runs directly, while a list or range
// opens a submenu of choices. An item without a value function counts as 0.
Entry item_entry(const Item &item, const std::string &)
{
    Entry e = line(item.label);
    const int32_t v = item.value ? item.value() : 0;
    switch (item.kind) {
    case ItemKind::Action: {
        auto set = item.set;
        e.on_activate = [set] { set(0); };
        break;
    }
    case ItemKind::List: {
        std::vector<Choice> choices = item.choices ? item.choices() : std::vector<Choice>{};
        for (const Choice &choice : choices) {
            // If no choice has the current value, the line shows no value text.
            if (choice.value == v)
                e.value_text = choice.text;
        }
        e.has_submenu = true;
        // The whole item is copied into the submenu function, which reads choices and value again
        // when the submenu is built.
        Item copy = item;
        e.submenu = [copy] { return choice_list(copy.choices(), copy.value(), copy.set); };
        break;
    }
    case ItemKind::Toggle: {
        e.value_text = v != 0 ? "ON" : "OFF";
        auto set = item.set;
        // Writes the opposite of the value seen at building time. This works for repeated presses
        // because activateEntry clears the cache after the action, so the next press gets a new
        // entry with a new v.
        e.on_activate = [set, v] { set(v == 0 ? 1 : 0); };
        break;
    }
    case ItemKind::Range: {
        e.value_text = withUnit(v, item.unit);
        e.has_submenu = true;
        Item copy = item;
        e.submenu = [copy] {
            std::vector<Choice> numbers;
            // Counts down, so the largest number is at the top: min 1 and max 4 give 4, 3, 2, 1.
            for (int32_t n = copy.max; n >= copy.min; --n)
                numbers.push_back(Choice{n, withUnit(n, copy.unit)});
            return choice_list(numbers, copy.value(), copy.set);
        };
        break;
    }
    }
    return e;
}

// Each line carries its own copy of the callback and its value, and returns to the parent menu
// after the choice. The check mark goes on every line equal to 'current', and on none if nothing
// matches.
std::vector<Entry> choice_list(const std::vector<Choice> &choices, int32_t current,
                               std::function<void(int32_t)> callback)
{
    std::vector<Entry> lines;
    for (const Choice &choice : choices) {
        Entry e = line(choice.text, choice.value == current ? kCheck : "");
        const int32_t value = choice.value;
        e.on_activate = [callback, value] { callback(value); };
        e.back_after = true;
        lines.push_back(std::move(e));
    }
    return lines;
}

std::vector<Entry> mapping_list()
{
    std::vector<Entry> lines;
    // Covers pad slots 0 to 25; the menu button, input 26, is not offered for mapping.
    for (int i = 0; i < 26; ++i) {
        const std::string mapped = mac_pad_mapping_name(i);
        Entry e = line(mac_pad_slot_name(i), mapped);
        e.has_submenu = true;
        e.submenu = [i] {
            std::vector<Choice> choices;
            const std::string mapped_now = mac_pad_mapping_name(i);
            // The current choice is found by comparing names, as the mapping is only read back as
            // text here. Without a match the first choice gets the mark.
            int32_t current = 0;
            for (int n = 0; n < mac_pad_choice_count(i); ++n) {
                choices.push_back(Choice{n, mac_pad_choice_name(i, n)});
                if (choices.back().text == mapped_now)
                    current = n;
            }
            return choice_list(choices, current, [i](int32_t n) {
                mac_pad_choose(i, n);
                char buffer[2048];
                // The complete mapping is read back and stored, not just the changed slot. A
                // negative result leaves the saved setting untouched.
                if (mac_pad_get_mapping(buffer, int(sizeof buffer)) >= 0) {
                    ui_settings().padMap = buffer;
                    settings_save_global();
                }
            });
        };
        lines.push_back(std::move(e));
    }
    // Clears the saved text along with the live mapping, so the two stay in step.
    Entry reset = line("RESET MAPPING");
    reset.on_activate = [] {
        mac_pad_set_mapping(nullptr);
        ui_settings().padMap.clear();
        settings_save_global();
    };
    lines.push_back(std::move(reset));
    return lines;
}

std::vector<Entry> roms_list()
{
    const fs::path R = dataFolderPath();
    const std::string r = R.string();
    std::vector<Entry> lines;
    for (const char *file : {"iplrom.dat", "cgrom.dat", "scsiexrom.dat"}) {
        std::error_code error;
        const bool present = fs::exists(fs::symlink_status(R / file, error));
        Entry e = line(file, present ? "OK" : "NONE");
        const std::string notice = std::string("Put ") + file + " in " + r + "/, then QUIT and start again.";
        e.on_activate = [notice] { ui_show_toast(notice); };
        lines.push_back(std::move(e));
    }
    // The list cannot be empty here, as the loop above adds a line for each of its three files.
    lines.front().heading = "ROMS";
    std::vector<std::string> folders;
    // Kind 0 is passed over; the folders start at kind 1.
    for (int kind = 1; kind < modules::kKindCount; ++kind)
        folders.push_back(synth::kind_folder(kind));
    std::string moduleFolders; // "sc55/, sc88pro/, cm64/, mu2000/"
    for (const std::string &folder : folders)
        moduleFolders += (moduleFolders.empty() ? folder : ", " + folder) + "/";
    // Added after the hint text was joined, so this folder gets a status line but is not named in
    // the closing hint.
    folders.push_back(synth::kSoundFontFolder);
    for (const std::string &folder : folders) {
        const int c = rom_folder_file_count(folder);
        std::string value = "NONE";
        // A count of 1 gives "1 FILE", 3 gives "3 FILES", and 0 keeps "NONE".
        if (c != 0)
            value = std::to_string(c) + " FILE" + (c == 1 ? "" : "S");
        Entry e = line(folder + "/", value);
        const std::string notice =
            "Put " + folder + " files in " + (R / folder).string() + "/, then QUIT and start again.";
        e.on_activate = [notice] { ui_show_toast(notice); };
        lines.push_back(std::move(e));
    }
    // This line has neither value nor submenu, which is what lets drawRows() wrap its long text.
    lines.push_back(line("Put ROM files in " + r + "/ (iplrom.dat, cgrom.dat), MIDI ROMs in its " + moduleFolders +
                         " folders. Then QUIT and start again."));
    return lines;
}

std::vector<Entry> disk_files(int slot)
{
    // Follows the order of kSlotNames: slots 0 and 1 are floppies, 2 and 3 hard disks, and from 4
    // on SCSI. Only images of the matching kind are offered.
    const int kind = slot <= 1 ? 1 : slot <= 3 ? 2 : 3;
    std::vector<Entry> lines;
    if (!slot_display_name(slot).empty()) {
        Entry eject = line(slot <= 1 ? "EJECT" : "REMOVE");
        eject.on_activate = [slot] { ui_eject_disk(slot); };
        eject.back_after = true;
        lines.push_back(std::move(eject));
    }

    std::vector<fs::path> folders;
    const std::string &games = ui_settings().games;
    if (!games.empty()) {
        size_t start = 0;
        // Splits at semicolons and skips empty parts. "/a;;/b" gives "/a" (0 to 2), nothing at 3,
        // then "/b" (4 to 6); start becomes 7, past the size of 6, and the loop ends.
        while (start <= games.size()) {
            size_t end = games.find(';', start);
            if (end == std::string::npos)
                end = games.size();
            if (end > start)
                folders.emplace_back(games.substr(start, end - start));
            start = end + 1;
        }
    } else {
        // These defaults apply only while the games setting is empty; the extra folder is searched
        // in both cases.
        folders.push_back(dataFolderPath() / "games");
        folders.emplace_back("/roms/x68000");
        folders.emplace_back("/storage/roms/x68000");
    }
    if (!handheld_extra_folder().empty())
        folders.emplace_back(handheld_extra_folder());

    std::vector<fs::path> found;
    for (const fs::path &folder : folders)
        collectImages(folder, kind, found);
    // Overlapping folders can find the same file twice. std::unique removes only neighbours that
    // are equal, so the sort must come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());

    for (const fs::path &path : found) {
        // The value is the name of the containing folder, which tells apart images with the same
        // file name.
        Entry e = line(path.filename().string(), path.parent_path().filename().string());
        const std::string full = path.string();
        e.on_activate = [slot, full] { ui_insert_disk(slot, full); };
        e.back_after = true;
        lines.push_back(std::move(e));
    }
    // With no images a plain line says where to put them; it has no action, so activating it does
    // nothing.
    if (found.empty())
        lines.push_back(line("NO FILES", "put them in " + (dataFolderPath() / "games").string()));
    return lines;
}

// Missing ROMs move the ROM lines to the top, where the cursor starts; otherwise they follow the
// sections.
std::vector<Entry> root()
{
    MenuBuilder menu;
    const bool rom_missing = !ui_missing_rom_text().empty();
    if (rom_missing)
        menu.add(roms_list());
    for (const char *section : {"SYSTEM", "MIDI", "CONTROLLERS"}) {
        const std::string S = section;
        if (S == "MIDI") {
            Entry keyboard = line("SCREEN KEYBOARD", osk_visible() ? "SHOWN" : "");
            // The menu has to close for the keyboard to get input, as handheld_pad_event() serves
            // an open menu first. When it may not close, it stays open over the keyboard.
            keyboard.on_activate = [] {
                osk_set_visible(true);
                if (nav().closable)
                    nav().set_open(false);
            };
            menu.add(std::move(keyboard));
            // Goes to the first slot line only. The keyboard line before it has no heading and so
            // continues the SYSTEM section.
            menu.heading("DISKS");
            for (int i = 0; i < kDiskSlots; ++i) {
                const std::string shown = slot_display_name(i);
                Entry disk = line(kSlotNames[i], shown.empty() ? kEmptySlot : shown);
                disk.has_submenu = true;
                disk.submenu = [i] { return disk_files(i); };
                menu.add(std::move(disk));
            }
        }
        menu.heading(S);
        for (const Item &item : ui_settings_items()) {
            // Items keep their order within a section; one whose section is none of the three
            // names is not shown.
            if (item.section != S)
                continue;
            menu.add(item_entry(item, ""));
            if (item.label == "MIDI")
                addMidiStatus(menu);
        }
        if (S == "MIDI") {
            Entry panel = line("SYNTH PANEL", ui_synth_panel_shown() ? "ON" : "OFF");
            panel.on_activate = [] { synth_panel_open = !synth_panel_open; };
            menu.add(std::move(panel));
        }
        if (S == "CONTROLLERS") {
            Entry mapping = line("MAPPING");
            mapping.has_submenu = true;
            mapping.submenu = mapping_list;
            menu.add(std::move(mapping));
        }
    }
    if (!rom_missing)
        menu.add(roms_list());
    menu.heading(" ");
    Entry updates = line("CHECK FOR UPDATES");
    updates.on_activate = [] { update_check_now(int64_t(std::time(nullptr))); };
    menu.add(std::move(updates));
    Entry quit = line("QUIT");
    quit.on_activate = app::request_window_close;
    menu.add(std::move(quit));
    return menu.take();
}
