// SDL virtual game controllers through host input and the pad mapper to the machine's
// joystick ports.
#include <gtest/gtest.h>

#include "host/input/pad_mapper.h"
#include "host/input/sdl_input.h"
#include "tests/machine/fixture.h"

namespace {

// The window is active; the controllers are SDL's; the clock is the test's.
class ControllerPlatform : public input::HostPlatform {
public:
    explicit ControllerPlatform(input::SdlControllers &c) : controllers(c) {}
    bool windowActive() override { return true; }
    bool setMouseCapture(bool) override { return true; }
    uint32_t tickMs() override { return now; }
    bool readPad(int slot, input::PadState &state) override { return controllers.read(slot, state); }

    input::SdlControllers &controllers;
    uint32_t now = 1000;
};

// Runs each pad call at once on the program's pad mapper, as the emulation thread would.
class DirectMac : public input::MacPort {
public:
    void hidKey(int, int) override {}
    void releaseAllKeys() override {}
    void mouse(int, int, int, int) override {}
    void padButton(int pad, int input, int down) override { pad_mapper_button(pad, input, down != 0); }
    void padStick(int pad, int stick, float x, float y) override { pad_mapper_stick(pad, stick, x, y); }
    void padTrigger(int pad, int trigger, float value) override { pad_mapper_trigger(pad, trigger, value); }
    void padReleaseAll() override { pad_mapper_release_all(); }
    int padGetMode() override { return pad_mapper_mode(); }
};

class SdlControllersTest : public testhost::MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0)
            GTEST_SKIP() << "no SDL game controllers: " << SDL_GetError();
        sdlUp = true;
        static PadToCore core;
        pad_mapper_init(&core);
    }

    void TearDown() override
    {
        for (SDL_Joystick *j : handles)
            if (j)
                SDL_JoystickClose(j);
        if (sdlUp) {
            controllers.closeAll();
            SDL_Quit();
        }
    }

    // A virtual controller; returns its handle for setting buttons and axes.
    SDL_Joystick *attach()
    {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        handles.push_back(j);
        // A virtual controller's triggers span the whole axis: released is the lowest value.
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        return j;
    }

    void detach(SDL_Joystick *j)
    {
        SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }

    // Hands SDL's events to host input, then polls the controllers one render step later.
    void step()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            input::translate_input_event(e, true, host, controllers);
        SDL_GameControllerUpdate();
        window.now += 16;
        host.pollPads();
    }

    uint8_t port(int n) { return bus().read8(n == 0 ? 0xE9A001 : 0xE9A003); }

    bool sdlUp = false;
    std::vector<SDL_Joystick *> handles;
    input::SdlControllers controllers;
    ControllerPlatform window{controllers};
    DirectMac mac;
    input::HostInput host{window, mac};
};

TEST_F(SdlControllersTest, TwoControllersAreTwoJoysticks)
{
    SDL_Joystick *first = attach();
    SDL_Joystick *second = attach();
    SDL_JoystickSetVirtualButton(first, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_A, 1);
    step(); // connected: the held inputs are sent, then everything released
    EXPECT_EQ(host.connectedPadCount(), 2);
    step(); // and sent again
    EXPECT_EQ(port(0), 0xFE);          // up
    EXPECT_EQ(port(1), uint8_t(~0x20)); // A: the first trigger line

    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_B, 1);
    step();
    EXPECT_EQ(port(1), uint8_t(~(0x08 | 0x20 | 0x40))); // right, A and B
    SDL_JoystickSetVirtualAxis(first, SDL_CONTROLLER_AXIS_LEFTY, 32767); // down on the stick
    step();
    EXPECT_EQ(port(0), uint8_t(~0x03));

    detach(first); // unplugged: everything is released, the second becomes pad 0
    step();
    EXPECT_EQ(host.connectedPadCount(), 1);
    EXPECT_EQ(port(0), 0xFF);
    EXPECT_EQ(port(1), 0xFF);
    step();
    EXPECT_EQ(port(0), uint8_t(~(0x08 | 0x20 | 0x40)));
    EXPECT_EQ(port(1), 0xFF);

    SDL_JoystickSetVirtualButton(second, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickSetVirtualAxis(second, SDL_CONTROLLER_AXIS_LEFTX, 0);
    step();
    EXPECT_EQ(port(0), uint8_t(~0x40));
}

TEST_F(SdlControllersTest, SelectAndStartSwitchToKeyboardMode)
{
    SDL_Joystick *j = attach();
    step();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 1);
    step();
    EXPECT_EQ(port(0), uint8_t(~0x20));
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);
    step();
    EXPECT_EQ(pad_mapper_mode(), 1);
    EXPECT_EQ(port(0), 0xFF); // released by the switch, and A stays latched
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_START, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 0);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    step();
    EXPECT_EQ(port(0), 0xFF); // keyboard mode: the D-pad is a cursor key, not the port
}

TEST_F(SdlControllersTest, ControllerStateInTheXInputForm)
{
    SDL_Joystick *j = attach();
    step();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_Y, 1);
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0); // half way
    SDL_GameControllerUpdate();
    input::PadState s;
    ASSERT_TRUE(controllers.read(0, s));
    EXPECT_EQ(s.buttons, input::kButtonBack | input::kButtonRightShoulder | input::kButtonY);
    EXPECT_EQ(s.leftY, 32767); // up is positive
    EXPECT_EQ(s.rightY, -32767);
    EXPECT_EQ(s.rightX, -32768);
    EXPECT_EQ(s.leftTrigger, 255);
    EXPECT_NEAR(s.rightTrigger, 128, 1);
    input::PadState none;
    EXPECT_FALSE(controllers.read(1, none));
    EXPECT_FALSE(controllers.read(4, none));
}

} // namespace
