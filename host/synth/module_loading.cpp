// Loading each module kind from its ROM folder (sound-module thread).
#include <cstdio>

#include "host/synth/file_report.h"
#include "host/synth/synth_state.h"

namespace synth {

namespace {

constexpr uint64_t kMiB = 1048576;

bool notAvailable(int kind, std::string &message)
{
    message = std::string(kind_display_name(kind)) + " module not available";
    return false;
}

// The regular files of a module folder, or false with "no <folder> folder".
bool moduleFiles(int kind, const std::string &folder, std::vector<std::string> &files, std::string &message)
{
    if (list_files(folder, files))
        return true;
    message = std::string("no ") + kind_folder(kind) + " folder";
    return false;
}

bool equalsIgnoringCase(const std::string &a, const char *b)
{
    size_t n = 0;
    for (; b[n]; ++n) {
        if (n >= a.size())
            return false;
        char x = a[n], y = b[n];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return n == a.size();
}

bool loadSc88pro(const Sc88proModule &m, const LoadSources &sources, std::string &message)
{
    std::vector<std::string> files;
    if (!moduleFiles(2, sources.folder, files, message))
        return false;
    static constexpr uint64_t kWaveMax[3] = {8 * kMiB, 8 * kMiB, 4 * kMiB};
    static constexpr const char *kWaveLabel[3] = {"wave ROM A", "wave ROM B", "wave ROM C"};
    Sc88proRomSet set;
    FileReport report(2);
    size_t controlLine = 0; // 1 + the report line of the control ROM taken
    size_t line = 0;
    for (const std::string &path : files) {
        if (!load_current())
            return false;
        std::string name = file_name_of(path);
        // A file that cannot be read is skipped as if absent: it replaces nothing.
        std::vector<uint8_t> bytes;
        ++line;
        if (!report.read(path, 8 * kMiB, bytes))
            continue;
        std::string &verdict = report.last().verdict;
        if (equalsIgnoringCase(name, "sc88pro_valid.bin")) {
            if (bytes.size() > kMiB) {
                verdict = "not used: larger than 1,048,576 bytes";
                continue;
            }
            if (SynthFileLine *earlier = controlLine ? report.line(controlLine - 1) : nullptr)
                earlier->verdict = "not used: a later file is the control ROM";
            set.roms[0] = std::move(bytes);
            verdict = "control ROM (by name)";
            controlLine = line;
            continue;
        }
        int32_t i = m.wave_rom_letter(name.c_str());
        if (i < 0 || i > 2)
            verdict = "not used: not an SC-88Pro ROM file name";
        else if (!set.roms[1 + i].empty())
            verdict = std::string("not used: another file is ") + kWaveLabel[i];
        else if (bytes.size() > kWaveMax[i])
            verdict = i == 2 ? "not used: larger than 4,194,304 bytes" : "not used: larger than 8,388,608 bytes";
        else {
            set.roms[1 + i] = std::move(bytes);
            verdict = std::string(kWaveLabel[i]) + " (by name)";
        }
    }
    report.keep();
    return m.load(set, message);
}

bool loadCm64(const Cm64Module &m, const LoadSources &sources, std::string &message)
{
    std::vector<std::string> files;
    if (!moduleFiles(3, sources.folder, files, message))
        return false;
    Cm64RomSet *set = m.romset_new();
    FileReport report(3);
    for (const std::string &path : files) {
        if (!load_current()) {
            m.romset_free(set);
            return false;
        }
        std::vector<uint8_t> bytes;
        if (report.read(path, kMiB, bytes))
            m.romset_add(set, file_name_of(path).c_str(), bytes, report.last().verdict);
    }
    Cm64Card card = read_card(sources.card);
    bool ok = m.create(set, card, message);
    if (SynthFileLine *line = card.name.empty() ? nullptr : report.find(card.name))
        line->verdict = card.verdict;
    report.keep();
    return ok;
}

bool loadMu2000(const Mu2000Module &m, const LoadSources &sources, std::string &message)
{
    std::vector<std::string> files;
    if (!moduleFiles(4, sources.folder, files, message))
        return false;
    Mu2000RomSet set;
    FileReport report(4);
    for (const std::string &path : files) {
        if (!load_current())
            return false;
        std::vector<uint8_t> bytes;
        if (report.read(path, 8 * kMiB, bytes))
            m.classify_rom(set, file_name_of(path).c_str(), bytes, report.last().verdict);
    }
    report.keep();
    return m.load(set, message);
}

bool soundfontRead(void *file, int32_t offset, uint8_t *destination, size_t count)
{
    if (!load_current() || offset < 0 || !file)
        return false;
    auto *stream = static_cast<std::FILE *>(file);
    if (std::fseek(stream, long(offset), SEEK_SET) != 0)
        return false;
    return std::fread(destination, 1, count, stream) == count;
}

} // namespace

bool load_current()
{
    HostState &s = state();
    if (s.tool_mode)
        return true;
    return s.running.load() && s.kind_generation.load(std::memory_order_acquire) == s.loading_generation;
}

LoadSources sources_of(int kind)
{
    HostState &s = state();
    LoadSources sources;
    sources.folder = module_folder(kind);
    if (kind == 1)
        sources.soundfont = soundfont_path(s.used_soundfont);
    if (kind == 3)
        sources.card = card_path(s.used_card);
    return sources;
}

std::string soundfont_path(const std::string &name)
{
    std::string root = rom_folder();
    return name.empty() || root.empty() ? std::string() : root + "/soundfonts/" + name;
}

std::string card_path(const std::string &name)
{
    std::string folder = module_folder(3);
    return name.empty() || folder.empty() ? std::string() : folder + "/" + name;
}

bool load_from(int kind, const LoadSources &sources, std::string &message)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.module_mutex);
    const ModuleSet &m = s.modules;
    bool ok = false;
    switch (kind) {
    case 1: ok = m.sc55 ? load_sc55(sources, message) : notAvailable(1, message); break;
    case 2: ok = m.sc88pro ? loadSc88pro(*m.sc88pro, sources, message) : notAvailable(2, message); break;
    case 3: ok = m.cm64 ? loadCm64(*m.cm64, sources, message) : notAvailable(3, message); break;
    case 4: ok = m.mu2000 ? loadMu2000(*m.mu2000, sources, message) : notAvailable(4, message); break;
    }
    if (ok)
        s.drivers[kind].ready.store(1);
    return ok;
}

