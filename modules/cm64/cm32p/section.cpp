/*
 * Builds, resets and runs the section, whose parts hold plain pointers to one another: the
 * generator is given the wave space of the ROM set, and the runtime points at firmware, generator
 * and ring. Delivered bytes wait in the ring under an absolute sample time. A render call runs the
 * runtime up to section_time + n, then reads what the generator made.
 */
#include "modules/cm64/cm32p/section.h"

namespace cm64 {

bool cm32p_section_build(Cm32pSection &s, const Cm64RomImages &images, const uint8_t *card, size_t cardLength,
                         const Cm32pCardProfile &cardProfile)
{
    std::unique_ptr<Cm32pRomSet> roms(new Cm32pRomSet());
    if (!cm32p_load_roms(*roms, images, card, cardLength, cardProfile))
        return false;
    // The users go before what they point at: the old generator still refers to the ROM set that
    // is replaced next.
    s.runtime.reset();
    s.firmware.reset();
    s.generator.reset();
    s.roms = std::move(roms);
    s.generator.reset(new Cm32pSoundGenerator());
    cm32p_sound_generator_init(*s.generator, s.roms->waveSpace.data());
    s.firmware.reset(cm32p_firmware_init(*s.roms, *s.generator));
    // The ring is kept over a rebuild; cm32p_reset empties it.
    if (!s.midi) {
        s.midi.reset(new Cm32pMidiRing());
        cm32p_midi_ring_init(*s.midi, 65536);
    }
    s.runtime.reset(new Cm32pRuntime());
    s.runtime->fw = s.firmware.get();
    s.runtime->generator = s.generator.get();
    s.runtime->ring = s.midi.get();
    cm32p_reset(s);
    return true;
}

void cm32p_reset(Cm32pSection &s)
{
    if (!s.runtime)
        return;
    Cm32pSoundGenerator &g = *s.generator;
    resetSoundGenerator(g, 0.0f, 255);
    clearMidiRing(*s.midi);
    Cm32pRuntime &rt = *s.runtime;
    rt.clock = {&rt, 0};
    rt.lastDelivered = 0;
    rt.nextTick = 19997;
    cm32p_firmware_reset(*s.firmware, rt.clock.time);
    g.masterGain = gainTarget(g.attenuation);
    s.section_time = 0;
}

void cm32p_section_render(Cm32pSection &s, float *left, float *right, int n)
{
    int got = 0;
    if (s.runtime) {
        cm32p_run(*s.runtime, s.section_time + uint64_t(n));
        got = readOutput(*s.generator, left, right, n);
    }
    // A short read is filled with silence: 20 samples got of 32 leave 12 zeros, and the time still
    // moves on by 32.
    for (int j = got; j < n; ++j)
        left[j] = right[j] = 0.0f;
    s.section_time += uint64_t(n);
}

void cm32p_section_deliver(Cm32pSection &s, const uint8_t *bytes, size_t length, uint64_t offset)
{
    if (s.midi && length > 0)
        writeMidiRing(*s.midi, bytes, length, s.section_time + offset);
}

} // namespace cm64
