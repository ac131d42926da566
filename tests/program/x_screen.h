// A virtual X server of the tests' own, screenshots of its windows and key presses sent to
// them (through the server's test extension, where it was found at build time).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/child_process.h"

namespace xtest {

// The full path of a program on PATH, or "".
std::string findProgram(const char *name);

// A screenshot, 0x00RRGGBB per pixel.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }
    bool lit(int x, int y) const { return at(x, y) != 0; }
    // Lit pixels in [x0, x1) x [y0, y1).
    int litIn(int x0, int y0, int x1, int y1) const;
    // Pixels in the rectangle whose colour lies within 'tolerance' of 'colour' in each channel.
    int near(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance) const;
    void savePpm(const std::string &path) const;
};

class Server {
public:
    ~Server();
    // Starts Xvfb on a free display with one screen of the given size ("1920x1080x24") and
    // opens a connection; false with a reason in 'error'.
    bool start(const std::string &screen, std::string &error);
    const std::string &display() const { return display_; }
    Display *x() const { return x_; }

private:
    std::unique_ptr<Child> server_;
    std::string display_;
    Display *x_ = nullptr;
};

// A mapped window with this title below 'window', or 0.
Window findNamed(Display *display, Window window, const char *name);
bool grab(Display *display, Window window, Shot &shot);

// True when key presses can be sent (the test extension is built in and the server has it).
bool canSendKeys(Display *display);
// Gives 'window' the keyboard focus and presses and releases the key.
bool pressKey(Display *display, Window window, unsigned long keysym);
// Moves the pointer to (x, y) in 'window'; with a button (1 left, 3 right), then presses it
// and releases it there a few frames later.
bool pointerAt(Display *display, Window window, int x, int y, unsigned button = 0);

} // namespace xtest
