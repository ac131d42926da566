/*
 * Feeds hand-made SDL events and controller states into host input and compares the calls that
 * come out as lines of text. Events go through the fixture's send() to the translator, which
 * drives the host input object; controllers are read from the fake window when a test polls. The
 * fake clock moves only when a test adds to it, so scan intervals and delays are checked to the
 * millisecond. Taking the log also empties it, so the order of the checks within a test matters:
 * each one covers what happened since the one before.
 */
#include <gtest/gtest.h>

#include "host/input/sdl_input.h"
#include "tests/input/host_fakes.h"

namespace {

using inputtest::FakeMac;
using inputtest::FakePlatform;
using Lines = std::vector<std::string>;

// The physical key and the symbol are given separately, so a test can play a layout that puts a
// letter on another key.
SDL_Event keyEvent(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                   bool repeat = false)
{
    // Zeroes the event, so fields a helper doesn't fill in have a known value.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event buttonEvent(bool down, Uint8 button)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

SDL_Event motionEvent(int dx, int dy)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event windowEvent(Uint8 which)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

class HostInputTest : public ::testing::Test {
protected:
    // True means the event is used up and the GUI should not get it; false leaves it to the GUI
    // even if the machine was sent the key too. keyboardAllowed is false while the GUI holds the
    // keyboard.
    bool send(const SDL_Event &e, bool keyboardAllowed = true)
    {
        return input::translate_input_event(e, keyboardAllowed, host, controllers);
    }

    FakePlatform window;
    FakeMac mac;
    input::SdlControllers controllers;
    // Keeps using window and mac, so it is declared after them: members are built in this order
    // and destroyed in reverse.
    input::HostInput host{window, mac};
};

TEST_F(HostInputTest, KeysWithoutRepeats)
{
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_A, SDLK_a)));
    // Repeats send nothing: the four events give only one down and one up.
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true)));
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true)));
    EXPECT_FALSE(send(keyEvent(false, SDL_SCANCODE_A, SDLK_a)));
    EXPECT_EQ(mac.take(), (Lines{"hid 04 1", "hid 04 0"}));
}

TEST_F(HostInputTest, KeyUpReachesTheMachineWhileTheGuiHoldsTheKeyboard)
{
    send(keyEvent(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    send(keyEvent(true, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT), false); // a text field took over
    // Key-ups pass even when key-downs are held back; otherwise Shift would stay down in the
    // machine. The price is a lone up for B, whose down was never sent.
    send(keyEvent(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT), false);
    send(keyEvent(false, SDL_SCANCODE_B, SDLK_b), false);
    EXPECT_EQ(mac.take(), (Lines{"hid e1 1", "hid e1 0", "hid 05 0"}));
}

TEST_F(HostInputTest, OnlyTheUsagesOfTheScanCodeTablesPass)
{
    struct Case {
        SDL_Scancode scancode;
        bool passes;
    };
    const Case cases[] = {
        {SDL_SCANCODE_GRAVE, true},          {SDL_SCANCODE_INTERNATIONAL3, true},
        {SDL_SCANCODE_INTERNATIONAL1, true}, {SDL_SCANCODE_APPLICATION, true},
        {SDL_SCANCODE_F12, true},            {SDL_SCANCODE_PAUSE, true},
        {SDL_SCANCODE_KP_EQUALS, true},      {SDL_SCANCODE_KP_COMMA, true},
        {SDL_SCANCODE_NONUSBACKSLASH, true}, {SDL_SCANCODE_RALT, true},
        {SDL_SCANCODE_LGUI, false},          {SDL_SCANCODE_RGUI, false},
        {SDL_SCANCODE_NONUSHASH, false},     {SDL_SCANCODE_POWER, false},
        {SDL_SCANCODE_LANG1, false},         {SDL_SCANCODE_AUDIONEXT, false},
    };
    for (const Case &c : cases) {
        // The symbol is unknown on purpose: the scan code alone decides whether a key passes.
        send(keyEvent(true, c.scancode, SDLK_UNKNOWN));
        send(keyEvent(false, c.scancode, SDLK_UNKNOWN));
        // A key that passes leaves two lines, its down and its up. Taking the log here also clears
        // it for the next case.
        EXPECT_EQ(mac.take().size(), c.passes ? 2u : 0u) << int(c.scancode);
    }
}

TEST_F(HostInputTest, AltCombinations)
{
    EXPECT_TRUE(send(keyEvent(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT)));
    EXPECT_TRUE(send(keyEvent(true, SDL_SCANCODE_X, SDLK_x, KMOD_LALT)));  // consumed, and sent
    EXPECT_TRUE(send(keyEvent(false, SDL_SCANCODE_X, SDLK_x, KMOD_LALT)));
    // Neither used up nor sent to the machine: the only F4 line in the log below comes from the
    // press without Alt.
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT))); // closes the window
    EXPECT_FALSE(send(keyEvent(false, SDL_SCANCODE_LALT, SDLK_LALT)));
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_F4, SDLK_F4))); // F4 alone is a key
    EXPECT_EQ(mac.take(), (Lines{"hid e2 1", "hid 1b 1", "hid 1b 0", "hid e2 0", "hid 3d 1"}));
}

