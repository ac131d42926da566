// The SC-55 module's part of the tools: its test kit, recognition profile and counters.
#include "modules/sc55/sc55.h"
#include "modules/sc55/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    if (!flags.empty()) {
        message = "unknown flag " + flags.front();
        return false;
    }
    return sc55::testkit::write_kit(dir, message);
}

void useKitProfile() { sc55::testkit::use_kit_profile(); }

std::string stats()
{
    sc55_counters c;
    sc55_engine_counters(&c);
    std::string failure = c.failure[0] ? c.failure : "none";
    for (char &ch : failure)
        if (ch == ' ')
            ch = '_';
    return "voices=" + std::to_string(c.voices) + " gs_resets=" + std::to_string(c.gs_resets) +
           " rejected=" + std::to_string(c.rejected) + " ignored=" + std::to_string(c.ignored) +
           " dropped=" + std::to_string(c.dropped_bytes) + " failure=" + failure;
}

int command(const std::string &, const std::vector<std::string> &) { return -1; }

} // namespace

const Adapter sc55_adapter{"sc55", 1, &mkroms, &useKitProfile, &stats, nullptr, &command};

} // namespace probe
