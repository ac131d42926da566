#include "tests/synth/test_modules.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

struct synth::Cm64RomSet {
    uint32_t bits = 0;
};

namespace testmod {

std::atomic<bool> hold_loads{false};
std::atomic<int32_t> take_limit{0};

namespace {

std::mutex recordMutex;
std::vector<Bytes> midiByKind[5];
std::vector<std::string> lines;

struct Tone {
    std::atomic<int16_t> constant{0};
    std::atomic<int> spikeIndex{-1};
    std::atomic<int16_t> spikeValue{0};
    std::atomic<int> amplitude{0};
    std::atomic<uint32_t> renders{0};
    uint32_t phase = 0;
};
Tone tones[5];

int32_t note(const uint8_t *bytes, int32_t length, int kind)
{
    if (!bytes || length < 1)
        return length < 0 ? 0 : length;
    // A module that takes only part of the bytes: it takes the first 'n' of each call.
    int32_t limit = take_limit.load();
    if (limit > 0 && limit < length) {
        std::lock_guard<std::mutex> lock(recordMutex);
        midiByKind[kind].emplace_back(bytes, bytes + limit);
        return limit;
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        midiByKind[kind].emplace_back(bytes, bytes + length);
    }
    uint8_t status = bytes[0] & 0xF0;
    if (status == 0x90 && length >= 3)
        tones[kind].amplitude.store(bytes[2] * 100);
    else if (status == 0x80 || (status == 0xB0 && length >= 2 && (bytes[1] == 0x78 || bytes[1] == 0x7B)))
        tones[kind].amplitude.store(0);
    return length;
}

void render(int16_t *out, int32_t frames, int kind)
{
    Tone &t = tones[kind];
    t.renders.fetch_add(1);
    int amplitude = t.amplitude.load();
    for (int32_t i = 0; i < 2 * frames; ++i) {
        if (amplitude) {
            out[i] = int16_t((t.phase / 48) % 2 ? amplitude : -amplitude);
            if (i % 2)
                ++t.phase;
        } else {
            out[i] = t.constant.load();
        }
    }
    int spike = t.spikeIndex.load();
    if (spike >= 0 && spike < 2 * frames)
        out[spike] = t.spikeValue.load();
}

void record(const std::string &line)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    lines.push_back(line);
}

void holdWhileAsked()
{
    while (hold_loads.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string text(const Bytes &bytes, size_t n = 16)
{
    return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size())));
}

