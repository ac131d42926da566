// The keeper of media: the two floppy drives' images and paths, the SASI and SCSI image
// paths, the write-back of changed images and the configuration file "config".
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/media/disk_image.h"
#include "machine/x68k.h"

namespace x68k {

class DataFolder;

// The floppy drives as the media keeper sees them: which image each drive holds.
class FloppyDrives {
public:
    virtual ~FloppyDrives() = default;
    virtual void setMedia(int drive, DiskImage *image) = 0;
    virtual DiskImage *image(int drive) const = 0;
};

// The MIDI volume that "config" keeps (it lives with the machine's MIDI settings).
struct MidiVolume {
    int (*get)() = nullptr;
    void (*set)(int db) = nullptr;
};

class Media {
public:
    static constexpr int kPath = 300;          // paths are shorter than this
    static constexpr int kConfigBytes = 8012;  // the configuration text stays below this
    static constexpr uint64_t kWriteDelayUs = 2000000;

    void init(const x68k_host_ops *ops, DataFolder *folder, FloppyDrives *fdc, MidiVolume volume = {});
    int insert(int drive, const char *path);
    void notePath(int drive, const char *path);
    int pollChange(int *drive, char *buffer, int length);
    void ejectedBySoftware(int drive);
    static void ejectSignal(void *m, int drive) { static_cast<Media *>(m)->ejectedBySoftware(drive); }
    void reinsertEjected();
    int pokeBoot(int drive, uint8_t byte);
    int setHdd(int unit, const char *path);
    int setScsi(int id, const char *path);
    void writeBack(uint64_t nowUs, bool force);
    // 0 written, 1 not written because the text is too long, -1 the write failed.
    int writeConfig();
    void readConfig();
    bool loadImage(int drive, const char *path);
    bool saveImage(int drive);

    const char *fdPath(int drive) const;
    const char *ejectedPath(int drive) const;
    const char *notedPath(int drive) const { return drive >= 0 && drive <= 1 ? noted_[drive] : ""; }
    bool inserted(int drive) const;
    const char *hddPath(int unit) const;
    const char *scsiPath(int id) const;
    const char (*hddPaths() const)[kPath] { return hdd_; }
    const char *startDir() const { return startDir_; }
    DiskImage &image(int drive) { return images_[drive & 1]; }
    // True while the drive's image holds changes that could not be written yet.
    bool unsaved(int drive) const { return drive >= 0 && drive <= 1 && images_[drive].modified && !images_[drive].empty(); }
    // True while the last write-back of the drive's changes (in the drive or kept after an
    // eject) failed, or of "config".
    bool writeFailing(int drive) const { return drive >= 0 && drive <= 1 && failing_[drive]; }
    bool configWriteFailing() const { return configFailing_; }
    // Why the drive's last insert was refused, "" after one that succeeded.
    const char *refusal(int drive) const { return drive >= 0 && drive <= 1 ? refusal_[drive] : ""; }

private:
    bool &driveDirty(int drive);
    uint64_t &driveChangedUs(int drive);
    bool detached(int drive) const;
    int refuse(int drive, const char *why)
    {
        refusal_[drive] = why;
        return -1;
    }

    const x68k_host_ops *ops_ = nullptr;
    DataFolder *folder_ = nullptr;
    FloppyDrives *fdc_ = nullptr;
    MidiVolume volume_;
    DiskImage images_[2];
    char path_[2][kPath] = {};
    char saved_[2][kPath] = {};
    char ejected_[2][kPath] = {};
    char noted_[2][kPath] = {};
    char imagePath_[2][kPath] = {}; // the file the image's bytes belong to, "" when none
    const char *refusal_[2] = {"", ""}; // literals
    uint32_t generation_[2] = {};
    uint32_t lastCounter_[2] = {};
    bool configDirty_ = false;
    bool failing_[2] = {};
    bool configFailing_ = false;
    uint32_t generationCounter_ = 0;
    char startDir_[kPath] = {};
    char hdd_[16][kPath] = {};
    char scsi_[7][kPath] = {};
    uint8_t fileBuffer_[DiskImage::kMaxBytes];     // the whole file of an image being inserted
    char configText_[kConfigBytes];                // "config" as written or read
};

} // namespace x68k
