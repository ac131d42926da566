/*
 * Checks that the FIR kernels return bit-identical sums at each CPU level, both for separate jobs
 * and for groups of four rows over one history. A small seeded generator makes the inputs, so a
 * failure repeats on the next run. The plain level computes the reference, the level under test
 * works on the same numbers, and memcmp compares the raw floats, so even a different rounding
 * order fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine/sound/fir_lanes.h"

namespace {

std::string levelName(const ::testing::TestParamInfo<vonta::CpuLevel> &info) { return vonta::cpu_level_name(info.param); }

// One case per level; a level this processor does not run is skipped.
class FirLanes : public ::testing::TestWithParam<vonta::CpuLevel> {
protected:
    // A skip in SetUp keeps the test body from running, so no kernel is entered with instructions
    // the processor lacks.
    void SetUp() override
    {
        if (!vonta::processor_runs(GetParam()))
            GTEST_SKIP() << "this processor does not run " << vonta::cpu_level_name(GetParam());
    }
};
// Googletest instantiates a whole fixture class, so the test that would only compare plain with
// itself needs a class of its own.
class FirLanesBeyondPlain : public FirLanes {};

// Every level gives the plain kernel's floats, bit for bit, for any number of jobs (whole groups
// of four and the rest) and lengths.
TEST_P(FirLanesBeyondPlain, EveryLevelGivesThePlainSums)
{
    const vonta::CpuLevel level = GetParam();
    uint32_t rnd = 99;
    // The 24-bit integer fits a float exactly and the divisor is a power of two from 1 to 32768,
    // so magnitudes vary widely and the sums depend on the order of rounding.
    auto value = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return float(int32_t(rnd >> 8) - (1 << 23)) / float(1 << (rnd & 15));
    };
    for (int taps : {8, 192}) {
        std::vector<float> coef(size_t(taps) * 9), history(size_t(taps) * 9 + 32);
        for (float &c : coef)
            c = value() * 1e-7f;
        for (float &h : history)
            h = float(int32_t(value()) % 32768);
        for (int count = 1; count <= 9; ++count) {
            std::vector<float> want(static_cast<size_t>(count)), got(static_cast<size_t>(count));
            std::vector<vonta::FirJob> jobs;
            // Both runs get the same coefficients and histories, and only the output pointers
            // differ. History starts lie 3 floats apart, which varies their alignment.
            auto make = [&](std::vector<float> &out) {
                jobs.clear();
                for (int i = 0; i < count; ++i)
                    jobs.push_back({coef.data() + size_t(i) * size_t(taps), history.data() + 3 * i, &out[size_t(i)]});
            };
            make(want);
            vonta::firSums(jobs.data(), count, taps, vonta::CpuLevel::plain);
            make(got);
            vonta::firSums(jobs.data(), count, taps, level);
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(count)))
                << "taps " << taps << " count " << count;
        }
    }
}

// Rows shifted by 0 to 7 places over a history that much further back, alone and in groups of
// four over one history, give the sums of the rows as they are.
TEST_P(FirLanes, ShiftedRowsGiveTheRowsSums)
{
    const vonta::CpuLevel lanes = GetParam();
    uint32_t rnd = 7;
    auto value = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return float(int32_t(rnd >> 8) - (1 << 23)) / float(1 << (rnd & 15));
    };
    const int taps = 190, padded = 192, length = 200;
    // Shifted row s has its taps at s to s + 189 and zeros around them; for s = 7 the last is at
    // 196, inside the 200.
    std::vector<float> rows(size_t(padded) * 8, 0.0f), shifted(size_t(length) * 8, 0.0f);
    std::vector<float> history(size_t(length) + 64);
    for (float &h : history)
        h = float(int32_t(value()) % 32768);
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < taps; ++k)
            rows[size_t(s * padded + k)] = shifted[size_t(s * length + s + k)] = value() * 1e-7f;
    const int base = 9;
    auto own = [&](int s) { return history.data() + base + s; };
    float want[8];
    for (int s = 0; s < 8; ++s) {
        vonta::FirJob job{rows.data() + s * padded, own(s), &want[s]};
        vonta::firSums(&job, 1, padded, vonta::CpuLevel::plain);
    }
    const int sets[3][4] = {{6, 4, 2, 0}, {5, 3, 1, 0}, {7, 0, 3, 1}};
    float got[8];
    std::vector<vonta::FirJob> jobs;
    // Taking s off the history pointer cancels the shift: coefficient s + k still meets sample
    // base + s + k.
    for (int s = 0; s < 8; ++s)
        jobs.push_back({shifted.data() + s * length, own(s) - s, &got[s], s});
    vonta::firSums(jobs.data(), 8, length, lanes);
    EXPECT_EQ(0, std::memcmp(got, want, sizeof(got)));
    for (const auto &set : sets) {
        // The four rows share one history pointer, so the shift alone places each row; output t
        // belongs to row set[t].
        vonta::FirGroup group{};
        group.history = history.data() + base;
        for (int t = 0; t < 4; ++t) {
            group.coef[t] = shifted.data() + set[t] * length;
            group.out[t] = &got[t];
            group.shift[t] = set[t];
        }
        vonta::firGroupSums(&group, 1, length, lanes);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(0, std::memcmp(&got[t], &want[set[t]], sizeof(float))) << "shift " << set[t];
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FirLanes, ::testing::ValuesIn(vonta::kCpuLevels), levelName);
INSTANTIATE_TEST_SUITE_P(Levels, FirLanesBeyondPlain, ::testing::Values(vonta::CpuLevel::sse2, vonta::CpuLevel::avx2),
                         levelName);

} // namespace
