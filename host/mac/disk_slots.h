// One file in one disk slot: an image held in two slots would be written back twice from two
// copies, the last writer winning. Files are told apart by device and inode, so that another
// path to the same file (a link, a descriptor path) is the same file.
#pragma once

#include <string>

namespace mac {

constexpr int kDiskSlotCount = 11; // floppy drives 0-1, SASI units 0-1, SCSI IDs 0-6

// Emulation thread: the slot other than 'slot' whose disk is the file at path (floppy images
// ejected by the software with changes still unwritten count for their drive), or -1.
int machine_slot_holding(const char *path, int slot);
// Emulation thread: takes the machine's slot paths into the copy the other threads read.
void note_slot_files();
// Any thread: the same answer over that copy.
int slot_holding(const char *path, int slot);
// "FDD0" ... "SCSI6".
const char *slot_name(int slot);

} // namespace mac
