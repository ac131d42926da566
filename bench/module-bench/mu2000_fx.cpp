// module-bench mu2000 --fx: every MU2000 effect flow on noise.
#include <cstdio>

#include "bench/module-bench/bench_load.h"

namespace bench {

int mu2000_fx_bench(const std::vector<std::string> &)
{
    std::fprintf(stderr, "module-bench: the MU2000 effects are not built yet\n");
    return 2;
}

} // namespace bench
