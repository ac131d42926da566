/*
 * Builds the host table and starts the machine with it.
 */
#include "host/emu/machine_setup.h"

#include "host/audio/audio_output.h"
#include "host/services/host_table.h"
#include "host/synth/synth_host.h"
#include "machine/x68k.h"

namespace mac {

x68k_host_ops &host_table()
{
    static x68k_host_ops table{};
    return table;
}

int setup_machine(const char *data_folder, const char **missing)
{
    x68k_host_ops &table = host_table();
    table = host::host_table_defaults();
    // These slots are set after the defaults are copied in, which would overwrite them, and before
    // x68k_init receives the table.
    table.midi_out = &synth_midi_out;
    table.audio_out = &audio_sink;
    synth_set_rom_folder(data_folder);
    int result = x68k_init(&table, data_folder, missing);
    x68k_set_midi_kinds(30);
    return result;
}

} // namespace mac
