// A folder of MU2000 files loaded through the host's own load, as the program reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "tools/probe-support/probe.h"

namespace mu2000_test {

// Writes the bytes as the file at 'path' (replacing one there).
inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

struct FolderLoad {
    bool loaded = false;
    std::string message; // the load's message; its status when it loads
    std::string log;     // what the load wrote to standard error
};

// The player's load of the folder; the module's status is checked to be the message of a load
// that went on.
inline FolderLoad load_folder(probe::Player &player, const std::string &folder)
{
    FolderLoad r;
    probe::LoadOptions options;
    options.folder = folder;
    ::testing::internal::CaptureStderr();
    r.loaded = player.load(options, r.message);
    r.log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(player.module()->status(), r.loaded ? r.message : std::string());
    return r;
}

// The report line of a file after the last load; empty when the report has none.
inline std::string report_line(const std::string &name)
{
    for (const modules::FileLine &line : synth_file_report(int32_t(modules::ModuleKind::Mu2000)))
        if (line.name == name)
            return line.verdict;
    return {};
}

} // namespace mu2000_test
