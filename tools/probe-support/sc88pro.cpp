// The SC-88Pro module's part of the tools: its test kit, recognition profile and counters.
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &, const std::vector<std::string> &, std::string &message)
{
    message = "the SC-88Pro test kit is not built yet";
    return false;
}

void useKitProfile() {}

std::string stats() { return std::string(); }

int command(const std::string &name, const std::vector<std::string> &args)
{
    return name == "efx" ? sc88pro_efx_command(args) : -1;
}

} // namespace

const Adapter sc88pro_adapter{"sc88pro", 2, &mkroms, &useKitProfile, &stats, nullptr, &command};

} // namespace probe
