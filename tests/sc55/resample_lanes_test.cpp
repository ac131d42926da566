// The SC-55's resampling lanes against the shared resampler's pair step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "modules/sc55/resample_lanes.h"

using namespace sc55;

// The lanes and the chosen path give the shared path's output and history over calls of
// every size, through loud input, silence and input that clips.
TEST(Sc55ResampleLanes, LanesAndChosenPathEqualTheSharedPath)
{
    const bool lanes_run = resampleLanesAvailable();
    modules::resampler_2to3_state shared, lanes, chosen;
    modules::init_resampler_2to3(&shared);
    modules::init_resampler_2to3(&lanes);
    modules::init_resampler_2to3(&chosen);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int call = 0; call < 400; ++call) {
        const int pairs = 1 + call % 70;
        const bool silent = call % 7 == 3 || call % 7 == 4;
        std::vector<float> left(2 * pairs), right(2 * pairs);
        for (int j = 0; j < 2 * pairs; ++j) {
            left[j] = silent ? 0.0f : u(rng);
            right[j] = silent ? 0.0f : u(rng) * 0.01f;
        }
        std::vector<int16_t> a(6 * pairs), b(6 * pairs), c(6 * pairs);
        modules::resample_pairs_2to3(shared, left.data(), right.data(), pairs, a.data());
        resample_pairs(chosen, left.data(), right.data(), pairs, c.data());
        ASSERT_EQ(a, c) << "call " << call;
        ASSERT_EQ(std::memcmp(&shared, &chosen, sizeof shared), 0) << "call " << call;
        if (lanes_run) {
            resample_pairs_lanes(lanes, left.data(), right.data(), pairs, b.data());
            ASSERT_EQ(a, b) << "call " << call;
            ASSERT_EQ(std::memcmp(&shared, &lanes, sizeof shared), 0) << "call " << call;
        }
    }
}
