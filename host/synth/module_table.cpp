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

} // namespace

const ModuleSet &built_in_modules() { return kBuiltIn; }

} // namespace synth
