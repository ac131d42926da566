// An effect slot's output limit in lanes against one by one, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "modules/mu2000/effect_host/output_limit.h"

TEST(Mu2000OutputLimit, LanesLimitAsOneByOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Values where two versions could part: both zeros, the limits and their nearest neighbours
    // outside, infinities, NaNs of both signs and denormals.
    const float edges[] = {0.0f,  -0.0f,  1.0f,    -1.0f,   std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f),
                           inf,   -inf,   std::nanf(""), -std::nanf(""), 1e-41f,   -1e-41f,
                           0.5f,  -0.75f, 3.0f,    -1e30f};
    constexpr int kEdges = int(sizeof edges / sizeof edges[0]);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = trial < 33 ? trial : int(rng() % 33);
        // The first 33 trials take each length from 0 to 32 once, so every remainder after full
        // lanes occurs; later trials pick a length at random.
        float a[32], b[32];
        for (int i = 0; i < n; ++i)
            a[i] = rng() % 3 ? edges[rng() % kEdges] : value(rng);
        std::memcpy(b, a, sizeof(float) * size_t(n));
        zez2000::limit_output(a, n);
        zez2000::limit_output_plain(b, n);
        // Compared as bytes because a NaN never equals itself and 0.0 equals -0.0.
        ASSERT_EQ(std::memcmp(a, b, sizeof(float) * size_t(n)), 0) << "trial " << trial;
    }
}
