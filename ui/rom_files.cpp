/*
 * Reads file facts, replaces files through a temporary neighbour and lists folder trees, reporting
 * failure by return value. A copy fills the ".part" file in chunks and hands it, still open, to
 * commit_part_file, which closes it and then either moves it into place or deletes it. The folder
 * walk recurses and stops at the first error, leaving the paths found so far in the list.
 */
#include "ui/rom_files.h"

#include "host/platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr std::size_t kChunk = 1u << 20;

// Descriptor number of a "/proc/self/fd/N" path, or -1.
int descriptor_of(const std::string& path) {
    static const char prefix[] = "/proc/self/fd/";
    constexpr std::size_t n = sizeof prefix - 1;
    // At least one and at most nine digits are accepted, so the largest value, 999999999, fits an
    // int without overflow.
    if (path.size() <= n || path.compare(0, n, prefix) != 0 || path.size() - n > 9) return -1;
    int fd = 0;
    for (std::size_t i = n; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        fd = fd * 10 + (path[i] - '0');
    }
    return fd;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::string path_file_name(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

PathInfo examine_path(const std::string& path) {
    PathInfo info;
    struct stat st{};
    const int fd = descriptor_of(path);
    const int rc = fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st);
    if (rc != 0) return info;
    info.exists = true;
    info.regular = S_ISREG(st.st_mode);
    info.folder = S_ISDIR(st.st_mode);
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return info;
}

bool commit_part_file(std::FILE* out, bool ok, const std::string& temp, const std::string& target) {
    if (ok && std::fflush(out) != 0) ok = false;
    // The close runs even after an earlier failure, because this function ends the stream's life.
    // Its result counts too, since a write error can still surface here, and the replace has to
    // wait for it.
    if (std::fclose(out) != 0) ok = false;
    if (ok && !platform::replaceFile(temp.c_str(), target.c_str())) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

bool copy_file_replace(const std::string& source, const std::string& target,
                       const std::atomic<bool>* cancel) {
    File in(std::fopen(source.c_str(), "rb"));
    if (!in) return false;
    const std::string temp = target + ".part";
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return false;

    bool ok = true;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kChunk]);
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        const std::size_t n = std::fread(buffer.get(), 1, kChunk, in.get());
        if (n && std::fwrite(buffer.get(), 1, n, out) != n) {
            ok = false;
            break;
        }
        // A short read means end of file or an error, told apart by ferror below. A source of
        // exactly 1 MiB needs a second read, which returns 0.
        if (n < kChunk) break;
    }
    if (ok && std::ferror(in.get())) ok = false;
    return commit_part_file(out, ok, temp, target);
}

namespace {

bool skipped_name(const std::string& name) {
    return name.empty() || name[0] == '.' || name == "__MACOSX";
}

bool walk(const std::string& folder, std::vector<std::string>& files) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error; clearing errno first is what tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) ok = false;
            break;
        }
        const std::string name = entry->d_name;
        if (skipped_name(name)) continue;
        const std::string path = folder + "/" + name;
        struct stat link{};
        // lstat looks at the link itself, so a link to a folder is not descended into and cannot
        // lead the walk round in a circle.
        if (::lstat(path.c_str(), &link) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(link.st_mode)) {
            if (!walk(path, files)) {
                ok = false;
                break;
            }
            continue;
        }
        struct stat target{};
        // A link whose target is gone fails here and is passed over without failing the walk.
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) files.push_back(path);
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool collect_folder_files(const std::string& folder, std::vector<std::string>& files) {
    files.clear();
    return walk(folder, files);
}

} // namespace ui
