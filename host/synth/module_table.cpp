#include "host/synth/module_table.h"

#include "modules/cm64/cm64.h"
#include "modules/mu2000/mu2000.h"
#include "modules/sc55/sc55.h"
#include "modules/sc88pro/sc88pro.h"

namespace synth {

namespace {

// A module joins the program by naming its factory here; until then selecting its kind reports
// it as not available.
constexpr ModuleSet kBuiltIn{{
    /* off */ nullptr,
    /* SC-55 */ &sc55::make_module,
    /* SC-88Pro */ &gs88::make_module,
    /* CM-64 family */ &cm64::make_module,
    /* MU2000 */ &zez2000::make_module,
}};

constexpr KindInfo kKinds[kKindCount] = {
    {"OFF", "", false, false},          {"SC-55", "sc55", true, false}, {"SC-88PRO", "sc88pro", false, false},
    {"CM-64", "cm64", false, true},     {"MU2000", "mu2000", false, false},
};

ModuleKind kindWith(bool KindInfo::*what)
{
    for (int k = 1; k < kKindCount; ++k)
        if (kKinds[k].*what)
            return ModuleKind(k);
    return ModuleKind::Off;
}

} // namespace

ModuleKind soundfont_kind() { return kindWith(&KindInfo::soundfont); }
ModuleKind card_kind() { return kindWith(&KindInfo::card); }

const ModuleSet &built_in_modules() { return kBuiltIn; }

const KindInfo &kind_info(ModuleKind kind) { return kKinds[index_of(kind)]; }

const char *kind_display_name(int kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].display_name : ""; }
const char *kind_folder(int kind) { return kind >= 0 && kind < kKindCount ? kKinds[kind].folder : ""; }

} // namespace synth
