// The SC-55 module's part of the tools: its test kit, recognition profile, display text and
// voice count.
#include <algorithm>

#include "modules/sc55/internal.h"
#include "modules/sc55/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

// write_kit runs only once no_flags has returned true, and whichever of the two fails leaves its
// reason in message.
bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    return no_flags(flags, message) && sc55::testkit::write_kit(dir, message);
}

void useKitProfile(modules::Module &module)
{
    if (sc55::module_state *m = sc55::state_of(module))
        sc55::testkit::use_kit_profile(m->recognition);
}

void useOwnProfile(modules::Module &module)
{
    // Works on the same recognition field as useKitProfile, with a null profile in place of the
    // kit's. A module without a state of this kind is left alone.
    if (sc55::module_state *m = sc55::state_of(module))
        sc55::use_recognition_profile(m->recognition, nullptr);
}

std::string panelText(modules::Module &module, uint64_t ms)
{
    sc55::module_state *m = sc55::state_of(module);
    modules::FrontPanel panel{};
    // An empty string stands for both a module without a state and a panel that gave no picture.
    if (!m || !sc55_panel_now(*m, panel, ms))
        return std::string();
    return std::string(panel.text, sizeof panel.text);
}

int command(const std::string &, const std::vector<std::string> &) { return -1; }

uint32_t activeVoices(const modules::Counters &counters)
{
    // The clamp comes before the unsigned cast, since a count of -1 would otherwise turn into
    // 4294967295.
    return uint32_t(std::max<int64_t>(counter_number(counters, "voices"), 0));
}

} // namespace

const Adapter sc55_adapter{"sc55",        modules::ModuleKind::Sc55, &mkroms, &useKitProfile, &panelText, &command,
                           &activeVoices, "mkroms DIR",                &no_flags, &useOwnProfile};

} // namespace probe
