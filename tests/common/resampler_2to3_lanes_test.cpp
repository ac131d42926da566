// The 2:3 resampler's lanes against its pair step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "modules/common/resampler_2to3_lanes.h"

using namespace modules;

// One case per level; a level this processor does not run is skipped.
class Resampler2to3Lanes : public ::testing::TestWithParam<vonta::CpuLevel> {};

// The chosen path of every level the processor runs gives the plain pair step's output and
// history over calls of every size, through loud input, silence (zeros of both signs, into a
// history that is silent or not) and input that clips; so do the lanes alone (at avx2).
TEST_P(Resampler2to3Lanes, EveryLevelEqualsThePairStep)
{
    const vonta::CpuLevel level = GetParam();
    if (!vonta::processor_runs(level))
        GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(level);
    [[maybe_unused]] const bool lanes_run = level == vonta::CpuLevel::avx2;
    resampler_2to3_state shared, lanes, chosen;
    init_resampler_2to3(&shared);
    init_resampler_2to3(&lanes);
    init_resampler_2to3(&chosen);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int call = 0; call < 400; ++call) {
        const int pairs = 1 + call % 70;
        const bool silent = call % 7 == 3 || call % 7 == 4;
        std::vector<float> left(2 * pairs), right(2 * pairs);
        for (int j = 0; j < 2 * pairs; ++j) {
            left[j] = silent ? (j % 3 ? 0.0f : -0.0f) : u(rng);
            right[j] = silent ? 0.0f : u(rng) * 0.01f;
        }
        std::vector<int16_t> a(6 * pairs), b(6 * pairs), c(6 * pairs);
        resample_pairs_2to3(shared, left.data(), right.data(), pairs, a.data());
        resample_pairs_2to3_chosen(resampler_2to3_kernels_for(level), chosen, left.data(), right.data(), pairs,
                                   c.data());
        ASSERT_EQ(a, c) << "call " << call;
        ASSERT_EQ(std::memcmp(&shared, &chosen, sizeof shared), 0) << "call " << call;
#if VONTA_X86
        if (lanes_run) {
            resample_pairs_2to3_lanes_avx2(lanes, left.data(), right.data(), pairs, b.data());
            ASSERT_EQ(a, b) << "call " << call;
            ASSERT_EQ(std::memcmp(&shared, &lanes, sizeof shared), 0) << "call " << call;
        }
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Resampler2to3Lanes, ::testing::ValuesIn(vonta::kCpuLevels),
                         [](const ::testing::TestParamInfo<vonta::CpuLevel> &info) {
                             return std::string(vonta::cpu_level_name(info.param));
                         });
