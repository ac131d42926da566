// The plain and the fused build of every effect's kernel give the same samples to the bit.
#include <random>

#include "tests/mu2000/effects/fx_fixture.h"

namespace zez2000::native_fx {
namespace {

// Compares two instances of one effect, each driven through a different build. The generator has a
// fixed seed and runs on from type to type, so a run is repeatable, but adding or reordering types
// changes the data of the later ones.
struct KernelBuilds : FxFixture {
    // Seeded record words, so that every coefficient is live.
    template <size_t N> void seed(uint16_t (&words)[N])
    {
        // Keeps the low 14 bits, so words lie between 0 and 16383.
        for (uint16_t &w : words)
            w = uint16_t(rng() & 0x3FFF);
    }
    // Runs both builds over the same seeded input and controls; true when every sample agrees.
    bool same_output(effect_flow &plain, effect_flow &fused)
    {
        auto *p = dynamic_cast<dual_build_flow *>(&plain);
        auto *f = dynamic_cast<dual_build_flow *>(&fused);
        // An effect that does not offer both builds counts as a mismatch instead of passing
        // unnoticed.
        if (!p || !f)
            return false;
        std::uniform_real_distribution<float> sample(-0.5f, 0.5f), control(0.0f, 0.999f);
        constexpr int32_t kN = 32;
        // 64 blocks of 32 give 2048 samples. Both flows keep their state between blocks, so a
        // small difference there can still surface later.
        for (int32_t k = 0; k < 64; ++k) {
            float in_l[kN], in_r[kN], c[6][kN], pl[kN], pr[kN], fl[kN], fr[kN];
            for (int32_t i = 0; i < kN; ++i) {
                in_l[i] = sample(rng);
                in_r[i] = sample(rng);
                for (auto &row : c)
                    row[i] = control(rng);
            }
            const float *const controls[6] = {c[0], c[1], c[2], c[3], c[4], c[5]};
            p->process_plain(in_l, in_r, controls, aux.data(), pl, pr, kN);
            f->process_avx2(in_l, in_r, controls, aux.data(), fl, fr, kN);
            // Compares bits, not values: 0.0 and -0.0 count as different, while identical NaNs
            // agree.
            if (std::memcmp(pl, fl, sizeof pl) != 0 || std::memcmp(pr, fr, sizeof pr) != 0)
                return false;
        }
        return true;
    }

    std::mt19937 rng{49};
    std::vector<float> aux = std::vector<float>(kAuxTableSize, 0.0f);
};

TEST_F(KernelBuilds, FusedBuildMatchesThePlainOneForEveryTypeAndKind)
{
    // The fused build uses instructions that a processor without avx2 cannot execute.
    if (!vonta::processor_runs(vonta::CpuLevel::avx2))
        GTEST_SKIP() << "no avx2 level here";
    for (int32_t type = 0; type < 32; ++type) {
        if (type == 8 || type == 12)
            continue;
        uint16_t words[128], lfo[6] = {};
        seed(words);
        // The same words go into all three sets, so the outcome does not depend on which set the
        // decoder reads.
        for (int set = 0; set < 3; ++set) {
            kit.record(set, type, 0, words, lfo);
            kit.row(set, type, 0, 0);
        }
        effect_owner plain = make_effect_flow(type), fused = make_effect_flow(type);
        ASSERT_TRUE(plain && fused) << type;
        configure(*plain, block(type, 0, 0));
        configure(*fused, block(type, 0, 0));
        EXPECT_TRUE(same_output(*plain, *fused)) << "type " << type;
    }
    for (int32_t kind = 0; kind < 4; ++kind) {
        uint16_t words[56];
        seed(words);
        kit.chorus_record(kind, 0, words);
        kit.chorus_row(kind, 0, 0);
        effect_owner plain = make_system_flow(kind), fused = make_system_flow(kind);
        ASSERT_TRUE(plain && fused) << kind;
        // One result serves both calls because only the samples are compared.
        system_effect_result r{};
        plain->configure_system(system_block(uint32_t(kind), 0), r);
        fused->configure_system(system_block(uint32_t(kind), 0), r);
        EXPECT_TRUE(same_output(*plain, *fused)) << "system kind " << kind;
    }
}

} // namespace
} // namespace zez2000::native_fx
