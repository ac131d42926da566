// Loading a module kind from its ROM folder (sound-module thread).
#include <cstdio>

#include "host/synth/file_report.h"
#include "host/synth/synth_state.h"

namespace synth {

namespace {

bool notAvailable(ModuleKind kind, std::string &message)
{
    message = std::string(kind_info(kind).display_name) + " module not available";
    return false;
}

// The callback through which a module reads its SoundFont. Each call seeks from the start of the
// file, so reads may come in any order, and a short read counts as a failure. Once the load is
// cancelled each further read fails, which lets a long SoundFont load end early.
bool soundfontRead(void *file, int32_t offset, uint8_t *destination, size_t count)
{
    if (!load_current() || offset < 0 || !file)
        return false;
    auto *stream = static_cast<std::FILE *>(file);
    if (std::fseek(stream, long(offset), SEEK_SET) != 0)
        return false;
    return std::fread(destination, 1, count, stream) == count;
}

// The folder's files offered to the module one by one (what the host does not read, such as a
// directory or a named pipe, as an unread file); false when the folder is missing ("no <folder>
// folder") or cannot be read ("<folder> folder cannot be read: WHY"), or when a newer request
// cancelled the load (the module drops what it took).
bool offerFolder(ModuleKind kind, modules::Module &m, const modules::FolderRules &rules, const std::string &folder,
                 FileReport &report, std::string &message)
{
    std::vector<FolderEntry> entries;
    std::string problem;
    if (!list_folder(folder, entries, problem)) {
        const std::string name = kind_info(kind).folder;
        message = problem.empty() ? "no " + name + " folder" : name + " folder cannot be read: " + problem;
        return false;
    }
    // Opened only after the folder has been listed, so a missing folder leaves no begun load
    // behind. From here on, each false return calls abandon_load first.
    m.begin_load();
    for (const FolderEntry &entry : entries) {
        // Asked before each file, so a newer choice waits for one file at most and not for the
        // whole folder.
        if (!load_current()) {
            m.abandon_load();
            return false;
        }
        std::vector<uint8_t> bytes;
        if (report.read(entry, kind_info(kind).largest_file, bytes))
            m.offer_file(bytes, report.lines());
        else
            m.unread_file(report.lines());
    }
    // The loop asks only before a file, so a change that comes during the last file is seen here,
    // for modules whose rules want that.
    if (rules.check_after_last && !load_current()) {
        m.abandon_load();
        return false;
    }
    return true;
}

} // namespace

// Tells whether the running load is still wanted. A tool load has no generation to compare and is
// always current. Otherwise the number noted at the start must still be the latest: a load begun
// at generation 7 becomes stale as soon as synth_set_kind makes it 8, even if the same kind was
// chosen, and stopping the thread makes it stale too.
bool load_current()
{
    HostState &s = state();
    if (s.tool_mode)
        return true;
    return s.running.load() && s.kind_generation.load(std::memory_order_acquire) == s.loading_generation;
}

// Paths are filled in only for what the kind can take. An empty path means none to load_module,
// and soundfont_path and card_path also give an empty path when no name is chosen or the folder is
// not known.
LoadSources sources_of(ModuleKind kind)
{
    HostState &s = state();
    LoadSources sources;
    sources.folder = module_folder(kind);
    if (kind_info(kind).takes_soundfont)
        sources.soundfont = soundfont_path(s.used_soundfont);
    if (kind_info(kind).takes_card)
        sources.card = card_path(s.used_card);
    return sources;
}

std::string soundfont_path(const std::string &name)
{
    std::string root = rom_folder();
    return name.empty() || root.empty() ? std::string() : root + "/" + kSoundFontFolder + "/" + name;
}

std::string card_path(const std::string &name)
{
    std::string folder = module_folder(card_kind());
    return name.empty() || folder.empty() ? std::string() : folder + "/" + name;
}

// Takes no lock itself; load_from calls it with the module mutex held. The SoundFont file stays
// open until the module's load has returned, because the reader works on the open stream.
bool load_module(ModuleKind kind, const LoadSources &sources, std::string &message)
{
    modules::Module *m = module_of(kind);
    if (!m)
        return notAvailable(kind, message);
    std::FILE *file = nullptr;
    modules::SoundFontReader reader{nullptr, &soundfontRead};
    if (!sources.soundfont.empty()) {
        // A file that does not open is passed on as no SoundFont, and the load goes on.
        file = std::fopen(sources.soundfont.c_str(), "rb");
        reader.file = file;
    }
    modules::LoadInputs inputs;
    inputs.soundfont = file ? &reader : nullptr;

    bool ok = false;
    const modules::FolderRules rules = m->folder_rules();
    FileReport report(kind);
    if (!rules.read || offerFolder(kind, *m, rules, sources.folder, report, message)) {
        // The card must outlive the call to load, since inputs only points to it. A chosen card is
        // passed even if reading it failed, with the reason in its problem field.
        modules::CardFile card = read_card(sources.card);
        inputs.card = sources.card.empty() ? nullptr : &card;
        ok = m->load(inputs, report.lines(), message);
        // Kept whether or not the module accepted the files, but not when offerFolder ended early.
        if (rules.read)
            report.keep();
    }
    if (file)
        std::fclose(file);
    if (ok)
        state().failed[index_of(kind)].store(0); // a load brings a failed module back
    return ok;
}

// The ready byte is set under the same lock as the load, so code that holds the module mutex does
// not meet a half-loaded module marked ready. A failure leaves the byte as it was, so load_kind
// and tool_load make sure it is 0 beforehand.
bool load_from(ModuleKind kind, const LoadSources &sources, std::string &message)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.module_mutex);
    bool ok = load_module(kind, sources, message);
    if (ok)
        s.drivers[index_of(kind)].ready.store(1);
    return ok;
}

