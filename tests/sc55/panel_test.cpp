// The front panel: the display replay, the level bars and the snapshot exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "modules/sc55/front_state.h"
#include "modules/sc55/panel.h"
#include "modules/sc55/internal.h"
#include "tests/sc55/kit_load.h"

using namespace sc55;

namespace {

constexpr uint64_t kClocksPerMs = 20000;

// A UI copy whose part 1 (block 1) plays program 5 "Piano" and whose display ring holds
// the messages posted so far.
struct panel_bench {
    std::unique_ptr<panel_exchange> x = std::make_unique<panel_exchange>();

    panel_bench()
    {
        panel_snapshot &s = x->ui_copy;
        s.ring.engine_id = 7;
        for (panel_part &p : s.parts) {
            std::memset(p.name, ' ', 12);
            p.pan = 64;
            p.key_shift = 64;
        }
        panel_part &p = s.parts[1];
        p.program = 4;
        p.level = 100;
        p.pan = 0;
        p.reverb = 40;
        p.key_shift = 52;
        std::memcpy(p.name, "Piano", 5);
    }
    void post(uint64_t ms, uint8_t kind, const std::string &text)
    {
        display_ring &r = x->ui_copy.ring;
        ++r.count;
        display_message &m = r.slots[r.count % 64];
        m = display_message{};
        m.time = ms * kClocksPerMs;
        m.kind = kind;
        m.length = uint8_t(text.size());
        std::memcpy(m.data, text.data(), text.size());
        if (kind == 0)
            r.latest_text = m;
        if (kind == 1)
            r.latest_dots = m;
    }
    modules::FrontPanel at(uint64_t ms)
    {
        x->ui_copy.engine_time = ms * kClocksPerMs;
        modules::FrontPanel panel;
        fill_front_panel(*x, panel, ms);
        return panel;
    }
    std::string text(uint64_t ms)
    {
        modules::FrontPanel p = at(ms);
        return std::string(p.text, 16);
    }
};

const std::string kDefault = "  5 Piano       ";

} // namespace

TEST(Sc55Panel, PartViewAndAShortTextHeldForThreeSeconds)
{
    panel_bench b;
    modules::FrontPanel p = b.at(0);
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(std::string(p.part, 3), "  1");
    EXPECT_EQ(std::string(&p.values[0][0], 18), "100-64 40  0-12  1");
    EXPECT_EQ(p.lit, 0x00FF6F0Fu);
    EXPECT_EQ(p.dim, 0x00C85000u);
    EXPECT_EQ(b.text(10), kDefault);
    b.x->ui_copy.parts[1].channel = 16;
    EXPECT_EQ(std::string(b.at(15).values[5], 3), "OFF");

    b.post(100, 0, "TEN  CHARS");
    // Shown from the next 20 ms grid point, centred, for 3 s.
    EXPECT_EQ(b.text(100), kDefault);
    EXPECT_EQ(b.text(130), "   TEN  CHARS   ");
    EXPECT_EQ(b.text(3050), "   TEN  CHARS   ");
    EXPECT_EQ(b.text(3130), kDefault);
    // A clear message ends it at once.
    b.post(4000, 0, "AGAIN");
    EXPECT_EQ(b.text(4100), "      AGAIN     ");
    b.post(4200, 3, "");
    EXPECT_EQ(b.text(4250), kDefault);

    // A dot image for 3 s.
    std::string dots(64, '\x15');
    b.post(5000, 1, dots);
    modules::FrontPanel d = b.at(5100);
    EXPECT_EQ(d.dot_mode, 1);
    EXPECT_EQ(d.custom[3][4], 0x15);
    EXPECT_EQ(b.at(8100).dot_mode, 0);
}

TEST(Sc55Panel, ALongTextScrollsThroughEveryPosition)
{
    panel_bench b;
    const std::string text = "TWENTY CHARACTERS OK";
    ASSERT_EQ(text.size(), 20u);
    const std::string strip = kDefault + "<" + text + "<" + kDefault;
    b.post(1000, 0, text);
    std::vector<std::pair<int, uint64_t>> seen; // position, first time shown
    for (uint64_t ms = 1000; ms < 15000; ms += 10) {
        std::string shown = b.text(ms);
        if (!b.x->display.text_active)
            continue;
        int position = -1; // the first match from the last position on (38 reads as 0)
        for (int i = seen.empty() ? 0 : seen.back().first; i + 16 <= int(strip.size()); ++i)
            if (strip.compare(size_t(i), 16, shown) == 0) {
                position = i;
                break;
            }
        ASSERT_GE(position, 0) << ms << " '" << shown << "'";
        if (seen.empty() || seen.back().first != position)
            seen.push_back({position, ms});
    }
    ASSERT_EQ(seen.size(), 39u);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ(seen[size_t(i)].first, i);
    for (int i = 2; i < 39; ++i) {
        uint64_t step = seen[size_t(i)].second - seen[size_t(i) - 1].second;
        EXPECT_GE(step, 290u) << i;
        EXPECT_LE(step, 320u) << i;
    }
    EXPECT_EQ(b.text(16000), kDefault);
}

