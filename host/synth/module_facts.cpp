/*
 * Answers what is known of a module kind without creating an instance, by passing on the facts
 * that each module's own namespace exports. kind_info is the one place where a kind is turned into
 * its facts, and the name, folder and capability lookups all go through it. A kind without a case
 * there gets the facts of the off kind.
 */
#include "host/synth/module_facts.h"

#include "modules/cm64/cm64.h"
#include "modules/mu2000/mu2000.h"
#include "modules/sc55/sc55.h"
#include "modules/sc88pro/sc88pro.h"

namespace synth {

namespace {

constexpr modules::ModuleFacts kOff{"OFF", {}, "", {}, 0, false, false};

// Returns the lowest-numbered kind whose flag is set, so a second kind with the same flag would
// not be found. Off means that none has it.
ModuleKind kindWith(bool modules::ModuleFacts::*what)
{
    for (int k = 1; k < modules::kKindCount; ++k)
        if (kind_info(ModuleKind(k)).*what)
            return ModuleKind(k);
    return ModuleKind::Off;
}

} // namespace

const modules::ModuleFacts &kind_info(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Sc55: return sc55::facts();
    case ModuleKind::Sc88pro: return gs88::facts();
    case ModuleKind::Cm64: return cm64::facts();
    case ModuleKind::Mu2000: return zez2000::facts();
    default: return kOff;
    }
}

ModuleKind soundfont_kind() { return kindWith(&modules::ModuleFacts::takes_soundfont); }
ModuleKind card_kind() { return kindWith(&modules::ModuleFacts::takes_card); }

const char *kind_display_name(int number)
{
    ModuleKind kind;
    return modules::kind_of(number, kind) ? kind_info(kind).display_name : "";
}

const char *kind_folder(int number)
{
    ModuleKind kind;
    return modules::kind_of(number, kind) ? kind_info(kind).folder : "";
}

bool kind_of_folder(const std::string &folder, ModuleKind &kind)
{
    // The output is written only on a match, so the caller's value survives a false return.
    for (int k = 1; k < modules::kKindCount; ++k)
        if (folder == kind_info(ModuleKind(k)).folder) {
            kind = ModuleKind(k);
            return true;
        }
    return false;
}

} // namespace synth
