// The front panel: power-on texts, catching up with the engine's status frames, status
// messages, model 45h texts and pictures, the rings' limits and the part page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sc88pro/fixtures.h"

namespace {

using namespace gs88;

// Drives a front panel by hand: a test publishes numbered status frames through frame(), lets
// update() step the panel up to them, then reads the page or the queued commands back. Time is
// counted in samples, 768 to a frame, and 'sequence' is shared by all the helpers so that frame n
// carries time n * 768. Buttons, messages and display data are posted with a time and take effect
// as later steps run. The members are built in order, since 'tables' reads 'rom' and 'panel' keeps
// to 'tables'. The last test reads the panel of a rendering engine instead.
struct Panel : ::testing::Test {
    RomSet rom = sc88test::romSet(sc88test::minimalFiles());
    ControlRomTables tables{rom};
    FrontPanel panel{&tables};
    uint64_t sequence = 0;

    void frame(uint64_t time)
    {
        StatusFrame &f = panel.statusBack();
        // Cleared first, so that nothing written to this buffer for an earlier frame is published
        // again.
        f = StatusFrame{};
        f.sequence = ++sequence;
        f.time = time;
        panel.publishStatus();
    }
    std::string text()
    {
        LcdPage page;
        panel.readPage(page);
        return std::string(page.text(), 16);
    }
    // Steps the panel to 'time' (a frame every 768 samples).
    void runTo(uint64_t time)
    {
        // Rounds up to a whole frame: 150000 stops after frame 196, at 150528. A time already
        // reached publishes nothing, so calls must go forward. Updating after each frame keeps the
        // panel from falling behind and skipping steps.
        while (sequence * 768 < time) {
            frame((sequence + 1) * 768);
            panel.update();
        }
    }
};

TEST_F(Panel, PowerOnTexts)
{
    panel.reset();
    // Ascending multiples of 768, so each text is read right after the step at that time: 3840 is
    // frame 5, 6144 frame 8.
    const std::pair<uint64_t, const char *> stages[] = {
        {3840, "                "}, {6144, "    Mode 1      "}, {40704, "COMPUTER SW:MIDI"},
        {70656, "%IN B Sel.: Rear"}, {99840, "%OUT/THRU:   OUT"}, {120576, "%InMode:Standard"}};
    LcdPage page;
    for (auto [time, expected] : stages) {
        runTo(time);
        EXPECT_EQ(text(), expected) << time;
    }
    runTo(142080);
    EXPECT_EQ(text().substr(0, 3), "001"); // the part page
    panel.readPage(page);
    EXPECT_EQ(page.lit(), 1);
    EXPECT_FALSE(panel.booting());
}

TEST_F(Panel, CatchesUpAtMost250Steps)
{
    panel.reset();
    runTo(768);
    const uint32_t steps = panel.steps();
    // Published without an update, so the panel is 300 frames behind when update() is called.
    for (int i = 0; i < 300; ++i)
        frame((sequence + 1) * 768);
    panel.update();
    EXPECT_EQ(panel.steps() - steps, 250u);
    // The 50 steps over the limit are skipped, not owed: the panel's time is already that of frame
    // 301.
    EXPECT_EQ(panel.panelTime(), sequence * 768);
}

TEST_F(Panel, StatusMessagesAndSysexTexts)
{
    panel.reset();
    runTo(150000);
    panel.postStatusMessage(2, 150000);
    // One more step, from frame 196 to 197, is enough to bring the message up; 40 steps later it
    // must be gone.
    runTo(151000);
    EXPECT_EQ(text(), "Check Sum Error ");
    runTo(151000 + 40 * 768);
    EXPECT_NE(text(), "Check Sum Error ");
    // Five characters: centred from position 6, shown for 123 steps; twenty scroll for 444.
    const uint8_t text20[20] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                                'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'};
    for (int length : {5, 20}) {
        panel.postDisplayData(0x100000, text20, length, 0);
        int shown = 0;
        for (;;) {
            // Exactly one step a pass, so 'shown' counts the steps with the text up. The first
            // step after the post must already show it, or the count stays 0.
            runTo(panel.panelTime() + 768);
            if (!panel.sysexTextShown())
                break;
            if (length == 5 && shown == 0) {
                EXPECT_EQ(text(), "      ABCDE     ");
            }
            if (length == 20 && shown == 0) {
                EXPECT_NE(text().find('<'), std::string::npos);
            }
            ++shown;
        }
        EXPECT_EQ(shown, length == 5 ? 123 : (20 + 17) * 12) << length;
    }
}