TEST_F(HostInputTest, CtrlShiftMTogglesTheMouseMode)
{
    // One modifier from each side, to show that left and right both count.
    const Uint16 mods = KMOD_LCTRL | KMOD_RSHIFT;
    EXPECT_TRUE(send(keyEvent(true, SDL_SCANCODE_M, SDLK_m, mods)));
    EXPECT_TRUE(host.mouseModeEnabled());
    EXPECT_TRUE(host.captured());
    EXPECT_TRUE(window.capture);
    send(keyEvent(false, SDL_SCANCODE_M, SDLK_m, mods)); // the release is passed on harmlessly
    EXPECT_TRUE(send(keyEvent(true, SDL_SCANCODE_SEMICOLON, SDLK_m, mods))); // 'm' where the layout puts it
    EXPECT_FALSE(host.mouseModeEnabled());
    EXPECT_FALSE(window.capture);
    EXPECT_FALSE(send(keyEvent(true, SDL_SCANCODE_M, SDLK_m, KMOD_LCTRL))); // Ctrl+M is a key
    // The two toggling presses are not sent. The first line is M's release, the second lets go of
    // the mouse buttons as the capture ends, and the last is the plain Ctrl+M.
    EXPECT_EQ(mac.take(), (Lines{"hid 10 0", "mouse 0 0 0 0", "hid 10 1"}));
}

TEST_F(HostInputTest, MouseCapture)
{
    EXPECT_FALSE(send(buttonEvent(true, SDL_BUTTON_LEFT))); // mode off: the GUI's click
    send(motionEvent(5, 5));
    EXPECT_EQ(mac.take(), Lines{});

    // The middle button turns the mode on and captures in one step, and the click itself is not
    // sent.
    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_MIDDLE))); // mode on, captured
    EXPECT_TRUE(window.capture);
    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_LEFT)));
    // Motion is sent together with the buttons held at the time, hence the 1 for left in its line.
    send(motionEvent(3, -2));
    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_RIGHT)));
    EXPECT_TRUE(send(buttonEvent(false, SDL_BUTTON_LEFT)));
    EXPECT_EQ(mac.take(), (Lines{"mouse 0 0 1 0", "mouse 3 -2 1 0", "mouse 0 0 1 1", "mouse 0 0 0 1"}));

    // The capture is let go and taken again, which releases the buttons: right was still down and
    // is sent as up.
    send(windowEvent(SDL_WINDOWEVENT_MOVED)); // the capture follows the window
    EXPECT_TRUE(window.capture);
    EXPECT_EQ(mac.take(), (Lines{"mouse 0 0 0 0"}));

    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_MIDDLE))); // middle while captured: off
    EXPECT_FALSE(host.mouseModeEnabled());
    EXPECT_FALSE(window.capture);
    EXPECT_EQ(mac.take(), (Lines{"mouse 0 0 0 0"}));
    send(motionEvent(1, 1));
    // The press ended the mode, so its release already belongs to the GUI.
    EXPECT_FALSE(send(buttonEvent(false, SDL_BUTTON_MIDDLE)));
    EXPECT_EQ(mac.take(), Lines{});
}

