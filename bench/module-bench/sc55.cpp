// The SC-55 module's standard load for module-bench: 24 sustained looping two-partial notes
// with reverb and chorus sends at 127, and pitch bend and modulation on all 16 channels at
// 1 kHz.
#include "bench/module-bench/bench_load.h"

namespace bench {

namespace {

constexpr uint8_t kSinePair = 1; // the kit's two-partial program

bool configure(const std::vector<std::string> &flags, std::string &message) { return probe::no_flags(flags, message); }

// The melodic channels (channel 10 plays the rhythm part).
int melodic_channel(int i) { return i < 9 ? i : i + 1; }

void start(probe::Player &player)
{
    for (int c = 0; c < 16; ++c) {
        player.send({uint8_t(0xC0 | c), kSinePair});
        player.send({uint8_t(0xB0 | c), 91, 127});
        player.send({uint8_t(0xB0 | c), 93, 127});
    }
    for (int i = 0; i < 24; ++i)
        player.send({uint8_t(0x90 | melodic_channel(i % 15)), uint8_t(48 + i), 100});
}

void each_ms(probe::Player &player, uint64_t ms)
{
    uint16_t bend = uint16_t(8192 + ((ms * 37) % 2048) - 1024);
    uint8_t modulation = uint8_t((ms / 4) % 128);
    for (int c = 0; c < 16; ++c) {
        player.send({uint8_t(0xE0 | c), uint8_t(bend & 127), uint8_t(bend >> 7)});
        player.send({uint8_t(0xB0 | c), 1, modulation});
    }
}

} // namespace

const BenchLoad sc55_bench{"sc55", "", nullptr, &configure, &start, &each_ms, nullptr};

} // namespace bench