TEST_F(Panel, RingLimits)
{
    // No update runs in this test, so nothing drains the rings while they fill. The full message
    // ring takes no room from the button ring.
    for (int i = 0; i < 16; ++i)
        panel.postStatusMessage(0, 0);
    EXPECT_EQ(panel.eventsPosted(), 16u);
    panel.postStatusMessage(0, 0);
    EXPECT_EQ(panel.eventsPosted(), 16u); // the 17th is dropped
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(panel.postButton(3, true, 0));
    EXPECT_FALSE(panel.postButton(3, true, 0)); // the 65th is dropped
}

TEST_F(Panel, Pictures)
{
    panel.reset();
    runTo(150000);
    uint8_t picture[64];
    for (int i = 0; i < 64; ++i)
        picture[i] = uint8_t(i % 32);
    // The first value that does not fit in a dot row's five bits; bytes 0 to 19 before it are
    // kept.
    picture[20] = 32; // ends the write
    panel.postDisplayData(0x100100, picture, 64, 0);
    const uint8_t page1 = 1;
    panel.postDisplayData(0x102000, &page1, 1, 0);
    runTo(panel.panelTime() + 768);
    LcdPage page;
    panel.readPage(page);
    // Row 1, columns 0-4 come from picture byte 1 (bits 4 to 0): 00001 -> column 4 lit.
    const int row = 1;
    // Each group of five columns has 16 bytes, one a row, in two cells of eight rows; bit 4 is the
    // leftmost column. Row 3, column 5 is byte (1 * 2 + 0) * 8 + 3 = 19, bit 4.
    auto dot = [&](int r, int c) { return (page.dots()[((c / 5) * 2 + (r > 7 ? 1 : 0)) * 8 + r % 8] >> (4 - c % 5)) & 1; };
    EXPECT_EQ(dot(row, 4), 1);
    EXPECT_EQ(dot(row, 3), 0);
    // Byte 19 (row 3, group 1) was written; byte 21 was not.
    EXPECT_EQ(dot(3, 5 + 0), (19 >> 4) & 1);
    // Byte 21 would be 10101 in binary, with this dot lit, so an unlit dot shows that the write
    // stopped.
    EXPECT_EQ(dot(5, 5 + 4), 0);
}

TEST_F(Panel, MuteMaskPushedOnlyWhenItChanges)
{
    panel.reset();
    runTo(3 * 768);
    PanelCommand c;
    EXPECT_FALSE(panel.popCommand(c)); // all unmuted: the mask equals the last one sent
    EXPECT_EQ(panel.lastMuteMask(), 0);
}

// Starts past the power-on texts, which end by 142080, and empties the command queue last, so that
// a test sees just the commands its own buttons cause.
struct Buttons : Panel {
    void SetUp() override
    {
        panel.reset();
        runTo(150000);
        PanelCommand c;
        while (panel.popCommand(c)) {
        }
    }
    // A press and release of 'held' steps.
    void tap(int button, int held = 1)
    {
        // Both events are posted before the panel moves; their times put them on separate steps.
        // The run ends one step after the release, so its effects are in.
        const uint64_t t = panel.panelTime() + 768; // the next step
        panel.postButton(button, true, t);
        panel.postButton(button, false, t + uint64_t(held) * 768);
        runTo(t + uint64_t(held + 1) * 768);
    }
    // Empties the queue: a second call returns just what was sent since the first.
    std::vector<PanelCommand> commands()
    {
        std::vector<PanelCommand> out;
        PanelCommand c;
        while (panel.popCommand(c))
            out.push_back(c);
        return out;
    }
};

