// The SC-88Pro module's part of the tools: its test kit (mkroms [--minimal]), counters and the
// efx sub-command.
#include <algorithm>

#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/sc88pro.h"
#include "modules/sc88pro/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    bool minimal = false;
    for (const std::string &f : flags) {
        if (f == "--minimal") {
            minimal = true;
        } else {
            message = "unknown flag " + f;
            return false;
        }
    }
    return sc88kit::writeSet(dir, minimal ? sc88kit::minimalSet() : sc88kit::audibleSet(), message);
}

void useKitProfile() {}

std::string stats()
{
    std::string s = "voices=" + std::to_string(sc88pro_voice_count()) +
                    " polyphony=" + std::to_string(sc88pro_polyphony());
    if (const gs88::Engine *e = sc88pro_engine()) {
        s += " samples=" + std::to_string(e->totalSamples()) + " idle_samples=" + std::to_string(e->idleSamples()) +
             " status_frames=" + std::to_string(e->statusFrames());
    }
    const char *status = sc88pro_status();
    if (status[0])
        s += std::string(" failed=\"") + status + "\"";
    return s;
}

int command(const std::string &name, const std::vector<std::string> &args)
{
    return name == "efx" ? sc88pro_efx_command(args) : -1;
}

uint32_t activeVoices() { return uint32_t(std::max(sc88pro_voice_count(), 0)); }

} // namespace

const Adapter sc88pro_adapter{"sc88pro", 2, &mkroms, &useKitProfile, &stats, nullptr, &command, &activeVoices};

} // namespace probe
