// The 2:3 resampler's lanes against its pair step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "modules/common/resampler_2to3_lanes.h"

using namespace modules;

// The chosen path of every level the processor runs gives the plain pair step's output and
// history over calls of every size, through loud input, silence (zeros of both signs, into a
// history that is silent or not) and input that clips; so do the lanes alone.
TEST(Resampler2to3Lanes, EveryLevelEqualsThePairStep)
{
    [[maybe_unused]] const bool lanes_run = vonta::processor_runs(vonta::CpuLevel::avx2);
    resampler_2to3_state shared, lanes, chosen[3];
    init_resampler_2to3(&shared);
    init_resampler_2to3(&lanes);
    for (resampler_2to3_state &c : chosen)
        init_resampler_2to3(&c);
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
        for (vonta::CpuLevel level : vonta::kCpuLevels) {
            if (!vonta::processor_runs(level))
                continue;
            resampler_2to3_state &s = chosen[int(level)];
            resample_pairs_2to3_chosen(resampler_2to3_kernels_for(level), s, left.data(), right.data(), pairs,
                                       c.data());
            ASSERT_EQ(a, c) << "call " << call << " " << vonta::cpu_level_name(level);
            ASSERT_EQ(std::memcmp(&shared, &s, sizeof shared), 0) << "call " << call;
        }
#if VONTA_X86
        if (lanes_run) {
            resample_pairs_2to3_lanes_avx2(lanes, left.data(), right.data(), pairs, b.data());
            ASSERT_EQ(a, b) << "call " << call;
            ASSERT_EQ(std::memcmp(&shared, &lanes, sizeof shared), 0) << "call " << call;
        }
#endif
    }
}
