/*
 * Moves a Settings record between a text file of key=value lines, the one global record, and the
 * emulated machine with its sound-module host. Loading starts from the defaults and overwrites
 * only the keys it finds; applying pushes fields outward and notes which disk slots were refused;
 * saving rewrites the whole file through a temporary one. At start-up settings_load_startup has to
 * run before anything saves the global record, otherwise the defaults would replace the stored
 * choices. Applying also changes the record itself, so whether a save comes before or after it
 * matters.
 */
#include "ui/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/mac/mac.h"
#include "host/platform/data_folder.h"
#include "host/platform/files.h"
#include "host/synth/module_facts.h"
#include "host/synth/synth_host.h"

std::array<bool, kDiskSlots> slot_failed{};

namespace {

// The position is the slot number that ui_insert_slot takes: 0 and 1 are floppies, 2 and 3 hard
// disks, 4 to 10 SCSI. Reordering the names would send stored paths to other drives.
const char *const kSlotKeys[kDiskSlots] = {"fd0",   "fd1",   "hd0",   "hd1",   "scsi0", "scsi1",
                                           "scsi2", "scsi3", "scsi4", "scsi5", "scsi6"};

// Leading white space, an optional sign and the digits up to the first other character; no
// digits give 0. Values beyond the type's range stop at its limit.
int64_t parseInteger(const std::string &text, int64_t low, int64_t high)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t magnitude = 0;
    // The lowest value has a magnitude one larger than the type's highest, so 1 is added before
    // negating and again after it, in unsigned. For INT32_MIN this is 2147483647 + 1 = 2147483648.
    const uint64_t limit = negative ? uint64_t(-(low + 1)) + 1 : uint64_t(high);
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + uint64_t(text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    if (!negative)
        return int64_t(magnitude);
    // The same detour back: 2147483648 becomes -2147483647 - 1, so no step leaves the signed
    // range. Zero is split off because magnitude - 1 would wrap.
    return magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
}

// " -12abc" gives -12 and "abc" gives 0; no error is reported for either.
int32_t parseInt32(const std::string &text) { return int32_t(parseInteger(text, INT32_MIN, INT32_MAX)); }

// An entry that cannot be stored is left out without a message, so the next load has the default
// for that key while the rest of the file is still written.
void line(std::string &out, const char *key, const std::string &value)
{
    if (!settings_value_storable(key, value))
        return;
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

// An empty text needs no line, since the loader leaves a missing key at its empty default.
void textLine(std::string &out, const char *key, const std::string &value)
{
    if (!value.empty())
        line(out, key, value);
}

// Index of the first name equal to 'wanted', or -1.
int32_t findName(const std::string &wanted, int32_t (*count)(), const char *(*name)(int32_t))
{
    // An empty name means nothing is chosen, so it must not match a list entry that happens to be
    // blank.
    if (wanted.empty())
        return -1;
    int32_t n = count();
    for (int32_t i = 0; i < n; ++i) {
        const char *candidate = name(i);
        if (candidate && wanted == candidate)
            return i;
    }
    return -1;
}

constexpr size_t kMaxFileBytes = 1u << 20; // far beyond any settings file the program writes

// The next line without its LF (and the CR of a CR LF ending), NULs kept; false at the end of
// the file, or past kMaxFileBytes. A line over kSettingsMaxLine bytes is read to its end and
// reported as too long.
bool readLine(std::FILE *file, std::string &line, bool &tooLong, size_t &read)
{
    line.clear();
    tooLong = false;
    int c = EOF;
    bool any = false;
    // 'read' belongs to the caller and runs on from call to call, so the limit is for the whole
    // file and not for one line.
    while (read < kMaxFileBytes && (c = std::getc(file)) != EOF) {
        ++read;
        any = true;
        if (c == '\n')
            break;
        // One byte more than the limit is kept, as room for a CR removed below: 4,095 bytes and CR
        // LF pass, 4,096 bytes without a CR do not.
        if (line.size() <= kSettingsMaxLine)
            line.push_back(char(c));
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r' && (c == '\n' || c == EOF))
        line.pop_back();
    if (line.size() > kSettingsMaxLine)
        tooLong = true;
    // True for a blank line as well, so the caller can tell it from the end of the file.
    return any;
}

} // namespace

// The 1 stands for the '=' sign: the key "fd0" leaves 4,091 bytes for its value. A key may not
// hold '=' because the loader splits at the first one; a value may.
bool settings_value_storable(const std::string &key, const std::string &value)
{
    if (value.find_first_of("\r\n") != std::string::npos || key.find_first_of("\r\n=") != std::string::npos)
        return false;
    return key.size() + 1 + value.size() <= kSettingsMaxLine;
}

// Every failure to open gives the plain defaults, not an error. Unknown keys are read but not kept
// in the record, so the next save drops them.
Settings settings_load(const std::string &path)
{
    Settings settings;
    // Only a plain file: a pipe or a device in its place could block or never end.
    if (platform::kindOfPath(path.c_str()) != platform::FileKind::Regular)
        return settings;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return settings;
    std::map<std::string, std::string> values;
    std::string entry;
    bool tooLong = false;
    size_t read = 0;
    while (readLine(file, entry, tooLong, read)) {
        if (tooLong) {
            // Skipped whole: its tail must not become a line of its own.
            std::fprintf(stderr, "settings: a line of %s longer than %zu bytes is skipped\n", path.c_str(),
                         kSettingsMaxLine);
            continue;
        }
        if (entry.empty() || entry[0] == '#')
            continue;
        size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        // Splitting at the first '=' keeps the later ones in the value: "fd0=/a=b.img" gives
        // "/a=b.img". Spaces are not trimmed from either side.
        std::string key = entry.substr(0, equals), value = entry.substr(equals + 1);
        // As on save: no value holds a line break or a NUL.
        if (value.find_first_of(std::string("\r\0", 2)) != std::string::npos) {
            std::fprintf(stderr, "settings: the value of %s in %s holds a CR or NUL; skipped\n", key.c_str(),
                         path.c_str());
            continue;
        }
        // When a key occurs twice, the later line wins.
        values[key] = value;
    }
    std::fclose(file);

    auto integer = [&](const char *key, int32_t &field) {
        auto it = values.find(key);
        if (it != values.end())
            field = parseInt32(it->second);
    };
    auto boolean = [&](const char *key, bool &field) {
        auto it = values.find(key);
        // Only exactly "1" is true; "true" or an empty value turns the field off.
        if (it != values.end())
            field = it->second == "1";
    };
    auto text = [&](const char *key, std::string &field) {
        auto it = values.find(key);
        if (it != values.end())
            field = it->second;
    };
    integer("cpu", settings.cpu);
    integer("ram", settings.ram);
    integer("boot", settings.boot);
    integer("midi", settings.midi);
    integer("midiVolume", settings.midiVolume);
    text("sc55WavesName", settings.sc55WavesName);
    text("cm64CardName", settings.cm64CardName);
    boolean("fdFast", settings.fdFast);
    integer("fdWait", settings.fdWait);
    boolean("jis", settings.jis);
    integer("padMode", settings.padMode);
    text("padMap", settings.padMap);
    text("games", settings.games);
    // Presence is kept apart from the value because -1, the field's default, can itself be a
    // stored device.
    if (values.count("bootRestore")) {
        settings.bootRestorePresent = true;
        integer("bootRestore", settings.bootRestore);
    }
    text("update_dismissed", settings.update_dismissed);
    if (auto it = values.find("update_checked_at"); it != values.end())
        settings.update_checked_at = parseInteger(it->second, INT64_MIN, INT64_MAX);
    for (int i = 0; i < kDiskSlots; ++i)
        text(kSlotKeys[i], settings.slots[size_t(i)]);
    return settings;
}

std::string settings_text(const Settings &s)
{
    std::string out = "# Vonta settings\n";
    line(out, "cpu", std::to_string(s.cpu));
    line(out, "ram", std::to_string(s.ram));
    line(out, "boot", std::to_string(s.boot));
    // An implied module is left out so that the next start chooses again from the folders then
    // present. A picked OFF is 0 and is written.
    if (s.midi >= 0 && !s.midiImplied)
        line(out, "midi", std::to_string(s.midi));
    line(out, "midiVolume", std::to_string(s.midiVolume));
    textLine(out, "sc55WavesName", s.sc55WavesName);
    textLine(out, "cm64CardName", s.cm64CardName);
    line(out, "fdFast", s.fdFast ? "1" : "0");
    line(out, "fdWait", std::to_string(s.fdWait));
    line(out, "jis", s.jis ? "1" : "0");
    line(out, "padMode", std::to_string(s.padMode));
    textLine(out, "padMap", s.padMap);
    textLine(out, "games", s.games);
    // Written only while the restore is still pending; settings_apply clears the flag once it has
    // been carried out.
    if (s.bootRestorePresent)
        line(out, "bootRestore", std::to_string(s.bootRestore));
    textLine(out, "update_dismissed", s.update_dismissed);
    if (s.update_checked_at != 0)
        line(out, "update_checked_at", std::to_string(s.update_checked_at));
    for (int i = 0; i < kDiskSlots; ++i)
        textLine(out, kSlotKeys[i], s.slots[size_t(i)]);
    return out;
}

// The text goes to a ".part" file beside the target, so a write that fails half-way does not touch
// the existing settings.
bool settings_save(const std::string &path, const Settings &settings)
{
    if (path.empty())
        return false;
    const std::string text = settings_text(settings);
    const std::string part = path + ".part";
    std::FILE *file = std::fopen(part.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fwrite may only fill a buffer, so a full disk can show up first in the flush or the close.
    // Each call stands before "&& ok" so that it runs even after an earlier failure; otherwise the
    // file could stay open.
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    // replaceFile flushes the data to the device before the rename.
    if (!ok || !platform::replaceFile(part.c_str(), path.c_str())) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// 0 means no wait and is not a clock rate, so the clock then gets 10. For 16, no-wait is turned
// off and the clock gets 16.
void set_cpu_setting(int32_t value)
{
    mac_set_no_wait(value == 0);
    mac_set_cpu_mhz(value == 0 ? 10 : value);
}

// Each drive family counts from 0, hence the subtraction: slot 3 is hard disk 1 and slot 5 is SCSI
// index 1. A null path is passed on, and settings_apply uses it to empty a slot.
int ui_insert_slot(int slot, const char *path)
{
    if (slot < 0 || slot >= kDiskSlots)
        return -1;
    if (slot < 2)
        return mac_insert_fd(slot, path);
    if (slot < 4)
        return mac_insert_hd(slot - 2, path);
    return mac_insert_scsi(slot - 4, path);
}

void settings_imply_midi(Settings &s)
{
    // After the first implied choice midi is already 0 or 1, so midiImplied alone tells it from a
    // stored or picked one.
    if (s.midi >= 0 && !s.midiImplied)
        return;
    s.midi = synth_folder_exists(1) ? 1 : 0;
    s.midiImplied = true;
}

void settings_after_import(Settings &s, const std::string &folder)
{
    // Read before the choice is made again, which may overwrite it. If OFF was implied and folder
    // 1 now exists, midi goes from 0 to 1 and is loaded; if 1 was picked and its folder imported
    // again, midi is unchanged and the folder match reloads it.
    const int32_t before = s.midi;
    settings_imply_midi(s);
    const char *chosen = s.midi >= 1 ? synth::kind_folder(s.midi) : nullptr;
    if (s.midi != before || (chosen && folder == chosen))
        synth_set_kind(s.midi);
}

// Changes the record too: it may fill in midi and it uses up a pending bootRestore. s.boot is not
// passed on here.
void settings_apply(Settings &s, std::array<bool, kDiskSlots> &failed)
{
    settings_imply_midi(s);
    set_cpu_setting(s.cpu);
    mac_set_ram_mb(s.ram);
    mac_set_fd_fast(s.fdFast);
    mac_set_fd_wait(s.fdWait);
    mac_set_layout_jis(s.jis);
    // Volume, SoundFont and card are handed over before synth_set_kind, so they are already chosen
    // when the module is set.
    synth_set_volume_db(s.midiVolume);
    synth_select_soundfont_named(s.sc55WavesName.c_str());
    // A stored card that is not in the list selects -1, as no card does, but its name stays in the
    // record.
    synth_select_card(findName(s.cm64CardName, synth_card_count, synth_card_name));
    synth_set_kind(s.midi);
    mac_pad_set_mapping(s.padMap.empty() ? nullptr : s.padMap.c_str());
    mac_pad_set_mode(s.padMode);
    if (s.bootRestorePresent) {
        mac_set_boot_device(s.bootRestore);
        // Cleared so that a later apply does not set the boot device again, and a later save
        // leaves the line out.
        s.bootRestorePresent = false;
    }
    for (int i = 0; i < kDiskSlots; ++i) {
        const std::string &path = s.slots[size_t(i)];
        // A slot without a path is emptied and does not count as failed.
        if (path.empty()) {
            failed[size_t(i)] = false;
            ui_insert_slot(i, nullptr);
            continue;
        }
        failed[size_t(i)] = ui_insert_slot(i, path.c_str()) != 0;
        // A refused path leaves the slot empty and not with an earlier disk in it. The path stays
        // in the record, so a save keeps it.
        if (failed[size_t(i)])
            ui_insert_slot(i, nullptr);
    }
}

std::string settings_path()
{
    std::string folder = platform::dataFolder();
    if (folder.empty())
        return {}; // no data folder: nothing is read or written
    // The empty case has returned by now, as back() needs at least one character. "/x" and "/x/"
    // both give "/x/settings.ini".
    if (folder.back() != '/')
        folder += '/';
    return folder + "settings.ini";
}

// Created on the first call and kept at one address, which the setting items rely on because they
// hold pointers to its fields.
Settings &ui_settings()
{
    static Settings settings;
    return settings;
}

void settings_load_startup()
{
    const std::string path = settings_path();
    if (path.empty())
        std::fprintf(stderr, "settings: no data folder, so no settings file is read or written\n");
    else if (platform::kindOfPath(path.c_str()) == platform::FileKind::Missing)
        std::fprintf(stderr, "settings: %s (not there yet: the defaults)\n", path.c_str());
    else
        std::fprintf(stderr, "settings: %s\n", path.c_str());
    // Assigned in place, so pointers to the record's fields stay valid. Nothing is applied to the
    // machine yet.
    ui_settings() = settings_load(path);
}

// Saving comes second so that a bootRestore just used up is gone from the file. The result of the
// save is not reported.
void settings_apply_and_save()
{
    settings_apply(ui_settings(), slot_failed);
    settings_save(settings_path(), ui_settings());
}

// A pending bootRestore is used up in the record, while its line stays in the file until the next
// save.
void settings_apply_without_save() { settings_apply(ui_settings(), slot_failed); }

void settings_save_global() { settings_save(settings_path(), ui_settings()); }

// An index out of range gives an empty key.
std::string settings_slot_key(int index)
{
    if (index < 0 || index >= kDiskSlots)
        return {};
    return kSlotKeys[index];
}
