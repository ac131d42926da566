// The check of every path the insert and launch calls accept.
#include <cstring>

#include "host/mac/mac.h"
#include "host/platform/files.h"
#include "host/services/host_services.h"

namespace {

constexpr size_t kMaxPath = 300;

} // namespace

extern "C" bool mac_path_usable(const char *path)
{
    if (!path)
        return true; // eject
    if (std::strlen(path) >= kMaxPath)
        return false;
    int descriptor = -1;
    if (host::parse_descriptor_path(path, &descriptor))
        return platform::kindOfDescriptor(descriptor) == platform::FileKind::Regular;
    return platform::kindOfPath(path) == platform::FileKind::Regular && platform::readableByName(path);
}
