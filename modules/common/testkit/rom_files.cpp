/*
 * Writes the files in list order and stops at the first failure, leaving the earlier ones on disk.
 */
#include "modules/common/testkit/rom_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace modules::testkit {

bool write_rom_files(const std::string &dir, const std::vector<RomFile> &files, std::string &message)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (const RomFile &f : files) {
        const std::string path = dir + "/" + f.name;
        std::FILE *out = std::fopen(path.c_str(), "wb");
        bool ok = out && std::fwrite(f.bytes->data(), 1, f.bytes->size(), out) == f.bytes->size();
        // fclose stands first so that the file is closed even after a short write; it also
        // flushes, so its failure counts.
        if (out)
            ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            message = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace modules::testkit
