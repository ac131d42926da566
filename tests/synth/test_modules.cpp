/*
 * Fakes four sound modules, kinds 1 to 4, that accept short text files as ROMs, log what was done
 * to them and render a predictable signal. A load from files runs begin_load, then offer_file for
 * the files, then load or abandon_load. After that MIDI enters through note(), which sets the tone
 * that renderTone() plays. The recorded MIDI, the log lines, the tones and the loaded flags are
 * globals outside the module objects, so a test can read and steer them from its own thread, and
 * they outlive a module object until reset() clears them.
 */
#include "tests/synth/test_modules.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "modules/sc88pro/internal.h"

namespace testmod {

// Polled for each file offered to the SC-55, CM-64 and MU2000 modules. The SC-88Pro module does
// not look at it, so its loads cannot be held.
std::atomic<bool> hold_loads{false};
// Largest number of bytes note() takes in one call; zero or less means no limit.
std::atomic<int32_t> take_limit{0};
// Runs on the rendering thread at the start of each render, before any sample is written. reset()
// leaves it set, so whoever installs it has to store null again.
std::atomic<void (*)()> on_render{nullptr};

namespace {

// Guards midiByKind and lines. record() takes it while the CM-64 functions hold cmMutex, so the
// order is cmMutex first; taking cmMutex under this one could deadlock.
std::mutex recordMutex;
// Indexed by kind. Each entry is what one call of note() took, so a message taken in parts fills
// several entries.
std::vector<Bytes> midiByKind[5];
std::vector<std::string> lines;

// What one kind renders. A test writes the atomics while another thread renders; amplitude, when
// not zero, wins over constant, and the spike is laid over either.
struct Tone {
    std::atomic<int16_t> constant{0};
    std::atomic<int> spikeIndex{-1};
    std::atomic<int16_t> spikeValue{0};
    std::atomic<int> amplitude{0};
    std::atomic<uint32_t> renders{0};
    // Counts frames across renders so the square wave runs on from chunk to chunk. It is not
    // atomic because only renderTone() touches it.
    uint32_t phase = 0;
};
Tone tones[5];

// Common MIDI input: records the bytes and returns how many were taken, which may be fewer than
// offered.
int32_t note(const uint8_t *bytes, int32_t length, int kind)
{
    // Nothing is recorded here. A negative length counts as 0 taken, while a null pointer with a
    // positive length reports everything taken, so the caller does not offer it again.
    if (!bytes || length < 1)
        return length < 0 ? 0 : length;
    // A module that takes only part of the bytes: it takes the first 'n' of each call.
    int32_t limit = take_limit.load();
    // With a limit of 3, ten bytes go as 3, 3, 3 and 1, and a three-byte note goes whole because 3
    // is not below 3. A partial take returns before the status byte is looked at, so it does not
    // change the tone.
    if (limit > 0 && limit < length) {
        std::lock_guard<std::mutex> lock(recordMutex);
        midiByKind[kind].emplace_back(bytes, bytes + limit);
        return limit;
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        midiByKind[kind].emplace_back(bytes, bytes + length);
    }
    // The channel is masked off, so a message on any channel acts on the one tone. Velocity 20
    // gives amplitude 2000, and velocity 0 gives silence. Even a byte of 255 gives 25500, which
    // fits a 16-bit sample.
    uint8_t status = bytes[0] & 0xF0;
    if (status == 0x90 && length >= 3)
        tones[kind].amplitude.store(bytes[2] * 100);
    else if (status == 0x80 || (status == 0xB0 && length >= 2 && (bytes[1] == 0x78 || bytes[1] == 0x7B)))
        tones[kind].amplitude.store(0);
    return length;
}

// Fills 2 * frames interleaved samples.
void renderTone(int16_t *out, int32_t frames, int kind)
{
    // Loaded once into a local, so the pointer tested is the one called even if a test clears it
    // in between.
    if (void (*observe)() = on_render.load())
        observe();
    Tone &t = tones[kind];
    t.renders.fetch_add(1);
    // Read once, so a note arriving during the render changes the level only from the next chunk.
    int amplitude = t.amplitude.load();
    for (int32_t i = 0; i < 2 * frames; ++i) {
        if (amplitude) {
            // 48 frames at -amplitude, then 48 at +amplitude, a period of 96 frames.
            out[i] = int16_t((t.phase / 48) % 2 ? amplitude : -amplitude);
            // Advances after the second sample of a frame, so both channels carry the same value.
            if (i % 2)
                ++t.phase;
        } else {
            out[i] = t.constant.load();
        }
    }
    // The index counts samples, not frames: in a chunk of 96 frames 191 is the very last one. The
    // spike returns in every render until the index is -1, and an index beyond the chunk is
    // ignored.
    int spike = t.spikeIndex.load();
    if (spike >= 0 && spike < 2 * frames)
        out[spike] = t.spikeValue.load();
}

void record(const std::string &line)
{
    std::lock_guard<std::mutex> lock(recordMutex);
    lines.push_back(line);
}

// Blocks the calling thread, checking every millisecond, so a test can keep a load in progress for
// as long as it needs.
void holdWhileAsked()
{
    while (hold_loads.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// At most the first n bytes; shorter content is returned whole.
std::string text(const Bytes &bytes, size_t n = 16)
{
    return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size())));
}

bool startsWith(const Bytes &bytes, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

// text16 must have at least 16 characters, as exactly 16 are copied without a terminator. The
// levels run from 1 to 16, so each position can be told apart.
void fillPanel(modules::FrontPanel &panel, const char *text16)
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
// Set once sc55Start() has finished and cleared while it builds, so panel_state() reports no panel
// in between.
std::atomic<bool> sc55Instance{false};
// Raised by fail_sc55(); cleared by a new start, by the module's reset() and by the global one.
std::atomic<bool> sc55Failed{false};

bool sc55HasNative() { return sc55Native.load(); }

// Places a file by its sixth byte: "SC55-3 image" goes to slot 3, and a later file for the same
// slot replaces the earlier one. A taken file leaves bytes empty; a refused one leaves them as
// they were.
bool sc55Identify(Bytes (&set)[5], Bytes &bytes, std::string &verdict)
{
    holdWhileAsked();
    // Logged before the check, so refused files show up too.
    record("sc55 file " + text(bytes, 6));
    // "SC55-" is only five bytes, so the size is checked before the digit at index 5 is read.
    if (!startsWith(bytes, "SC55-") || bytes.size() < 6 || bytes[5] < '0' || bytes[5] > '4') {
        verdict = "not used: test";
        return false;
    }
    verdict = std::string("slot ") + char(bytes[5]);
    set[bytes[5] - '0'] = std::move(bytes);
    bytes.clear();
    return true;
}

// Builds the instance from ROMs loaded earlier, with or without a SoundFont. Without those ROMs it
// fails and leaves the message alone.
bool sc55Start(const modules::SoundFontReader *reader, std::string &message)
{
    if (!sc55Native.load())
        return false;
    sc55Instance.store(false);
    sc55Failed.store(false);
    if (reader) {
        uint8_t head[8] = {};
        // A failed read gives empty content, which matches neither special prefix, so the start
        // goes on normally.
        bool ok = reader->read(reader->file, 0, head, sizeof head);
        std::string content(reinterpret_cast<char *>(head), ok ? sizeof head : 0);
        record("sc55 soundfont " + content);
        if (content.rfind("SLOW", 0) == 0) {
            record("sc55 reading");
            // Ends at the first read that fails. The 10,000 passes of at least 1 ms bound the wait
            // if the reads are never stopped.
            for (int i = 0; i < 10000 && reader->read(reader->file, 0, head, 1); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            record("sc55 reads ended");
        }
        // Only a message: the start still succeeds, so a caller can get true together with a text.
        if (content.rfind("BAD", 0) == 0)
            message = "SoundFont cut short";
    } else {
        record("sc55 no soundfont");
    }
    sc55Instance.store(true);
    return true;
}

bool sc55LoadRoms(Bytes (&set)[5], std::string &message, const modules::SoundFontReader *reader)
{
    record("sc55 load_roms");
    // An existing instance is kept, and neither the offered files nor the SoundFont are looked at.
    if (sc55Instance.load())
        return true;
    for (auto &rom : set) {
        if (rom.empty()) {
            message = "SC-55 v1.21 ROMs not found (5 files, recognized by content)";
            return false;
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    for (auto &rom : set)
        Bytes().swap(rom);
    // Has to come before sc55Start(), which refuses to run without it.
    sc55Native.store(true);
    return sc55Start(reader, message);
}

// The host's operations over the SC-55's entries, as the module's own instance does.
class Sc55 final : public modules::Module {
public:
    // The first rule turns false once the ROMs are loaded, since later starts need no files.
    modules::FolderRules folder_rules() const override { return {!sc55HasNative(), true}; }
    void begin_load() override
    {
        clear();
        // Must follow clear(), which sets it to false.
        offered_ = true;
    }
    // The verdict goes into the last report line, so the caller must have added the line for this
    // file first.
    void offer_file(Bytes &bytes, modules::FileReport &report) override { sc55Identify(set_, bytes, report.back().verdict); }
    void abandon_load() override { clear(); }
    bool load(const modules::LoadInputs &inputs, modules::FileReport &, std::string &message) override
    {
        // Without a begin_load() there are no files, and the instance is only rebuilt from the
        // ROMs already held, for example with another SoundFont.
        bool ok = offered_ ? sc55LoadRoms(set_, message, inputs.soundfont) : sc55Start(inputs.soundfont, message);
        // Done on failure too, so a partial set does not leak into the next load.
        clear();
        return ok;
    }
    void reset() override { sc55Failed.store(false); }
    int32_t midi_in(const uint8_t *b, int32_t n) override { return note(b, n, 1); }
    void render(int16_t *o, int32_t f) override
    {
        renderTone(o, f, 1);
        // Silenced after rendering, so a failed module still counts its renders and calls the
        // observer.
        if (sc55Failed.load())
            std::fill(o, o + 2 * f, int16_t(0));
    }
    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t) override
    {
        fillPanel(state.front, "SC-55 TEST PANEL");
        return sc55Instance.load();
    }
    void counters(modules::Counters &) const override {}
    std::string status() const override { return sc55Failed.load() ? "SC-55 failed: test" : ""; }
    bool failed() const override { return sc55Failed.load(); }

private:
    void clear()
    {
        for (Bytes &rom : set_)
            Bytes().swap(rom);
        offered_ = false;
    }
    Bytes set_[5];
    bool offered_ = false;
};

// --- SC-88Pro: files by the module's names; records what each slot received.
std::atomic<bool> sc88Engine{false};

// Logs the first eight bytes of each slot, or "-" for an empty one, before checking, so failed
// loads are logged as well. Only slot 0 is required.
bool sc88Load(gs88::RomFileSet &set, std::string &message)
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

class Sc88 final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {true, false}; }
    void begin_load() override { set_ = gs88::RomFileSet(); }
    // By name alone: the control ROM (a later one replacing it) and each wave letter's first file.
    void offer_file(Bytes &bytes, modules::FileReport &report) override
    {
        // A negative slot means the name is not recognized, and the bytes stay with the caller.
        const int slot = gs88::rom_slot_of(report.back().name.c_str());
        if (slot == 0 || (slot > 0 && set_.roms[slot].empty()))
            set_.roms[slot] = std::move(bytes);
    }
    void abandon_load() override { set_ = gs88::RomFileSet(); }
    bool load(const modules::LoadInputs &, modules::FileReport &, std::string &message) override
    {
        bool ok = sc88Load(set_, message);
        set_ = gs88::RomFileSet();
        return ok;
    }
    void reset() override {}
    int32_t midi_in(const uint8_t *b, int32_t n) override { return note(b, n, 2); }
    void render(int16_t *o, int32_t f) override { renderTone(o, f, 2); }
    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t) override
    {
        modules::FrontPanel &panel = state.front;
        fillPanel(panel, "SC-88PRO  PANEL ");
        panel.dot_mode = 1;
        // A checkerboard: 0x0A where row plus column is even, 0x15 where it is odd, so swapped
        // rows or columns would show.
        for (int c = 0; c < 8; ++c)
            for (int r = 0; r < 8; ++r)
                panel.custom[c][r] = uint8_t((r + c) % 2 ? 0x15 : 0x0A);
        return sc88Engine.load();
    }
    void counters(modules::Counters &) const override {}
    std::string status() const override { return {}; }

private:
    gs88::RomFileSet set_;
};

// --- CM-64 family: files starting "CM32L", "CM32P" or "MT32" are ROMs, "CARD" a card.
std::atomic<uint32_t> cmAvailable{0};
// Guards cmLoaded and cmCardText; cmAvailable is atomic and is read without it.
std::mutex cmMutex;
std::string cmLoaded; // model name, empty for none
// First 16 bytes of the card in use, empty when there is none or it was refused.
std::string cmCardText;

// One bit per ROM family, so the bits of several files can be joined with OR.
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

// Bits 1 and 2 together give CM-64, whatever else is there. 1 or 5 gives CM-32L, 4 or 6 gives
// MT-32, and 2 alone is not enough for a model.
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


struct CmSet {
    uint32_t bits = 0;
};

uint32_t cmAdd(CmSet *set, Bytes &bytes, std::string &verdict)
{
    holdWhileAsked();
    uint32_t bits = romBits(bytes);
    set->bits |= bits;
    verdict = bits ? "rom " + std::to_string(bits) : "not a rom";
    return bits;
}

void cmFree(CmSet *set)
{
    record("cm64 romset_free");
    delete set;
}

// Takes over the set and deletes it on success and failure alike. A refused card is no failure:
// the model is ready and the message says what happened to the card.
bool cmCreate(CmSet *set, modules::CardFile &card, std::string &message)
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
    // Only a CM-64 takes a card; the other models refuse even a valid one.
    cmCardText = model == "CM-64" && isCard(card.bytes) ? bytes : "";
    if (!card.name.empty())
        card.verdict = cmCardText.empty() ? "card refused" : "card taken";
    record("cm64 create " + model + " card " + cmCardText);
    if (!card.name.empty() && cmCardText.empty())
        message = model + " ready: card " + card.name + " refused";
    return true;
}

