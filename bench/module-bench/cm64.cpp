// The CM-64 module's standard load for module-bench: the CM-64 model (or --model cm32l, mt32),
// reverb on, eight CM-32L parts each holding four notes of a one-partial timbre (all 32
// partials), and 32 CM-32P voices over its six parts through the mode-2 reverb program.
#include "bench/module-bench/bench_load.h"

namespace bench {

namespace {

bool configure(const std::vector<std::string> &flags, std::string &message)
{
    std::string model = "cm64";
    if (!probe::cm64_kit_choice(flags, model, message))
        return false;
    probe::cm64_kit_model = model;
    return true;
}

void start(probe::Player &player)
{
    for (uint8_t part = 0; part < 8; ++part) {
        const uint8_t channel = uint8_t(1 + part); // parts 1-8 on channels 2-9
        player.send({uint8_t(0xC0 | channel), 0});  // program 0: one sine partial
        player.send({uint8_t(0xB0 | channel), 91, 100});
        for (uint8_t note = 0; note < 4; ++note)
            player.send({uint8_t(0x90 | channel), uint8_t(48 + 7 * note + part), 100});
    }
    // CM-32P parts 1-6 on channels 11-16: 6, 6, 5, 5, 5 and 5 notes, one voice each.
    for (uint8_t part = 0; part < 6; ++part)
        for (uint8_t note = 0; note < (part < 2 ? 6 : 5); ++note)
            player.send({uint8_t(0x9A + part), uint8_t(50 + 3 * note + part), 100});
}

} // namespace

const BenchLoad cm64_bench{"cm64", "[--model cm64|cm32l|mt32]", nullptr, &configure, &start, nullptr, nullptr};

} // namespace bench
