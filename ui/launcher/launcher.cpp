/*
 * Turns a path into a machine launch and changes the disk slots for the user interface.
 * launch_resolve makes a list of one from an image or of several from a playlist, picks the images
 * by extension and checks them; open_launch_file then hands their paths to mac_launch, or keeps
 * the path while the machine is not started. Reasons for a refusal travel as clauses, with an
 * empty string for success. A slot shows its entry in slot_labels first and its path in the
 * settings otherwise, so code that changes a slot must keep both in step.
 */
#include "ui/launcher/launcher.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host/app/program.h"
#include "host/mac/disk_slots.h"
#include "host/mac/mac.h"
#include "host/mac/path_check.h"
#include "host/platform/files.h"
#include "ui/desktop_ui.h"
#include "ui/file_browser.h"
#include "ui/settings.h"

std::array<std::string, 11> slot_labels;
std::string pending_launch_path;
std::vector<launch_entry> current_playlist;

namespace {

constexpr long kMaxPlaylistBytes = 1L << 20;
const char *const kRefusedPlaylist = "a playlist must be a plain file of at most 1 MiB";
const char *const kFloppyExtensions[] = {"xdf", "hdm", "2hd", "dim", "d88", "88d", "d8u", "dsk", "dup", "img"};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool validSlot(int slot) { return slot >= 0 && slot < kDiskSlots; }

// The whole file when it holds at most 'most' bytes; false when it holds more.
bool readWhole(std::FILE *file, size_t most, std::string &text)
{
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, n);
        // The test follows the append, so a text of exactly 'most' bytes passes and one more byte
        // fails, without reading a huge file to its end.
        if (text.size() > most)
            return false;
    }
    return true;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The label a launch or the playlist pop-up gives a slot for a path.
std::string labelFor(const std::string &path)
{
    // An empty label would let the stored path show through, so an empty path becomes "-".
    if (path.empty())
        return "-";
    return path_file_name(path);
}

std::string imageExtensions()
{
    std::string list;
    for (const char *ext : kFloppyExtensions)
        list += std::string(ext) + ", ";
    return list + "hdf, hds";
}

// The playlist's entries into the list, or why they cannot be taken.
std::string readPlaylist(const std::string &path, launch_list &list)
{
    // Read on the UI thread: a pipe would block it and a device would never end.
    platform::FileKind kind = platform::kindOfPath(path.c_str());
    // A missing file passes this test so that the failed open below can report its own reason
    // instead of the plain-file one.
    if (kind != platform::FileKind::Regular && kind != platform::FileKind::Missing)
        return kRefusedPlaylist;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::string why = platform::whyNotReadable(path.c_str());
        return why.empty() ? "it cannot be read" : why;
    }
    std::string text;
    bool whole = readWhole(file, size_t(kMaxPlaylistBytes), text);
    std::fclose(file);
    if (!whole)
        return kRefusedPlaylist;
    std::vector<std::string> lines = parse_playlist_text(text);
    if (lines.empty())
        return "the playlist names no file";
    for (const std::string &line : lines) {
        std::string full;
        if (std::string why = resolve_playlist_entry(path, line, full); !why.empty())
            return "its entry " + line + ": " + why;
        list.entries.push_back({line, full});
    }
    list.is_playlist = true;
    return {};
}

// launch_resolve before the list is emptied on a refusal.
std::string resolveLaunch(const std::string &path, launch_list &list)
{
    const std::string name = path_file_name(path);
    if (!is_playlist_path(name))
        list.entries.push_back({name, path});
    else if (std::string why = readPlaylist(path, list); !why.empty())
        return why;
    std::vector<std::string> labels;
    for (const launch_entry &entry : list.entries)
        labels.push_back(entry.label);
    if (!pick_launch_choices(labels, list.choices)) {
        if (list.is_playlist)
            return "none of its entries is a disk image (" + imageExtensions() + ")";
        return "it is neither a disk image (" + imageExtensions() + ") nor a playlist (m3u)";
    }
    const launch_choices &c = list.choices;
    // The chosen images alone get this check, so an entry that no drive takes cannot stop the
    // launch here. A choice of -1 is an unused drive and must be skipped before it becomes an
    // index.
    for (int32_t choice : {c.fd0, c.fd1, c.hd0, c.scsi0}) {
        if (choice < 0)
            continue;
        const launch_entry &entry = list.entries[size_t(choice)];
        if (std::string why = mac::path_problem(entry.path.c_str()); !why.empty())
            return list.is_playlist ? "its entry " + entry.label + ": " + why : why;
    }
    return {};
}

} // namespace

std::string refusal_notice(const std::string &path, const std::string &reason)
{
    std::string sentence = reason;
    // Reasons come without a capital or a full stop, and both are added here: "it is a folder" for
    // /d/a.xdf gives "Cannot use a.xdf. It is a folder."
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = char(sentence[0] - 'a' + 'A');
    return "Cannot use " + path_file_name(path) + ". " + sentence + ".";
}

std::string refusal_line(const std::string &path, const std::string &reason)
{
    return "Vonta: cannot use " + path + ": " + reason + "\n";
}

