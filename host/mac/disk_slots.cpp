/*
 * Answers which disk slot already holds a given file, and keeps the refusals the front end is to
 * show. The emulation thread asks the machine directly through machine_slot_holding, and
 * note_slot_files copies the machine's paths into a shared table. Other threads ask slot_holding,
 * which works on that table and so knows only what was last noted. Both share the comparison in
 * holding. The table and the refusal list have a mutex each, and the two are not held together.
 */
#include "host/mac/disk_slots.h"

#include <array>
#include <mutex>
#include <vector>

#include "host/platform/files.h"
#include "machine/x68k.h"

namespace mac {

namespace {

// A slot's paths: the disk in it and, for a drive, the image kept after a software eject.
using SlotPaths = std::array<std::string, 2>;

struct SlotFiles {
    std::mutex mutex;
    std::array<SlotPaths, kDiskSlotCount> paths;
};

SlotFiles &slotFiles()
{
    static SlotFiles files;
    return files;
}

struct Refusals {
    std::mutex mutex;
    std::vector<SlotRefusal> list;
};

Refusals &refusals()
{
    static Refusals r;
    return r;
}

constexpr size_t kRefusalsKept = 8;

std::string text(const char *path) { return path ? path : ""; }

// Slots 0-1 are the floppy drives, 2-3 map to hard disk units 0-1 and 4-10 to SCSI IDs 0-6; slot
// 5, for example, is SCSI ID 1.
SlotPaths machinePaths(int slot)
{
    if (slot < 2)
        return {text(x68k_fd_path(slot)), text(x68k_fd_ejected_path(slot))};
    if (slot < 4)
        return {text(x68k_hd_path(slot - 2)), {}};
    return {text(x68k_scsi_path(slot - 4)), {}};
}

int holding(const char *path, int slot, const std::array<SlotPaths, kDiskSlotCount> &paths)
{
    platform::FileId id;
    // A path whose file cannot be identified counts as held nowhere.
    if (!platform::fileIdOf(path, id))
        return -1;
    for (int other = 0; other < kDiskSlotCount; ++other) {
        // The slot itself is skipped, so putting a file back into its own slot is not a conflict.
        if (other == slot)
            continue;
        for (const std::string &held : paths[size_t(other)]) {
            platform::FileId heldId;
            if (!held.empty() && platform::fileIdOf(held.c_str(), heldId) && heldId == id)
                return other;
        }
    }
    return -1;
}

} // namespace

int machine_slot_holding(const char *path, int slot)
{
    std::array<SlotPaths, kDiskSlotCount> paths;
    for (int s = 0; s < kDiskSlotCount; ++s)
        paths[size_t(s)] = machinePaths(s);
    return holding(path, slot, paths);
}

void note_slot_files()
{
    SlotFiles &files = slotFiles();
    for (int s = 0; s < kDiskSlotCount; ++s) {
        SlotPaths now = machinePaths(s);
        // The lock is taken only for a slot that changed, so the usual call with nothing new does
        // not contend with readers.
        if (now == files.paths[size_t(s)]) // read by this thread alone, written under the lock
            continue;
        std::lock_guard<std::mutex> lock(files.mutex);
        files.paths[size_t(s)] = std::move(now);
    }
}

int slot_holding(const char *path, int slot)
{
    std::array<SlotPaths, kDiskSlotCount> paths;
    {
        SlotFiles &files = slotFiles();
        std::lock_guard<std::mutex> lock(files.mutex);
        // Working on a copy keeps the file lookups in holding outside the lock, so a slow disk
        // does not hold up the emulation thread.
        paths = files.paths;
    }
    return holding(path, slot, paths);
}

void note_slot_refusal(int slot, const std::string &path, const std::string &why)
{
    Refusals &r = refusals();
    std::lock_guard<std::mutex> lock(r.mutex);
    // With eight refusals waiting, the oldest is dropped to make room for the ninth.
    if (r.list.size() == kRefusalsKept)
        r.list.erase(r.list.begin());
    r.list.push_back({slot, path, why, false});
}

std::vector<SlotRefusal> take_slot_refusals()
{
    Refusals &r = refusals();
    std::vector<SlotRefusal> taken;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Taking the list empties it, so each refusal is handed out once.
        taken.swap(r.list);
    }
    if (taken.empty())
        return taken;
    SlotFiles &files = slotFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    // Only the first path, the disk in the slot, decides; an image kept after a software eject
    // does not make the drive count as occupied. A slot number out of range leaves emptied false.
    for (SlotRefusal &refusal : taken)
        refusal.emptied = refusal.slot >= 0 && refusal.slot < kDiskSlotCount &&
                          files.paths[size_t(refusal.slot)][0].empty();
    return taken;
}

const char *slot_name(int slot)
{
    static const char *const names[kDiskSlotCount] = {"FDD0",  "FDD1",  "HDD0",  "HDD1",  "SCSI0", "SCSI1",
                                                      "SCSI2", "SCSI3", "SCSI4", "SCSI5", "SCSI6"};
    return slot >= 0 && slot < kDiskSlotCount ? names[slot] : "";
}

} // namespace mac
