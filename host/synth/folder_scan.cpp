// Module folders, file listing and reading, and the SoundFont and card lists.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/platform/files.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"

namespace synth {

namespace {

bool isDirectory(const std::string &path) { return !path.empty() && platform::kindOfPath(path.c_str()) == platform::FileKind::Directory; }

bool hasSf2Extension(const std::string &name)
{
    // Exactly a dot and three characters must remain: "a.SF2" has size 5 and its dot at 1, leaving
    // 4, and the loop folds its capitals to lower case.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4)
        return false;
    static const char kExt[] = ".sf2";
    for (size_t i = 0; i < 4; ++i) {
        char c = name[dot + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kExt[i])
            return false;
    }
    return true;
}

// The reason of an entry removed while the folder is listed: it is left out.
constexpr const char *kGone = "gone";

// Why a folder's entry is not a file the host reads ("" for a file or a link to one). Only its
// kind is asked for: a named pipe is never opened.
std::string notFileReason(const std::string &path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // status follows links, so a link to a regular file counts as a file.
    const fs::file_status target = fs::status(fs::u8path(path), error);
    switch (target.type()) {
    case fs::file_type::regular: return "";
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a named pipe (FIFO)";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::not_found: {
        std::error_code linkError;
        // not_found covers two cases: a link whose target is missing, and a name that has itself
        // vanished. symlink_status looks at the name without following it and tells them apart.
        return fs::is_symlink(fs::symlink_status(fs::u8path(path), linkError)) ? "a dangling symbolic link" : kGone;
    }
    default: return error ? "cannot be read: " + error.message() : "not a regular file";
    }
}

// Copies the name into the caller's buffer under the lock, so the returned pointer stays usable
// when a rescan swaps the list. An index out of range gives "".
const char *copyName(const std::vector<std::string> &list, int32_t index, std::string &buffer)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.list_mutex);
    if (index >= 0 && size_t(index) < list.size())
        buffer = list[size_t(index)];
    else
        buffer.clear();
    return buffer.c_str();
}

int32_t countOf(const std::vector<std::string> &list)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.list_mutex);
    return int32_t(list.size());
}

} // namespace

std::string rom_folder()
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.list_mutex);
    return s.rom_folder;
}

// Without a ROM folder there are no module folders (never the file system's root).
std::string module_folder(ModuleKind kind)
{
    std::string root = rom_folder();
    return root.empty() ? std::string() : root + "/" + kind_info(kind).folder;
}

std::string file_name_of(const std::string &path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Appends the folder's entries to those already in the list. False with an empty problem means
// there is no such folder; false with a problem means it exists but could not be listed.
bool list_folder(const std::string &folder, std::vector<FolderEntry> &entries, std::string &problem)
{
    namespace fs = std::filesystem;
    problem.clear();
    if (folder.empty())
        return false;
    std::error_code error;
    const fs::file_status status = fs::status(fs::u8path(folder), error);
    // Tested before the error code, because a missing path sets that too and would otherwise be
    // reported as a problem.
    if (status.type() == fs::file_type::not_found)
        return false;
    if (!error && status.type() != fs::file_type::directory)
        error = std::make_error_code(std::errc::not_a_directory);
    fs::directory_iterator it;
    if (!error)
        it = fs::directory_iterator(fs::u8path(folder), error);
    // Marks where this folder's entries start; the rollback and the sort below leave earlier ones
    // alone.
    const size_t first = entries.size();
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string path = folder + "/" + it->path().filename().string();
        std::string why = notFileReason(path);
        if (why != kGone)
            entries.push_back({std::move(path), std::move(why)});
    }
    if (error) {
        // A listing that breaks off is dropped whole: with 3 entries before the call and 2 added,
        // the list goes back to 3.
        entries.resize(first);
        problem = error.message();
        return false;
    }
    // One folder: ordering the paths orders the names, byte by byte.
    std::sort(entries.begin() + std::ptrdiff_t(first), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.path < b.path; });
    return true;
}

