// What a load is handed besides the module folder's files, and what it answers per file: the
// per-file report, the SoundFont reader and the PCM card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modules {

// One file of a module folder as a load found it.
struct FileLine {
    std::string name;
    uint64_t size = 0;
    std::string sha256;  // 64 hex digits; empty when the file was not read
    std::string verdict; // what the module took it as, or why it was not used
    bool no_file = false; // a directory, named pipe, dangling link, ...: its size means nothing
};

// The folder's files in the order the load saw them.
using FileReport = std::vector<FileLine>;

// The reader handed to a module for the SoundFont the settings chose: the file and the host's
// read operation, which succeeds only when exactly 'count' bytes were read at 'offset' and the
// load still runs; the file's name, and why the host could not open it (the file is then null).
// The module answers which waves it plays and, when it leaves the SoundFont, why.
struct SoundFontReader {
    void *file;
    bool (*read)(void *file, int32_t offset, uint8_t *destination, size_t count);
    std::string name = {};    // "" when unknown
    std::string problem = {}; // in: "" when the file is open; out: "" when its waves play
    std::string waves = {};   // out: "NAME: what it placed", or "NAME: why; the ROM waves play"
};

// The PCM card the settings chose: its file name ("" for none), its bytes and why the host
// could not read it ("" when it could). The module answers what it took the card as.
struct CardFile {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string problem;
    std::string verdict; // out: "PCM card (by digest)", "not used: ...", ...
};

// The inputs of a load beside the folder; null where none was chosen.
struct LoadInputs {
    SoundFontReader *soundfont = nullptr;
    CardFile *card = nullptr;
};

} // namespace modules
