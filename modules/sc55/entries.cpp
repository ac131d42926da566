// The SC-55's entry table for the sound-module host.
#include "host/synth/module_table.h"
#include "modules/sc55/sc55.h"

namespace synth {

const Sc55Module sc55_entries{
    &sc55_midi_in, &sc55_render, &sc55_has_native_data, &sc55_identify_rom, &sc55_load_roms, &sc55_start_synth,
    &sc55_panel_state,
};

} // namespace synth
