// The file launcher: turns a file handed to the program (command line, drop, a second
// instance) into a machine launch, and the user interface's operations on the disk slots.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct launch_entry {
    std::string label;
    std::string path;
};

extern "C" {
struct launch_choices {
    int32_t fd0;
    int32_t fd1;
    int32_t hd0;
    int32_t scsi0;
    bool boot_scsi;
};
}

struct launch_list {
    std::vector<launch_entry> entries;
    launch_choices choices{-1, -1, -1, -1, false};
    bool is_playlist = false;
};

// Per slot a display text over the stored path: empty none, "-" shown empty, else shown as is.
extern std::array<std::string, 11> slot_labels;
// The last file handed over while the machine was not running.
extern std::string pending_launch_path;
// The entries of the last launched playlist.
extern std::vector<launch_entry> current_playlist;

// Launches a disk image or playlist (kept for later while the machine is not running); one
// that cannot be used is refused with refuse_file.
void open_launch_file(const std::string &path);
// "Cannot use NAME. Reason." for a file and the clause that says why.
std::string refusal_notice(const std::string &path, const std::string &reason);
// "Vonta: cannot use PATH: reason" and a line break.
std::string refusal_line(const std::string &path, const std::string &reason);
// Shows the refusal notice and writes the refusal line to standard error.
void refuse_file(const std::string &path, const std::string &reason);
// The notice when another disk slot holds the file at path (the same file, whatever path names
// it), else "".
std::string slot_held_notice(int slot, const std::string &path);
bool ui_insert_disk(int slot, const std::string &path);
void ui_eject_disk(int slot);
void ui_choose_disk(int slot);
std::string slot_display_name(int slot);
void set_slot_label(int slot, const std::string &path);
// The disk slots the machine did not take a file into: each file shows its refusal notice, and
// a slot left empty shows empty.
void show_slot_refusals();
std::string path_file_name(const std::string &path);
int disk_image_kind(const std::string &path);
// Fills the list for a file handed to the program: a disk image, or a playlist's entries with
// the images chosen from them. "" when it can be launched, else why not as a clause ("there is
// no such file", "its entry b.xdf: it is a folder"), with the list empty.
std::string launch_resolve(const std::string &path, launch_list &list);

std::string path_extension_lower(const std::string &path);
bool is_playlist_path(const std::string &path);
std::vector<std::string> parse_playlist_text(const std::string &text);
// The full path of a playlist entry (relative to the playlist's folder, naming a file that is
// neither a folder nor a symbolic link), or why it names none, as a clause.
std::string resolve_playlist_entry(const std::string &playlist_path, std::string entry, std::string &full);
// Every entry's full path, or an empty list when one of them names none.
std::vector<std::string> resolve_playlist_entries(const std::string &playlist_path,
                                                  const std::vector<std::string> &lines);
bool is_relative_entry(std::string &text);
bool pick_launch_choices(const std::vector<std::string> &labels, launch_choices &choices);

// Index of the root that holds the resolved entry, or -1.
int resolve_in_roots(const std::vector<std::string> &roots, const std::string &base, const std::string &entry,
                     std::string &resolved);
bool split_path_components(const std::string &text, bool drop_last, std::vector<std::string> &list);
std::vector<std::string> strings_from_c_array(const char **items, int count);

extern "C" {
int launcher_is_playlist(const char *path);
int launcher_parse_playlist(const char *text, char *out, int out_size);
int launcher_pick(const char **paths, int count, launch_choices *out);
int launcher_resolve_entry(const char **roots, int root_count, const char *base, const char *entry, char *out,
                           int out_size);
}
