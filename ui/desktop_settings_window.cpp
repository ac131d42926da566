// The settings window: ROM notice, SYSTEM, DISKS, MIDI, CONTROLLERS and ROMS, and the widget
// helpers that draw the settings items.
#include <imgui.h>

#include "host/app/program_input.h"
#include "host/app/rom_problem.h"
#include "host/input/host_input.h"
#include "host/mac/mac.h"
#include "host/platform/data_folder.h"
#include "host/platform/files.h"
#include "host/synth/synth_host.h"
#include "ui/desktop_ui.h"
#include "ui/launcher/launcher.h"
#include "ui/midi_file_list.h"
#include "ui/midi_status.h"
#include "ui/services/form_services.h"
#include "ui/settings.h"
#include "ui/settings_items.h"

namespace {

// Builds the settings window anew each frame from the current state, with no copy of the values
// kept between frames. ui_settings_section turns the item records of one section into widgets and
// hands changes straight to each item's setter, while disks and controller mapping have rows of
// their own that call the machine directly. The row and combo helpers are shared, so labels and
// widgets line up in the same columns. Hints, notes and failures are worked out again on each pass
// and vanish once their cause is gone.
const ImVec4 kOrange(1.0f, 0.6f, 0.2f, 1.0f);
const ImVec4 kLightRed(1.0f, 0.4f, 0.4f, 1.0f);
const ImVec4 kGreen(0.4f, 1.0f, 0.4f, 1.0f);

// Indexed by slot number: 0 and 1 are floppies, 2 and 3 hard disks, 4 to 10 SCSI. A larger
// kDiskSlots would leave null names at the end, so both must grow together.
const char *const kSlotNames[kDiskSlots] = {"FDD0",  "FDD1",  "HDD0",  "HDD1",  "SCSI0", "SCSI1",
                                            "SCSI2", "SCSI3", "SCSI4", "SCSI5", "SCSI6"};

void wrappedColored(const ImVec4 &colour, const std::string &text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The text goes through "%s" because it can hold file names, in which a percent sign must not
    // act as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

bool scsiRomPresent()
{
    std::string folder = platform::dataFolder();
    // Without this check an empty folder would turn the path into one at the root of the file
    // system.
    if (folder.empty())
        return false;
    return platform::kindOfPath((folder + "/scsiexrom.dat").c_str()) != platform::FileKind::Missing;
}

void playlistPopup(int slot)
{
    // Both floppy rows use the name "m3u"; the slot ID pushed by diskRows keeps their popups
    // apart. OpenPopup and this call must therefore stay inside the same PushID.
    if (!ImGui::BeginPopup("m3u"))
        return;
    for (size_t i = 0; i < current_playlist.size(); ++i) {
        const launch_entry &entry = current_playlist[i];
        std::string label = "DISK " + std::to_string(i + 1) + ": " + entry.label;
        ImGui::PushID(int(i));
        if (ImGui::MenuItem(label.c_str()))
            ui_playlist_choice(slot, i);
        ImGui::PopID();
    }
    if (ImGui::MenuItem("OTHER FILE\u2026"))
        ui_choose_disk(slot);
    ImGui::EndPopup();
}

void diskRows()
{
    const float font = ImGui::GetFontSize();
    bool scsi_mounted = false;
    for (int slot = 0; slot < kDiskSlots; ++slot) {
        ImGui::PushID(slot);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kSlotNames[slot]);
        ImGui::SameLine(9 * font);
        std::string shown = slot_display_name(slot);
        // Any SCSI slot with a name counts, one shown as missing included.
        if (slot >= 4 && !shown.empty())
            scsi_mounted = true;
        if (shown.size() > 8 && shown.compare(0, 9, "missing: ") == 0)
            ImGui::TextColored(kLightRed, "%s", shown.c_str());
        else
            ImGui::TextUnformatted(shown.empty() ? "\u2014" : shown.c_str());
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 10 * font);
        if (ImGui::Button("CHOOSE\u2026")) {
            if (slot < 2 && !current_playlist.empty())
                ImGui::OpenPopup("m3u");
            else
                ui_choose_disk(slot);
        }
        // Called on every pass, not only after the click, since an open popup must be submitted
        // each frame.
        if (slot < 2)
            playlistPopup(slot);
        ImGui::SameLine();
        ImGui::BeginDisabled(shown.empty());
        if (ImGui::Button(slot < 2 ? "EJECT" : "REMOVE"))
            ui_eject_disk(slot);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    std::string hint = ui_disk_hint(scsi_mounted);
    if (!hint.empty())
        wrappedColored(kOrange, hint);
    // Uses the full failure mask, so the lines stay for as long as the failure lasts, unlike the
    // notice, which reports only new bits.
    std::string failing = ui_write_back_notice(mac_write_back_failures());
    if (!failing.empty())
        wrappedColored(kLightRed, failing);
}

void controllerPart()
{
    int n = app::connected_pad_count();
    if (n <= 0) {
        ImGui::TextDisabled("NONE \u2014 connect a game controller");
    } else {
        const char *name = input::pad_display_name();
        // The first two pads get ports 1 and 2, and further ones are listed as not used. The name
        // is fetched once, so all rows show the same one.
        for (int i = 0; i < n; ++i) {
            if (i < 2)
                ImGui::Text("PORT %d: %s", i + 1, name ? name : "");
            else
                ImGui::Text("NOT USED: %s", name ? name : "");
        }
    }
    ui_settings_section("CONTROLLERS", nullptr);
    ImGui::TextDisabled("SELECT+START switches the mode.");
    if (!ImGui::TreeNode("MAPPING\u2026"))
        return;
    for (int input = 0; input < 26; ++input) {
        ImGui::PushID(input);
        std::vector<Choice> choices;
        int count = mac_pad_choice_count(input);
        const char *mapped = mac_pad_mapping_name(input);
        std::string current_name = mapped ? mapped : "";
        // If no choice matches the mapped name, the combo falls back to the first entry. Should
        // several match, the last one wins.
        int32_t current = 0;
        for (int j = 0; j < count; ++j) {
            const char *text = mac_pad_choice_name(input, j);
            choices.push_back({j, text ? text : ""});
            if (choices.back().text == current_name)
                current = j;
        }
        const char *slot_name = mac_pad_slot_name(input);
        // Only a pick that differs from the current entry is passed on; choosing the same one
        // again does nothing.
        if (ui_combo(slot_name ? slot_name : "", current, choices))
            ui_pad_choice_made(input, current);
        ImGui::PopID();
    }
    if (ImGui::Button("RESET MAPPING")) {
        mac_pad_set_mapping(nullptr);
        // The stored text is emptied along with the live mapping; otherwise the settings would
        // still hold the old mapping.
        ui_settings().padMap.clear();
        settings_save_global();
    }
    ImGui::TreePop();
}

} // namespace

