/*
 * Turns a path into a refusal clause, with an empty string meaning usable; the C entry point only
 * tests that string for emptiness.
 */
#include "host/mac/path_check.h"

#include <cstring>

#include "host/mac/mac.h"
#include "host/platform/files.h"
#include "host/services/host_services.h"

namespace {

constexpr size_t kMaxPath = 300;

} // namespace

namespace mac {

std::string path_problem(const char *path)
{
    if (!path)
        return {};
    if (std::strlen(path) >= kMaxPath)
        return "its path is longer than " + std::to_string(kMaxPath - 1) + " bytes";
    int descriptor = -1;
    // A descriptor path is judged by the kind of the open file alone; any other path also has to
    // pass a read-permission check by name.
    if (host::parse_descriptor_path(path, &descriptor))
        return platform::kindOfDescriptor(descriptor) == platform::FileKind::Regular ? std::string()
                                                                                     : "it is not a plain file";
    return platform::whyNotReadable(path);
}

} // namespace mac

extern "C" bool mac_path_usable(const char *path) { return mac::path_problem(path).empty(); }
