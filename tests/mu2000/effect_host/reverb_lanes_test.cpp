// The system reverb's lane form against its one-sample form, to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "modules/mu2000/effect_host/system_reverb.h"
#include "tests/mu2000/fixture.h"

namespace {

// Runs the system reverb three ways over the same input and requires the same output bits from
// each. A case names a parameter set, which kit_params computes from a program number and numbered
// changes to the defaults; some cases then overwrite computed fields. All three reverbs are
// configured from one set and process the same blocks of 1 to 32 samples. State carries over from
// call to call, so a difference in a delay line or filter can still show up blocks later.
zez2000::reverb_params kit_params(int program, std::initializer_list<std::pair<int, int>> changes = {})
{
    zez2000::reverb_selection sel;
    sel.flash = zez2000::flash_view(mu2000_test::kit().program);
    sel.program = program;
    // Entry 0 is parameter 1, so the change {15, 100} replaces the 64 at index 14.
    static constexpr uint16_t kDefaults[16] = {40, 10, 20, 0, 50, 0, 0, 0, 0, 0, 10, 3, 64, 20, 64, 0};
    std::memcpy(sel.params, kDefaults, sizeof kDefaults);
    // Numbers count from 1 and are not range-checked; a repeated number keeps its last value.
    for (auto [number, value] : changes)
        sel.params[number - 1] = uint16_t(value);
    zez2000::reverb_params p;
    zez2000::compute_reverb_params(sel, p);
    return p;
}

// The set is a function so that a case can compute it from the kit and then edit the result.
struct reverb_case {
    const char *name;
    std::function<zez2000::reverb_params()> params;
};

TEST(Mu2000ReverbLanes, RenderAsOneSampleAtATime)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const reverb_case cases[] = {
        {"hall", [] { return kit_params(1); }},
        {"feedback, wide spread", [] { return kit_params(1, {{15, 100}, {2, 127}, {1, 70}}); }},
        {"feedback down", [] { return kit_params(3, {{15, 10}, {12, 63}}); }},
        {"room", [] { return kit_params(9, {{6, 40}, {9, 5}}); }},
        {"room, long", [] { return kit_params(12, {{1, 69}, {14, 0}}); }},
        {"short lines",
         [] {
             zez2000::reverb_params p = kit_params(2, {{15, 90}});
             p.main_delay[0] = 3, p.main_delay[1] = 0; // blocks of three; the right line unchecked
             p.diff_delay[1] = 0, p.out_ap_delay[3] = 0;
             p.comb_delay[0] = 0, p.comb_tap_l[0] = p.comb_tap_r[0] = 0; // substitute taps
             p.comb_delay[3] = 0, p.comb_tap_l[3] = p.comb_tap_r[3] = 0;
             return p;
         }},
        {"echo without feedback",
         [] {
             zez2000::reverb_params p = kit_params(1);
             p.main_delay[0] = 0, p.main_delay[1] = 5; // reads what the block wrote
             return p;
         }},
        {"loud, not finite",
         [] {
             zez2000::reverb_params p = kit_params(1, {{15, 127}});
             // Samples reach 4 in size, so this input gain alone takes them to 14, far past full
             // scale.
             p.input_gain[0] = 3.5f, p.output_gain[1] = 30.0f, p.comb_a1[2] = 1.5f;
             p.hpf_a1[1] = std::numeric_limits<float>::quiet_NaN();
             return p;
         }},
    };
    for (const reverb_case &c : cases) {
        // The lanes in the build the process level takes and in the plain build.
        zez2000::system_reverb lanes, plain_lanes, plain;
        const zez2000::reverb_params p = c.params();
        lanes.configure(p);
        plain_lanes.configure(p);
        // Cleared after configure, so the choice holds whatever configure does with the flag.
        plain_lanes.fused = false;
        plain.configure(p);
        // Restarting the seed gives every case the same input.
        uint32_t seed = 7;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        float in_l[32], in_r[32], la[32], ra[32], lb[32], rb[32], lc[32], rc[32];
        for (int call = 0; call < 3000; ++call) {
            const int n = 1 + int(next() % 32);
            for (int i = 0; i < n; ++i) {
                const uint32_t x = next();
                // The top 24 bits less 2^23 give -1 to 1 - 2^-23, all exact in a float.
                float v = float(int32_t(x >> 8) - (1 << 23)) / float(1 << 23);
                // Order matters: a draw divisible by both 97 and 5 becomes a special value and is
                // not scaled.
                if (call > 2000)
                    v = 0.0f; // the tail
                else if (x % 97 == 0)
                    v = (x >> 7) % 2 ? inf : -0.0f;
                else if (x % 89 == 0)
                    v = call > 1900 ? nan : 1e-41f; // a NaN stays in the filter states
                else if (x % 5 == 0)
                    v *= 4.0f;
                in_l[i] = v;
                // For 0.5 the right input is -0.375 or 0.5; in the tail this gives zeros of both
                // signs.
                in_r[i] = (x >> 3) % 3 ? -v * 0.75f : v;
            }
            lanes.process(in_l, in_r, la, ra, n);
            plain.process(in_l, in_r, lb, rb, n, true);
            plain_lanes.process(in_l, in_r, lc, rc, n);
            // Bits are compared because a NaN never equals itself and -0 equals 0; only the first
            // n floats were written.
            ASSERT_EQ(std::memcmp(la, lb, sizeof(float) * size_t(n)), 0) << c.name << " call " << call;
            ASSERT_EQ(std::memcmp(ra, rb, sizeof(float) * size_t(n)), 0) << c.name << " call " << call;
            ASSERT_EQ(std::memcmp(lc, lb, sizeof(float) * size_t(n)), 0) << c.name << " plain lanes, call " << call;
            ASSERT_EQ(std::memcmp(rc, rb, sizeof(float) * size_t(n)), 0) << c.name << " plain lanes, call " << call;
        }
    }
}

} // namespace