void refuse_file(const std::string &path, const std::string &reason)
{
    ui_show_toast(refusal_notice(path, reason));
    std::fputs(refusal_line(path, reason).c_str(), stderr);
}

std::string path_extension_lower(const std::string &path)
{
    size_t dot = path.rfind('.');
    // A name whose last dot comes first, such as .m3u, has no extension.
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool is_playlist_path(const std::string &path) { return path_extension_lower(path) == "m3u"; }

// Sorts a path by its extension alone, without opening the file: 1 for the floppy formats, 2 for
// hdf, 3 for hds and 0 for anything else. pick_launch_choices relies on these numbers.
int disk_image_kind(const std::string &path)
{
    std::string ext = path_extension_lower(path);
    if (ext.size() != 3)
        return 0;
    for (const char *candidate : kFloppyExtensions) {
        if (ext == candidate)
            return 1;
    }
    if (ext == "hdf")
        return 2;
    if (ext == "hds")
        return 3;
    return 0;
}

std::string path_file_name(const std::string &path)
{
    // UTF-8 is the platform's own form here, so there is nothing to convert.
    size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1]))
        --i;
    return path.substr(i);
}

std::vector<std::string> parse_playlist_text(const std::string &text)
{
    size_t start = 0;
    // A UTF-8 byte order mark would otherwise stick to the first entry, or hide the # of a first
    // comment line.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        start = 3;
    std::vector<std::string> lines;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        size_t a = start, b = end;
        while (a < b && isBlank(text[a]))
            ++a;
        // Trimming the right side also removes the carriage return of a Windows line ending, which
        // would otherwise become part of the file name.
        while (b > a && isBlank(text[b - 1]))
            --b;
        if (b > a && text[a] != '#')
            lines.push_back(text.substr(a, b - a));
        start = end + 1;
    }
    return lines;
}

// Changes backslashes to slashes in the caller's text, even when the answer is false, so later
// steps see one separator. An empty entry, a leading slash or a colon anywhere is refused; the
// colon rules out drive prefixes such as C: and also file names that contain one.
bool is_relative_entry(std::string &text)
{
    for (char &c : text) {
        if (c == '\\')
            c = '/';
    }
    return !text.empty() && text[0] != '/' && text.find(':') == std::string::npos;
}

// Takes the entry by value because is_relative_entry rewrites it, while readPlaylist still quotes
// the line as written. full is cleared first and set last, so it stays empty on a refusal.
std::string resolve_playlist_entry(const std::string &playlist_path, std::string entry, std::string &full)
{
    namespace fs = std::filesystem;
    full.clear();
    if (!is_relative_entry(entry))
        return "it is not a path relative to the playlist's folder";
    size_t cut = playlist_path.size();
    while (cut > 0 && !isSeparator(playlist_path[cut - 1]))
        --cut;
    std::string folder = playlist_path.substr(0, cut);
    for (char &c : folder) {
        if (c == '\\')
            c = '/';
    }
    // Joins first and then folds . and .. as text: /g/set/a.m3u with ../b/c.xdf gives /g/b/c.xdf.
    // For a playlist named without a folder, entries are taken from the current one.
    fs::path path = (fs::path(folder.empty() ? "." : folder) / fs::path(entry)).lexically_normal();
    std::error_code error;
    // symlink_status looks at the link itself; plain status would report its target, and the
    // symbolic link test below could never be true.
    fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::exists(status))
        return "there is no such file";
    if (fs::is_directory(status))
        return "it is a folder";
    if (fs::is_symlink(status))
        return "it is a symbolic link";
    full = path.string();
    return {};
}

std::vector<std::string> resolve_playlist_entries(const std::string &playlist_path,
                                                  const std::vector<std::string> &lines)
{
    std::vector<std::string> paths;
    for (const std::string &entry : lines) {
        std::string full;
        if (!resolve_playlist_entry(playlist_path, entry, full).empty())
            return {};
        paths.push_back(full);
    }
    return paths;
}

// The first label with a known extension decides the kind of launch, and later ones matter only as
// a second floppy. For readme.txt, a.xdf, b.hdf, c.d88 the result is fd0 = 1 and fd1 = 3, with hd0
// left at -1. The numbers are indexes into labels, and false means that no label is an image.
bool pick_launch_choices(const std::vector<std::string> &labels, launch_choices &choices)
{
    choices = {-1, -1, -1, -1, false};
    for (size_t i = 0; i < labels.size(); ++i) {
        int kind = disk_image_kind(labels[i]);
        if (kind == 0)
            continue;
        if (kind == 3) {
            choices.scsi0 = int32_t(i);
            choices.boot_scsi = true;
        } else if (kind == 2) {
            choices.hd0 = int32_t(i);
        } else {
            choices.fd0 = int32_t(i);
            for (size_t j = i + 1; j < labels.size(); ++j) {
                if (disk_image_kind(labels[j]) == 1) {
                    choices.fd1 = int32_t(j);
                    break;
                }
            }
        }
        return true;
    }
    return false;
}

