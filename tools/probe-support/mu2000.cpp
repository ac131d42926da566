// The MU2000 module's part of the tools: its test kit, recognition profile, voice count and
// display text.
#include <algorithm>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    // Any flag is refused before a file is written.
    return no_flags(flags, message) && zez2000::kit::write_kit(dir, message);
}

void useKitProfile(modules::Module &module)
{
    if (zez2000::module_state *m = zez2000::state_of(module))
        m->profile = &zez2000::kit::profile();
}

uint32_t activeVoices(const modules::Counters &counters)
{
    // Clamped before the cast, as -1 would otherwise become 4294967295.
    return uint32_t(std::max<int64_t>(counter_number(counters, "voices_active"), 0));
}

std::string panelText(modules::Module &module, uint64_t)
{
    // The time is ignored: the text comes from the module's present state, and is empty when there
    // is none.
    zez2000::module_state *m = zez2000::state_of(module);
    return m ? zez2000::mu2000_panel_text(*m) : std::string();
}

int command(const std::string &name, const std::vector<std::string> &args)
{
    return name == "fx-sweep" ? mu2000_fx_command(args) : -1;
}

} // namespace

// The last member, use_own_profile, is left out and keeps its null default, so callers must test
// it before calling.
const Adapter mu2000_adapter{"mu2000",
                             modules::ModuleKind::Mu2000,
                             &mkroms,
                             &useKitProfile,
                             &panelText,
                             &command,
                             &activeVoices,
                             "mkroms DIR\nfx-sweep [--types LIST] [--seed N] [--quick]",
                             &no_flags};

} // namespace probe