bool startsWith(const Bytes &bytes, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

void fillPanel(synth::FrontPanel &panel, const char *text16)
{
    panel.active = 1;
    std::memcpy(panel.part, "ALL", 3);
    std::memcpy(panel.text, text16, 16);
    for (int i = 0; i < 16; ++i)
        panel.levels[i] = uint8_t(i + 1);
}

// --- SC-55: files "SC55-n..." fill slot n; a SoundFont starting "SLOW" is read until the
// host stops the reads, one starting "BAD" fails and the instance is built from the ROMs.
std::atomic<bool> sc55Native{false};
std::atomic<bool> sc55Instance{false};

bool sc55HasNative() { return sc55Native.load(); }

bool sc55Identify(synth::Sc55RomSet &set, const char *, Bytes &bytes, std::string &verdict)
{
    holdWhileAsked();
    record("sc55 file " + text(bytes, 6));
    if (!startsWith(bytes, "SC55-") || bytes.size() < 6 || bytes[5] < '0' || bytes[5] > '4') {
        verdict = "not used: test";
        return false;
    }
    verdict = std::string("slot ") + char(bytes[5]);
    set.roms[bytes[5] - '0'] = std::move(bytes);
    bytes.clear();
    return true;
}

bool sc55Start(const synth::SoundFontReader *reader, std::string &message)
{
    if (!sc55Native.load())
        return false;
    sc55Instance.store(false);
    if (reader) {
        uint8_t head[8] = {};
        bool ok = reader->read(reader->file, 0, head, sizeof head);
        std::string content(reinterpret_cast<char *>(head), ok ? sizeof head : 0);
        record("sc55 soundfont " + content);
        if (content.rfind("SLOW", 0) == 0) {
            record("sc55 reading");
            for (int i = 0; i < 10000 && reader->read(reader->file, 0, head, 1); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            record("sc55 reads ended");
        }
        if (content.rfind("BAD", 0) == 0)
            message = "SoundFont cut short";
    } else {
        record("sc55 no soundfont");
    }
    sc55Instance.store(true);
    return true;
}

bool sc55LoadRoms(synth::Sc55RomSet &set, std::string &message, const synth::SoundFontReader *reader)
{
    record("sc55 load_roms");
    if (sc55Instance.load())
        return true;
    for (auto &rom : set.roms) {
        if (rom.empty()) {
            message = "SC-55 v1.21 ROMs not found (5 files, recognized by content)";
            return false;
        }
    }
    for (auto &rom : set.roms)
        Bytes().swap(rom);
    sc55Native.store(true);
    return sc55Start(reader, message);
}

bool sc55Panel(synth::FrontPanel &panel, uint64_t)
{
    fillPanel(panel, "SC-55 TEST PANEL");
    return sc55Instance.load();
}

int32_t sc55Midi(const uint8_t *b, int32_t n) { return note(b, n, 1); }
void sc55Render(int16_t *o, int32_t f) { render(o, f, 1); }

const synth::Sc55Module kSc55{&sc55Midi, &sc55Render, &sc55HasNative, &sc55Identify, &sc55LoadRoms, &sc55Start, &sc55Panel};

// --- SC-88Pro: records what each slot received.
std::atomic<bool> sc88Engine{false};

int32_t sc88Letter(const char *name)
{
    const char *p = std::strstr(name, "Sample_ROM_");
    if (!p)
        return -1;
    char c = p[11];
    return c == 'A' ? 0 : c == 'B' ? 1 : c == 'C' ? 2 : -1;
}

bool sc88Load(synth::Sc88proRomSet &set, std::string &message)
{
    std::string line = "sc88pro load";
    for (auto &rom : set.roms) {
        line += ' ';
        line += rom.empty() ? std::string("-") : text(rom, 8);
    }
    record(line);
    if (set.roms[0].empty()) {
        message = "sc88pro_valid.bin is missing or has the wrong size";
        return false;
    }
    for (auto &rom : set.roms)
        Bytes().swap(rom);
    sc88Engine.store(true);
    return true;
}

bool sc88Panel(synth::FrontPanel &panel)
{
    fillPanel(panel, "SC-88PRO  PANEL ");
    panel.dot_mode = 1;
    for (int c = 0; c < 8; ++c)
        for (int r = 0; r < 8; ++r)
            panel.custom[c][r] = uint8_t((r + c) % 2 ? 0x15 : 0x0A);
    return sc88Engine.load();
}

int32_t sc88Midi(const uint8_t *b, int32_t n) { return note(b, n, 2); }
void sc88Render(int16_t *o, int32_t f) { render(o, f, 2); }

const synth::Sc88proModule kSc88{&sc88Midi, &sc88Render, &sc88Letter, &sc88Load, &sc88Panel};

// --- CM-64 family: files starting "CM32L", "CM32P" or "MT32" are ROMs, "CARD" a card.
std::atomic<uint32_t> cmAvailable{0};
std::mutex cmMutex;
std::string cmLoaded; // model name, empty for none
std::string cmCardText;

uint32_t romBits(const Bytes &bytes)
{
    if (startsWith(bytes, "CM32L"))
        return 1;
    if (startsWith(bytes, "CM32P"))
        return 2;
    if (startsWith(bytes, "MT32"))
        return 4;
    return 0;
}

bool isCard(const Bytes &bytes) { return romBits(bytes) == 0 && startsWith(bytes, "CARD"); }

const char *modelFor(uint32_t bits)
{
    if ((bits & 3) == 3)
        return "CM-64";
    if (bits & 1)
        return "CM-32L";
    if (bits & 4)
        return "MT-32";
    return "";
}


synth::Cm64RomSet *cmNew() { return new synth::Cm64RomSet; }

uint32_t cmAdd(synth::Cm64RomSet *set, const char *, Bytes &bytes, std::string &verdict)
{
    holdWhileAsked();
    uint32_t bits = romBits(bytes);
    set->bits |= bits;
    verdict = bits ? "rom " + std::to_string(bits) : "not a rom";
    return bits;
}

void cmFree(synth::Cm64RomSet *set)
{
    record("cm64 romset_free");
    delete set;
}

bool cmCreate(synth::Cm64RomSet *set, synth::Cm64Card &card, std::string &message)
{
    std::string model = modelFor(set->bits);
    delete set;
    if (model.empty()) {
        message = "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L (control, PCM) "
                  "or MT-32 (control v1.04-1.07, PCM)";
        return false;
    }
    std::lock_guard<std::mutex> lock(cmMutex);
    cmLoaded = model;
    std::string bytes = text(card.bytes);
    cmCardText = model == "CM-64" && isCard(card.bytes) ? bytes : "";
    if (!card.name.empty())
        card.verdict = cmCardText.empty() ? "card refused" : "card taken";
    record("cm64 create " + model + " card " + cmCardText);
    if (!card.name.empty() && cmCardText.empty())
        message = model + " ready: card " + card.name + " refused";
    return true;
}

bool cmRebuild(synth::Cm64Card &card, std::string &message)
{
    std::lock_guard<std::mutex> lock(cmMutex);
    if (cmLoaded != "CM-64")
        return false;
    cmCardText = isCard(card.bytes) ? text(card.bytes) : "";
    record("cm64 rebuild card " + cmCardText);
    if (!card.name.empty() && cmCardText.empty())
        message = "CM-64 ready: card " + card.name + " refused";
    return true;
}

bool cmNeedsReload()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    return !cmLoaded.empty() && cmLoaded != modelFor(cmAvailable.load());
}

void cmUnload()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    record("cm64 unload " + cmLoaded);
    cmLoaded.clear();
}

