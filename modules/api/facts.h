// What the program knows of a module without an instance: its names, its folder in the data
// folder, the files it documents and what a load reads beside them. Each module exports one
// record; the host's loads and scans, the ROM import and the menus read it.
#pragma once

#include <cstdint>
#include <span>

namespace modules {

// How a documented file is told by its name.
enum class NameRule : uint8_t {
    Stem,     // the name in any case, alone or followed by one extension (".bin", ".rom")
    Exact,    // the name in any case
    Contains, // the file name holds the name, in any case
    Any,      // any file name (told by its size or content); the name is the one its dumps carry
};

// What a documented file holds.
enum class FileRole : uint8_t { Program, Control, Pcm, Reverb, Wave, Font, Card };

struct DocumentedFile {
    const char *name = nullptr;
    NameRule rule = NameRule::Any;
    FileRole role = FileRole::Program;
    uint64_t size = 0; // bytes of the image; for a card, the largest it may be
};

struct ModuleFacts {
    const char *display_name = "";         // "SC-55", "SC-88PRO", "CM-64", "MU2000" ("OFF": none)
    std::span<const char *const> models;   // the models it plays, as the program names them
    const char *folder = "";               // its folder in the data folder ("" for none)
    std::span<const DocumentedFile> files; // in the order of the module's own file table
    uint64_t largest_file = 0;             // a larger file of the folder is never read
    bool takes_soundfont = false;          // a load reads the chosen SoundFont
    bool takes_card = false;               // a load reads the chosen PCM card
};

// The largest of the documented files.
constexpr uint64_t largest_of(std::span<const DocumentedFile> files)
{
    uint64_t largest = 0;
    for (const DocumentedFile &f : files)
        largest = f.size > largest ? f.size : largest;
    return largest;
}

// A module's facts: its display name is that of its first model, its largest file the largest
// of the files it documents.
constexpr ModuleFacts module_facts(std::span<const char *const> models, const char *folder,
                                   std::span<const DocumentedFile> files, bool takes_soundfont, bool takes_card)
{
    return {
        models.empty() ? "" : models.front(), models, folder, files, largest_of(files), takes_soundfont, takes_card};
}

} // namespace modules
