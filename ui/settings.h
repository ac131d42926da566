// The user's settings: the record, its file "settings.ini", and pushing it into the machine and
// the sound-module host. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kDiskSlots = 11;

struct Settings {
    int32_t cpu = 16;
    int32_t ram = 0;
    int32_t boot = -1;
    int32_t midi = -1;
    // midi holds the choice settings_imply_midi made, not one stored or picked: it is not saved.
    bool midiImplied = false;
    int32_t midiVolume = 0;
    std::string sc55WavesName;
    std::string cm64CardName;
    bool fdFast = true;
    int32_t fdWait = 0;
    bool jis = true;
    int32_t padMode = 0;
    std::string padMap;
    std::string games;
    bool bootRestorePresent = false;
    int32_t bootRestore = -1;
    std::string update_dismissed;
    int64_t update_checked_at = 0;
    std::array<std::string, kDiskSlots> slots;
};

// Set per slot when the last insertion of its stored path was refused.
extern std::array<bool, kDiskSlots> slot_failed;

// Longest "key=value" line the reader takes as one line (its buffer holds 4,095 bytes and the
// terminator; a longer line would come back as two).
constexpr size_t kSettingsMaxLine = 4095;

Settings settings_load(const std::string &path);
// The text settings_save writes for a record.
std::string settings_text(const Settings &settings);
bool settings_save(const std::string &path, const Settings &settings);
// Without a module stored or picked (no MIDI line, or -1), the SC-55 when its folder exists, else
// OFF: made again on every call while the user has picked none.
void settings_imply_midi(Settings &settings);
// After an import into the data folder's subfolder 'folder' (empty for the machine ROMs), with
// the machine running: the module chosen as the start would choose it now, loaded when that
// choice changed or when its folder is the one imported into (as picking it again does).
void settings_after_import(Settings &settings, const std::string &folder);
void settings_apply(Settings &settings, std::array<bool, kDiskSlots> &failed);
std::string settings_path();
Settings &ui_settings();
void settings_load_startup();
void settings_apply_and_save();
// The global record applied without writing the file (the self-test writes nothing).
void settings_apply_without_save();
void settings_save_global();
std::string settings_slot_key(int index);
// Whether a value can be stored under a key: no line break in it and the line not over-long.
bool settings_value_storable(const std::string &key, const std::string &value);
int ui_insert_slot(int slot, const char *path);
void set_cpu_setting(int32_t value);
