// One module's part of module-bench (bench/module-bench/<m>.cpp): its standard load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/probe-support/probe.h"

namespace bench {

struct BenchLoad {
    const char *name; // as the probe's adapter
    // Extra flags of this module's standard load (e.g. "--insertion", "04/00"): false with a
    // message when a flag is not known.
    bool (*configure)(const std::vector<std::string> &flags, std::string &message);
    // Sends the standard load's opening messages (the player has just loaded the kit).
    void (*start)(probe::Player &player);
    // Called once per millisecond of the run, before the chunk that holds it, for the load's
    // periodic messages (may be null).
    void (*each_ms)(probe::Player &player, uint64_t ms);
    // Modes that replace the standard run (e.g. "--fx"): the exit code, or -1 when 'flags'
    // name none of them.
    int (*command)(const std::vector<std::string> &flags);
};

// The MU2000 effects' own bench ("--fx"), in a file of its own.
int mu2000_fx_bench(const std::vector<std::string> &flags);

extern const BenchLoad sc55_bench;
extern const BenchLoad sc88pro_bench;
extern const BenchLoad cm64_bench;
extern const BenchLoad mu2000_bench;

} // namespace bench
