// An in-memory host table for tests: files live in a map, the clock is set by the test, and
// switches make opening for writing, writing or renaming fail.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/x68k.h"

namespace testsupport {

struct MemoryHost {
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> readOnly; // opened without write access; creating them fails
    std::map<std::string, int64_t> reportedSize; // seek to the end reports this instead
    std::vector<std::string> log;
    uint64_t nowUs = 0;
    bool failWrites = false;  // write() stores nothing and reports 0
    bool failRenames = false; // rename() reports -1
    int renames = 0;
    std::set<std::string> closedFolders; // no file can be created in them
    int64_t spaceLeft = -1;              // bytes the file system still takes; -1 no limit
    std::vector<std::string> renamedTo;
    int64_t audioFrames = 0; // kept for the tests' audio_out callbacks

    // How many renames have ended at path (one per written-back file).
    int writesOf(const std::string &path) const;
    bool logged(const std::string &part) const;
};

MemoryHost &host();
void resetHost();
// open, close, read, write, seek, rename, remove, log and now_us over host(); the other slots null.
x68k_host_ops memoryHostTable();

// A minimal IPL image: reset SSP 0x2000, PC FF0008, then 'program' (big-endian words) at
// FF0008, placed at offset 0x10000 (the upper 64 KiB) of 128 KiB.
std::vector<uint8_t> iplImage(const std::vector<uint16_t> &program);
// "iplrom.dat" running 'program' (by default an idle loop with interrupts masked) and a zero
// "cgrom.dat" under folder in host().
void addRoms(const std::string &folder, const std::vector<uint16_t> &program = {0x46FC, 0x2700, 0x60FE});

} // namespace testsupport
