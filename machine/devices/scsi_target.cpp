#include "machine/devices/scsi_target.h"

#include <cctype>
#include <cstring>

namespace x68k {

int ScsiTarget::attach(const char *path)
{
    if (!path)
        path = "";
    size_t n = std::strlen(path);
    if (n >= sizeof path_)
        return -1;
    std::memcpy(path_, path, n + 1);
    cdrom_ = n >= 4 && path[n - 4] == '.' && std::tolower(uint8_t(path[n - 3])) == 'i' &&
             std::tolower(uint8_t(path[n - 2])) == 's' && std::tolower(uint8_t(path[n - 1])) == 'o';
    phase = -1;
    return 0;
}

} // namespace x68k
