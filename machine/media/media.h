// The keeper of media paths and of the configuration (placeholder: paths only, no images).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/x68k.h"

namespace x68k {

class DataFolder;
class Fdc;

class Media {
public:
    static constexpr int kPath = 300;

    void init(const x68k_host_ops *ops, DataFolder *folder, Fdc *fdc);
    int insert(int drive, const char *path);
    void notePath(int drive, const char *path);
    int pollChange(int *drive, char *buffer, int length);
    void ejectedBySoftware(int drive);
    static void ejectSignal(void *m, int drive) { static_cast<Media *>(m)->ejectedBySoftware(drive); }
    void reinsertEjected() {}
    int pokeBoot(int drive, uint8_t byte);
    int setHdd(int unit, const char *path);
    int setScsi(int id, const char *path);
    void writeBack(uint64_t nowUs, bool force) { (void)nowUs; (void)force; }
    void readConfig() {}
    void writeConfig() {}

    const char *fdPath(int drive) const;
    const char *ejectedPath(int drive) const;
    bool inserted(int drive) const;
    const char *hddPath(int unit) const;
    const char *scsiPath(int id) const;
    const char (*hddPaths() const)[kPath] { return hdd_; }

private:
    static bool copyPath(char *to, const char *from);
    const x68k_host_ops *ops_ = nullptr;
    DataFolder *folder_ = nullptr;
    Fdc *fdc_ = nullptr;
    char fd_[2][kPath] = {};
    char noted_[2][kPath] = {};
    uint32_t notedGen_[2] = {};
    uint32_t reportedGen_[2] = {};
    uint32_t generation_ = 0;
    char ejected_[2][kPath] = {};
    char hdd_[16][kPath] = {};
    char scsi_[7][kPath] = {};
};

} // namespace x68k
