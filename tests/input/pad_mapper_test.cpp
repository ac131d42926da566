#include <gtest/gtest.h>

#include <cstdio>

#include "host/input/pad_mapper.h"
#include "tests/input/recording_sink.h"

namespace {

using inputtest::Lines;
using inputtest::RecordingSink;

class PadMapperTest : public ::testing::Test {
protected:
    void keyboardMode(const char *mapping = nullptr)
    {
        pads.setMapping(parse_pad_mapping(mapping));
        pads.setMode(1);
        sink.take();
    }

    RecordingSink sink;
    input::PadMapper pads{&sink};
};

struct ButtonCase {
    int pad;
    int input;
    Lines press;   // outputs of the press
    Lines release; // outputs of the release that follows
};

TEST_F(PadMapperTest, JoystickModeButtons)
{
    const ButtonCase cases[] = {
        {0, kPadUp, {"joy 0 1"}, {"joy 0 0"}},
        {0, kPadDown, {"joy 0 2"}, {"joy 0 0"}},
        {1, kPadLeft, {"joy 1 4"}, {"joy 1 0"}},
        {1, kPadRight, {"joy 1 8"}, {"joy 1 0"}},
        {0, kPadA, {"joy 0 16"}, {"joy 0 0"}},
        {1, kPadB, {"joy 1 32"}, {"joy 1 0"}},
        {0, kPadX, {}, {}},
        {0, kPadStart, {}, {}},
        {2, kPadA, {}, {}},     // pads 2-7 have no port
        {7, kPadUp, {}, {}},
        {8, kPadUp, {}, {}},    // out of range
        {-1, kPadUp, {}, {}},
        {0, 16, {}, {}},        // stick directions are not buttons
    };
    for (const ButtonCase &c : cases) {
        pads.button(c.pad, c.input, true);
        EXPECT_EQ(sink.take(), c.press) << c.pad << "/" << c.input;
        pads.button(c.pad, c.input, true); // no change, nothing sent
        EXPECT_EQ(sink.take(), Lines{});
        pads.button(c.pad, c.input, false);
        EXPECT_EQ(sink.take(), c.release) << c.pad << "/" << c.input;
    }
}

TEST_F(PadMapperTest, JoystickModeSticksHatAndTriggers)
{
    pads.stick(0, 0, 0.0f, -0.6f); // left stick up
    pads.hat(0, -1.0f, 0.0f);      // D-pad left
    pads.button(0, kPadUp, true);  // D-pad up as well: one bit
    pads.stick(0, 1, 1.0f, 1.0f);  // the right stick has no effect on the ports
    pads.trigger(0, 1, 1.0f);
    EXPECT_EQ(sink.take(), (Lines{"joy 0 1", "joy 0 5"}));
    pads.stick(0, 0, 0.0f, -0.5f); // the threshold itself is not pressed
    EXPECT_EQ(sink.take(), Lines{}); // D-pad up still holds bit 0
    pads.button(0, kPadUp, false);
    EXPECT_EQ(sink.take(), (Lines{"joy 0 4"}));
    pads.stick(2, 0, 0.0f, -1.0f); // pad 2: nothing
    pads.stick(0, 2, 0.0f, -1.0f); // stick 2: nothing
    EXPECT_EQ(sink.take(), Lines{});
}

TEST_F(PadMapperTest, KeyboardModeKeysAndButtons)
{
    keyboardMode("X=key:1d,L1=mouse_left,R1=mouse_right,L2=mouse_left,START=key:35");
    pads.button(0, kPadA, true); // RETURN
    pads.button(3, kPadX, true); // RETURN again, from pad 3: stays down
    pads.button(0, kPadA, false);
    EXPECT_EQ(sink.take(), (Lines{"key 1d down"}));
    pads.button(3, kPadX, false);
    EXPECT_EQ(sink.take(), (Lines{"key 1d up"}));

    pads.button(0, kPadL1, true);
    pads.trigger(1, 0, 0.75f); // L2: the left button again
    pads.button(0, kPadR1, true);
    pads.button(0, kPadL1, false);
    pads.trigger(1, 0, 0.25f);
    pads.button(0, kPadR1, false);
    EXPECT_EQ(sink.take(), (Lines{"mouse 0 0 L-", "mouse 0 0 LR", "mouse 0 0 -R", "mouse 0 0 --"}));

    pads.button(0, kPadStart, true);
    pads.button(0, kPadStart, false);
    pads.button(0, kPadY, true); // none
    pads.button(0, kPadY, false);
    pads.hat(0, 1.0f, 0.0f); // D-pad right: →
    EXPECT_EQ(sink.take(), (Lines{"key 35 down", "key 35 up", "key 3d down"}));
}

TEST_F(PadMapperTest, StickDirectionsAsKeys)
{
    keyboardMode("RS_UP=key:11");
    pads.stick(0, 0, 0.9f, -0.9f);
    EXPECT_EQ(sink.take(), (Lines{"key 3c down", "key 3d down"}));
    pads.stick(0, 1, 0.0f, -0.9f);
    EXPECT_EQ(sink.take(), (Lines{"key 11 down"}));
    pads.stick(0, 0, 0.0f, 0.0f);
    EXPECT_EQ(sink.take(), (Lines{"key 3c up", "key 3d up"}));
    pads.tick(1.0); // no stick is mapped to the mouse
    EXPECT_EQ(sink.take(), Lines{});
}

TEST_F(PadMapperTest, SticksMoveTheMouseWithADeadZone)
{
    keyboardMode("LS=mouse_move,RS=mouse_move,A=mouse_left");
    pads.stick(0, 0, 1.0f, 0.0f); // full right: no keys, the stick is the mouse
    EXPECT_EQ(sink.take(), Lines{});
    int moved = 0;
    for (int i = 0; i < 60; ++i)
        pads.tick(1.0 / 60.0);
    for (const std::string &line : sink.take()) {
        ASSERT_EQ(line, "mouse 8 0 --");
        moved += 8;
    }
    EXPECT_EQ(moved, 480);

    struct Case {
        float x, y;
        int pad;
        int dx, dy; // after one second of 1/60 s steps
    };
    const Case cases[] = {
        {0.2f, -0.2f, 0, 0, 0},   // inside the dead zone
        {0.6f, 0.0f, 0, 240, 0},  // half speed
        {0.0f, -0.6f, 5, 0, -240}, // any pad, y positive downward
        {-2.0f, 0.0f, 1, -480, 0}, // clamped at full deflection
    };
    for (const Case &c : cases) {
        pads.releaseAll();
        sink.take();
        pads.stick(c.pad, 0, c.x, c.y);
        int dx = 0, dy = 0;
        for (int i = 0; i < 60; ++i) {
            pads.tick(1.0 / 60.0);
            for (const std::string &line : sink.take()) {
                int x = 0, y = 0;
                ASSERT_EQ(std::sscanf(line.c_str(), "mouse %d %d", &x, &y), 2) << line;
                dx += x;
                dy += y;
            }
        }
        EXPECT_NEAR(dx, c.dx, 1) << c.x;
        EXPECT_NEAR(dy, c.dy, 1) << c.y;
    }

    pads.releaseAll();
    pads.stick(0, 0, 1.0f, 0.0f);
    pads.stick(0, 1, 1.0f, 0.0f); // both sticks add up
    pads.button(0, kPadA, true);
    sink.take();
    pads.tick(1.0 / 60.0);
    EXPECT_EQ(sink.take(), (Lines{"mouse 16 0 L-"}));
    pads.setMode(0); // joystick mode: the sticks no longer move the mouse
    sink.take();
    pads.tick(1.0);
    EXPECT_EQ(sink.take(), Lines{});
}

TEST_F(PadMapperTest, SelectStartSwitchesTheMode)
{
    pads.button(0, kPadA, true); // joystick: A
    pads.button(0, kPadStart, true);
    EXPECT_EQ(sink.take(), (Lines{"joy 0 16"}));
    pads.button(0, kPadSelect, true); // the switch releases everything
    EXPECT_EQ(sink.take(), (Lines{"joy 0 0", "joy 1 0"}));
    EXPECT_EQ(pads.mode(), 1);
    pads.button(0, kPadSelect, false); // latched: nothing
    pads.button(0, kPadStart, false);
    pads.button(0, kPadA, false);
    EXPECT_EQ(sink.take(), Lines{});
    pads.button(0, kPadA, true); // keyboard mode: RETURN
    EXPECT_EQ(sink.take(), (Lines{"key 1d down"}));

    pads.button(1, kPadSelect, true); // the other order, another pad, back to joystick
    pads.button(1, kPadStart, true);
    EXPECT_EQ(pads.mode(), 0);
    EXPECT_EQ(sink.take(), (Lines{"key 1d up", "joy 0 0", "joy 1 0"}));
    pads.button(0, kPadA, false); // latched by the switch
    pads.button(1, kPadStart, false);
    pads.button(1, kPadSelect, false);
    EXPECT_EQ(sink.take(), Lines{});

    pads.input(0, kPadSelect, true); // the plain input path has no switch
    pads.input(0, kPadStart, true);
    EXPECT_EQ(pads.mode(), 0);
}

TEST_F(PadMapperTest, MappingAndModeChangesReleaseEverything)
{
    keyboardMode("L1=mouse_right");
    pads.button(0, kPadA, true);
    pads.button(0, kPadL1, true);
    pads.hat(0, 0.0f, 1.0f);
    sink.take();
    pads.setMapping(parse_pad_mapping("A=key:2a"));
    EXPECT_EQ(sink.take(), (Lines{"key 1d up", "key 3e up", "mouse 0 0 --", "joy 0 0", "joy 1 0"}));
    pads.button(0, kPadA, false); // held through the change: ignored until released
    pads.button(0, kPadA, true);
    EXPECT_EQ(sink.take(), (Lines{"key 2a down"}));

    pads.releaseAll(); // clears the held state: a held input fires again when pressed
    sink.take();
    pads.hat(0, 0.0f, 1.0f);
    EXPECT_EQ(sink.take(), (Lines{"key 3e down"}));
}

} // namespace