// Changes the card of a loaded CM-64 and returns false for any other state. An empty card file
// leaves the module without a card, with no message.
bool cmRebuild(modules::CardFile &card, std::string &message)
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

// Compares the loaded model with what the last scan allows. A loaded CM-32L needs a reload once a
// CM32P file appears, as the bits become 3. With nothing loaded there is nothing to reload.
bool cmNeedsReload()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    return !cmLoaded.empty() && cmLoaded != modelFor(cmAvailable.load());
}

void cmUnload()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    // Logged before the name is cleared, as the line contains it.
    record("cm64 unload " + cmLoaded);
    cmLoaded.clear();
}

const char *cmModelName()
{
    std::lock_guard<std::mutex> lock(cmMutex);
    // Returns literals instead of cmLoaded's own characters, which could change once the lock is
    // released.
    if (!cmLoaded.empty())
        return cmLoaded == "CM-64" ? "CM-64" : cmLoaded == "CM-32L" ? "CM-32L" : "MT-32";
    const char *allowed = modelFor(cmAvailable.load());
    // Before any ROM is found the family goes by CM-64.
    return *allowed ? allowed : "CM-64";
}

class Cm64 final : public modules::Module {
public:
    // Frees a set whose load was neither finished nor abandoned.
    ~Cm64() override { delete set_; }
    const char *model_name() const override { return cmModelName(); }
    modules::FolderRules folder_rules() const override { return {true, false}; }
    // The set belongs to this object until load() or abandon_load() takes it, and one of them has
    // to come before the next begin_load(). offer_file() relies on the set being there.
    void begin_load() override { set_ = new CmSet; }
    void offer_file(Bytes &bytes, modules::FileReport &report) override { cmAdd(set_, bytes, report.back().verdict); }
    void abandon_load() override
    {
        cmFree(set_);
        set_ = nullptr;
    }
    bool load(const modules::LoadInputs &inputs, modules::FileReport &report, std::string &message) override
    {
        modules::CardFile none;
        // With no card given, an empty one is used; its empty name keeps cmCreate() from writing a
        // verdict or a refusal.
        modules::CardFile &card = inputs.card ? *inputs.card : none;
        CmSet *set = set_;
        // Let go before cmCreate() deletes the set, or the destructor would delete it a second
        // time.
        set_ = nullptr;
        bool ok = cmCreate(set, card, message);
        // A card offered among the files was marked "not a rom"; its line now gets the card
        // verdict instead.
        for (modules::FileLine &line : report)
            if (!card.name.empty() && line.name == card.name)
                line.verdict = card.verdict;
        return ok;
    }
    void reset() override { cmUnload(); }
    int32_t midi_in(const uint8_t *b, int32_t n) override { return note(b, n, 3); }
    void render(int16_t *o, int32_t f) override { renderTone(o, f, 3); }
    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &state, uint64_t) override
    {
        modules::FrontPanel &panel = state.front;
        fillPanel(panel, "CM-64 TEST PANEL");
        panel.lit = 0x00A8E01E;
        panel.dim = 0x007EA816;
        std::lock_guard<std::mutex> lock(cmMutex);
        return !cmLoaded.empty();
    }
    void counters(modules::Counters &) const override {}
    std::string status() const override { return {}; }
    bool begin_scan() override
    {
        // scan_file() only adds bits, so ROMs removed since the last scan are forgotten here.
        cmAvailable.store(0);
        return true;
    }
    modules::ScanVerdict scan_file(const char *, const Bytes &bytes) override
    {
        uint32_t bits = romBits(bytes);
        cmAvailable.fetch_or(bits);
        if (bits)
            return modules::ScanVerdict::Rom;
        return isCard(bytes) ? modules::ScanVerdict::Card : modules::ScanVerdict::Other;
    }
    bool needs_reload() const override { return cmNeedsReload(); }
    // Compared as a string, since == on two char pointers would compare addresses. It is also true
    // while no ROMs are known, as the name then falls back to CM-64.
    bool takes_card() const override { return std::string(cmModelName()) == "CM-64"; }
    bool change_card(modules::CardFile &card, std::string &message) override { return cmRebuild(card, message); }

