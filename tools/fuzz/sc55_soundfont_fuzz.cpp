// libFuzzer target for the SC-55's SoundFont reader and GS preset import: a SoundFont from
// the fuzzer, either whole or as patches over a small valid one, read and imported over the
// test kit's native sound data, the result read back as native sound data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/soundfont/soundfont.h"
#include "modules/sc55/testkit/kit.h"
#include "tests/sc55/soundfont/sf2_builder.h"

namespace {

using namespace sc55;
using namespace sc55_test;

struct kit_inputs {
    std::vector<uint8_t> native;
    std::vector<uint16_t> presets = std::vector<uint16_t>(16384);
    std::vector<uint8_t> rhythm = std::vector<uint8_t>(16552);
    const uint8_t *waves[3];
    size_t sizes[3];
    bytes base;

    kit_inputs()
    {
        recognition_state recognition;
        testkit::use_kit_profile(recognition);
        const std::vector<uint8_t> &control = testkit::kit_rom(1);
        native = convert_rom_set(recognition, testkit::kit_rom(0), control);
        for (size_t i = 0; i < presets.size(); ++i)
            presets[i] = be16(control.data() + 0x30000 + 2 * i);
        std::copy_n(control.begin() + 0x38000, 128, rhythm.begin());
        std::copy_n(control.begin() + 0x38080, 14 * 1164, rhythm.begin() + 128);
        std::copy_n(control.begin() + 0x3D168, 128, rhythm.begin() + 128 + 14 * 1164);
        for (int k = 0; k < 3; ++k) {
            waves[k] = testkit::kit_wave_image(k).data();
            sizes[k] = testkit::kit_wave_image(k).size();
        }
        // A few presets over zones, a global zone, a drum kit and three samples.
        sf2_builder b;
        sf_sample_def s;
        s.data = sine_values(300, 30, 9000);
        s.loop_start = 50;
        s.loop_end = 250;
        b.samples.push_back(s);
        s.data = sine_values(120, 17, 12000);
        s.root = 72;
        b.samples.push_back(s);
        s.data = sine_values(64, 64, 3000);
        s.type = 0x8001;
        b.samples.push_back(s);
        b.add_preset(0, 0, {{key_range(0, 60), 0}, {key_range(61, 127), 1}}, {{GEN_SAMPLE_MODES, 1}});
        b.add_preset(0, 5, {{key_range(20, 90), 1}}, {{GEN_SCALE_TUNING, 50}, {GEN_KEY_NUMBER, 64}});
        b.add_preset(128, 0, {{key_range(0, 127), 2}, {key_range(30, 50), 0}});
        b.instruments[0].insert(b.instruments[0].begin(), sf_zone{{{GEN_FINE_TUNE, 20}, {GEN_ATTENUATION, 60}}});
        base = b.build();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const kit_inputs kit;
    memory_file file;
    if (data[0] & 1) {
        file.data.assign(data + 1, data + size);
    } else {
        // Patches: [offset (2 bytes), length, bytes...]; bit 1 of the first byte cuts the file
        // at the first patch's offset.
        file.data = kit.base;
        size_t at = 1;
        bool cut = data[0] & 2;
        while (at + 3 <= size) {
            size_t offset = (size_t(data[at]) << 8 | data[at + 1]) % file.data.size();
            size_t length = data[at + 2];
            at += 3;
            if (cut) {
                file.data.resize(offset);
                cut = false;
                if (file.data.empty())
                    break;
                continue;
            }
            for (size_t i = 0; i < length && at < size; ++i, ++at)
                file.data[(offset + i) % file.data.size()] = data[at];
        }
    }
    parsed_soundfont sf;
    if (read_soundfont(sf, &file, &memory_file::read))
        return 0;
    import_result result;
    const char *message = nullptr;
    import_soundfont(result, kit.native.data(), kit.native.size(), kit.presets.data(), kit.rhythm.data(), kit.waves,
                     kit.sizes, sf, message, 32);
    if (result.success) {
        std::unique_ptr<native_sound_data> read;
        if (!read_sc55md(read, result.sound_data.data(), result.sound_data.size()))
            __builtin_trap();
    }
    free_parsed_soundfont(sf);
    return 0;
}
