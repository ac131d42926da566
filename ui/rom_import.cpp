/*
 * Runs one import at a time on a worker thread and publishes its result to the GUI.
 * rom_import_start claims the busy flag, joins the finished thread and launches rom_import_job,
 * which sends each path either to the machine ROM copier or to rom_import_archive, depending on
 * whether the job names a target folder. The latter handles a folder, a zip archive or a single
 * file, writes through ".part" files and calls the rescan hook on success. Log, folder and flags
 * change under the mutex, while the cancel flag is an atomic that copying and inflating poll.
 */
#include "ui/rom_import.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/platform/data_folder.h"
#include "host/platform/files.h"
#include "host/synth/module_facts.h"
#include "ui/rom_files.h"
#include "ui/zip_reader.h"

namespace ui {

std::mutex rom_import_mutex;
std::vector<std::string> rom_import_log;
bool rom_import_busy = false;
bool rom_import_finished = false;
std::string rom_import_folder;

namespace {

constexpr const char* kImporting = "IMPORTING\u2026";

// The one worker; cancelled and joined at the latest when the program's statics go.
struct Worker {
    std::thread thread;
    std::atomic<bool> cancel{false};
    // Sets the flag before joining, so a running job can end early. joinable is false when no
    // import has run or the thread was already joined, which makes a second call a no-op.
    void stop() {
        cancel.store(true, std::memory_order_relaxed);
        if (thread.joinable()) thread.join();
    }
    ~Worker() { stop(); }
};
Worker& worker() {
    static Worker w;
    return w;
}
bool cancelled() { return worker().cancel.load(std::memory_order_relaxed); }

void make_folder(const std::string& path) { (void)::mkdir(path.c_str(), 0777); }

std::function<void()>& rescan() {
    static std::function<void()> hook;
    return hook;
}

void scan_folders() {
    if (rescan()) rescan()();
}

bool ends_with_zip_any_case(const std::string& path) {
    if (path.size() < 4) return false;
    const char* e = path.c_str() + path.size() - 4;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return e[0] == '.' && lower(e[1]) == 'z' && lower(e[2]) == 'i' && lower(e[3]) == 'p';
}

// Checks a member's bytes without keeping them.
class CrcOnlySink final : public ZipSink {
public:
    bool write(const std::uint8_t*, std::size_t) override { return !cancelled(); }
};

class FileSink final : public ZipSink {
public:
    explicit FileSink(std::FILE* f) : file_(f) {}
    bool write(const std::uint8_t* bytes, std::size_t length) override {
        return !cancelled() && std::fwrite(bytes, 1, length, file_) == length;
    }

private:
    std::FILE* file_;
};

// Inflates one member into `temp`, closed and flushed; the file is removed on any failure.
bool extract_to_part(ZipSource& source, const ZipEntry& entry, const std::string& temp) {
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return false;
    FileSink sink(out);
    bool ok = zip_extract(source, entry, sink);
    if (std::fflush(out) != 0) ok = false;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

// Flattens the tree: each file lands directly in the target folder under its last path part. Files
// a/x.bin and b/x.bin share one name, so the later copy replaces the earlier and the result is
// still 2, as it counts copies. A failure part-way returns -1 and leaves the copies already made.
int import_folder(const std::string& folder, const std::string& path) {
    std::vector<std::string> files;
    if (!collect_folder_files(path, files) || files.empty()) return -1;
    make_folder(folder);
    for (const std::string& file : files) {
        if (!copy_file_replace(file, folder + "/" + path_file_name(file), &worker().cancel))
            return -1;
    }
    scan_folders();
    return static_cast<int>(files.size());
}

int import_zip(ZipSource& source, const std::string& folder, std::uint64_t max_size,
               std::uint64_t max_total) {
    std::vector<ZipEntry> entries;
    if (!zip_list_members(source, max_size, entries)) return -1;
    std::uint64_t total = 0;
    // The listed sizes are added up before anything is written, so an oversized archive does not
    // even create the folder. For sound fonts the limit is 4 * 2147483647 = 8589934588 bytes.
    for (const ZipEntry& entry : entries) total += entry.size;
    if (total > max_total) return -1;
    // Each member is inflated once: into a temporary file when it is the last of its name,
    // else only checked. Every member is checked before the first file takes its name.
    make_folder(folder);
    struct Part {
        std::string temp, target;
    };
    std::vector<Part> parts;
    auto discard = [&parts](std::size_t from) {
        for (std::size_t i = from; i < parts.size(); ++i) std::remove(parts[i].temp.c_str());
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        bool replaced = false;
        // Looks for a later member of the same name: with members A, B, A the first A is just
        // checked, B and the last A get temporary files, and the result counts all 3 members.
        // Without this both A's would use the same ".part" path.
        for (std::size_t j = i + 1; j < entries.size() && !replaced; ++j)
            replaced = entries[j].base_name == entry.base_name;
        bool ok;
        if (replaced) {
            CrcOnlySink check;
            ok = zip_extract(source, entry, check);
        } else {
            const std::string target = folder + "/" + entry.base_name;
            ok = extract_to_part(source, entry, target + ".part");
            if (ok) parts.push_back({target + ".part", target});
        }
        if (!ok) {
            discard(0);
            return -1;
        }
    }
    // Renaming starts once each member has passed. If the rename of part i fails, those before i
    // already carry their final names, so the temporaries from i on are removed.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!platform::replaceFile(parts[i].temp.c_str(), parts[i].target.c_str())) {
            discard(i);
            return -1;
        }
    }
    scan_folders();
    return static_cast<int>(entries.size());
}

} // namespace

