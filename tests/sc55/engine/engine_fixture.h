// A native synth instance built from the test kit, driven directly through the engine.
#pragma once

#include <cstring>
#include <vector>

#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/engine/engine.h"
#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/engine/notes.h"
#include "modules/sc55/instance.h"
#include "modules/sc55/testkit/kit.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55_test {

using namespace sc55;

// The kit's ROM set (waves descrambled) and its native sound data, made once.
struct kit_data {
    recognition_state recognition;
    rom_set roms;
    std::vector<uint8_t> native;
    kit_data()
    {
        testkit::use_kit_profile(recognition);
        roms.roms[0] = testkit::kit_rom(0);
        roms.roms[1] = testkit::kit_rom(1);
        for (int w = 0; w < 3; ++w)
            roms.roms[2 + w] = testkit::kit_wave_image(w);
        native = convert_rom_set(recognition, roms.roms[0], roms.roms[1]);
    }
};

inline const kit_data &kit_data_once()
{
    static const kit_data data;
    return data;
}

struct engine_fixture {
    synth_instance instance;
    engine_state *e = nullptr;
    voice_generator *g = nullptr;
    std::vector<int32_t> out; // interleaved stereo of everything rendered

    engine_fixture()
    {
        const kit_data &k = kit_data_once();
        uint64_t engine_id = 1;
        init_native_synth(instance, k.native, k.roms, 24, {}, k.recognition, engine_id);
        e = instance.engine.get();
        g = instance.voices.get();
    }

    int32_t send(std::vector<uint8_t> bytes) { return accept_midi_bytes(*e, bytes.data(), int32_t(bytes.size())); }

    // GS DT1 for model 42h with its checksum.
    static std::vector<uint8_t> dt1(std::vector<uint8_t> address_and_data)
    {
        std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x42, 0x12};
        unsigned sum = 0;
        for (uint8_t b : address_and_data) {
            m.push_back(b);
            sum += b;
        }
        m.push_back(uint8_t((128 - sum % 128) % 128));
        m.push_back(0xF7);
        return m;
    }

    // Runs 'samples' engine samples (32 kHz); returns how many were produced.
    int32_t run(int32_t samples, bool keep = false)
    {
        int32_t total = 0;
        int32_t work[2 * 64];
        while (samples > 0) {
            int32_t n = samples < 64 ? samples : 64;
            render_context c{&instance, work, 0};
            run_engine(*e, n, c);
            if (keep)
                out.insert(out.end(), work, work + 2 * c.produced);
            total += c.produced;
            if (c.produced < n)
                break;
            samples -= n;
        }
        return total;
    }
    void run_ms(double ms, bool keep = false) { run(int32_t(ms * 32.0 + 0.5), keep); }
    void run_ticks(int ticks) { run(ticks * 257); }

    bool failed_engine() const { return engine_failed(*e); }
    // Voices whose records are active and still sounding (phase 13 or less).
    int sounding() const
    {
        int n = 0;
        for (const voice_record &r : e->vs.voices)
            n += r.active && r.cmd.phase <= 13;
        return n;
    }
    int claimed_voice(int part_note) const { return e->vs.alloc.t.first[part_note]; }
    const AllocTable &table() const { return e->vs.alloc.t; }
};

} // namespace sc55_test
