/*
 * Picks a base folder from the environment, appends the program's folder and creates what is
 * missing; every failure gives an empty string.
 */
#include "host/platform/data_folder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

namespace {

constexpr size_t kMaxPath = 300;

// Creates every missing folder along the path.
bool makeFolders(const std::string &path)
{
    // For "/a/b" this tries "/a", then "/a/b"; starting at 1 skips the empty prefix before the
    // leading slash.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what a plain file in the way gives, so the final stat insists on a folder.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string dataFolder()
{
    std::string base;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::string(home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string folder = (base == "/" ? std::string() : base) + "/Vonta";
    if (folder.size() >= kMaxPath || !makeFolders(folder))
        return {};
    return folder;
}

} // namespace platform
