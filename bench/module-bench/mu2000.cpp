// The MU2000 module's standard load for module-bench: 128 sustained looping voices (the kit's
// 16-bit sine and its 8-bit compressed codes, low-pass with resonance and high-pass on), the
// system reverb, chorus, variation and four insertions configured.
#include "bench/module-bench/bench_load.h"
#include "tools/options.h"

namespace bench {

namespace {

bool gEffects = false; // --fx: the effects' own bench in place of the standard load
std::vector<const zez2000::fx_kit::sweep_flow *> gFlows; // the flows of its --types list

bool configure(const std::vector<std::string> &flags, std::string &message)
{
    gEffects = false;
    gFlows.clear();
    std::string types = "all";
    bool typesGiven = false;
    tools::Options args("", "", flags);
    while (args.next()) {
        if (args.flag("--fx"))
            gEffects = true;
        else if (args.value("--types", types))
            typesGiven = true;
        else
            args.unknown();
    }
    std::string why;
    if (typesGiven && !gEffects)
        args.fail("--types goes with --fx");
    else if (!zez2000::fx_kit::parse_sweep_types(types, gFlows, why))
        args.fail("--types: " + why);
    message = args.error();
    return !args.failed();
}

void sysex(probe::Player &player, std::initializer_list<uint8_t> body)
{
    probe::Bytes m;
    m.reserve(body.size() + 2);
    m.push_back(0xF0);
    for (uint8_t b : body)
        m.push_back(b);
    m.push_back(0xF7);
    player.send(m);
}

void start(probe::Player &player)
{
    sysex(player, {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    sysex(player, {0x43, 0x10, 0x4C, 0x08, 0x09, 0x07, 0x00});       // part 10 plays voices too
    sysex(player, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x00}); // reverb
    sysex(player, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x20, 0x41, 0x00}); // chorus
    sysex(player, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x40, 0x05, 0x00}); // variation
    sysex(player, {0x43, 0x10, 0x4C, 0x02, 0x01, 0x5A, 0x01});       // as a system effect
    for (uint8_t n = 0; n < 4; ++n) {
        sysex(player, {0x43, 0x10, 0x4C, 0x03, n, 0x00, 0x49, 0x00});
        sysex(player, {0x43, 0x10, 0x4C, 0x03, n, 0x0C, uint8_t(12 + n)}); // parts 13-16
    }
    for (uint8_t ch = 0; ch < 16; ++ch) {
        player.send({uint8_t(0xC0 | ch), uint8_t(ch % 2)});    // 16-bit or compressed
        player.send({uint8_t(0xB0 | ch), 93, 64});             // chorus send
        player.send({uint8_t(0xB0 | ch), 94, 64});             // variation send
        player.send({uint8_t(0xB0 | ch), 71, 90});             // resonance
        player.send({uint8_t(0xB0 | ch), 74, 48});             // cutoff
        sysex(player, {0x43, 0x10, 0x4C, 0x0A, ch, 0x20, 80}); // high-pass
        for (uint8_t k = 0; k < 8; ++k)
            player.send({uint8_t(0x90 | ch), uint8_t(40 + 5 * k + ch), 100});
    }
}

// "--fx": every effect flow of the --types list on noise.
int command() { return gEffects ? mu2000_fx_bench(gFlows) : -1; }

} // namespace

const BenchLoad mu2000_bench{"mu2000", "", "--fx [--types LIST]", &configure, &start, nullptr, &command};

} // namespace bench
