#include "machine/media/media.h"

#include <cstring>

namespace x68k {

void Media::init(const x68k_host_ops *ops, DataFolder *folder, Fdc *fdc)
{
    ops_ = ops;
    folder_ = folder;
    fdc_ = fdc;
    std::memset(fd_, 0, sizeof fd_);
    std::memset(noted_, 0, sizeof noted_);
    std::memset(ejected_, 0, sizeof ejected_);
    std::memset(hdd_, 0, sizeof hdd_);
    std::memset(scsi_, 0, sizeof scsi_);
    generation_ = 0;
    notedGen_[0] = notedGen_[1] = reportedGen_[0] = reportedGen_[1] = 0;
}

bool Media::copyPath(char *to, const char *from)
{
    if (!from)
        from = "";
    size_t n = std::strlen(from);
    if (n >= size_t(kPath))
        return false;
    std::memcpy(to, from, n + 1);
    return true;
}

int Media::insert(int drive, const char *path)
{
    if (drive < 0 || drive > 1)
        return -1;
    return copyPath(fd_[drive], path) ? 0 : -1;
}

void Media::notePath(int drive, const char *path)
{
    if (drive < 0 || drive > 1)
        return;
    if (copyPath(noted_[drive], path))
        notedGen_[drive] = ++generation_;
}

int Media::pollChange(int *drive, char *buffer, int length)
{
    int pick = -1;
    for (int d = 0; d < 2; ++d)
        if (notedGen_[d] != reportedGen_[d] && (pick < 0 || notedGen_[d] < notedGen_[pick]))
            pick = d;
    if (pick < 0)
        return 0;
    reportedGen_[pick] = notedGen_[pick];
    if (drive)
        *drive = pick;
    if (buffer && length > 0) {
        size_t n = std::strlen(noted_[pick]);
        if (n >= size_t(length))
            n = size_t(length) - 1;
        std::memcpy(buffer, noted_[pick], n);
        buffer[n] = 0;
    }
    return 1;
}

void Media::ejectedBySoftware(int drive)
{
    if (drive < 0 || drive > 1)
        return;
    std::memcpy(ejected_[drive], fd_[drive], sizeof fd_[drive]);
    fd_[drive][0] = 0;
}

int Media::pokeBoot(int drive, uint8_t)
{
    return drive >= 0 && drive <= 1 && fd_[drive][0] ? 0 : 0;
}

int Media::setHdd(int unit, const char *path)
{
    if (unit < 0 || unit > 15)
        return -1;
    return copyPath(hdd_[unit], path) ? 0 : -1;
}

int Media::setScsi(int id, const char *path)
{
    if (id < 0 || id > 6)
        return -1;
    return copyPath(scsi_[id], path) ? 0 : -1;
}

const char *Media::fdPath(int drive) const { return drive >= 0 && drive <= 1 ? fd_[drive] : nullptr; }
const char *Media::ejectedPath(int drive) const { return drive >= 0 && drive <= 1 ? ejected_[drive] : ""; }
bool Media::inserted(int drive) const { return drive >= 0 && drive <= 1 && fd_[drive][0]; }
const char *Media::hddPath(int unit) const { return unit >= 0 && unit <= 1 ? hdd_[unit] : nullptr; }
const char *Media::scsiPath(int id) const { return id >= 0 && id <= 6 ? scsi_[id] : nullptr; }

} // namespace x68k
