// A module driven through the module interface alone: a folder's files offered and loaded, and
// render chunks of 96 frames.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/api/module.h"

namespace probetest {

// The folder's files offered in sorted order, then the load; a module that loads from what it
// holds (folder_rules().read false) is offered none.
inline bool load(modules::Module &m, const std::string &folder, std::string &message)
{
    modules::FileReport report;
    if (m.folder_rules().read) {
        std::vector<std::string> paths;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            paths.push_back(entry.path().string());
        std::sort(paths.begin(), paths.end());
        m.begin_load();
        for (const std::string &path : paths) {
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            modules::FileLine line;
            line.name = std::filesystem::path(path).filename().string();
            line.size = bytes.size();
            report.push_back(line);
            m.offer_file(bytes, report);
        }
    }
    return m.load(modules::LoadInputs{}, report, message);
}

inline std::vector<int16_t> render(modules::Module &m, int chunks)
{
    std::vector<int16_t> out(size_t(chunks) * 96 * 2);
    for (int i = 0; i < chunks; ++i)
        m.render(out.data() + size_t(i) * 96 * 2, 96);
    return out;
}

} // namespace probetest