std::string launch_resolve(const std::string &path, launch_list &list)
{
    list = launch_list{};
    std::string why = resolveLaunch(path, list);
    // resolveLaunch fills the list as it goes and may stop halfway, so the remains are cleared
    // here.
    if (!why.empty())
        list = launch_list{};
    return why;
}

void open_launch_file(const std::string &path)
{
    launch_list list;
    if (std::string why = launch_resolve(path, list); !why.empty()) {
        refuse_file(path, why);
        return;
    }
    // The file has been resolved by now, so an unusable one is refused at once, even before the
    // machine starts. The path alone is kept, replacing an earlier one, and the resolved list is
    // dropped.
    if (!app::machine_started()) {
        pending_launch_path = path;
        return;
    }
    auto pathOf = [&](int32_t choice) -> const char * {
        return choice < 0 ? nullptr : list.entries[size_t(choice)].path.c_str();
    };
    const launch_choices &c = list.choices;
    if (mac_launch(pathOf(c.fd0), pathOf(c.fd1), pathOf(c.hd0), pathOf(c.scsi0), c.boot_scsi ? 1 : 0) != 0) {
        refuse_file(path, "the machine does not take it");
        return;
    }
    // Labels change after the launch has succeeded. With no image chosen, a floppy slot is marked
    // "-" to show empty, while a hard disk slot keeps the label it had.
    auto label = [&](int slot, int32_t choice, bool eject_when_none) {
        if (choice < 0) {
            if (eject_when_none)
                slot_labels[size_t(slot)].assign(1, '-');
            return;
        }
        slot_labels[size_t(slot)] = labelFor(list.entries[size_t(choice)].path);
    };
    label(0, c.fd0, true);
    label(1, c.fd1, true);
    label(2, c.hd0, false);
    label(4, c.scsi0, false);
    current_playlist = list.is_playlist ? list.entries : std::vector<launch_entry>{};
    Settings &settings = ui_settings();
    // The boot setting is copied once: a second launch finds the flag set and leaves the first
    // copy in place.
    if (!settings.bootRestorePresent) {
        settings.bootRestorePresent = true;
        settings.bootRestore = settings.boot;
        settings_save(settings_path(), settings);
    }
}

std::string slot_held_notice(int slot, const std::string &path)
{
    int other = mac_disk_slot_holding(path.c_str(), slot);
    if (other < 0 || other >= kDiskSlots)
        return {};
    return refusal_notice(path, std::string("it is already in ") + mac::slot_name(other));
}

bool ui_insert_disk(int slot, const std::string &path)
{
    if (std::string held = slot_held_notice(slot, path); !held.empty()) {
        ui_show_toast(held);
        return false;
    }
    // A path that the settings file cannot hold on one line is refused like an unusable one,
    // so that a mounted disk is always one the next start restores.
    if (!validSlot(slot) || !settings_value_storable(settings_slot_key(slot), path)) {
        refuse_file(path, "the settings file cannot keep its path on one line");
        return false;
    }
    if (ui_insert_slot(slot, path.c_str()) != 0) {
        std::string why = mac::path_problem(path.c_str());
        refuse_file(path, why.empty() ? "the machine does not take it" : why);
        return false;
    }
    ui_settings().slots[size_t(slot)] = path;
    slot_failed[size_t(slot)] = false;
    // Clearing the label removes a launch's override, so slot_display_name falls back to the path
    // just stored.
    slot_labels[size_t(slot)].clear();
    settings_save_global();
    return true;
}

void ui_eject_disk(int slot)
{
    if (!validSlot(slot))
        return;
    ui_insert_slot(slot, nullptr);
    ui_settings().slots[size_t(slot)].clear();
    slot_labels[size_t(slot)].clear();
    slot_failed[size_t(slot)] = false;
    settings_save_global();
}

void ui_choose_disk(int slot)
{
    request_file_dialog(false, [slot](std::vector<std::string> paths) {
        if (!paths.empty())
            ui_insert_disk(slot, paths.front());
    });
}

std::string slot_display_name(int slot)
{
    if (!validSlot(slot))
        return {};
    const std::string &label = slot_labels[size_t(slot)];
    // A label wins over the stored path, and "-" shows an empty slot even when a path is stored.
    // Without a label, /d/game.xdf shows as game.xdf, or as "missing: game.xdf" while slot_failed
    // is set.
    if (!label.empty())
        return label == "-" ? std::string() : label;
    const std::string &stored = ui_settings().slots[size_t(slot)];
    if (stored.empty())
        return {};
    return (slot_failed[size_t(slot)] ? "missing: " : "") + path_file_name(stored);
}

void set_slot_label(int slot, const std::string &path)
{
    if (validSlot(slot))
        slot_labels[size_t(slot)] = labelFor(path);
}

void show_slot_refusals()
{
    for (const mac::SlotRefusal &refusal : mac::take_slot_refusals()) {
        // Marks the slot as empty on display but leaves its path in the settings untouched. A
        // refusal whose slot is out of range still gets its notice.
        if (refusal.emptied && validSlot(refusal.slot))
            slot_labels[size_t(refusal.slot)].assign(1, '-');
        ui_add_toast(refusal_notice(refusal.path, refusal.why));
    }
}
