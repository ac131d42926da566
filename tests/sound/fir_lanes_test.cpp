#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/sound/fir_lanes.h"

namespace {

// Every path gives the plain path's floats, bit for bit, for any number of jobs (whole groups
// of four and the rest) and lengths.
TEST(FirLanes, EveryPathGivesThePlainSums)
{
    uint32_t rnd = 99;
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
            auto make = [&](std::vector<float> &out) {
                jobs.clear();
                for (int i = 0; i < count; ++i)
                    jobs.push_back({coef.data() + size_t(i) * size_t(taps), history.data() + 3 * i, &out[size_t(i)]});
            };
            make(want);
            vonta::firSums(jobs.data(), count, taps, vonta::FirLanes::Plain);
            for (vonta::FirLanes lanes : {vonta::FirLanes::Sse, vonta::FirLanes::Avx}) {
                make(got);
                vonta::firSums(jobs.data(), count, taps, lanes);
                EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(count)))
                    << "taps " << taps << " count " << count << " lanes " << int(lanes);
            }
        }
    }
}

} // namespace
