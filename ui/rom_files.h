// File work of the ROM importer: examining a chosen path, copying through a temporary file,
// walking a chosen folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ui {

// The part after the last "/" or "\" (the whole text when it has neither).
std::string path_file_name(const std::string& path);

// What a chosen path is. "/proc/self/fd/N" is examined through descriptor N.
struct PathInfo {
    bool exists = false;
    bool regular = false;
    bool folder = false;  // links followed
    std::uint64_t size = 0;
};
PathInfo examine_path(const std::string& path);

// Ends writing the temporary file `temp` (open as `out`, `ok` while every write succeeded):
// flushes and closes it, then moves it over `target` durably. On any failure the temporary
// file is removed and the target is unchanged.
bool commit_part_file(std::FILE* out, bool ok, const std::string& temp, const std::string& target);

// Copies `source` to `target` through `target` + ".part"; the target is touched only by the
// final replace. A set `cancel` flag makes the copy fail. The temporary file never stays.
bool copy_file_replace(const std::string& source, const std::string& target,
                       const std::atomic<bool>* cancel = nullptr);

// Collects the regular files under `folder` (links to files followed, links to folders not),
// skipping names that are empty, begin with "." or equal "__MACOSX" (and not descending into
// such folders). False when the walk reports an error.
bool collect_folder_files(const std::string& folder, std::vector<std::string>& files);

} // namespace ui
