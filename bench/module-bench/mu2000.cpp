// The MU2000 module's standard load for module-bench.
#include "bench/module-bench/bench_load.h"

namespace bench {

namespace {

bool configure(const std::vector<std::string> &flags, std::string &message)
{
    if (flags.empty())
        return true;
    message = "unknown flag " + flags.front();
    return false;
}

void start(probe::Player &) {}

// "--fx": every effect flow on noise (the effects' own bench).
int command(const std::vector<std::string> &flags)
{
    for (const std::string &f : flags)
        if (f == "--fx")
            return mu2000_fx_bench(flags);
    return -1;
}

} // namespace

const BenchLoad mu2000_bench{"mu2000", &configure, &start, nullptr, &command};

} // namespace bench
