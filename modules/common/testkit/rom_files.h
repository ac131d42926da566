// The test kits' writer: a synthetic ROM set into a folder under the file names the real
// dumps have (tests and tools only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modules::testkit {

struct RomFile {
    std::string name;
    const std::vector<uint8_t> *bytes;
};

// Creates the folder when missing and writes each file whole; false with "cannot write PATH"
// for the first file that could not be written.
bool write_rom_files(const std::string &dir, const std::vector<RomFile> &files, std::string &message);

} // namespace modules::testkit
