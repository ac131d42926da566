// module-probe mu2000 fx-sweep --types LIST: every effect type over its parameter ranges.
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

int mu2000_fx_command(const std::vector<std::string> &)
{
    std::fprintf(stderr, "fx-sweep: the MU2000 effects are not built yet\n");
    return 2;
}

} // namespace probe
