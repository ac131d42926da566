/*
 * Tests whether an engine makes sound by sending a note to each channel and running it in short
 * blocks until a sample is loud enough. After each block it also notes which wave banks the active
 * voices point at. The test leaves its notes playing and the engine's clock advanced, so the
 * instance is changed by it.
 */
#include "modules/sc55/sound_check.h"

#include "modules/sc55/engine/engine.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

constexpr int32_t kEngineRate = 32000;
constexpr int32_t kBlock = 64;
// One step of the 16-bit output (the output stage scales by about 2 / 2^31, then by 32,768).
constexpr int32_t kOutputStep = 1 << 15;

// The ROM wave banks the active voices read.
uint8_t wavesInUse(const voice_generator &g)
{
    uint8_t waves = 0;
    for (uint32_t v = 0; v < 128; ++v)
        for (size_t k = 0; k < 3 && k < g.banks.size() && g.is_active(v); ++k)
            if (g.slots[v].wave == g.banks[k].data())
                waves |= uint8_t(1u << k);
    return waves;
}

} // namespace

power_on_sound sound_power_on_notes(synth_instance &instance)
{
    power_on_sound result;
    if (!instance.engine || !instance.voices)
        return result;
    engine_state &engine = *instance.engine;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t note[3] = {uint8_t(0x90 | channel), 60, 100};
        accept_midi_bytes(engine, note, 3);
    }
    int32_t work[kBlock][2];
    // Half a second is 16,000 frames, so at most 250 blocks run.
    for (int32_t done = 0; done < kEngineRate / 2 && !result.sounds; done += kBlock) {
        render_context context{&instance, &work[0][0], 0};
        run_engine(engine, kBlock, context);
        if (context.produced < kBlock || engine_failed(engine))
            break;
        // Gathered before the samples are examined, so the block that ends the search still
        // counts.
        result.waves |= wavesInUse(*instance.voices);
        for (int32_t i = 0; i < kBlock && !result.sounds; ++i)
            result.sounds = work[i][0] >= kOutputStep || work[i][0] <= -kOutputStep || work[i][1] >= kOutputStep ||
                            work[i][1] <= -kOutputStep;
    }
    return result;
}

} // namespace sc55