void cmClear() { cmAvailable.store(0); }

bool cmScan(const char *, const Bytes &bytes)
{
    uint32_t bits = romBits(bytes);
    cmAvailable.fetch_or(bits);
    return bits != 0;
}

bool cmIsCard(const char *, const Bytes &bytes) { return isCard(bytes); }

const char *cmModelName()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    if (!cmLoaded.empty())
        return cmLoaded == "CM-64" ? "CM-64" : cmLoaded == "CM-32L" ? "CM-32L" : "MT-32";
    const char *allowed = modelFor(cmAvailable.load());
    return *allowed ? allowed : "CM-64";
}

bool cmIsCm64() { return std::string(cmModelName()) == "CM-64"; }

bool cmPanel(synth::FrontPanel &panel, uint64_t)
{
    fillPanel(panel, "CM-64 TEST PANEL");
    panel.lit = 0x00A8E01E;
    panel.dim = 0x007EA816;
    std::lock_guard<std::mutex> lock(cmMutex);
    return !cmLoaded.empty();
}

int32_t cmMidi(const uint8_t *b, int32_t n) { return note(b, n, 3); }
void cmRender(int16_t *o, int32_t f) { render(o, f, 3); }

const synth::Cm64Module kCm64{&cmMidi,       &cmRender, &cmNew,   &cmAdd,  &cmFree,     &cmCreate,    &cmRebuild,
                              &cmNeedsReload, &cmUnload, &cmClear, &cmScan, &cmIsCard, &cmModelName, &cmIsCm64,
                              &cmPanel};

// --- MU2000: files are placed by name ("prog", "font", then the wave markers).
std::atomic<bool> muEngine{false};