std::string ui_disk_hint(bool scsi_mounted)
{
    if (!scsi_mounted)
        return {};
    // The ROM is checked before BOOT, so one hint shows at a time: the BOOT advice appears only
    // once the ROM file is there.
    if (!scsiRomPresent())
        return "SCSI disks need the SCSI board ROM (scsiexrom.dat). Add it with IPL/CG/SCSI ROM\u2026, then quit and "
               "reopen the app.";
    if (ui_settings().boot == -1)
        return "To start from a SCSI disk, set BOOT to its SCSI number (STD does not try SCSI).";
    return {};
}

std::string ui_write_back_notice(uint32_t failures)
{
    // Bits 0 and 1 stand for the floppy drives, 4 for sram.dat and 8 for config. A mask of 5 gives
    // the FDD0 line and the sram.dat line, joined by a line break without one at the end.
    std::string text;
    auto add = [&text](const std::string &line) { text += (text.empty() ? "" : "\n") + line; };
    for (int drive = 0; drive < 2; ++drive) {
        if (!(failures & (1u << drive)))
            continue;
        // An empty name means that the drive no longer shows a disk although its changes are still
        // waiting.
        std::string name = slot_display_name(drive);
        add(std::string(kSlotNames[drive]) + ": the changes to " + (name.empty() ? "the ejected disk" : name) +
            " cannot be written back; they are kept and tried again.");
    }
    if (failures & 4u)
        add("sram.dat cannot be written; the SRAM changes are kept and tried again.");
    if (failures & 8u)
        add("config cannot be written; the disk choices are kept and tried again.");
    return text;
}

