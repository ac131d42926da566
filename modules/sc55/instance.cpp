/*
 * Builds and tears down a synth instance from converted sound data and a checked ROM set. The
 * parts are made in the order of their needs: sound data, then the voice generator over the wave
 * ROMs, then the engine, which is constructed from both. They are released in the reverse order.
 * Any failed step throws through sc55_fail_with_message, so init_native_synth has to run inside a
 * guarded build, whose caller drops the partly built instance.
 */
#include "modules/sc55/instance.h"

#include "modules/sc55/data/recognition.h"
#include "modules/sc55/engine/engine.h"
#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/fail.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

// Defined here with the destructor because the header only declares voice_generator and
// engine_state, and unique_ptr needs the complete types to delete them.
synth_instance::synth_instance() = default;

synth_instance::~synth_instance()
{
    engine.reset();
    voices.reset();
    sound_data.reset();
}

bool instance_failed(const synth_instance &instance)
{
    // An instance without an engine counts as failed, and the test also protects the dereference
    // after it.
    return instance.failed || !instance.engine || engine_failed(*instance.engine);
}

void init_native_synth(synth_instance &instance, const std::vector<uint8_t> &sound_data, const rom_set &roms,
                       int voice_limit, std::vector<std::vector<int32_t>> wave_banks, const recognition_state &r,
                       uint64_t &next_engine_id)
{
    instance.engine.reset();
    instance.voices.reset();
    instance.sound_data.reset();
    instance.selected_part = 0;
    instance.all_parts_view = 0;
    instance.failed = 0;
    const std::vector<uint8_t> &program = roms.roms[PROGRAM_ROM], &control = roms.roms[CONTROL_ROM];
    if (!verify_rom_pair(r, program, control) || !read_sc55md(instance.sound_data, sound_data.data(), sound_data.size()))
        sc55_fail_with_message("Native synth requires v1.21 sound data");
    for (int k = WAVE_ROM_1; k <= WAVE_ROM_3; ++k)
        if (roms.roms[k].size() != WAVE_ROM_SIZE)
            sc55_fail_with_message("Invalid v1.21 waveform data");
    // 24, 28 and 128 pass; 20, 26 and 132 are refused.
    if (voice_limit < 24 || voice_limit > 128 || voice_limit % 4 != 0)
        sc55_fail_with_message("Invalid native voice limit");
    const uint8_t *waves[3] = {roms.roms[WAVE_ROM_1].data(), roms.roms[WAVE_ROM_2].data(), roms.roms[WAVE_ROM_3].data()};
    const size_t sizes[3] = {WAVE_ROM_SIZE, WAVE_ROM_SIZE, WAVE_ROM_SIZE};
    instance.voices = construct_voice_generator(waves, sizes, uint32_t(voice_limit), *instance.kernels);
    add_soundfont_banks(*instance.voices, std::move(wave_banks));
    if (!verify_rom_pair(r, program, control))
        sc55_fail_with_message("Effects import requires verified SC-55 v1.21 ROMs");
    if (!verify_rom_pair(r, program, control))
        sc55_fail_with_message("Melodic preset import requires verified SC-55 v1.21 ROMs");
    if (!verify_rom_pair(r, program, control))
        sc55_fail_with_message("Rhythm import requires verified SC-55 v1.21 ROMs");
    if (!verify_rom_pair(r, program, control))
        sc55_fail_with_message("System defaults import requires verified SC-55 v1.21 ROMs");
    // The id is used up even when the engine then reports a failure, so the next build gets a
    // different one.
    instance.engine = construct_engine_state(*instance.sound_data, *instance.voices, control.data(), next_engine_id++);
    if (engine_failed(*instance.engine))
        sc55_fail_with_message("Native synth initialization failed");
}

} // namespace sc55
