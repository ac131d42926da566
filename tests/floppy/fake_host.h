// An in-memory host table for the floppy tests: files in a map, a settable clock, and
// switches that make opening for writing, writing or renaming fail.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine/x68k.h"

namespace fdtest {

struct Host {
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> readOnly; // opened without write access; creating them fails
    std::vector<std::string> log;
    uint64_t nowUs = 0;
    std::map<std::string, int64_t> reportedSize; // seek to the end reports this instead
    bool failWrites = false;  // write() stores nothing and reports 0
    bool failRenames = false; // rename() reports -1
    int renames = 0;
    std::vector<std::string> renamedTo;

    int writesOf(const std::string &path) const;

    bool logged(const std::string &part) const;
};

Host &host();
void resetHost();
x68k_host_ops table();

} // namespace fdtest
