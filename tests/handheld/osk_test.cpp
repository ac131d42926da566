/*
 * Tests the on-screen keyboard at three depths. Most tests swap its key callback for one that
 * records codes, then send pad presses and compare the exact order of key downs and ups.
 * OskMachine keeps the keyboard's own callback and follows the keys through the command queue to
 * the calls the machine receives. The last test draws a frame and measures the vertices. The
 * keyboard is one shared object, so the fixtures set its state before a test and tidy up after it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/state/run_state.h"
#include "host/mac/command_queue.h"
#include "tests/handheld/imgui_frame.h"
#include "tests/host/fakes.h"
#include "ui/osk.h"


using Keys = std::vector<std::pair<int, bool>>;
using Calls = std::vector<std::string>;

namespace {

enum Slot { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, A = 4, B = 5 };

class OskTest : public ::testing::Test {
protected:
    // Hides the keyboard before the callback is swapped, since hiding lets go of latched keys and
    // those releases belong to the earlier state. The recorded list is emptied last.
    void SetUp() override
    {
        osk_set_visible(false);
        osk().key = [this](uint8_t code, bool down) { sent.emplace_back(code, down); };
        osk().held = -1;
        osk().latched.clear();
        osk().row = 0;
        osk().col = 0;
        sent.clear();
    }
    // The recording callback points to this fixture, which is about to be destroyed, so one that
    // does nothing takes its place.
    void TearDown() override { osk().key = [](uint8_t, bool) {}; }

    // Puts the cursor on the key with this label in this row (0-based).
    void at(int row, const std::string &label)
    {
        // Takes the first match from the left. Row 1 has two keys labelled "-", so a test that
        // wants the second one must set the column itself.
        const auto &keys = osk_layout()[size_t(row)];
        for (size_t i = 0; i < keys.size(); ++i) {
            if (label == keys[i].label) {
                osk().row = row;
                osk().col = int(i);
                return;
            }
        }
        FAIL() << "no key " << label << " in row " << row;
    }
    std::string cursorLabel() const
    {
        return osk_layout()[size_t(osk().row)][size_t(osk().col)].label;
    }
    // One full press and release of the A button. The arguments are in the opposite order to those
    // of at().
    void tap(const std::string &label, int row)
    {
        at(row, label);
        osk_pad_event(A, true);
        osk_pad_event(A, false);
    }

    Keys sent;
};

TEST_F(OskTest, LayoutRowsAreFullWidthWithDistinctCodes)
{
    const auto &layout = osk_layout();
    ASSERT_EQ(layout.size(), 6u);
    // The counts add up to 113 keys. As SHIFT occurs twice with one code, there are 112 distinct
    // codes.
    const size_t counts[6] = {19, 22, 21, 20, 20, 11};
    std::multiset<int> codes;
    size_t total = 0;
    for (size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(layout[r].size(), counts[r]) << "row " << r;
        float units = 0;
        for (const auto &key : layout[r]) {
            units += key.width;
            codes.insert(key.code);
        }
        // Equal widths in all six rows let the keys fill the screen from edge to edge; the height
        // test relies on the same 23 units.
        EXPECT_FLOAT_EQ(units, 23.0f) << "row " << r;
        total += layout[r].size();
    }
    EXPECT_EQ(total, 113u);
    // Only the two SHIFT keys share a code.
    for (int code : std::set<int>(codes.begin(), codes.end()))
        EXPECT_EQ(codes.count(code), code == 0x70 ? 2u : 1u) << std::hex << code;
    EXPECT_EQ(layout[3][0].code, 0x71);       // CTRL
    EXPECT_EQ(layout[5][3].code, 0x35);       // SPACE
    EXPECT_FLOAT_EQ(layout[5][3].width, 8.5f);
}

TEST_F(OskTest, CursorMovesToTheNearestKeyCentreAndWraps)
{
    // One move: the starting key, the pad slot pressed, and the row and label where the cursor
    // must land. Rows wrap from 0 to 5 and back, columns within their row.
    struct Case {
        int row;
        const char *from;
        int slot;
        int toRow;
        const char *to;
    };
    const Case cases[] = {
        {0, "BREAK", UP, 5, "ひらがな"},
        {5, "SPACE", UP, 4, "M"},
        {4, "ENTER", DOWN, 5, "."},
        {2, "RET", DOWN, 3, "←"},
        {0, "HELP", DOWN, 1, "-"},
        {5, "ひらがな", DOWN, 0, "BREAK"},
        {0, "F1", DOWN, 1, "3"},  // F1 and "3" both span 3-4
        {1, "ESC", LEFT, 1, "-"},
        {1, "-", RIGHT, 1, "ESC"},
        {3, "CTRL", RIGHT, 3, "A"},
        {4, "SHIFT", LEFT, 4, "ENTER"},
    };
    for (const Case &c : cases) {
        at(c.row, c.from);
        if (std::string(c.from) == "-" && c.row == 1)
            osk().col = 21;  // the numeric-pad minus at the end of the row
        osk_pad_event(c.slot, true);
        EXPECT_EQ(osk().row, c.toRow) << c.from << " slot " << c.slot;
        EXPECT_EQ(cursorLabel(), c.to) << c.from << " slot " << c.slot;
    }
    at(0, "HELP");
    osk_pad_event(DOWN, true);
    EXPECT_EQ(osk().col, 21);  // the numeric pad's "-", not the main block's
    osk_pad_event(DOWN, false);
    EXPECT_EQ(osk().col, 21);  // releases do not move
    // Moving the cursor alone must not press a key.
    EXPECT_TRUE(sent.empty());
}

TEST_F(OskTest, UpFromTheFirstRowOnATieTakesTheLeftmostKey)
{
    // "0" on the numeric pad of row 6 spans 19-21 (centre 20); up lands on row 5 where
    // "1" (19-20) and "2" (20-21) are 0.5 away: the leftmost wins.
    at(5, "0");
    osk_pad_event(UP, true);
    EXPECT_EQ(osk().row, 4);
    EXPECT_EQ(cursorLabel(), "1");
}

TEST_F(OskTest, StickyKeysWrapTheNextKey)
{
    tap("SHIFT", 4);
    EXPECT_EQ(sent, (Keys{{0x70, true}}));  // SHIFT goes down at once and stays
    EXPECT_EQ(osk().latched, std::vector<uint8_t>{0x70});
    // The latched SHIFT is released after A has gone up, so the machine sees it held for the whole
    // key press.
    tap("A", 3);
    EXPECT_EQ(sent, (Keys{{0x70, true}, {0x1E, true}, {0x1E, false}, {0x70, false}}));
    EXPECT_TRUE(osk().latched.empty());

    sent.clear();
    tap("SHIFT", 4);
    tap("SHIFT", 4);  // a second tap lets it go
    EXPECT_EQ(sent, (Keys{{0x70, true}, {0x70, false}}));
    EXPECT_TRUE(osk().latched.empty());
    EXPECT_EQ(osk().held, -1);

    // Several keys can be latched together. They are let go after the C in the order they were
    // latched, SHIFT before CTRL.
    sent.clear();
    tap("SHIFT", 4);
    tap("CTRL", 3);
    tap("C", 4);
    EXPECT_EQ(sent, (Keys{{0x70, true}, {0x71, true}, {0x2C, true}, {0x2C, false}, {0x70, false},
                          {0x71, false}}));
}

TEST_F(OskTest, OneKeyAtATime)
{
    at(3, "A");
    osk_pad_event(A, true);
    osk_pad_event(RIGHT, true);
    osk_pad_event(A, true);  // ignored: A is still held
    EXPECT_EQ(cursorLabel(), "S");
    // The release belongs to the key that was pressed, not to the one under the cursor. The cursor
    // is on S by now, yet the code sent is that of A, 0x1E.
    osk_pad_event(A, false);
    osk_pad_event(A, false);  // nothing held any more
    EXPECT_EQ(sent, (Keys{{0x1E, true}, {0x1E, false}}));
}

TEST_F(OskTest, HidingReleasesEverything)
{
    osk_set_visible(true);
    tap("SHIFT", 4);
    at(3, "A");
    osk_pad_event(A, true);
    osk_release_held();
    EXPECT_EQ(sent, (Keys{{0x70, true}, {0x1E, true}, {0x1E, false}}));
    EXPECT_EQ(osk().latched, std::vector<uint8_t>{0x70});  // release_held keeps the latch

    sent.clear();
    // Hiding also lets go of the latch, so no SHIFT stays down in the machine once the keyboard is
    // out of sight.
    osk_set_visible(false);
    EXPECT_EQ(sent, (Keys{{0x70, false}}));
    EXPECT_FALSE(osk_visible());

    // B releases and hides; the cursor stays where it was.
    osk_set_visible(true);
    tap("CTRL", 3);
    sent.clear();
    // The result tells that the keyboard consumed the button. Here B itself sends no key, just the
    // release of the latched CTRL.
    EXPECT_TRUE(osk_pad_event(B, true));
    EXPECT_EQ(sent, (Keys{{0x71, false}}));
    EXPECT_FALSE(osk_visible());
    EXPECT_EQ(cursorLabel(), "CTRL");
    // Other buttons are consumed and do nothing.
    EXPECT_TRUE(osk_pad_event(14, true));
    EXPECT_TRUE(osk_pad_event(7, false));
}

TEST_F(OskTest, HeightLeavesAtLeastHalfTheArea)
{
    EXPECT_EQ(osk_height(1280, 720), 0.0f);
    osk_set_visible(true);
    // Six rows of keys as high as one width unit: 6 * 1280 / 23 = 333.9, below half of 720. At a
    // height of 400 the half is 200, which is less, and so it becomes the limit.
    EXPECT_NEAR(osk_height(1280, 720), 6 * 1280.0f / 23, 1e-3);
    EXPECT_NEAR(osk_height(1280, 720), 333.9f, 0.05f);
    EXPECT_FLOAT_EQ(osk_height(1280, 400), 200.0f);
}

class OskMachine : public OskTest {
protected:
    void SetUp() override
    {
        OskTest::SetUp();
        // Undoes the recording callback set by the base SetUp, so that keys take the real route
        // into the command queue.
        osk() = ::Osk();  // the keyboard's own key callback
        mac::run_state().running.store(true);
        // Runs off commands left by earlier tests, and then clears the recorded calls so that they
        // do not appear in this test's lists.
        mac::drain_commands();
        mac::reset_input_state();
        fake::clearCalls();
    }
    void TearDown() override
    {
        // Hiding can queue key releases, so it comes before the drain, and the machine is marked
        // as stopped last.
        osk_set_visible(false);
        mac::drain_commands();
        mac::run_state().running.store(false);
    }
    // Runs the queued commands and returns the calls they made. Clearing first means that the
    // result covers just what was queued since the previous drain.
    Calls drained()
    {
        fake::clearCalls();
        mac::drain_commands();
        return fake::calls();
    }
};

TEST_F(OskMachine, KeysReachTheMachineThroughTheControlInterface)
{
    osk_set_visible(true);
    EXPECT_EQ(drained(), Calls{"pad_release_all"});  // the pad mapper lets go first
    osk_set_visible(true);
    EXPECT_EQ(drained(), Calls{});  // only when it was hidden

    tap("SHIFT", 4);
    tap("Z", 4);
    // The codes appear in decimal here: 112 is 0x70, the SHIFT code. The second number is 1 for
    // down and 0 for up, and SHIFT encloses Z as in the sticky key test.
    EXPECT_EQ(drained(), (Calls{"key 112 1", "key 42 1", "key 42 0", "key 112 0"}));
}

TEST(OskDraw, DrawsOnlyWhileShownAcrossTheBottom)
{
    GuiFrames gui(1280, 720);
    osk_set_visible(false);
    gui.begin();
    osk_draw();
    ImDrawData *data = gui.end();
    EXPECT_EQ(data->TotalVtxCount, 0);

    osk_set_visible(true);
    gui.begin();
    osk_draw();
    data = gui.end();
    ASSERT_GT(data->TotalVtxCount, 0);
    // Starts far outside the screen, so that the first vertex replaces each bound.
    float top = 1e9f, left = 1e9f, right = -1e9f;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList *list = data->CmdLists[l];
        for (const ImDrawVert &v : list->VtxBuffer) {
            top = std::min(top, v.pos.y);
            left = std::min(left, v.pos.x);
            right = std::max(right, v.pos.x);
        }
    }
    // One unit is about 55.7 pixels, so the top edge is expected near 720 - 333.9 = 386.1. Left
    // and right must reach the edges of the screen.
    const float u = 1280.0f / 23;
    EXPECT_NEAR(top, 720 - 6 * u, 1.0f);
    EXPECT_NEAR(left, 0, 1.0f);
    EXPECT_NEAR(right, 1280, 1.0f);
    // This test has no fixture, so it hides the shared keyboard itself.
    osk_set_visible(false);
}

} // namespace
