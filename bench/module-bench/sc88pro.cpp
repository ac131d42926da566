// The SC-88Pro module's standard load for module-bench: 64 partials sounding (eight parts of
// eight held notes of the kit's looping, filtered tone with both LFOs), reverb, chorus and
// delay sends on. --insertion MM/LL selects that insertion type on its defaults and routes
// every part through it.
#include <cstdio>
#include <cstdlib>

#include "bench/module-bench/bench_load.h"
#include "modules/sc88pro/testkit/kit.h"
#include "tools/options.h"

namespace bench {

namespace {

int gInsertionMsb = -1, gInsertionLsb = -1;

probe::Bytes dataSet(uint32_t address, uint8_t value) { return sc88kit::dataSet(address, {value}); }

bool configure(const std::vector<std::string> &flags, std::string &message)
{
    gInsertionMsb = gInsertionLsb = -1;
    tools::Options args("", "", flags);
    std::string type;
    while (args.next()) {
        if (!args.value("--insertion", type)) {
            args.unknown();
            continue;
        }
        uint8_t msb = 0, lsb = 0;
        if (!probe::parse_insertion_type(type, msb, lsb)) {
            args.badValue("--insertion", type, "MM/LL in hexadecimal, e.g. 04/00");
        } else {
            gInsertionMsb = int(msb);
            gInsertionLsb = int(lsb);
        }
    }
    message = args.error();
    return !args.failed();
}

void start(probe::Player &player)
{
    static constexpr int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int c : kChannels) {
        player.send({uint8_t(0xC0 | c), uint8_t(sc88kit::kProgramLfo)});
        player.send({uint8_t(0xB0 | c), 91, 80});
        player.send({uint8_t(0xB0 | c), 93, 60});
        player.send({uint8_t(0xB0 | c), 94, 50});
    }
    if (gInsertionMsb >= 0) {
        player.send(dataSet(0x400300, uint8_t(gInsertionMsb)));
        player.send(dataSet(0x400301, uint8_t(gInsertionLsb)));
        for (int p = 0; p < 16; ++p)
            player.send(dataSet(0x404022 | uint32_t(p) << 8, 1));
    }
    for (int c : kChannels)
        for (int k = 0; k < 8; ++k)
            player.send({uint8_t(0x90 | c), uint8_t(48 + 3 * k + c), 100});
}

} // namespace

const BenchLoad sc88pro_bench{"sc88pro", "[--insertion MM/LL]", nullptr, &configure, &start, nullptr, nullptr};

} // namespace bench