void ui_playlist_choice(int slot, size_t index)
{
    if (index >= current_playlist.size())
        return;
    const std::string &path = current_playlist[index].path;
    // A path that slot_held_notice objects to is not inserted; its reason is shown instead.
    if (std::string held = slot_held_notice(slot, path); !held.empty()) {
        ui_show_toast(held);
        return;
    }
    // The label changes only when the insert call returns 0, so a refused disk leaves the old name
    // in the row.
    if (mac_insert_fd(slot, path.c_str()) == 0)
        set_slot_label(slot, path);
}

void ui_pad_choice_made(int input, int choice)
{
    mac_pad_choose(input, choice);
    char buffer[2048];
    // A negative result leaves the stored mapping as it was, though the choice itself has already
    // been passed on.
    if (mac_pad_get_mapping(buffer, int(sizeof buffer)) >= 0) {
        ui_settings().padMap = buffer;
        settings_save_global();
    }
}

void ui_place_window(float x, float y, float width, float height)
{
    // One GUI viewport: the window opens inside the main window, and no further right or down
    // than it is from the top left corner (the settings window's 40 + 720 units are a little
    // taller than the main window's 800 pixels at a font size of 17).
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    // The margin is taken off on both sides. At a font size of 17 the settings window asks for y =
    // 42.5 and a height of 765; in 800 pixels the room is 800 - 85 = 715, so it opens 715 high.
    // Without positive room the size stays as asked.
    const float room_x = viewport->Size.x - 2 * x, room_y = viewport->Size.y - 2 * y;
    if (room_x > 0 && width > room_x)
        width = room_x;
    if (room_y > 0 && height > room_y)
        height = room_y;
    // FirstUseEver makes this a starting place only; a window the user has moved or resized is
    // left alone.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + x, viewport->Pos.y + y), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_FirstUseEver);
}

std::string ui_row_label(const std::string &label)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine(9 * ImGui::GetFontSize());
    // The "##" hides the label in the widget, as it is already drawn on the left, but still makes
    // its ID. Two rows with equal labels need different PushID scopes.
    return "##" + label;
}