bool tool_load(ModuleKind kind, const LoadSources &sources, std::string &message)
{
    HostState &s = state();
    if (kind == ModuleKind::Off || s.running.load()) {
        message = "the sound-module thread runs";
        return false;
    }
    // Must be set before the load, because load_current would otherwise compare generations and
    // could cancel it. It is cleared again whatever the outcome.
    s.tool_mode = true;
    s.drivers[index_of(kind)].ready.store(0);
    bool ok = load_from(kind, sources, message);
    s.tool_mode = false;
    s.active_kind.store(ok ? kind : ModuleKind::Off, std::memory_order_release);
    return ok;
}

void tool_unload(ModuleKind kind)
{
    HostState &s = state();
    if (kind == ModuleKind::Off || s.running.load())
        return;
    std::lock_guard<std::mutex> lock(s.module_mutex);
    DriverEntry &d = s.drivers[index_of(kind)];
    if (d.ready.load() && d.module)
        d.module->reset();
    d.ready.store(0);
    s.failed[index_of(kind)].store(0);
    s.active_kind.store(ModuleKind::Off, std::memory_order_release);
}

void log_load_failure(ModuleKind kind, const std::string &message)
{
    const modules::Module *m = module_of(kind);
    const char *model = m ? m->model_name() : nullptr;
    std::fprintf(stderr, "[%s] %s not loaded: %s\n", kind_info(kind).folder,
                 model ? model : kind_info(kind).display_name, message.c_str());
}

// Brings a chosen kind to the active state in up to three steps: drop the loaded module if it must
// be loaded anew, activate at once if it is still ready, or else load it and publish the result.
void load_kind(ModuleKind kind, uint32_t generation)
{
    HostState &s = state();
    DriverEntry &d = s.drivers[index_of(kind)];
    ModuleKind rechosen = kind;
    // Takes the request only if it names this kind, and clears it in the same step so that it
    // counts once. A failed exchange overwrites its first argument, hence the local copy.
    const bool again = kind != ModuleKind::Off && s.rechosen.compare_exchange_strong(rechosen, ModuleKind::Off);
    if (kind != ModuleKind::Off && d.ready.load() && (again || s.failed[index_of(kind)].load()) && d.module) {
        // Chosen again, or after a failure while playing: loaded anew.
        std::lock_guard<std::mutex> lock(s.module_mutex);
        // With the ready byte at 0 the shortcut below is passed over and the load runs.
        d.ready.store(0);
        d.module->reset();
        s.failed[index_of(kind)].store(0);
        if (s.active_kind.load(std::memory_order_acquire) == kind)
            s.active_kind.store(ModuleKind::Off, std::memory_order_release);
    }
    if (kind == ModuleKind::Off || d.ready.load()) {
        s.active_kind.store(kind, std::memory_order_release);
        show_ready_status(kind);
        return;
    }
    // Must be noted before load_from, because load_current compares against it throughout the
    // load.
    s.loading_generation = generation;
    s.loading_kind.store(kind, std::memory_order_release);
    std::string message;
    bool ok = load_from(kind, sources_of(kind), message);
    s.loading_kind.store(ModuleKind::Off, std::memory_order_release);
    // A load that was overtaken publishes nothing here. If it had succeeded its ready byte stays
    // 1, so a later change to that kind can activate it without reading the files again.
    if (load_current()) {
        if (ok) {
            // A module that runs may still leave a text (dumps taken by name, a SoundFont that
            // failed, a refused card).
            s.active_kind.store(kind, std::memory_order_release);
            set_ready_status(kind, message);
        } else {
            const std::string text = message.empty() ? "load failed" : message;
            set_status(text);
            log_load_failure(kind, text);
        }
    } else if (!s.running.load()) {
        // Stopped in mid-load: seen_kind is left one short of the latest generation, for example 4
        // when that is 5, so the request still looks unseen.
        s.seen_kind = s.kind_generation.load() - 1;
    }
}

modules::CardFile read_card(const std::string &path)
{
    modules::CardFile card;
    if (path.empty())
        return card;
    // Set before the read, so a card that cannot be read still carries its name.
    card.name = file_name_of(path);
    uint64_t size = 0;
    card.problem = read_candidate(path, kind_info(card_kind()).largest_file, card.bytes, size);
    return card;
}

// The text is stored per kind and shown only if that kind is active. load_kind therefore makes the
// kind active first and then calls this; show_ready_status brings the stored text back later.
void set_ready_status(ModuleKind kind, const std::string &text)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    if (kind == ModuleKind::Off)
        return;
    s.ready_status[index_of(kind)] = text;
    if (s.active_kind.load(std::memory_order_acquire) == kind)
        s.status = text;
}

void note_failure(ModuleKind kind, const modules::Module &m)
{
    HostState &s = state();
    // Only the first failure is noted. The flag then stays set until a load or a reset clears it,
    // so repeated calls do not rewrite the text.
    if (kind == ModuleKind::Off || !m.failed() || s.failed[index_of(kind)].load())
        return;
    s.failed[index_of(kind)].store(1);
    set_ready_status(kind, m.status());
}

void show_ready_status(ModuleKind kind)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    s.status = kind != ModuleKind::Off ? s.ready_status[index_of(kind)] : std::string();
}

} // namespace synth
