#include <gtest/gtest.h>

#include <vector>

#include "tests/sound/fm_test_chip.h"

namespace {

struct Write {
    uint8_t reg;
    uint8_t data;
};

// A chip set up by the writes, with voices 0-2 keyed for a while and then released: the release
// tails run on below the quiet attenuation, while no channel is active any more.
struct SilenceChip {
    TestChip t;
    explicit SilenceChip(const std::vector<Write> &setup)
    {
        for (uint32_t c = 0; c < 3; ++c) {
            t.simple_voice(c, uint8_t(0x20 + 9 * c));
            t.write(uint8_t(0x38 + c), 0x73);                      // PM and AM sensitivity
            t.write(uint8_t(0xa0 + c), 0x80);                      // AM on operator 1
            t.write(uint8_t(0xe0 + c), uint8_t(0x0a + c));      // operator 1 releases fast,
            t.write(uint8_t(0xe0 + c + 16), uint8_t(0x08 + c)); // operator 2 in 6,000-25,000
        }
        for (const Write &w : setup)
            t.write(w.reg, w.data);
        for (uint32_t c = 0; c < 3; ++c)
            t.key_on(c, 0x3);
        t.render_left(3000);
        for (uint32_t c = 0; c < 3; ++c)
            t.key_off(c);
    }
    std::vector<uint8_t> state()
    {
        std::vector<uint8_t> bytes;
        fm::state_stream s(bytes, true);
        t.chip.transfer_state(s);
        const uint16_t *noise = t.engine().regs().lfo_waveform_table(3);
        for (uint32_t i = 0; i < 256; ++i) {
            bytes.push_back(uint8_t(noise[i]));
            bytes.push_back(uint8_t(noise[i] >> 8));
        }
        return bytes;
    }
};

TEST(FmSilence, SkippedSamplesMatchClockedOnes)
{
    const struct Case {
        const char *name;
        std::vector<Write> setup;
    } cases[] = {
        {"no LFO", {}},
        {"triangle AM and PM", {{0x18, 0xc8}, {0x1b, 0x02}, {0x19, 0x40}, {0x19, 0xff}}},
        {"sawtooth PM, fast LFO", {{0x18, 0xff}, {0x19, 0x80 | 0x25}}},
        {"noise waveform and noise", {{0x18, 0xe3}, {0x1b, 0x03}, {0x19, 0x7f}, {0x19, 0x90}, {0x0f, 0x8a}}},
        {"noise at its fastest", {{0x0f, 0x9f}, {0x18, 0x40}, {0x1b, 0x03}, {0x19, 0x11}}},
        {"noise waveform, fast LFO, AM only", {{0x18, 0xf9}, {0x1b, 0x03}, {0x19, 0x7f}, {0x0f, 0x80}}},
        {"noise waveform, middle LFO, AM only", {{0x18, 0xb3}, {0x1b, 0x03}, {0x19, 0x60}}},
        {"LFO held by the test bit", {{0x18, 0xc0}, {0x19, 0x30}, {0x19, 0xb0}, {0x01, 0x02}}},
    };
    const uint32_t n = 80000;
    for (const Case &c : cases) {
        SilenceChip clocked(c.setup), skipping(c.setup);
        uint32_t rnd = 7, position = 0, skipped = 0;
        while (position < n) {
            // Mostly long stretches, now and then a few samples.
            rnd = rnd * 1103515245u + 12345u;
            uint32_t want = (rnd >> 28) < 3 ? 1 + (rnd >> 16) % 4 : 1 + (rnd >> 16) % 3000;
            uint32_t done = skipping.t.chip.skip_silent(want);
            ASSERT_LE(done, want) << c.name;
            if (done == 0) {
                ASSERT_EQ(skipping.t.render_left(1), clocked.t.render_left(1)) << c.name << " " << position;
                position++;
                continue;
            }
            ASSERT_EQ(clocked.t.render_left(done), std::vector<int32_t>(done, 0)) << c.name << " " << position;
            ASSERT_EQ(skipping.state(), clocked.state()) << c.name << " " << position;
            position += done;
            skipped += done;
        }
        EXPECT_GT(skipped, n / 2) << c.name;
        // What the state leaves out (steps, levels, feedback) shows in the voices keyed again.
        for (SilenceChip *chip : {&clocked, &skipping})
            for (uint32_t c2 = 0; c2 < 3; ++c2)
                chip->t.key_on(c2, 0xf);
        EXPECT_EQ(skipping.t.render_left(4000), clocked.t.render_left(4000)) << c.name;
    }
}

TEST(FmSilence, NothingIsSkippedWhileAChannelIsActiveOrToBePrepared)
{
    TestChip t;
    EXPECT_EQ(t.chip.skip_silent(100), 0u); // the first clock prepares
    t.render_left(1);
    EXPECT_EQ(t.chip.skip_silent(100), 100u);
    t.write(0x28, 0x40);
    EXPECT_EQ(t.chip.skip_silent(100), 0u);
    t.render_left(1);
    // A keyed voice with both outputs off still counts as active.
    t.simple_voice(7, 0x40);
    t.write(0x27, 0x07);
    t.key_on(7);
    t.render_left(1);
    EXPECT_EQ(t.chip.skip_silent(100), 0u);
    t.key_off(7);
    t.render_left(1);
    EXPECT_EQ(t.chip.skip_silent(100), 0u); // still releasing audibly
    // The periodic prepare stays a clocked sample.
    TestChip idle;
    idle.render_left(1);
    uint32_t total = 0;
    while (uint32_t done = idle.chip.skip_silent(100000))
        total += done;
    EXPECT_EQ(total, 4096u);
    idle.render_left(1);
    EXPECT_EQ(idle.chip.skip_silent(100000), 4096u);
}

} // namespace
