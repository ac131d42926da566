// The cpu-bench workload driver, shared by the bench over a flat RAM and the one over the
// machine's memory bus: argument parsing, image loading and the timed run.
#pragma once

#include <cstdint>
#include <vector>

namespace cpubench {

// Where the workload keeps its round counter and its fault flag.
inline constexpr uint32_t kIterations = 0x1000;
inline constexpr uint32_t kFault = 0x1004;
// Cycles given to each m68k_execute call of a timed run.
inline constexpr int kSlice = 100'000;

// Minimum emulated cycles from the command line (`--cycles N`, default 10^9); false after --help
// or a usage error, with the exit status in 'status'.
bool parseArgs(const char *tool, int argc, char **argv, long long &minCycles, int &status);

// The assembled workload, to be placed at address 0; empty (and a message printed) on failure.
std::vector<uint8_t> loadWorkload(const char *tool);

// Resets the CPU, runs at least minCycles and prints the speed in emulated MHz. peek16 reads a
// word of the program's memory, for the progress check. Returns the exit status.
int runWorkload(const char *tool, long long minCycles, uint32_t (*peek16)(uint32_t address));

} // namespace cpubench
