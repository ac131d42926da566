// A short sweep of every flow: finite outputs inside [-1, 1), call splits that change nothing
// and, where the processor runs avx2, fused kernel builds that give the plain
// builds' samples to the bit (the full sweep is module-probe mu2000 fx-sweep).
#include <gtest/gtest.h>

#include "modules/mu2000/effects/testkit/fx_sweep.h"

namespace zez2000::fx_kit {
namespace {

TEST(EffectSweep, EveryFlowQuick)
{
    sweep_options options;
    options.values_per_param = 3;
    options.rows = 2;
    for (const sweep_flow &flow : sweep_flows()) {
        const sweep_report r = run_sweep(flow, options);
        EXPECT_GT(r.configurations, 0u) << flow.name;
        for (const std::string &f : r.failures)
            ADD_FAILURE() << f;
    }
}

} // namespace
} // namespace zez2000::fx_kit
