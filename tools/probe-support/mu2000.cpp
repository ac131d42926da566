// The MU2000 module's part of the tools: its test kit, recognition profile and counters.
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &, const std::vector<std::string> &, std::string &message)
{
    message = "the MU2000 test kit is not built yet";
    return false;
}

void useKitProfile() {}

std::string stats() { return std::string(); }

int command(const std::string &name, const std::vector<std::string> &args)
{
    return name == "fx-sweep" ? mu2000_fx_command(args) : -1;
}

} // namespace

const Adapter mu2000_adapter{"mu2000", 4, &mkroms, &useKitProfile, &stats, nullptr, &command};

} // namespace probe
