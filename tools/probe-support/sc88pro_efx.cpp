// module-probe sc88pro efx TYPE --impulse L|R|noise [--samples N]: one insertion program on
// its defaults, fed an impulse on one channel or full-scale noise; prints every non-zero
// output sample and a summary line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/sc88pro/insertion/insertion_host.h"
#include "modules/sc88pro/insertion/insertion_internal.h"
#include "tools/options.h"
#include "tools/probe-support/probe.h"

namespace probe {

namespace {

constexpr int32_t kImpulse = 0x400000; // half scale
constexpr int64_t kDefaultSamples = 32000;

uint64_t pack(int32_t left, int32_t right) {
    // Each half goes through uint32_t first so that a negative left sample is not sign-extended
    // over the right one: pack(-1, 0) gives 0x00000000FFFFFFFF.
    return uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32;
}

} // namespace

bool parse_insertion_type(const std::string &text, uint8_t &msb, uint8_t &lsb) {
    unsigned a = 0;
    unsigned b = 0;
    char tail = 0;
    // The trailing %c catches leftovers: "01/10x" converts three items instead of two and is
    // refused. Single digits such as "1/2" pass, while "80/00" fails the range test.
    if (std::sscanf(text.c_str(), "%2x/%2x%c", &a, &b, &tail) != 2 || a > 0x7F || b > 0x7F)
        return false;
    msb = uint8_t(a);
    lsb = uint8_t(b);
    return true;
}

int sc88pro_efx_command(const std::vector<std::string> &arguments) {
    tools::Options args("module-probe", usage_text(), arguments);
    std::string type, impulse;
    int64_t samples = kDefaultSamples;
    while (args.next())
        if (!args.value("--impulse", impulse) && !args.number("--samples", int64_t(1), int64_t(32000 * 600), samples) &&
            !args.operand(type))
            args.unknown();
    uint8_t msb = 0;
    uint8_t lsb = 0;
    if (type.empty())
        args.missing("MM/LL");
    else if (!parse_insertion_type(type, msb, lsb))
        args.fail("not an insertion type: " + type + " (MM/LL in hexadecimal, each 00 to 7F)");
    if (impulse.empty())
        args.missing("--impulse L|R|noise");
    else if (impulse != "L" && impulse != "R" && impulse != "noise")
        args.badValue("--impulse", impulse, "L, R or noise");
    if (args.failed())
        return args.usageError();

    gs88::InsertionHost host;
    const gs88::InsertionHostProbe state(host);
    host.setInsertionEnabled(true);
    host.selectType(msb, lsb);
    const gs88::InsertionTypeDescriptor &wanted = state.selectedType();
    // The selection is confirmed by reading back the descriptor the host now holds; a different
    // pair of bytes means the type does not exist.
    if (wanted.msb != msb || wanted.lsb != lsb)
        return args.usageError("no insertion type " + type);
    // The switch runs as in the engine: a control tick every 256 samples.
    uint64_t clock = 0;
    auto step = [&](uint64_t input) {
        // The clock counts on from the switch into the measured run. If the switch took 300
        // samples, the next tick comes at clock 512, which is output sample 212.
        if (clock++ % 256 == 0)
            host.tickWait();
        return host.processSample(input);
    };
    host.beginSwitch();
    // Silence is fed until the switch ends, so that sample 0 of the measurement, which carries the
    // impulse, meets the new program.
    while (host.isSwitching())
        step(0);
    if (!state.hasProgram()) {
        std::fprintf(stderr, "efx: %02X/%02X \"%s\" has no program\n", msb, lsb, wanted.name);
        return 1;
    }
    std::printf("efx %02X/%02X \"%s\" impulse %s samples %lld\n", msb, lsb, wanted.name,
                impulse.c_str(), static_cast<long long>(samples));
    // The seed is fixed, so every run gets the same noise. It must not be zero, because the shifts
    // and xors below would then give zero for ever.
    uint32_t noise = 0x12345678;
    int64_t nonzero = 0;
    int64_t first = -1;
    int64_t last = -1;
    int32_t peak = 0;
    for (int64_t n = 0; n < samples; ++n) {
        uint64_t input = 0;
        if (impulse == "noise") {
            int32_t ch[2];
            for (int32_t &c : ch) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Keeps the low 24 bits and extends their sign: 0x800000 becomes -8388608 and
                // 0x7FFFFF stays 8388607.
                c = int32_t(noise << 8) >> 8; // full-scale 24-bit
            }
            input = pack(ch[0], ch[1]);
        } else if (n == 0) {
            // Only sample 0 carries the impulse; later inputs are zero, so what follows is the
            // program's own response.
            input = impulse == "L" ? pack(kImpulse, 0) : pack(0, kImpulse);
        }
        const uint64_t out = step(input);
        const int32_t left = int32_t(uint32_t(out));
        const int32_t right = int32_t(uint32_t(out >> 32));
        // Silent samples are not printed or counted. If all are silent, first and last stay -1 and
        // the peak 0 in the summary.
        if (left == 0 && right == 0)
            continue;
        std::printf("%lld: %d %d\n", static_cast<long long>(n), left, right);
        ++nonzero;
        if (first < 0)
            first = n;
        last = n;
        peak = std::max({peak, std::abs(left), std::abs(right)});
    }
    std::printf("nonzero=%lld first=%lld last=%lld peak=%d\n", static_cast<long long>(nonzero),
                static_cast<long long>(first), static_cast<long long>(last), peak);
    return 0;
}

} // namespace probe