std::uint64_t rom_folder_expected_files(const std::string& target) {
    if (target == synth::kSoundFontFolder) return 4;
    return rom_folder_max_file_size(target) ? 16 : 0;
}

std::uint64_t rom_folder_max_file_size(const std::string& target) {
    synth::ModuleKind kind;
    if (synth::kind_of_folder(target, kind)) return synth::kind_info(kind).largest_file;
    if (target == synth::kSoundFontFolder) return 0x7FFFFFFF;  // read through 32-bit signed offsets
    return 0;
}

std::string rom_import_machine_file(const std::string& data_folder, const std::string& path) {
    if (data_folder.empty() || path.empty()) return {};
    const PathInfo info = examine_path(path);
    if (!info.regular) return {};
    std::string name;
    // The size alone decides, whatever the file is called: a 131072-byte file becomes iplrom.dat.
    // A size not listed is refused.
    switch (info.size) {
        case 8192: name = "scsiexrom.dat"; break;
        case 131072: name = "iplrom.dat"; break;
        case 786432: name = "cgrom.dat"; break;
        default: return {};
    }
    if (!copy_file_replace(path, data_folder + "/" + name, &worker().cancel)) return {};
    return name;
}

int rom_import_archive(const std::string& data_folder, const std::string& target,
                       const std::string& path) {
    const std::uint64_t max_size = rom_folder_max_file_size(target);
    if (max_size == 0 || data_folder.empty() || path.empty()) return -1;
    const std::string folder = data_folder + "/" + target;

    const PathInfo info = examine_path(path);
    if (info.folder) return import_folder(folder, path);

    if (ends_with_zip_any_case(path)) {
        // Name and signature must both match. A file called .zip without these four bytes is
        // closed and falls through to be copied as an ordinary file, while an archive that fails
        // to import does not.
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            unsigned char magic[4] = {};
            const bool is_zip = std::fread(magic, 1, 4, f) == 4 && magic[0] == 'P' &&
                                magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
            int result = -1;
            if (is_zip) {
                FileZipSource source(f);
                result = source.ok() ? import_zip(source, folder, max_size,
                                                  max_size * rom_folder_expected_files(target))
                                     : -1;
            }
            std::fclose(f);
            if (is_zip) return result;
        }
    }

    // Refuses what is missing or not a regular file, and sizes from 2147483648 up, the first that
    // a signed 32-bit offset cannot hold.
    if (!info.regular || info.size >= 0x80000000ull) return -1;
    make_folder(folder);
    if (!copy_file_replace(path, folder + "/" + path_file_name(path), &worker().cancel)) return -1;
    scan_folders();
    return 1;
}

void rom_import_job(std::unique_ptr<RomImportJob> job) {
    std::vector<std::string> lines;
    bool wrote = false;
    for (const std::string& path : job->paths) {
        if (cancelled()) break;
        const std::string name = path_file_name(path);
        if (job->target.empty()) {
            const std::string rom = rom_import_machine_file(job->data_folder, path);
            lines.push_back(rom.empty() ? "cannot use " + name : rom + " \u2190 " + name);
            continue;
        }
        const int n = rom_import_archive(job->data_folder, job->target, path);
        // Stays true once one path has written, so a later failure does not blank the published
        // folder.
        wrote = wrote || n > 0;
        const bool zip_spelling = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".zip") == 0 ||
                                                       path.compare(path.size() - 4, 4, ".ZIP") == 0);
        if (n < 0) {
            lines.push_back("cannot use " + name);
        } else if (n == 1 && !zip_spelling && !examine_path(path).folder) {
            lines.push_back(job->target + "/" + name);
        } else {
            lines.push_back(job->target + ": " + std::to_string(n) + " file" + (n == 1 ? "" : "s") +
                            " from " + name);
        }
    }
    // One lock covers log, folder and flags, so a reader that finds busy cleared also finds the
    // finished log. A cancelled job gets here too and publishes the lines it had.
    std::lock_guard<std::mutex> lock(rom_import_mutex);
    rom_import_log = std::move(lines);
    rom_import_folder = wrote ? job->target : std::string();
    rom_import_busy = false;
    rom_import_finished = true;
}

void rom_import_start(std::vector<std::string> paths, std::string target) {
    if (paths.empty()) return;
    {
        std::lock_guard<std::mutex> lock(rom_import_mutex);
        // Test and set happen under one lock, so two requests cannot both claim the worker.
        if (rom_import_busy) return;
        rom_import_log.assign(1, kImporting);
        rom_import_busy = true;
    }
    Worker& w = worker();
    // Assigning to a std::thread that is still joinable terminates the program, so the old one is
    // joined first.
    if (w.thread.joinable()) w.thread.join();  // the last job has already ended
    // Cleared after the join and before the new thread starts; a leftover cancel would end the new
    // job before its first path.
    w.cancel.store(false, std::memory_order_relaxed);
    auto job = std::make_unique<RomImportJob>();
    job->paths = std::move(paths);
    job->target = std::move(target);
    job->data_folder = platform::dataFolder();
    w.thread = std::thread(rom_import_job, std::move(job));
}

void rom_import_shutdown() { worker().stop(); }

void rom_import_set_rescan(std::function<void()> hook) { rescan() = std::move(hook); }

} // namespace ui
