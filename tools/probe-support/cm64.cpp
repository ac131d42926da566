// The CM-64 module's part of the tools: its test kit, recognition profile and counters.
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &, const std::vector<std::string> &, std::string &message)
{
    message = "the CM-64 test kit is not built yet";
    return false;
}

void useKitProfile() {}

std::string stats() { return std::string(); }

int command(const std::string &, const std::vector<std::string> &) { return -1; }

} // namespace

const Adapter cm64_adapter{"cm64", 3, &mkroms, &useKitProfile, &stats, nullptr, &command};

} // namespace probe
