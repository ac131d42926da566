// The MU2000 module's part of the tools: its test kit, recognition profile and counters.
#include <cstdio>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/module.h"
#include "modules/mu2000/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    return no_flags(flags, message) && zez2000::kit::write_kit(dir, message);
}

void useKitProfile() { zez2000::set_revision_profile(&zez2000::kit::profile()); }

uint32_t activeVoices()
{
    const zez2000::native_engine *e = zez2000::mu2000_engine();
    uint32_t active = 0;
    if (e)
        for (const zez2000::voice_record &v : e->vm.voices)
            active += v.active;
    return active;
}

std::string stats()
{
    const zez2000::native_engine *e = zez2000::mu2000_engine();
    char text[300];
    const unsigned active = activeVoices();
    auto count = [&](uint64_t zez2000::native_engine::*field) {
        return static_cast<unsigned long long>(e ? e->*field : 0);
    };
    std::snprintf(text, sizeof text,
                  "engine_samples=%llu voices_active=%u events_dropped=%llu effects_enabled=%d sysex_dropped=%llu "
                  "idle_samples=%llu idle_run=%llu",
                  static_cast<unsigned long long>(zez2000::mu2000_engine_samples()), active,
                  count(&zez2000::native_engine::dropped_events), e ? int(e->effects_enabled) : 0,
                  count(&zez2000::native_engine::sysex_dropped), count(&zez2000::native_engine::idle_samples),
                  count(&zez2000::native_engine::idle_run));
    return text;
}

std::string panelText(uint64_t) { return zez2000::mu2000_panel_text(); }

int command(const std::string &name, const std::vector<std::string> &args)
{
    return name == "fx-sweep" ? mu2000_fx_command(args) : -1;
}

} // namespace

const Adapter mu2000_adapter{"mu2000", 4, &mkroms, &useKitProfile, &stats, &panelText, &command, &activeVoices};

} // namespace probe