TEST_F(HostInputTest, FocusLossReleasesAndTheNextClickCapturesAgain)
{
    host.setMouseMode(true);
    send(keyEvent(true, SDL_SCANCODE_Z, SDLK_z));
    send(buttonEvent(true, SDL_BUTTON_LEFT));
    // Throws away the key and click lines, so that the next check shows only what losing the focus
    // sends.
    mac.take();
    // Set before the event, because host input asks the window whether it is active.
    window.active = false;
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(mac.take(), (Lines{"release keys", "release pads", "mouse 0 0 0 0"}));
    EXPECT_TRUE(host.mouseModeEnabled());
    EXPECT_FALSE(window.capture);

    // The click is still used up, because the mode stays on without the capture.
    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_LEFT))); // inactive: no capture
    EXPECT_FALSE(window.capture);
    window.active = true;
    EXPECT_TRUE(send(buttonEvent(true, SDL_BUTTON_LEFT))); // captures; the click stays here
    EXPECT_TRUE(window.capture);
    // The press that captured was not sent, but its release is, as a state with no buttons down;
    // for the machine that changes nothing.
    EXPECT_TRUE(send(buttonEvent(false, SDL_BUTTON_LEFT)));
    EXPECT_EQ(mac.take(), (Lines{"mouse 0 0 0 0"}));

    host.setMouseMode(false);
    window.capturePossible = false; // a platform without relative mode stays uncaptured
    host.setMouseMode(true);
    EXPECT_FALSE(host.captured());
}

TEST_F(HostInputTest, ControllersBecomePadsInSlotOrder)
{
    // Pads are numbered by the order of the connected slots, without gaps: slot 1 becomes pad 0
    // and slot 3 pad 1.
    window.pads[1].connected = true;
    window.pads[1].buttons = input::kButtonA | input::kButtonDpadUp;
    window.pads[3].connected = true;
    window.pads[3].leftX = -32768;
    window.pads[3].leftY = 32767; // up, sent as y -1
    window.pads[3].rightTrigger = 255;
    host.pollPads();
    EXPECT_EQ(host.connectedPadCount(), 2);
    // The poll that finds the set of controllers changed ends by releasing all pads, so the held
    // inputs have to be sent once more by the next poll.
    EXPECT_EQ(mac.take(), (Lines{"button 0 0 1", "button 0 4 1", "stick 1 0 -1.0000 -1.0000",
                                 "trigger 1 1 1.0000", "release pads"}));
    window.now += 16;
    host.pollPads(); // everything held is sent again after the connection change
    EXPECT_EQ(mac.take(), (Lines{"button 0 0 1", "button 0 4 1", "stick 1 0 -1.0000 -1.0000",
                                 "trigger 1 1 1.0000"}));
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), Lines{});

    // Only differences are sent: A stays down without a line, the d-pad's up goes (input 0) and B
    // comes (input 5). The trigger hasn't moved and is silent too.
    window.pads[1].buttons = input::kButtonA | input::kButtonB;
    window.pads[3].leftX = 16384;
    window.pads[3].leftY = -16384;
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"button 0 0 0", "button 0 5 1", "stick 1 0 0.5000 0.5000"}));

    // The poll that notices the loss sends only the release; the remaining controller's state
    // follows one poll later under its new number.
    window.pads[1].connected = false; // unplugged: pad 3 becomes pad 0
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"release pads"}));
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"stick 0 0 0.5000 0.5000", "trigger 0 1 1.0000"}));
    EXPECT_EQ(host.connectedPadCount(), 1);

    // 16 ms later the empty slot isn't looked at yet; after another 1000 ms it is. Slot 0 then
    // comes first, and the controller in slot 3 moves from pad 0 to pad 1.
    window.pads[0].connected = true; // looked for once a second only
    window.pads[0].buttons = input::kButtonX;
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), Lines{});
    window.now += 1000;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"button 0 6 1", "release pads"}));
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"button 0 6 1", "stick 1 0 0.5000 0.5000", "trigger 1 1 1.0000"}));
}

