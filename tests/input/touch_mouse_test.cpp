#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/touch_mouse.h"

namespace {

std::vector<std::string> g_out;

void record(int dx, int dy, bool left, bool right)
{
    g_out.push_back(std::to_string(dx) + " " + std::to_string(dy) + (left ? " L" : " -") +
                    (right ? "R" : "-"));
}

using Lines = std::vector<std::string>;

Lines take()
{
    Lines out;
    out.swap(g_out);
    return out;
}

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override { g_out.clear(); }
    input::TouchMapper touch{&record};
};

TEST_F(TouchTest, OneFingerMovesAtOneAndAHalf)
{
    touch.down(1, 100.0f, 100.0f, 0.0);
    touch.move(1, 101.0f, 100.0f, 0.01); // 1.5: one now, the half kept
    touch.move(1, 102.0f, 98.0f, 0.02);  // 1.5 + 0.5 = 2, and -3
    touch.move(1, 102.4f, 98.0f, 0.03);  // 0.6: nothing yet
    EXPECT_EQ(take(), (Lines{"1 0 --", "2 -3 --"}));
    touch.up(1, 0.5); // long and far: no click
    EXPECT_EQ(take(), Lines{});
}

TEST_F(TouchTest, TapClicksLeftForAtLeastFortyMilliseconds)
{
    touch.down(1, 10.0f, 10.0f, 1.0);
    touch.move(1, 13.0f, 13.0f, 1.05); // 6 in total: still a tap
    touch.up(1, 1.125);
    EXPECT_EQ(take(), (Lines{"4 4 --", "0 0 L-"}));
    touch.tick(1.16);
    EXPECT_EQ(take(), Lines{});
    touch.tick(1.17);
    EXPECT_EQ(take(), (Lines{"0 0 --"}));

    touch.down(2, 0.0f, 0.0f, 5.0); // too long a press is no tap
    touch.up(2, 5.25);
    touch.down(3, 0.0f, 0.0f, 6.0); // too far a move is no tap
    touch.move(3, 8.0f, 0.0f, 6.01);
    touch.up(3, 6.02);
    touch.tick(7.0);
    EXPECT_EQ(take(), (Lines{"12 0 --"}));
}

TEST_F(TouchTest, TwoFingerTapClicksRight)
{
    touch.down(1, 0.0f, 0.0f, 2.0);
    touch.down(2, 30.0f, 0.0f, 2.02);
    touch.move(1, 2.0f, 0.0f, 2.05); // two fingers: no motion
    touch.up(2, 2.1);
    EXPECT_EQ(take(), Lines{});
    touch.up(1, 2.12);
    EXPECT_EQ(take(), (Lines{"0 0 -R"}));
    touch.down(5, 0.0f, 0.0f, 2.2); // the next operation ends the click first
    EXPECT_EQ(take(), (Lines{"0 0 --"}));
}

TEST_F(TouchTest, TapThenTouchDrags)
{
    touch.down(1, 0.0f, 0.0f, 3.0);
    touch.up(1, 3.05);
    touch.down(1, 0.0f, 0.0f, 3.07); // before the click ended: the left button stays held
    EXPECT_EQ(take(), (Lines{"0 0 L-", "0 0 L-"}));
    touch.move(1, 10.0f, 0.0f, 3.5);
    touch.tick(4.0); // the tap's release was cancelled
    EXPECT_EQ(take(), (Lines{"15 0 L-"}));
    touch.up(1, 4.1);
    EXPECT_EQ(take(), (Lines{"0 0 --"}));
    touch.down(1, 0.0f, 0.0f, 4.2); // a drag is no tap: the next touch is plain
    touch.up(1, 4.6);
    EXPECT_EQ(take(), Lines{});

    touch.down(1, 0.0f, 0.0f, 5.0); // a tap, its click ends, a touch within 0.3 s
    touch.up(1, 5.05);
    touch.down(1, 0.0f, 0.0f, 5.3);
    EXPECT_EQ(take(), (Lines{"0 0 L-", "0 0 --", "0 0 L-"}));
    touch.up(1, 5.35); // ends the drag, however short
    EXPECT_EQ(take(), (Lines{"0 0 --"}));
}

TEST_F(TouchTest, LimitsAndClearing)
{
    for (int id = 0; id < 6; ++id)
        touch.down(id, 0.0f, 0.0f, 10.0);
    EXPECT_EQ(touch.find(4), 4);
    EXPECT_EQ(touch.find(5), -1); // a sixth finger is not taken
    touch.down(4, 0.0f, 0.0f, 10.0); // already down
    touch.up(9, 10.1);               // unknown
    touch.move(9, 5.0f, 5.0f, 10.1);
    touch.up(0, 10.1);
    EXPECT_EQ(touch.find(4), 0); // the last touch takes the lifted one's place
    EXPECT_EQ(take(), Lines{});
    touch.clear();
    EXPECT_EQ(take(), (Lines{"0 0 --"}));
    EXPECT_EQ(touch.find(1), -1);
    touch.down(1, 0.0f, 0.0f, 10.2);
    touch.up(1, 10.25);
    touch.clear(); // clearing forgets the tap: no drag follows
    touch.down(1, 0.0f, 0.0f, 10.3);
    EXPECT_EQ(take(), (Lines{"0 0 L-", "0 0 --"}));
}

} // namespace
