// One file in one disk slot: an image held in two slots would be written back twice from two
// copies, the last writer winning. Files are told apart by device and inode, so that another
// path to the same file (a link, a descriptor path) is the same file.
#pragma once

#include <string>
#include <vector>

namespace mac {

constexpr int kDiskSlotCount = 11; // floppy drives 0-1, SASI units 0-1, SCSI IDs 0-6

// Emulation thread: the slot other than 'slot' whose disk is the file at path (floppy images
// ejected by the software with changes still unwritten count for their drive), or -1.
int machine_slot_holding(const char *path, int slot);
// Emulation thread: takes the machine's slot paths into the copy the other threads read.
void note_slot_files();
// Any thread: the same answer over that copy.
int slot_holding(const char *path, int slot);
// A disk the machine did not take into a slot, and why; 'emptied' when the slot holds no disk
// when the refusal is taken (a refused floppy image leaves its drive empty, unless the disk in
// it had to stay).
struct SlotRefusal {
    int slot;
    std::string path;
    std::string why;
    bool emptied;
};
// Emulation thread: keeps the refusal for the front end (past a few, the oldest give way).
void note_slot_refusal(int slot, const std::string &path, const std::string &why);
// Any thread: the refusals since the last call, oldest first (each slot's state as the emulation
// thread last noted it).
std::vector<SlotRefusal> take_slot_refusals();
// "FDD0" ... "SCSI6".
const char *slot_name(int slot);

} // namespace mac
