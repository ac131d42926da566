// Silent blocks into an empty modulated delay skip its kernel: the samples are the ones the
// whole kernel gives, through silences, bursts, their tails and resets.
#include <random>

#include "modules/mu2000/effects/modulation/modulated_delay.h"
#include "tests/mu2000/effects/fx_fixture.h"

namespace zez2000::native_fx {
namespace {

using ModulatedDelayRest = FxFixture;

// Two flows get the same configuration and the same input blocks, and only the second is forced
// through the whole kernel, so a difference in output can come only from the path taken for a
// block.
TEST_F(ModulatedDelayRest, SilenceIntoAnEmptyFlowGivesTheWholeKernelsSamples)
{
    // The fixed seed makes a failing block reproducible. Input and controls are drawn once per
    // block and shared by both flows.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> sample(-0.8f, 0.8f), control(0.0f, 0.999f);
    for (int32_t algorithm : {0, 18, 20, 22, 24, 26}) {
        uint16_t words[128], lfo[6] = {0x1105, 0x2206, 0x3307, 0x4408, 0x5509, 0x660A};
        for (uint16_t &w : words)
            w = uint16_t(rng() & 0x3FFF);
        kit.record(0, 0, 0, words, lfo);
        kit.row(0, 0, 0, 0);
        effect_owner resting = make_effect_flow(0), full = make_effect_flow(0);
        ASSERT_TRUE(resting && full);
        configure(*resting, block(0, 0, algorithm));
        configure(*full, block(0, 0, algorithm));
        auto *f = dynamic_cast<flow_runner<modulated_delay_flow> *>(full.get());
        ASSERT_NE(f, nullptr);
        f->flow().full_blocks = true;
        for (int b = 0; b < 600; ++b) {
            // By now the flow has had 230 silent blocks after the first burst. Both flows are
            // reset together, then stay silent until block 580, which tests the emptied state
            // again.
            if (b == 400) {
                resting->reset();
                full->reset();
            }
            // The lengths repeat every five blocks, 87 samples in all, so bursts and silences meet
            // full, partial and single-sample calls.
            const int32_t n = std::array{32, 5, 32, 1, 17}[size_t(b) % 5];
            const bool loud = (b >= 150 && b < 170) || b >= 580;
            float in_l[32], in_r[32], c[6][32], a[2][32], z[2][32];
            for (int32_t i = 0; i < n; ++i) {
                // Silence on the left alternates 0.0 and -0.0, so both signs of zero must count as
                // silence without changing the result.
                in_l[i] = loud ? round24(sample(rng)) : (i % 2 ? -0.0f : 0.0f);
                in_r[i] = loud ? round24(sample(rng)) : 0.0f;
                for (auto &row : c)
                    row[i] = control(rng);
            }
            const float *const controls[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            resting->process(in_l, in_r, controls, nullptr, a[0], a[1], n);
            full->process(in_l, in_r, controls, nullptr, z[0], z[1], n);
            // Comparing bytes tells -0.0 from 0.0, which a float comparison would treat as equal.
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(std::memcmp(a[ch], z[ch], sizeof(float) * size_t(n)), 0)
                    << "algorithm " << algorithm << " block " << b;
        }
    }
}

} // namespace
} // namespace zez2000::native_fx
