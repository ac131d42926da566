#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "modules/sc88pro/voice/generator_kernels.h"

namespace {

using namespace gs88;

// One case per level (the scalar loops' mix at plain, else the level's set); a level this
// processor does not run is skipped.
class Sc88proKernelMix : public ::testing::TestWithParam<vonta::CpuLevel> {};

TEST_P(Sc88proKernelMix, EverySetMatchesThePlainSums)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    const GeneratorKernels *kernels = generatorKernelsFor(level);
    if (level != vonta::CpuLevel::plain && !kernels)
        GTEST_SKIP() << "no kernel set at " << vonta::cpu_level_name(level) << " in this build";
    auto *const mix = kernels ? kernels->mix : &mixSends_plain;
    // Random 24-bit inputs with the extremes, every level's edge, one to four sends with buses
    // that repeat, lengths with and without a tail, and buses near both clamps.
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
        std::vector<int32_t> got = start;
        int32_t *buses[4];
        for (int k = 0; k < sends; ++k)
            buses[k] = got.data() + target[k] * n;
        mix(buses, levels, sends, x.data(), n);
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Sc88proKernelMix, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });

} // namespace
