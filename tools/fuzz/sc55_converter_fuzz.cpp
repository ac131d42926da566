// libFuzzer target for the SC-55 converter: program and control ROM bytes from the fuzzer,
// either as whole images or as patches over the test kit's pair, converted under a profile
// that admits the pair, and the result read back as native sound data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/sc55/data/converter.h"
#include "modules/sc55/data/recognition.h"
#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/fail.h"
#include "modules/sc55/testkit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace sc55;
    if (size < 1)
        return 0;
    static const std::vector<uint8_t> kit_program = testkit::kit_rom(0), kit_control = testkit::kit_rom(1);
    std::vector<uint8_t> program = kit_program, control = kit_control;
    if (data[0] & 1) {
        // Whole images: the input repeated over both.
        const uint8_t *bytes = size > 1 ? data + 1 : data;
        size_t n = size > 1 ? size - 1 : size;
        for (size_t i = 0; i < program.size(); ++i)
            program[i] = bytes[i % n];
        for (size_t i = 0; i < control.size(); ++i)
            control[i] = bytes[(7 * i + 3) % n];
    } else {
        // Patches: [target, offset (3 bytes), length, bytes...]
        size_t at = 1;
        while (at + 5 <= size) {
            std::vector<uint8_t> &rom = (data[at] & 1) ? control : program;
            size_t offset = (size_t(data[at + 1]) << 16 | size_t(data[at + 2]) << 8 | data[at + 3]) % rom.size();
            size_t length = data[at + 4];
            at += 5;
            for (size_t i = 0; i < length && at < size; ++i, ++at)
                rom[(offset + i) % rom.size()] = data[at];
        }
    }
    recognition_profile profile = testkit::profile_for(program, control);
    recognition_state recognition;
    use_recognition_profile(recognition, &profile);
    try {
        std::vector<uint8_t> image = build_native_image(recognition, program, control);
        std::unique_ptr<native_sound_data> sound;
        read_sc55md(sound, image.data(), image.size());
    } catch (const modules::Failure &) {
    }
    return 0;
}
