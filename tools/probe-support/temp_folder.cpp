/*
 * Makes a uniquely named folder when constructed and deletes it in the destructor, ignoring errors
 * there.
 */
#include "tools/probe-support/temp_folder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace probe {

TempFolder::TempFolder(const char *prefix)
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return;
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp writes the final name over the XXXXXX, so it needs a writable buffer ending in zero.
    name.push_back(0);
    if (mkdtemp(name.data()))
        path_ = name.data();
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

} // namespace probe
