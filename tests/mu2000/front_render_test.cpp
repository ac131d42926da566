// The module's 48 kHz render passes silence through without the resampler's ring: the same
// samples as the plain per-frame path, through notes, their tails, the sleep of every effect
// and notes again, in render calls of every size.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/data/revision_builtin.h"
#include "tests/mu2000/fixture.h"

TEST(Mu2000FrontRender, SilencePassesAsThePlainPathGivesIt)
{
    zez2000::module_state fast, plain;
    for (zez2000::module_state *m : {&fast, &plain}) {
        m->profile = &zez2000::kit::profile();
        zez2000::rom_file_set set = mu2000_test::kitSet();
        std::string message;
        ASSERT_TRUE(zez2000::mu2000_load(*m, set, message)) << message;
    }
    zez2000::mu2000_engine(plain)->wg.plain_paths = true;
    auto send = [&](std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> b(bytes);
        for (zez2000::module_state *m : {&fast, &plain})
            ASSERT_EQ(zez2000::mu2000_midi_in(*m, b.data(), int32_t(b.size())), int32_t(b.size()));
    };
    const int sizes[] = {1, 7, 96, 480, 33, 2};
    std::vector<int16_t> a(2 * 480), b(2 * 480);
    int call = 0;
    bool heard = false;
    auto play = [&](int frames) {
        for (int done = 0; done < frames; ++call) {
            const int n = std::min(sizes[call % 6], frames - done);
            zez2000::mu2000_render(fast, a.data(), n);
            zez2000::mu2000_render(plain, b.data(), n);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(int16_t) * 2 * size_t(n)), 0) << "call " << call;
            for (int i = 0; i < 2 * n; ++i)
                heard = heard || a[size_t(i)] != 0;
            done += n;
        }
    };
    play(48000); // silence from load on
    for (int round = 0; round < 2; ++round) {
        send({0x90, uint8_t(60 + round), 100, 0x91, 67, 90});
        play(24000);
        send({0x80, uint8_t(60 + round), 0, 0x81, 67, 0});
        play(6 * 48000); // the tails, then every effect asleep
    }
    EXPECT_TRUE(heard);
    EXPECT_GT(zez2000::mu2000_engine(fast)->idle_samples, 44100u);
}
