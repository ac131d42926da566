// One module's part of module-bench (bench/module-bench/<m>.cpp): its standard load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/mu2000/effects/testkit/fx_sweep.h"
#include "tools/probe-support/probe.h"

namespace bench {

struct BenchLoad {
    const char *name; // as the probe's adapter
    // The usage of this module's flags ("[--insertion MM/LL]", "" for none), and of a mode that
    // replaces the standard run (null for none).
    const char *flags;
    const char *mode;
    // Takes the extra flags of this module's standard load or mode (e.g. "--insertion", "04/00"):
    // false with the usage error.
    bool (*configure)(const std::vector<std::string> &flags, std::string &message);
    // Sends the standard load's opening messages (the player has just loaded the kit).
    void (*start)(probe::Player &player);
    // Called once per millisecond of the run, before the chunk that holds it, for the load's
    // periodic messages (may be null).
    void (*each_ms)(probe::Player &player, uint64_t ms);
    // The mode that configure's flags chose in place of the standard run (e.g. "--fx"): the exit
    // code, or -1 when they chose none (may be null).
    int (*command)();
};

// The MU2000 effects' own bench ("--fx") over the flows of a --types list, in a file of its own.
int mu2000_fx_bench(const std::vector<const zez2000::fx_kit::sweep_flow *> &flows);

extern const BenchLoad sc55_bench;
extern const BenchLoad sc88pro_bench;
extern const BenchLoad cm64_bench;
extern const BenchLoad mu2000_bench;

} // namespace bench
