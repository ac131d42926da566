// An in-memory host table for machine tests: files live in a map, the clock is set by the
// test, and writes or renames can be made to fail.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/x68k.h"

namespace testhost {

struct State {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> midi;
    uint64_t nowUs = 0;
    bool failWrites = false;   // write() stores nothing and reports 0
    bool failRenames = false;  // rename() reports -1
    int64_t audioFrames = 0;
};

State &state();
void resetState();
x68k_host_ops table(); // the seven required slots and log; others null

// A minimal IPL image: reset SSP 0x2000, PC FF0008, then 'program' (big-endian words) at
// FF0008, placed at offset 0x10000 (the upper 64 KiB) of 128 KiB.
std::vector<uint8_t> iplImage(const std::vector<uint16_t> &program);
// "iplrom.dat" with an idle loop and a zero "cgrom.dat" under folder.
void addRoms(const std::string &folder, const std::vector<uint16_t> &program = {0x46FC, 0x2700, 0x60FE});

} // namespace testhost