bool list_files(const std::string &folder, std::vector<std::string> &list)
{
    std::vector<FolderEntry> entries;
    std::string problem;
    // The problem text is dropped here, so callers cannot tell a missing folder from an unreadable
    // one.
    if (!list_folder(folder, entries, problem))
        return false;
    for (FolderEntry &entry : entries)
        if (entry.not_file.empty())
            list.push_back(std::move(entry.path));
    return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> &bytes, uint64_t maximum)
{
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    // Refused before any memory is taken for the content; 'bytes' keeps its old content on this
    // path and when the open fails.
    if (error || size == 0 || size > maximum)
        return false;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes.resize(size_t(size));
    // A file that shrank since its size was asked for gives a short read, which counts as a
    // failure and leaves 'bytes' empty.
    bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!whole)
        bytes.clear();
    return whole;
}

} // namespace synth

using synth::state;

void synth_set_rom_folder(const char *folder)
{
    synth::HostState &s = state();
    {
        // The scope releases the mutex before synth_scan_folders, which locks it again itself;
        // std::mutex is not recursive, so holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(s.list_mutex);
        s.rom_folder = folder ? folder : "";
    }
    synth::set_status("");
    synth_scan_folders();
}

void synth_scan_folders()
{
    synth::HostState &s = state();
    // The lists are built locally and without the lock, so that name and count queries do not wait
    // for the disk.
    std::vector<std::string> soundfonts, cards, files;
    std::string root = synth::rom_folder();

    if (!root.empty() && synth::list_files(root + "/" + synth::kSoundFontFolder, files)) {
        for (const std::string &path : files) {
            std::string name = synth::file_name_of(path);
            if (synth::hasSf2Extension(name))
                soundfonts.push_back(name);
        }
    }

    // The modules whose model follows their folder see its files; the cards are those of the
    // kind that takes one.
    for (int k = 1; k < synth::kKindCount; ++k) {
        modules::Module *m = s.drivers[k].module;
        if (!m || !m->begin_scan())
            continue;
        const synth::ModuleKind kind = synth::ModuleKind(k);
        files.clear();
        synth::list_files(synth::module_folder(kind), files); // none when the folder is missing
        for (const std::string &path : files) {
            std::vector<uint8_t> bytes;
            // Empty, oversized and unreadable files are passed over silently here.
            if (!synth::read_file(path, bytes, synth::kind_info(kind).largest_file))
                continue;
            std::string name = synth::file_name_of(path);
            // scan_file stands on the left of the && so that the module sees the file whatever its
            // kind; only the name's entry in the card list depends on the kind.
            if (m->scan_file(name.c_str(), bytes) == modules::ScanVerdict::Card && kind == synth::card_kind())
                cards.push_back(name);
        }
        m->end_scan();
    }
    // A thread that reads this 1 with acquire order also sees what was written before it. The name
    // lists are not part of that: they are published below under their mutex.
    s.reload_request.store(1, std::memory_order_release);

    {
        // Both lists change under one lock, and the swap is brief; the old strings are freed when
        // the locals go, after the lock is released.
        std::lock_guard<std::mutex> lock(s.list_mutex);
        s.soundfonts.swap(soundfonts);
        s.cards.swap(cards);
    }
}

bool synth_folder_exists(int32_t number)
{
    synth::ModuleKind kind;
    if (!modules::kind_of(number, kind))
        return false;
    // Off needs no folder, so it counts as present.
    return kind == synth::ModuleKind::Off || synth::isDirectory(synth::module_folder(kind));
}

int32_t synth_soundfont_count() { return synth::countOf(state().soundfonts); }
int32_t synth_card_count() { return synth::countOf(state().cards); }

const char *synth_soundfont_name(int32_t index)
{
    // One buffer per thread and function: the pointer holds until the same thread asks for another
    // SoundFont name, and a card name does not disturb it.
    thread_local std::string buffer;
    return synth::copyName(state().soundfonts, index, buffer);
}

const char *synth_card_name(int32_t index)
{
    thread_local std::string buffer;
    return synth::copyName(state().cards, index, buffer);
}