TEST_F(Buttons, LevelEditShowsAtOnce)
{
    // The frames say level 100 for every part; button 20 raises the current part's level.
    for (StatusPart &p : panel.statusBack().parts)
        p.level = 100;
    // Used in place of frame(), which would clear the levels. The frames go on saying 100 after
    // the press, so the 101 read at the end can come just from the panel's own edit.
    auto frameWithLevels = [&](uint64_t time) {
        StatusFrame &f = panel.statusBack();
        f.sequence = ++sequence;
        f.time = time;
        for (StatusPart &p : f.parts)
            p.level = 100;
        panel.publishStatus();
        panel.update();
    };
    frameWithLevels(panel.panelTime() + 768);
    const uint64_t t = panel.panelTime() + 768;
    panel.postButton(20, true, t);
    panel.postButton(20, false, t + 768);
    frameWithLevels(t);
    frameWithLevels(t + 768);
    std::vector<PanelCommand> c = commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].kind, 0);
    EXPECT_EQ(c[0].word, 0x401119); // part A01 is GS block 1
    EXPECT_EQ(c[0].data0, 101);
    LcdPage page;
    panel.readPage(page);
    EXPECT_EQ(std::string(page.value(0), 3), "101"); // shown before the engine reports it
}

TEST_F(Buttons, SystemParameterPage)
{
    const uint64_t t = panel.panelTime() + 768;
    // Buttons 0 and 1 go down at the same time; the pair opens the page, where single taps then
    // move to the next parameter and lower its value.
    panel.postButton(0, true, t);
    panel.postButton(1, true, t);
    panel.postButton(0, false, t + 768);
    panel.postButton(1, false, t + 768);
    runTo(t + 2 * 768);
    EXPECT_EQ(panel.mode(), 2);
    EXPECT_EQ(text(), "%Prevw Note:  A4");
    tap(0);
    EXPECT_EQ(text(), "%Prevw Velo: 100");
    tap(2);
    EXPECT_EQ(text(), "%Prevw Velo:  99");
}

TEST_F(Buttons, PreviewNoteAndConfirm)
{
    tap(6);
    std::vector<PanelCommand> c = commands();
    ASSERT_EQ(c.size(), 2u);
    // The preview plays the values the system parameter page shows at power-on: A4 is note 69, at
    // velocity 100.
    EXPECT_EQ(c[0].kind, 3);
    EXPECT_EQ(c[0].data0, 69);
    EXPECT_EQ(c[0].data1, 100);
    EXPECT_EQ(c[1].kind, 4);
    // Button 22 held (repeating), then 15: the Set Mode1 dialog; 5 executes it.
    const uint64_t t = panel.panelTime() + 768;
    // Left down while 15 is tapped, and released once the dialog is up; the dialog must outlast
    // that release for 5 to answer it.
    panel.postButton(22, true, t);
    runTo(t + 5 * 768);
    tap(15);
    EXPECT_EQ(panel.mode(), 1);
    EXPECT_EQ(text(), "Set Mode1, Sure?");
    panel.postButton(22, false, panel.panelTime() + 768);
    runTo(panel.panelTime() + 2 * 768);
    tap(5);
    EXPECT_EQ(panel.mode(), 0);
    c = commands();
    ASSERT_FALSE(c.empty());
    // The last command is checked, not the count, as the held button may have queued others before
    // it.
    EXPECT_EQ(c.back().word, 0x00007F);
    EXPECT_EQ(c.back().data0, 0);
}

TEST(Sc88proPanelModel, PartPageFromTheEngine)
{
    auto e = sc88test::audibleEngine();
    // Long enough to pass the power-on texts, yet about 195 steps of 768 samples, within the 250
    // that one update() can catch up.
    sc88test::render(*e, 150000);
    e->panel().update();
    LcdPage page;
    e->panel().readPage(page);
    EXPECT_EQ(std::string(page.part(), 3), "A01");
    EXPECT_EQ(std::string(page.text(), 16), "001 Sine Wave   ");
    EXPECT_EQ(std::string(page.value(0), 3), "100"); // level
    EXPECT_EQ(std::string(page.value(1), 3), "  0"); // pan centre
    EXPECT_EQ(std::string(page.value(3), 3), " 40"); // reverb send
    EXPECT_EQ(std::string(page.value(5), 3), "A 1"); // channel
}

} // namespace