bool tool_load(int kind, const LoadSources &sources, std::string &message)
{
    HostState &s = state();
    if (kind <= 0 || kind >= kKindCount || s.running.load()) {
        message = "the sound-module thread runs";
        return false;
    }
    s.tool_mode = true;
    s.drivers[kind].ready.store(0);
    bool ok = load_from(kind, sources, message);
    s.tool_mode = false;
    s.active_kind.store(ok ? kind : 0, std::memory_order_release);
    return ok;
}

void tool_unload(int kind)
{
    HostState &s = state();
    if (kind <= 0 || kind >= kKindCount || s.running.load())
        return;
    std::lock_guard<std::mutex> lock(s.module_mutex);
    if (kind == 3 && s.drivers[3].ready.load() && s.modules.cm64)
        s.modules.cm64->unload();
    s.drivers[kind].ready.store(0);
    s.active_kind.store(0, std::memory_order_release);
}

void load_kind(int kind, uint32_t generation)
{
    HostState &s = state();
    if (kind < 0 || kind >= kKindCount)
        return;
    if (kind == 0 || s.drivers[kind].ready.load()) {
        s.active_kind.store(kind, std::memory_order_release);
        show_ready_status(kind);
        return;
    }
    s.loading_generation = generation;
    s.loading_kind.store(kind, std::memory_order_release);
    std::string message;
    bool ok = load_from(kind, sources_of(kind), message);
    s.loading_kind.store(0, std::memory_order_release);
    if (load_current()) {
        if (ok) {
            // A module that runs may still leave a text (dumps taken by name, a SoundFont that
            // failed, a refused card).
            s.active_kind.store(kind, std::memory_order_release);
            set_ready_status(kind, message);
        } else {
            set_status(message.empty() ? "load failed" : message);
        }
    } else if (!s.running.load()) {
        s.seen_kind = s.kind_generation.load() - 1;
    }
}

bool load_sc55(const LoadSources &sources, std::string &message)
{
    HostState &s = state();
    const Sc55Module *m = s.modules.sc55;
    if (!m)
        return notAvailable(1, message);
    std::FILE *file = nullptr;
    SoundFontReader reader{nullptr, &soundfontRead};
    if (!sources.soundfont.empty()) {
        file = std::fopen(sources.soundfont.c_str(), "rb");
        reader.file = file;
    }
    const SoundFontReader *use = file ? &reader : nullptr;

    bool ok = false;
    if (m->has_native_data()) {
        ok = m->start_synth(use, message);
    } else {
        std::vector<std::string> files;
        if (!moduleFiles(1, sources.folder, files, message)) {
            ok = false;
        } else {
            Sc55RomSet set;
            FileReport report(1);
            bool cancelled = false;
            for (const std::string &path : files) {
                if (!load_current()) {
                    cancelled = true;
                    break;
                }
                std::vector<uint8_t> bytes;
                if (report.read(path, kMiB, bytes))
                    m->identify_rom(set, file_name_of(path).c_str(), bytes, report.last().verdict);
            }
            if (!cancelled && !load_current())
                cancelled = true;
            if (!cancelled)
                report.keep();
            ok = !cancelled && m->load_roms(set, message, use);
        }
    }
    if (file)
        std::fclose(file);
    return ok;
}

Cm64Card read_card(const std::string &path)
{
    Cm64Card card;
    if (path.empty())
        return card;
    card.name = file_name_of(path);
    uint64_t size = 0;
    card.problem = read_candidate(path, kMiB, card.bytes, size);
    return card;
}

void set_ready_status(int kind, const std::string &text)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    if (kind <= 0 || kind >= kKindCount)
        return;
    s.ready_status[kind] = text;
    if (s.active_kind.load(std::memory_order_acquire) == kind)
        s.status = text;
}

void show_ready_status(int kind)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    s.status = kind > 0 && kind < kKindCount ? s.ready_status[kind] : std::string();
}

} // namespace synth