private:
    CmSet *set_ = nullptr;
};

// --- MU2000: files are placed by name ("prog", "font", then the wave markers).
struct MuSet {
    // 0 is the program, 1 the font, 2 to 5 the waves in the order of kMarkers.
    Bytes roms[6];
};

std::atomic<bool> muEngine{false};

// Goes by the name alone, and the first file for a slot wins. The verdict is the same for taken
// and refused files, so the return value and the log tell them apart.
bool muClassify(MuSet &set, const char *name, Bytes &bytes, std::string &verdict)
{
    verdict = "mu2000 test";
    holdWhileAsked();
    std::string n = name;
    // "prog" is tested before "font", and the wave markers count only when neither is in the name.
    int slot = n.find("prog") != std::string::npos ? 0 : n.find("font") != std::string::npos ? 1 : -1;
    static const char *kMarkers[4] = {"ic49", "ic50", "ic53", "ic54"};
    for (int i = 0; slot < 0 && i < 4; ++i)
        if (n.find(kMarkers[i]) != std::string::npos && set.roms[2 + i].empty())
            slot = 2 + i;
    if (slot < 0 || !set.roms[slot].empty())
        return false;
    // Logged before the move, while the size is still that of the file.
    record("mu2000 " + n + " " + std::to_string(bytes.size()));
    set.roms[slot] = std::move(bytes);
    bytes.clear();
    return true;
}

