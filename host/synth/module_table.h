// Module kinds, the module driver table and the entry tables through which the host reaches
// each sound module. A module that is not built into the program has no entry table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

constexpr int kKindCount = 5; // 0 off, 1 SC-55, 2 SC-88Pro, 3 CM-64 family, 4 MU2000

// Returns how many of the bytes the module took; the host renders and offers the rest again,
// in order. A module takes fewer than 'length' only when rendering will make room.
using MidiInEntry = int32_t (*)(const uint8_t *bytes, int32_t length);
using RenderEntry = void (*)(int16_t *interleaved, int32_t frames);

// One module driver table entry; the off entry has no functions and is always ready.
struct DriverEntry {
    MidiInEntry midi_in = nullptr;
    RenderEntry render = nullptr;
    std::atomic<uint8_t> ready{0};
};

// The reader handed to the SC-55 for a SoundFont: the file and the host's read operation,
// which succeeds only when exactly 'count' bytes were read at 'offset' and the load still runs.
struct SoundFontReader {
    void *file;
    bool (*read)(void *file, int32_t offset, uint8_t *destination, size_t count);
};

// Program ROM, control ROM, wave ROMs 1-3; a slot filled by the file's documented name (its
// digest unknown to the module's table) is marked.
struct Sc55RomSet {
    std::vector<uint8_t> roms[5];
    bool by_name[5] = {};
};
// Control ROM, wave ROMs A, B, C.
struct Sc88proRomSet {
    std::vector<uint8_t> roms[4];
};
// Opaque: made, filled and consumed by the CM-64 module.
struct Cm64RomSet;
// The CM-32P PCM card the settings chose: its file name ("" for none), its bytes and why the
// host could not read it ("" when it could). The module answers what it took the card as.
struct Cm64Card {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string problem;
    std::string verdict; // out: "PCM card (by digest)", "not used: ...", ...
};
// Program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54.
struct Mu2000RomSet {
    std::vector<uint8_t> roms[6];
};

// The front-panel model of the SC-55, SC-88Pro and CM-64 family displays.
struct FrontPanel {
    uint8_t active;
    char part[3];
    char text[16];
    char values[6][3]; // LEVEL, PAN, REVERB, CHORUS, K SHIFT, MIDI CH
    uint8_t custom[8][8]; // 5 x 8 characters, bit 4 the leftmost column
    uint8_t levels[16];   // 0-16
    uint8_t dot_mode;     // 1: the dot area shows the custom characters
    uint8_t spare;
    uint32_t lit;         // 0x00RRGGBB backlight
    uint32_t dim;         // 0x00RRGGBB off-dots
};

// The MU2000 display: two rows of 24 cells as 8 glyph rows each, then the contrast (1-8).
struct LcdGlyphs {
    uint8_t cells[48][8];
    uint8_t contrast;
};

// Each module's entries: its driver-table functions, its loader and its panel function. The
// entries that are offered a file of the module's folder get its name and answer in 'verdict'
// what they took it as or why not ("program ROM (by digest)", "not used: ..."); the host logs
// that beside the file's size and SHA-256 and keeps it for the settings window. A load that
// succeeds may still leave a status text in 'message' (dumps taken by name, a refused part).
struct Sc55Module {
    MidiInEntry midi_in;
    RenderEntry render;
    bool (*has_native_data)();
    bool (*identify_rom)(Sc55RomSet &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict);
    bool (*load_roms)(Sc55RomSet &set, std::string &message, const SoundFontReader *reader);
    bool (*start_synth)(const SoundFontReader *reader, std::string &message);
    bool (*panel_state)(FrontPanel &panel, uint64_t time_ms);
};

struct Sc88proModule {
    MidiInEntry midi_in;
    RenderEntry render;
    int32_t (*wave_rom_letter)(const char *name);
    bool (*load)(Sc88proRomSet &set, std::string &message);
    bool (*panel_state)(FrontPanel &panel);
};

struct Cm64Module {
    MidiInEntry midi_in;
    RenderEntry render;
    Cm64RomSet *(*romset_new)();
    uint32_t (*romset_add)(Cm64RomSet *set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict);
    void (*romset_free)(Cm64RomSet *set);
    bool (*create)(Cm64RomSet *set, Cm64Card &card, std::string &message);
    // True when the instance was rebuilt; 'message' is the status of the module afterwards.
    bool (*rebuild_with_card)(Cm64Card &card, std::string &message);
    bool (*needs_reload)();
    void (*unload)();
    void (*clear_availability)();
    bool (*scan_rom)(const char *name, const std::vector<uint8_t> &bytes);
    bool (*is_card)(const char *name, const std::vector<uint8_t> &bytes);
    const char *(*model_name)();
    bool (*is_cm64)();
    bool (*panel_state)(FrontPanel &panel, uint64_t time_ms);
};

struct Mu2000Module {
    MidiInEntry midi_in;
    RenderEntry render;
    bool (*classify_rom)(Mu2000RomSet &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict);
    bool (*load)(Mu2000RomSet &set, std::string &message);
    bool (*panel_state)(LcdGlyphs &glyphs);
};

// The modules the program carries, one entry per kind; null where a module is not built in.
struct ModuleSet {
    const Sc55Module *sc55;
    const Sc88proModule *sc88pro;
    const Cm64Module *cm64;
    const Mu2000Module *mu2000;
};

const ModuleSet &built_in_modules();

// The entry tables that the modules define; each is named in the built-in set once its
// module is part of the program.
extern const Sc55Module sc55_entries;
extern const Sc88proModule sc88pro_entries;
extern const Cm64Module cm64_entries;
extern const Mu2000Module mu2000_entries;

// Display name ("OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000") and folder ("" for kind 0) of
// kinds 0-4; empty for other values.
const char *kind_display_name(int kind);
const char *kind_folder(int kind);

} // namespace synth
