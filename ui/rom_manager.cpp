/*
 * Draws the import buttons, file counts and log, and turns a click into an import. A button opens
 * the file dialog through choose_files, whose callback passes the chosen paths and the button's
 * folder name to rom_import_start. Counts come from listing the folders and are cached between
 * frames; the log is read from the importer's shared state under its mutex.
 */
#include "ui/rom_manager.h"

#include <chrono>
#include <dirent.h>
#include <imgui.h>

#include "host/platform/data_folder.h"
#include "host/synth/module_facts.h"
#include "ui/file_browser.h"
#include "ui/rom_import.h"

namespace ui {

namespace {

constexpr int kModuleKinds = modules::kKindCount - 1;  // kinds 1-4

// The button of a module kind: the models it plays, then " ROMS…" ("CM-64/CM-32L/MT-32 ROMS…").
std::string button_label(const modules::ModuleFacts& facts) {
    std::string label;
    for (const char* model : facts.models) {
        if (!label.empty()) label += '/';
        label += model;
    }
    return label + " ROMS\u2026";
}

// Folder counts, refreshed at most every 500 ms. GUI thread only.
unsigned folder_counts[kModuleKinds] = {};
long long folder_counts_at_ms = 0;

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void choose_files(std::string target) {
    // The target is moved into the callback, which then owns its text however late the dialog
    // answers.
    request_file_dialog(true, [target = std::move(target)](std::vector<std::string> paths) {
        rom_import_start(std::move(paths), target);
    });
}

} // namespace

int rom_folder_file_count(const std::string& name) {
    const std::string base = platform::dataFolder();
    if (base.empty()) return 0;
    DIR* dir = ::opendir((base + "/" + name).c_str());
    if (!dir) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;  // also leaves out "." and ".."
    }
    ::closedir(dir);
    return count;
}

std::string rom_folder_status_text(int count) {
    if (count == 0) return "NONE";
    return std::to_string(count) + " FILE" + (count == 1 ? "" : "S");
}

void roms_section() {
    // An empty target marks machine ROMs, which the importer names by size instead of placing in a
    // module folder.
    if (ImGui::Button("IPL/CG/SCSI ROM\u2026")) choose_files(std::string());

    const long long now = steady_ms();
    // This section is drawn every frame, so without the limit each frame would list every module
    // folder on disk.
    if (now - folder_counts_at_ms > 500) {
        folder_counts_at_ms = now;
        for (int i = 0; i < kModuleKinds; ++i)
            folder_counts[i] = static_cast<unsigned>(rom_folder_file_count(synth::kind_folder(i + 1)));
    }

    for (int i = 0; i < kModuleKinds; ++i) {
        const modules::ModuleFacts& facts = synth::kind_info(modules::ModuleKind(i + 1));
        if (ImGui::Button(button_label(facts).c_str())) choose_files(facts.folder);
        ImGui::SameLine();
        ImGui::TextDisabled("%s", rom_folder_status_text(static_cast<int>(folder_counts[i])).c_str());
    }
    if (ImGui::Button("SOUNDFONTS\u2026")) choose_files(synth::kSoundFontFolder);

    // The worker may replace the log at any moment. The lock is taken after the buttons, because
    // starting an import locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(rom_import_mutex);
    for (const std::string& line : rom_import_log) ImGui::TextDisabled("%s", line.c_str());
}

} // namespace ui
