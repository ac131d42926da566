// The CM-64 family's entry table for the sound-module host (module kind 3).
#include "modules/cm64/front.h"

namespace synth {

namespace {

bool scan(const char *name, const std::vector<uint8_t> &bytes) { return cm64::cm64_scan_rom(name, bytes); }
bool isCard(const char *name, const std::vector<uint8_t> &bytes) { return cm64::cm64_is_card(name, bytes); }

} // namespace

// The addresses bind to the members of Cm64Module by position alone, so their order must follow
// that struct. The two local wrappers share one signature, so swapping them would still compile
// and exchange the scan with the card test.
const Cm64Module cm64_entries{
    &cm64::cm64_midi_in,
    &cm64::cm64_render,
    &cm64::cm64_romset_new,
    &cm64::cm64_romset_add,
    &cm64::cm64_romset_free,
    &cm64::cm64_create,
    &cm64::cm64_rebuild_with_card,
    &cm64::cm64_needs_reload,
    &cm64::cm64_unload,
    &cm64::cm64_clear_availability,
    &scan,
    &isCard,
    &cm64::cm64_model_name,
    &cm64::cm64_is_cm64,
    &cm64::cm64_panel_state,
};

} // namespace synth
