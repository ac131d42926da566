// Stand-ins for the window and the machine-control interface under host input.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/input/host_input.h"

namespace inputtest {

// The tests set the public fields to play the window, the clock and the controllers, and read
// capture back to see what host input asked for.
class FakePlatform : public input::HostPlatform {
public:
    bool windowActive() override { return active; }
    bool setMouseCapture(bool on) override
    {
        // Only taking the capture can be refused, and then the old state stays; letting go of it
        // works in any case.
        if (on && !capturePossible)
            return false;
        capture = on;
        return true;
    }
    uint32_t tickMs() override { return now; }
    bool readPad(int slot, input::PadState &state) override
    {
        // Leaves state untouched for an empty slot, so the caller has to go by the result.
        if (!pads[slot].connected)
            return false;
        state = pads[slot];
        return true;
    }

    bool active = true;
    bool capturePossible = true;
    bool capture = false;
    // Time stands still until a test moves it, which makes the polling intervals exact.
    uint32_t now = 5000;
    input::PadState pads[input::kPadSlotCount];
};

// Writes every call as a line of text.
class FakeMac : public input::MacPort {
public:
    void hidKey(int usage, int down) override { add("hid %02x %d", usage, down); }
    void releaseAllKeys() override { log.push_back("release keys"); }
    void mouse(int dx, int dy, int left, int right) override { add("mouse %d %d %d %d", dx, dy, left, right); }
    void padButton(int pad, int input, int down) override { add("button %d %d %d", pad, input, down); }
    void padStick(int pad, int stick, float x, float y) override
    {
        add("stick %d %d %.4f %.4f", pad, stick, double(x), double(y));
    }
    void padTrigger(int pad, int trigger, float value) override
    {
        add("trigger %d %d %.4f", pad, trigger, double(value));
    }
    void padReleaseAll() override { log.push_back("release pads"); }
    int padGetMode() override { return mode; }

    // Empties the log as it hands it over, so each check sees only the calls since the last one.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    std::vector<std::string> log;
    int mode = 0;

private:
    template <typename... A> void add(const char *format, A... args)
    {
        char line[96];
        // Cuts a line off at 95 characters instead of running past the buffer.
        std::snprintf(line, sizeof line, format, args...);
        log.push_back(line);
    }
};

} // namespace inputtest