TEST_F(HostInputTest, PadsSendNothingWhileTheWindowIsInactive)
{
    window.pads[0].connected = true;
    host.pollPads();
    // Drops what the first poll sent when it found the controller.
    mac.take();
    window.active = false;
    window.pads[0].buttons = input::kButtonY;
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), Lines{});
    // The button pressed while inactive is still held, so it counts as a change now and is sent.
    window.active = true;
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"button 0 7 1"}));

    // The window stays active here; the event alone is enough to forget what was sent, so the same
    // button goes out again.
    send(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)); // held inputs are sent again on return
    window.now += 16;
    host.pollPads();
    EXPECT_EQ(mac.take(), (Lines{"release keys", "release pads", "button 0 7 1"}));
}

// -1 stands for no call, as the callback passes on a mode. These are file-level because the
// callback is a plain function without a context argument.
int g_noticed = -1;
void notice(int mode) { g_noticed = mode; }

TEST_F(HostInputTest, ModeSwitchByTheControllerIsNoticed)
{
    host.setModeCallback(&notice);
    window.pads[0].connected = true;
    host.pollPads();
    window.pads[0].buttons = input::kButtonBack | input::kButtonStart;
    window.now += 16;
    host.pollPads();
    // Covers both polls: the release from finding the controller, then the two presses.
    EXPECT_EQ(mac.take(), (Lines{"release pads", "button 0 14 1", "button 0 15 1"}));
    // Changed after the press was sent. The mode is compared once 50 ms have passed since the
    // press, so the poll at 49 ms must stay quiet and the one at 50 ms reports it.
    mac.mode = 1; // the emulation thread switched
    window.now += 49;
    host.pollPads();
    EXPECT_EQ(g_noticed, -1);
    window.now += 1;
    host.pollPads(); // 50 ms after the press
    EXPECT_EQ(g_noticed, 1);

    g_noticed = -1;
    // Letting go of Back first makes the next poll see a fresh press of both. The mode stays 1, so
    // nothing is reported although well over 50 ms go by.
    window.pads[0].buttons = input::kButtonStart; // a press without a switch: no notice
    window.now += 16;
    host.pollPads();
    window.pads[0].buttons = input::kButtonStart | input::kButtonBack;
    window.now += 100;
    host.pollPads();
    window.now += 100;
    host.pollPads();
    EXPECT_EQ(g_noticed, -1);
}

TEST(HostInputTables, ButtonWordScanCodesAndUsages)
{
    // The 16 bits give 14 inputs: two bits have none, one of them 0x0400 below, and inputs 10 and
    // 11 don't come from the button word.
    EXPECT_EQ(input::pad_buttons_to_inputs(0xFFFF),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}));
    EXPECT_EQ(input::pad_buttons_to_inputs(0x0400), std::vector<int>{}); // no guide button
    // The bits for Start and Back, the inputs 14 and 15 seen in the mode switch test.
    EXPECT_EQ(input::pad_buttons_to_inputs(0x0030), (std::vector<int>{14, 15}));

    // The extended flag tells apart keys that share a scan code: 0x1D is usage 0xE0 without it and
    // 0xE4 with it. Usage 0 means the code has no key for the machine.
    struct Case {
        int scan;
        bool extended;
        int usage;
    };
    const Case cases[] = {
        {0x01, false, 0x29}, {0x0B, false, 0x27}, {0x1D, false, 0xE0}, {0x1D, true, 0xE4},
        {0x1C, true, 0x58}, {0x2B, false, 0x31}, {0x36, false, 0xE5}, {0x45, false, 0x48},
        {0x45, true, 0x53}, {0x53, false, 0x63}, {0x53, true, 0x4C}, {0x57, false, 0x44},
        {0x6E, false, 0x72}, {0x70, false, 0x88}, {0x7D, false, 0x89}, {0x7E, false, 0x85},
        {0x5B, true, 0}, {0x5C, true, 0}, {0x5D, true, 0x65}, {0x54, false, 0}, {0x80, false, 0},
        {0x10, true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(input::scan_code_to_hid(c.scan, c.extended), c.usage) << std::hex << c.scan;
    EXPECT_TRUE(input::hid_usage_known(0x73));
    EXPECT_FALSE(input::hid_usage_known(0));
    EXPECT_FALSE(input::hid_usage_known(0x100));
    EXPECT_STREQ(input::pad_display_name(), "XINPUT CONTROLLER");
}

} // namespace