// Needs only the program and the font; the wave slots may be empty. Once loaded, later calls
// succeed without looking at the set.
bool muLoad(MuSet &set, std::string &message)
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

bool muPanel(modules::LcdGlyphs &glyphs)
{
    if (!muEngine.load())
        return false;
    std::memset(&glyphs, 0, sizeof glyphs);
    // Even cells get 0x15 and odd cells 0x1B in rows 0 to 6, and row 7 stays blank, so
    // neighbouring cells differ.
    for (int cell = 0; cell < 17; ++cell)
        for (int r = 0; r < 8; ++r)
            glyphs.cells[cell][r] = uint8_t(r == 7 ? 0 : 0x11 | (cell % 2 ? 0x0A : 0x04));
    glyphs.contrast = 3;
    return true;
}

class Mu final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {true, false}; }
    void begin_load() override { set_ = MuSet(); }
    void offer_file(Bytes &bytes, modules::FileReport &report) override
    {
        muClassify(set_, report.back().name.c_str(), bytes, report.back().verdict);
    }
    void abandon_load() override { set_ = MuSet(); }
    bool load(const modules::LoadInputs &, modules::FileReport &, std::string &message) override
    {
        bool ok = muLoad(set_, message);
        set_ = MuSet();
        return ok;
    }
    void reset() override {}
    int32_t midi_in(const uint8_t *b, int32_t n) override { return note(b, n, 4); }
    void render(int16_t *o, int32_t f) override { renderTone(o, f, 4); }
    modules::Display display() const override { return modules::Display::Lcd; }
    bool panel_state(modules::PanelState &state, uint64_t) override { return muPanel(state.lcd); }
    void counters(modules::Counters &) const override {}
    std::string status() const override { return {}; }