bool muClassify(synth::Mu2000RomSet &set, const char *name, Bytes &bytes, std::string &verdict)
{
    verdict = "mu2000 test";
    holdWhileAsked();
    std::string n = name;
    int slot = n.find("prog") != std::string::npos ? 0 : n.find("font") != std::string::npos ? 1 : -1;
    static const char *kMarkers[4] = {"ic49", "ic50", "ic53", "ic54"};
    for (int i = 0; slot < 0 && i < 4; ++i)
        if (n.find(kMarkers[i]) != std::string::npos && set.roms[2 + i].empty())
            slot = 2 + i;
    if (slot < 0 || !set.roms[slot].empty())
        return false;
    record("mu2000 " + n + " " + std::to_string(bytes.size()));
    set.roms[slot] = std::move(bytes);
    bytes.clear();
    return true;
}

bool muLoad(synth::Mu2000RomSet &set, std::string &message)
{
    if (muEngine.load())
        return true;
    if (set.roms[0].empty()) {
        message = "no mu2000 program rom (zi2000_vuzud.bin)";
        return false;
    }
    if (set.roms[1].empty()) {
        message = "no mu2000 lcd font rom (hd44780u_b04.bin)";
        return false;
    }
    for (auto &rom : set.roms)
        Bytes().swap(rom);
    muEngine.store(true);
    return true;
}

bool muPanel(synth::LcdGlyphs &glyphs)
{
    if (!muEngine.load())
        return false;
    std::memset(&glyphs, 0, sizeof glyphs);
    for (int cell = 0; cell < 17; ++cell)
        for (int r = 0; r < 8; ++r)
            glyphs.cells[cell][r] = uint8_t(r == 7 ? 0 : 0x11 | (cell % 2 ? 0x0A : 0x04));
    glyphs.contrast = 3;
    return true;
}

int32_t muMidi(const uint8_t *b, int32_t n) { return note(b, n, 4); }
void muRender(int16_t *o, int32_t f) { render(o, f, 4); }

const synth::Mu2000Module kMu{&muMidi, &muRender, &muClassify, &muLoad, &muPanel};

} // namespace

synth::ModuleSet all_modules() { return synth::ModuleSet{&kSc55, &kSc88, &kCm64, &kMu}; }

void reset()
{
    take_limit.store(0);
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        for (auto &m : midiByKind)
            m.clear();
        lines.clear();
    }
    for (Tone &t : tones) {
        t.constant.store(0);
        t.spikeIndex.store(-1);
        t.amplitude.store(0);
        t.renders.store(0);
    }
    sc55Native.store(false);
    sc55Instance.store(false);
    sc88Engine.store(false);
    muEngine.store(false);
    cmAvailable.store(0);
    std::lock_guard<std::mutex> lock(cmMutex);
    cmLoaded.clear();
    cmCardText.clear();
    hold_loads.store(false);
}

std::vector<Bytes> midi(int kind)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    return midiByKind[kind];
}

void clear_midi()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    for (auto &m : midiByKind)
        m.clear();
}

std::vector<std::string> log()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    return lines;
}

bool logged(const std::string &line)
{
    for (const std::string &l : log())
        if (l == line)
            return true;
    return false;
}

void clear_log()
{
    std::lock_guard<std::mutex> lock(recordMutex);
    lines.clear();
}

void set_constant(int kind, int16_t value) { tones[kind].constant.store(value); }
void set_spike(int kind, int index, int16_t value)
{
    tones[kind].spikeValue.store(value);
    tones[kind].spikeIndex.store(index);
}
uint32_t render_count(int kind) { return tones[kind].renders.load(); }
uint32_t cm64_availability() { return cmAvailable.load(); }

std::string cm64_card()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    return cmCardText;
}

std::string cm64_loaded_model()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    return cmLoaded;
}

void write_file(const std::string &path, const std::string &content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace testmod
