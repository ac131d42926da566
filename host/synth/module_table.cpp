#include "host/synth/module_table.h"

namespace synth {

namespace {

// A module joins the program by naming its entry table here (for example &sc55_entries in
// place of the first null); until then selecting its kind reports it as not available.
constexpr ModuleSet kBuiltIn{
    /* SC-55 */ &sc55_entries,
    /* SC-88Pro */ &sc88pro_entries,
    /* CM-64 family */ &cm64_entries,
    /* MU2000 */ &mu2000_entries,
};

constexpr const char *kNames[kKindCount] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
constexpr const char *kFolders[kKindCount] = {"", "sc55", "sc88pro", "cm64", "mu2000"};

} // namespace

const ModuleSet &built_in_modules() { return kBuiltIn; }

const char *kind_display_name(int kind) { return kind >= 0 && kind < kKindCount ? kNames[kind] : ""; }
const char *kind_folder(int kind) { return kind >= 0 && kind < kKindCount ? kFolders[kind] : ""; }

} // namespace synth