private:
    MuSet set_;
};

// Gives each class a plain function of the same type, as the table in all_modules() needs.
template <class M> std::unique_ptr<modules::Module> make() { return std::make_unique<M>(); }

} // namespace

// The position is the kind; kind 0 has no module.
synth::ModuleSet all_modules() { return synth::ModuleSet{{nullptr, &make<Sc55>, &make<Sc88>, &make<Cm64>, &make<Mu>}}; }

// Returns the shared state to its start between tests. Tone phases and the render observer are not
// touched.
void reset()
{
    take_limit.store(0);
    {
        // Released at the end of this block, before cmMutex is taken below, which keeps to the
        // lock order.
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
    sc55Failed.store(false);
    sc88Engine.store(false);
    muEngine.store(false);
    cmAvailable.store(0);
    std::lock_guard<std::mutex> lock(cmMutex);
    cmLoaded.clear();
    cmCardText.clear();
    // Comes last, so a load still being held goes on only after the rest is cleared.
    hold_loads.store(false);
}

std::vector<Bytes> midi(int kind)
{
    // Returns a copy made under the lock, so the caller can go through it while the module thread
    // keeps recording.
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
    // Works on the copy from log(), so the mutex is not held during the search. The whole line has
    // to match.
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

// Heard only while no note is sounding, that is, while the amplitude is 0.
void set_constant(int kind, int16_t value) { tones[kind].constant.store(value); }
void set_spike(int kind, int index, int16_t value)
{
    // The value goes first, so a render that sees the new index also finds its value.
    tones[kind].spikeValue.store(value);
    tones[kind].spikeIndex.store(index);
}
void fail_sc55() { sc55Failed.store(true); }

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
    // Makes missing parent folders; ones that already exist are fine.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Binary mode keeps the bytes exactly as given, and an existing file is replaced. The stream
    // closes on return, so the content is written out before the caller starts a scan or load.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace testmod
