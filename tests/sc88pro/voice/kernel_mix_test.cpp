#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "modules/sc88pro/voice/generator_kernels.h"

namespace {

using namespace gs88;

TEST(Sc88proKernelMix, EverySetMatchesThePlainSums)
{
    // Random 24-bit inputs with the extremes, every level's edge, one to four sends with buses
    // that repeat, lengths with and without a tail, and buses near both clamps.
    struct Mix {
        const char *name;
        void (*mix)(int32_t *const *buses, const int32_t *levels, int sends, const int32_t *x, int n);
    };
    std::vector<Mix> sets = {{"plain", &mixSends_plain}};
    for (vonta::CpuLevel level : vonta::kCpuLevels)
        if (vonta::processor_runs(level) && generatorKernelsFor(level))
            sets.push_back({generatorKernelsFor(level)->name, generatorKernelsFor(level)->mix});
    std::mt19937 rng(7);
    constexpr int kMaxN = 77;
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + int(rng() % kMaxN);
        const int sends = 1 + round % 4;
        std::vector<int32_t> x(static_cast<size_t>(n));
        for (int32_t &v : x) {
            const uint32_t pick = rng() % 8;
            v = pick == 0 ? -0x800000 : pick == 1 ? 0x7FFFFF : pick == 2 ? int32_t(rng() % 1024) - 512
                                                                          : int32_t(rng() % 0x1000000) - 0x800000;
        }
        int32_t levels[4];
        int target[4];
        for (int k = 0; k < sends; ++k) {
            const uint32_t pick = rng() % 4;
            levels[k] = pick == 0 ? 1023 : pick == 1 ? 1 : int32_t(rng() % 1024);
            target[k] = int(rng() % 3); // three buses for four sends: some repeat
        }
        std::vector<int32_t> start(static_cast<size_t>(3 * n));
        for (int32_t &v : start)
            v = rng() % 4 == 0 ? (rng() % 2 ? 0x7FFF00 : -0x7FFF00) : int32_t(rng() % 0x1000000) - 0x800000;
        std::vector<int32_t> expected = start;
        for (int k = 0; k < sends; ++k)
            for (int i = 0; i < n; ++i) {
                int32_t &b = expected[size_t(target[k] * n + i)];
                const int64_t sum = int64_t(b) + int64_t(x[size_t(i)]) * levels[k] / 512;
                b = int32_t(sum < -0x800000 ? -0x800000 : sum > 0x7FFFFF ? 0x7FFFFF : sum);
            }
        for (const Mix &set : sets) {
            std::vector<int32_t> got = start;
            int32_t *buses[4];
            for (int k = 0; k < sends; ++k)
                buses[k] = got.data() + target[k] * n;
            set.mix(buses, levels, sends, x.data(), n);
            ASSERT_EQ(got, expected) << set.name << " round " << round;
        }
    }
}

} // namespace
