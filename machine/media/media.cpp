/*
 * Moves floppy images between host files and the drives, writes changed ones back, and holds the
 * hard disk and SCSI image paths. insert() reads a file into fileBuffer_, has the drive's
 * DiskImage parse it and hands that object to the drive. path_ is the disk the drive is said to
 * hold, while imagePath_ is the file the bytes in memory belong to; they differ after an eject
 * whose changes could not be written. writeBack() needs repeated calls with the current time: it
 * notices changes by a counter and saves them after a delay. init() must run first, as it supplies
 * the host calls, folder and drives used here.
 */
#include "machine/media/media.h"

#include <cstdio>
#include <cstring>

#include "machine/media/data_folder.h"

namespace x68k {

namespace {

// Copies a path of fewer than Media::kPath bytes; null stands for "".
bool copyPath(char *to, const char *from)
{
    if (!from)
        from = "";
    size_t n = std::strlen(from);
    // The longest path is 299 bytes plus its terminator; a longer one leaves the target as it was.
    if (n >= size_t(Media::kPath))
        return false;
    std::memcpy(to, from, n + 1);
    return true;
}

// A descriptor path names a file that cannot be replaced through a rename.
bool isDescriptorPath(const char *path) { return std::strncmp(path, "/proc/self/fd/", 14) == 0; }

} // namespace

void Media::init(const x68k_host_ops *ops, DataFolder *folder, FloppyDrives *fdc, MidiVolume volume)
{
    ops_ = ops;
    volume_ = volume;
    folder_ = folder;
    fdc_ = fdc;
    for (int d = 0; d < 2; ++d) {
        images_[d].clear();
        path_[d][0] = saved_[d][0] = ejected_[d][0] = noted_[d][0] = imagePath_[d][0] = 0;
        generation_[d] = 0;
        failing_[d] = false;
        // Taken after clear(), so the first writeBack() does not see a change.
        lastCounter_[d] = images_[d].modificationCounter;
        if (fdc_)
            fdc_->setMedia(d, nullptr);
    }
    configDirty_ = false;
    configFailing_ = false;
    generationCounter_ = 0;
    startDir_[0] = 0;
    std::memset(hdd_, 0, sizeof hdd_);
    std::memset(scsi_, 0, sizeof scsi_);
}

// The dirty flags and times live in the DataFolder; the reference lets callers assign to them
// directly.
bool &Media::driveDirty(int drive) { return drive == 0 ? folder_->drive0Dirty : folder_->drive1Dirty; }

uint64_t &Media::driveChangedUs(int drive) { return drive == 0 ? folder_->drive0ChangedUs : folder_->drive1ChangedUs; }

// True for an image that stays in memory only until its changes are written.
bool Media::detached(int drive) const { return !fdc_ || fdc_->image(drive) != &images_[drive]; }

bool Media::loadImage(int drive, const char *path)
{
    DiskImage &image = images_[drive];
    void *h = ops_->open(path, 0);
    if (!h) {
        logLine(ops_, "fd%d: cannot open %s", drive, path);
        refuse(drive, "the file cannot be opened");
        return false;
    }
    // Seeking to the end gives the size. The checks below run in order and stop at the first
    // failure; the upper limit keeps the read inside fileBuffer_.
    int64_t size = ops_->seek(h, 0, 2);
    const char *why = nullptr;
    if (size <= 0)
        why = "the file is empty or its size is unknown";
    else if (size > int64_t(DiskImage::kMaxBytes))
        why = "the file is larger than 1,703,936 bytes";
    else if (ops_->seek(h, 0, 0) != 0)
        why = "the file cannot be read from its start";
    else if (ops_->read(h, fileBuffer_, int32_t(size)) != int32_t(size))
        why = "the file cannot be read whole";
    else if (!image.parse(fileBuffer_, uint64_t(size), path))
        why = image.failure();
    // An image that cannot be written through the host is write-protected, so the software
    // sees the protect status instead of having its writes lost. The probe writes the first
    // byte back unchanged.
    bool writable = false;
    // A descriptor path skips the probe and so ends up write-protected below, because saveImage()
    // replaces the file.
    if (!why && !image.writeProtected && !isDescriptorPath(path))
        writable = ops_->seek(h, 0, 0) == 0 && ops_->write(h, fileBuffer_, 1) == 1;
    bool closed = ops_->close(h) == 0;
    if (why) {
        refuse(drive, why);
        // A refusal before parse() would otherwise leave the previous disk's bytes in the image.
        image.clear();
        logLine(ops_, "fd%d: cannot insert %s: %s", drive, path, why);
        return false;
    }
    if (!image.writeProtected && (!writable || !closed)) {
        image.writeProtected = true;
        logLine(ops_, "fd%d: %s cannot be written; it is write-protected", drive, path);
    }
    // The write-back goes through a temporary file beside the image: a folder that takes none
    // could never receive the changes.
    if (!image.writeProtected && !temporaryFileFits(ops_, path)) {
        image.writeProtected = true;
        logLine(ops_, "fd%d: the folder of %s takes no temporary file, so changes could not be written back; "
                      "it is write-protected", drive, path);
    }
    return true;
}

// Returns false without marking a failure when there is nothing to write. When the write fails,
// modified stays set, so a later call can try again.
bool Media::saveImage(int drive)
{
    DiskImage &image = images_[drive];
    if (image.empty() || !imagePath_[drive][0])
        return false;
    if (!replaceFile(ops_, imagePath_[drive], image.bytes(), int32_t(image.size()))) {
        failing_[drive] = true;
        return false;
    }
    image.modified = false;
    driveDirty(drive) = false;
    failing_[drive] = false;
    return true;
}

// Returns 0 or -1. A null or empty path empties the drive.
int Media::insert(int drive, const char *path)
{
    if (drive < 0 || drive > 1)
        return -1;
    DiskImage &image = images_[drive];
    refusal_[drive] = "";
    // This tests imagePath_, not path_: after an eject the image may still hold unwritten changes
    // while path_ is already empty.
    if (image.modified && !image.empty() && imagePath_[drive][0] && !saveImage(drive)) {
        logLine(ops_, "fd%d: the changes to %s are not written yet; the disk stays", drive, imagePath_[drive]);
        return refuse(drive, "the changes to the disk in the drive are not written yet");
    }
    if (ejected_[drive][0]) {
        ejected_[drive][0] = 0;
        configDirty_ = true;
    }
    if (path && path[0]) {
        // Checked before the drive is touched, so a path that is too long leaves the present disk
        // in place.
        if (std::strlen(path) >= size_t(kPath))
            return refuse(drive, "its path is longer than 299 bytes");
        // The drive must let go first, because loadImage() overwrites the same image object in
        // place.
        fdc_->setMedia(drive, nullptr);
        imagePath_[drive][0] = 0;
        bool ok = loadImage(drive, path);
        // Loading must not look to writeBack() like a change made by the software.
        lastCounter_[drive] = image.modificationCounter;
        if (!ok) {
            image.clear();
            path_[drive][0] = 0;
            return -1;
        }
        copyPath(path_[drive], path);
        copyPath(imagePath_[drive], path);
        fdc_->setMedia(drive, &image);
        failing_[drive] = false;
        return 0;
    }
    fdc_->setMedia(drive, nullptr);
    image.clear();
    path_[drive][0] = imagePath_[drive][0] = 0;
    failing_[drive] = false;
    return 0;
}

void Media::ejectedBySoftware(int drive)
{
    if (drive < 0 || drive > 1 || !path_[drive][0])
        return;
    char text[64];
    std::snprintf(text, sizeof text, "fd%d ejected by the X68000 software", drive);
    if (ops_->log)
        ops_->log(text);
    DiskImage &image = images_[drive];
    // True only when there are changes and writing them at once has failed.
    bool kept = image.modified && !image.empty() && imagePath_[drive][0] && !saveImage(drive);
    copyPath(ejected_[drive], path_[drive]);
    // Emptying both keeps them equal, so the comparison in writeBack() does not mark the
    // configuration because of the eject.
    path_[drive][0] = saved_[drive][0] = 0;
    if (kept) {
        // The bytes stay in memory, out of the drive; the write-back keeps trying.
        logLine(ops_, "fd%d: the changes to %s are kept in memory until they can be written", drive,
                imagePath_[drive]);
        return;
    }
    image.clear();
    imagePath_[drive][0] = 0;
}

void Media::reinsertEjected()
{
    for (int d = 0; d < 2; ++d) {
        if (!ejected_[d][0])
            continue;
        if (fdc_->image(d) == nullptr && !path_[d][0]) {
            // A local copy is needed because ejected_ is emptied before insert() runs. Emptying it
            // first also keeps insert() from setting configDirty_, and the copy to saved_ below
            // keeps a successful return from counting as a configuration change.
            char path[kPath];
            copyPath(path, ejected_[d]);
            ejected_[d][0] = 0;
            if (insert(d, path) == 0) {
                copyPath(saved_[d], path);
            } else {
                copyPath(noted_[d], path);
                // A disk that cannot be put back is reported through pollChange() instead.
                generation_[d] = ++generationCounter_;
            }
        }
        ejected_[d][0] = 0;
    }
}

void Media::notePath(int drive, const char *path)
{
    if (drive < 0 || drive > 1 || !copyPath(noted_[drive], path))
        return;
    // A newer note replaces a waiting one and moves behind the other drive's. After notes for
    // drives 0, 1 and 0 (generations 1, 2, 3), pollChange() gives drive 1 first, then drive 0 with
    // its latest path.
    generation_[drive] = ++generationCounter_;
}

int Media::pollChange(int *drive, char *buffer, int length)
{
    int pick = -1;
    // Generation 0 means nothing is waiting; of two waiting notes the older wins.
    for (int d = 0; d < 2; ++d)
        if (generation_[d] && (pick < 0 || generation_[d] < generation_[pick]))
            pick = d;
    if (pick < 0)
        return 0;
    if (buffer && length > 0) {
        size_t n = std::strlen(noted_[pick]);
        if (n > size_t(length) - 1)
            n = size_t(length) - 1;
        std::memcpy(buffer, noted_[pick], n);
        buffer[n] = 0;
    }
    if (drive)
        *drive = pick;
    // The note is used up even if the buffer was null or too short for the whole path.
    generation_[pick] = 0;
    return 1;
}

int Media::pokeBoot(int drive, uint8_t byte)
{
    if (drive < 0 || drive > 1 || !inserted(drive))
        return 0;
    DiskImage &image = images_[drive];
    if (image.sectorCount(0) == 0)
        return 0;
    // The length code comes from the track's first record, so sector 1 is found whatever the
    // sector size.
    const SectorRecord *s = image.findSector(0, 0, 0, 1, image.record(0, 0).n);
    if (!s || s->size == 0)
        return 0;
    image.sectorData(*s)[0] = byte;
    image.noteWrite();
    return 1;
}

int Media::setHdd(int unit, const char *path)
{
    if (unit < 0 || unit > 15 || !copyPath(hdd_[unit], path))
        return -1;
    configDirty_ = true;
    return 0;
}

int Media::setScsi(int id, const char *path)
{
    if (id < 0 || id > 6 || !copyPath(scsi_[id], path))
        return -1;
    configDirty_ = true;
    return 0;
}

void Media::writeBack(uint64_t nowUs, bool force)
{
    // The first comparison guards the unsigned subtraction: with a time earlier than 'since' it
    // would wrap to a huge delay. A change at 5,000,000 is due at 7,000,000.
    auto due = [&](uint64_t since) { return force || (nowUs >= since && nowUs - since >= kWriteDelayUs); };
    for (int d = 0; d < 2; ++d) {
        DiskImage &image = images_[d];
        // Each newly seen change restarts the delay, so a run of writes is saved once it has
        // paused for 2 s.
        if (!image.empty() && image.modificationCounter != lastCounter_[d]) {
            lastCounter_[d] = image.modificationCounter;
            driveDirty(d) = true;
            driveChangedUs(d) = nowUs;
        }
        if (!driveDirty(d) || !due(driveChangedUs(d)))
            continue;
        if (!image.modified || image.empty() || !imagePath_[d][0]) {
            driveDirty(d) = false;
            failing_[d] = false;
        } else if (saveImage(d)) {
            // An ejected disk was kept only for this write, so its memory is now released.
            if (detached(d)) {
                image.clear();
                imagePath_[d][0] = 0;
            }
        } else {
            driveChangedUs(d) = nowUs; // kept dirty: tried again 2 s later or at a forced flush
        }
    }
    // saved_ is updated before anything is written; from here folder_->configDirty carries the
    // request, through failed attempts too.
    if (configDirty_ || std::strcmp(path_[0], saved_[0]) || std::strcmp(path_[1], saved_[1])) {
        configDirty_ = false;
        copyPath(saved_[0], path_[0]);
        copyPath(saved_[1], path_[1]);
        folder_->configDirty = true;
        folder_->configChangedUs = nowUs;
    }
    if (folder_->configDirty && due(folder_->configChangedUs)) {
        // A text that is too long (1) also ends the request; only a failed write (-1) is tried
        // again after the delay.
        if (writeConfig() >= 0) {
            folder_->configDirty = false;
            configFailing_ = false;
        } else {
            folder_->configChangedUs = nowUs;
            configFailing_ = true;
        }
    }
}

const char *Media::fdPath(int drive) const { return drive >= 0 && drive <= 1 ? path_[drive] : nullptr; }

const char *Media::ejectedPath(int drive) const { return drive >= 0 && drive <= 1 ? ejected_[drive] : ""; }

bool Media::inserted(int drive) const
{
    return drive >= 0 && drive <= 1 && fdc_ && fdc_->image(drive) == &images_[drive] && !images_[drive].empty();
}

const char *Media::hddPath(int unit) const { return unit >= 0 && unit <= 1 ? hdd_[unit] : nullptr; }

const char *Media::scsiPath(int id) const { return id >= 0 && id <= 6 ? scsi_[id] : nullptr; }

} // namespace x68k
