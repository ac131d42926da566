// Voices rendered ahead of the mix blocks, across the voice timers that change nothing: the
// output is that of one voice render per block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/mu2000/data/flash_map.h"
#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;
namespace flash_map = zez2000::flash_map;

namespace {

// The kit with portamento rates, filter-LFO depths and key follow, and the element's bytes.
std::function<void(std::vector<uint8_t> &)> kit_with(std::initializer_list<std::pair<int, int>> bytes)
{
    const auto element = mu2000_test::element(bytes);
    return [element](std::vector<uint8_t> &flash) {
        for (int t = 0; t < 128; ++t)
            flash[size_t(flash_map::kPortamentoRates + 2 * t)] = 1;
        for (int i = 0; i < 128; ++i)
            flash[size_t(flash_map::kFilterLfoDepths + i)] = uint8_t(i);
        element(flash);
    };
}

} // namespace

TEST(Mu2000VoiceAhead, RendersAsOneVoiceRenderPerBlock)
{
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> patch;
        bool crossed; // some timer point is crossed (random pitch steps never are)
    };
    const Case cases[] = {
        {"settled", kit_with({{19, 6}}), true},
        // Filter envelope stages, then a settled one.
        {"filter envelope", kit_with({{19, 6}, {50, 40}, {51, 30}, {52, 20}, {54, 20}, {55, 110}, {56, 40}, {57, 90}}),
         true},
        {"filter lfo", kit_with({{19, 6}, {15, 60}}), true},
        {"lfo delay and fade", kit_with({{19, 6}, {9, 2}, {12, 8}, {13, 3}, {14, 40}, {16, 10}}), true},
        {"random pitch", kit_with({{19, 6}, {11, 60}, {14, 40}}), false},
    };
    for (const Case &c : cases) {
        Engine fast(c.patch), plain(c.patch);
        plain->wg.plain_paths = true;
        auto both = [&](std::initializer_list<uint8_t> m) {
            fast.midi(m);
            plain.midi(m);
        };
        for (uint8_t ch = 0; ch < 4; ++ch) {
            both({uint8_t(0xC0 | ch), uint8_t(ch % 2)});
            both({uint8_t(0xB0 | ch), 91, 0}); // dry, so that the effects sleep
            both({uint8_t(0xB0 | ch), 93, 0});
            both({uint8_t(0xB0 | ch), 94, 0});
            both({uint8_t(0xB0 | ch), 72, uint8_t(20 + 12 * ch)}); // releases of several lengths
            both({uint8_t(0xB0 | ch), 71, uint8_t(30 + 25 * ch)});
            for (uint8_t k = 0; k < 3; ++k)
                both({uint8_t(0x90 | ch), uint8_t(40 + 7 * k + 2 * ch), 100});
        }
        both({0xB2, 65, 127}); // portamento on channel 3
        both({0xB2, 5, 20});
        // Chunks of the front's 64 samples and of other lengths: a settled envelope moved to a
        // new level, a modulation change, a glide, the notes released.
        const int sizes[] = {64, 64, 37, 64, 441, 5, 64, 128};
        for (int chunk = 0; chunk < 1200; ++chunk) {
            if (chunk == 300)
                for (Engine *e : {&fast, &plain})
                    for (zez2000::voice_record &r : (*e)->vm.voices)
                        r.feg_current += 1500;
            if (chunk == 400)
                both({0xB1, 1, 100});
            if (chunk == 500)
                both({0x92, 70, 100});
            if (chunk == 700)
                for (uint8_t ch = 0; ch < 4; ++ch)
                    both({uint8_t(0xB0 | ch), 123, 0});
            const int n = sizes[chunk % 8];
            const std::vector<float> a = fast.render(n), b = plain.render(n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << c.name << " " << chunk;
        }
        EXPECT_EQ(fast->ahead.count, 0) << c.name; // nothing held past a render call
        if (c.crossed) {
            EXPECT_LT(fast->ahead.renders, plain->ahead.renders) << c.name; // fewer, longer voice renders
        }
        EXPECT_GT(fast->idle_samples, 0u) << c.name;
    }
}

TEST(Mu2000VoiceAhead, TheLastVoiceStoppingInsideARenderEndsTheIdleMixAsBefore)
{
    // Dry one-shot notes one at a time once the effects sleep: each stops at its own point of
    // the renders while its key is held (its timers running), and the mix goes idle from the
    // block where no voice sounds.
    auto one_shot = [](std::vector<uint8_t> &flash) { flash[size_t(flash_map::kKeySplitLists + 4)] = 0x40; };
    Engine fast(one_shot), plain(one_shot);
    plain->wg.plain_paths = true;
    auto both = [&](std::initializer_list<uint8_t> m) {
        fast.midi(m);
        plain.midi(m);
    };
    both({0xB0, 91, 0});
    both({0xB0, 93, 0});
    for (int i = 0; i < 72000; i += 64) {
        fast.render(64);
        plain.render(64);
    }
    ASSERT_TRUE(fast->effects_asleep());
    for (int note = 0; note < 120; ++note) {
        both({0x90, uint8_t(30 + note % 40), 100});
        for (int i = 0; i < 20 + note % 7; ++i) {
            const std::vector<float> a = fast.render(64), b = plain.render(64);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << note << " " << i;
        }
        both({0x80, uint8_t(30 + note % 40), 0});
    }
    EXPECT_LT(fast->ahead.renders, plain->ahead.renders);
    EXPECT_GT(fast->idle_samples, 0u);
}
