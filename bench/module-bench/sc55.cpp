// The SC-55 module's standard load for module-bench.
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

} // namespace

const BenchLoad sc55_bench{"sc55", &configure, &start, nullptr, nullptr};

} // namespace bench
