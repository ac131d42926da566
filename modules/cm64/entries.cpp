// The CM-64 family's entry table for the sound-module host (module kind 3).
#include "modules/cm64/front.h"

namespace synth {

namespace {

bool create(Cm64RomSet *set, std::vector<uint8_t> &card, std::string &message)
{
    return cm64::cm64_create(set, card, message);
}
void rebuild(std::vector<uint8_t> &card) { cm64::cm64_rebuild_with_card(card); }
bool scan(const std::vector<uint8_t> &bytes) { return cm64::cm64_scan_rom(bytes); }
bool isCard(const std::vector<uint8_t> &bytes) { return cm64::cm64_is_card(bytes); }

} // namespace

const Cm64Module cm64_entries{
    &cm64::cm64_midi_in,
    &cm64::cm64_render,
    &cm64::cm64_romset_new,
    &cm64::cm64_romset_add,
    &cm64::cm64_romset_free,
    &create,
    &rebuild,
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