TEST(Sc55Panel, ResetsOverrunsAndTheBars)
{
    panel_bench b;
    b.post(0, 0, "HELD");
    EXPECT_EQ(b.text(50), "      HELD      ");
    // Another engine: the display starts again from its messages.
    display_ring &r = b.x->ui_copy.ring;
    r = display_ring{};
    r.engine_id = 8;
    EXPECT_EQ(b.text(60), kDefault);
    // More than 64 messages since the last look: only the latest text is shown.
    for (int i = 0; i < 70; ++i)
        b.post(100 + uint64_t(i), 0, "MSG " + std::to_string(i));
    EXPECT_EQ(b.text(200), "     MSG 69     ");

    // A full meter on part 1: the bar jumps to 16 and falls one step per 40 ms.
    panel_voice &v = b.x->ui_copy.voices[5];
    v = {40000, 30000, 1, 1};
    EXPECT_EQ(b.at(1000).levels[0], 16);
    v = panel_voice{};
    uint8_t bar = 16;
    for (uint64_t ms = 1020; ms <= 1640; ms += 20) {
        bar = b.at(ms).levels[0];
        EXPECT_EQ(bar, uint8_t(16 - (ms - 1000) / 40)) << ms;
    }
    EXPECT_EQ(bar, 0);
    // At 60 calls a second the bar still falls.
    v = {40000, 30000, 1, 1};
    b.at(2000);
    v = panel_voice{};
    for (int i = 1; i <= 20; ++i)
        b.at(2000 + uint64_t(i) * 50 / 3);
    EXPECT_LE(b.at(2340).levels[0], 8);

    // A failed engine blanks the panel.
    b.x->ui_copy.failed = 1;
    modules::FrontPanel p = b.at(3000);
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(std::string(p.text, 16), std::string(16, ' '));
}

TEST(Sc55Panel, SnapshotsFromTheRenderSide)
{
    ASSERT_NO_FATAL_FAILURE(sc55_test::load_kit_roms());
    std::vector<int16_t> out(2 * 96);
    auto render = [&](int ms) {
        for (int i = 0; i < ms / 2; ++i)
            sc55_render(sc55_test::front(), out.data(), 96);
    };
    auto send = [](std::vector<uint8_t> m) { EXPECT_EQ(sc55_midi_in(sc55_test::front(), m.data(), int32_t(m.size())), int32_t(m.size())); };

    // Nothing is shown before the render side has published a snapshot.
    modules::FrontPanel p;
    ASSERT_TRUE(sc55_panel_state(sc55_test::front(), p, 0));
    EXPECT_EQ(p.active, 0);
    render(2);
    ASSERT_TRUE(sc55_panel_state(sc55_test::front(), p, 2));
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(std::string(p.text, 16), "  1 Sine        ");

    // A program change and a note: the next snapshot after the UI's request has them.
    send({0xC0, 1});
    send({0x90, 60, 127});
    render(50);
    sc55_panel_state(sc55_test::front(), p, 52); // asks
    render(2);
    ASSERT_TRUE(sc55_panel_state(sc55_test::front(), p, 54));
    EXPECT_EQ(std::string(p.text, 16), "  2 Sine Pair   ");
    EXPECT_GT(p.levels[0], 0);
    EXPECT_EQ(p.levels[1], 0);

    // Display text through system exclusive.
    send({0xF0, 0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'H', 'I', 0x7F & (128 - ((0x10 + 'H' + 'I') & 127)), 0xF7});
    render(100);
    sc55_panel_state(sc55_test::front(), p, 160);
    render(2);
    sc55_panel_state(sc55_test::front(), p, 162);
    EXPECT_EQ(std::string(p.text, 16), "       HI       ");

    // A stopped engine blanks the panel.
    sc55_test::front().instance->failed = 1;
    render(2);
    sc55_panel_state(sc55_test::front(), p, 170);
    render(2);
    ASSERT_TRUE(sc55_panel_state(sc55_test::front(), p, 172));
    EXPECT_EQ(p.active, 0);
}
