// module-probe sc88pro efx TYPE --impulse L|R|noise: one insertion program on its defaults.
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

int sc88pro_efx_command(const std::vector<std::string> &)
{
    std::fprintf(stderr, "efx: the SC-88Pro insertion effects are not built yet\n");
    return 2;
}

} // namespace probe
