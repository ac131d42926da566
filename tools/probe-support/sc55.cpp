// The SC-55 module's part of the tools: its test kit, recognition profile, display text and
// voice count.
#include <algorithm>

#include "modules/sc55/internal.h"
#include "modules/sc55/testkit/kit.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    return no_flags(flags, message) && sc55::testkit::write_kit(dir, message);
}

void useKitProfile(modules::Module &) { sc55::testkit::use_kit_profile(); }

std::string panelText(modules::Module &, uint64_t ms)
{
    modules::FrontPanel panel{};
    if (!sc55_panel_now(panel, ms))
        return std::string();
    return std::string(panel.text, sizeof panel.text);
}

int command(const std::string &, const std::vector<std::string> &) { return -1; }

uint32_t activeVoices(modules::Module &) { return uint32_t(std::max(sc55_voice_count(), 0)); }

} // namespace

const Adapter sc55_adapter{"sc55", modules::ModuleKind::Sc55, &mkroms, &useKitProfile, &panelText, &command,
                           &activeVoices};

} // namespace probe