bool ui_combo(const std::string &label, int32_t &value, const std::vector<Choice> &choices, bool *picked)
{
    std::string id = ui_row_label(label);
    // Stays empty when the value matches no choice. It points into the caller's strings, which
    // outlive the combo.
    const char *preview = "";
    for (const Choice &choice : choices) {
        if (choice.value == value)
            preview = choice.text.c_str();
    }
    bool changed = false;
    if (ImGui::BeginCombo(id.c_str(), preview)) {
        for (size_t i = 0; i < choices.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(choices[i].text.c_str(), choices[i].value == value)) {
                // Compared before the value is overwritten; the other way round, it would never
                // report a change.
                changed = choices[i].value != value;
                value = choices[i].value;
                if (picked)
                    *picked = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

void ui_list_chosen(const Item &item, int32_t value)
{
    if (value != item.value() || item.set_again)
        item.set(value);
}

void ui_midi_status(const Item &item)
{
    // As a section hook this is called after each item; the label test places the status directly
    // under the MIDI row.
    if (item.label != "MIDI")
        return;
    MidiStatusText status = midi_status_text(midi_status_facts());
    if (!status.line.empty())
        wrappedColored(status.ready ? kGreen : kOrange, status.line);
    if (!status.note.empty())
        wrappedColored(kOrange, status.note);
}

void ui_settings_section(const char *section, void (*hook)(const Item &))
{
    // Neighbouring actions share a line. Items of other sections are skipped before this flag is
    // updated, so they do not break up a row of buttons.
    bool previous_action = false;
    for (const Item &item : ui_settings_items()) {
        if (item.section != section)
            continue;
        switch (item.kind) {
        case ItemKind::Action:
            if (previous_action)
                ImGui::SameLine();
            if (ImGui::Button(item.label.c_str()))
                item.set(0);
            break;
        case ItemKind::List: {
            int32_t value = item.value();
            bool picked = false;
            ui_combo(item.label, value, item.choices ? item.choices() : std::vector<Choice>{}, &picked);
            // The pick decides, not the combo's change result, so that an entry chosen again still
            // reaches ui_list_chosen and its set_again test.
            if (picked)
                ui_list_chosen(item, value);
            break;
        }
        case ItemKind::Toggle: {
            std::string id = ui_row_label(item.label);
            bool on = item.value() != 0;
            if (ImGui::Checkbox(id.c_str(), &on))
                item.set(on ? 1 : 0);
            break;
        }
        case ItemKind::Range: {
            std::string label = item.unit.empty() ? item.label : item.label + " (" + item.unit + ")";
            std::string id = ui_row_label(label);
            int value = item.value();
            // The resting grab sits under the value's digits: in the GUI's blue it reads as
            // text selected for typing. It takes the frame's grey; dragged, it is blue.
            ImGui::PushStyleColor(ImGuiCol_SliderGrab, ImGui::GetStyleColorVec4(ImGuiCol_ScrollbarGrab));
            bool moved = ImGui::SliderInt(id.c_str(), &value, item.min, item.max, "%d");
            ImGui::PopStyleColor();
            // The setter runs while the slider is being dragged, at each change of value, not just
            // on release.
            if (moved)
                item.set(value);
            break;
        }
        }
        previous_action = item.kind == ItemKind::Action;
        if (item.note)
            if (const std::string note = item.note(); !note.empty())
                wrappedColored(kOrange, note);
        if (hook)
            hook(item);
    }
}

void ui_settings_window()
{
    // Scales the layout with the font: the unit is 1 at a font size of 16 and 2 at 32.
    const float u = ImGui::GetFontSize() / 16;
    ui_place_window(40 * u, 40 * u, 560 * u, 720 * u);
    if (ImGui::Begin("Vonta SETTINGS", &settings_window_open, ImGuiWindowFlags_NoTitleBar)) {
        // While a ROM is missing, the ROM section moves to the top, and the test further down
        // leaves out its usual place so that it is not drawn twice.
        if (!missing_rom_text.empty()) {
            wrappedColored(kOrange, app::machine_rom_problems(platform::dataFolder(), missing_rom_text) +
                                        ". Choose your X68000 ROM files.");
            roms_section();
            ImGui::Separator();
        }
        ImGui::PushItemWidth(12 * ImGui::GetFontSize());
        if (ImGui::CollapsingHeader("SYSTEM", ImGuiTreeNodeFlags_DefaultOpen))
            ui_settings_section("SYSTEM", nullptr);
        if (ImGui::CollapsingHeader("DISKS", ImGuiTreeNodeFlags_DefaultOpen))
            diskRows();
        if (ImGui::CollapsingHeader("MIDI", ImGuiTreeNodeFlags_DefaultOpen)) {
            ui_settings_section("MIDI", ui_midi_status);
            ui_midi_file_list(ui_settings().midi);
        }
        if (ImGui::CollapsingHeader("CONTROLLERS", ImGuiTreeNodeFlags_DefaultOpen))
            controllerPart();
        if (missing_rom_text.empty() && ImGui::CollapsingHeader("ROMS", ImGuiTreeNodeFlags_DefaultOpen))
            roms_section();
        ImGui::PopItemWidth();
    }
    ImGui::End();
}
