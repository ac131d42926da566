// The SC-88Pro module's part of the tools: its test kit (mkroms [--minimal]), voice count and the
// efx sub-command.
#include <algorithm>

#include "modules/sc88pro/engine/engine.h"
#include "modules/sc88pro/internal.h"
#include "modules/sc88pro/testkit/kit.h"
#include "tools/options.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

// mkroms' flags: 'minimal' for --minimal; false with the usage error.
bool kitChoice(const std::vector<std::string> &flags, bool &minimal, std::string &message)
{
    // The name and usage text stay empty because this parser only hands its error text back
    // through message and prints nothing itself.
    tools::Options args("", "", flags);
    while (args.next()) {
        if (args.flag("--minimal"))
            minimal = true;
        else
            args.unknown();
    }
    message = args.error();
    return !args.failed();
}

bool kitFlags(const std::vector<std::string> &flags, std::string &message)
{
    // Runs the same parsing as mkroms and drops the choice, so the flags can be checked without
    // writing a set.
    bool minimal = false;
    return kitChoice(flags, minimal, message);
}

bool mkroms(const std::string &dir, const std::vector<std::string> &flags, std::string &message)
{
    bool minimal = false;
    // The && fixes the order: minimal has its final value before a set is chosen, and a bad flag
    // stops the call before writeSet.
    return kitChoice(flags, minimal, message) &&
           sc88kit::writeSet(dir, minimal ? sc88kit::minimalSet() : sc88kit::audibleSet(), message);
}

void useKitProfile(modules::Module &) {}

int command(const std::string &name, const std::vector<std::string> &args)
{
    // Any name but efx gives -1, the same answer the SC-55's command gives for every name.
    return name == "efx" ? sc88pro_efx_command(args) : -1;
}

uint32_t activeVoices(const modules::Counters &counters)
{
    return uint32_t(std::max<int64_t>(counter_number(counters, "voices"), 0));
}

} // namespace

// The null entry is the panel text, which the SC-55's table fills with a function. That table also
// has a tenth entry, useOwnProfile; it is left out here and takes its default, so code using
// either must allow for that.
const Adapter sc88pro_adapter{"sc88pro",
                              modules::ModuleKind::Sc88pro,
                              &mkroms,
                              &useKitProfile,
                              nullptr,
                              &command,
                              &activeVoices,
                              "mkroms DIR [--minimal]\nefx MM/LL --impulse L|R|noise [--samples N]",
                              &kitFlags};

} // namespace probe
