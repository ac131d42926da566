/*
 * Runs a private Xvfb server for the tests, finds windows on it, copies their pixels and sends
 * them key and pointer input. Server::start has to succeed first, because it opens the Display
 * connection that the free functions take. findNamed then turns a title into a window id, grab
 * fills a Shot from that window, and the Shot methods count its pixels or write them to disk.
 * Input goes through the XTest extension; a build without VONTA_HAVE_XTEST returns false from
 * those functions.
 */
#include "tests/program/x_screen.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <X11/Xutil.h>
#include <unistd.h>
#ifdef VONTA_HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif

namespace xtest {

std::string findProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // After a trailing colon start equals list.size(), which still gives one last, empty entry;
    // the dir.empty() test skips it, as it does for "::".
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string full = dir + "/" + name;
        if (!dir.empty() && ::access(full.c_str(), X_OK) == 0)
            return full;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

int Shot::litIn(int x0, int y0, int x1, int y1) const
{
    int n = 0;
    // Only the far edges are clipped to the picture, so x0 and y0 must not be negative.
    for (int y = y0; y < y1 && y < height; ++y)
        for (int x = x0; x < x1 && x < width; ++x)
            n += lit(x, y);
    return n;
}

int Shot::near(int x0, int y0, int x1, int y1, uint32_t colour, int tolerance) const
{
    auto close = [tolerance](uint32_t a, uint32_t b, int shift) {
        // The channels are compared as signed ints: 0x10 against 0x14 gives -4, which passes with
        // tolerance 4 and fails with 3.
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        return d <= tolerance && -d <= tolerance;
    };
    int n = 0;
    for (int y = y0; y < y1 && y < height; ++y)
        for (int x = x0; x < x1 && x < width; ++x) {
            uint32_t p = at(x, y);
            n += close(p, colour, 16) && close(p, colour, 8) && close(p, colour, 0);
        }
    return n;
}

void Shot::savePpm(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (uint32_t p : rgb) {
        char c[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(c, 3);
    }
}

Server::~Server()
{
    // The connection is closed while the server still runs, since Xlib ends the process when it
    // finds a connection broken.
    if (x_)
        XCloseDisplay(x_);
    if (server_)
        server_->terminate();
}

bool Server::start(const std::string &screen, std::string &error)
{
    std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        error = "Xvfb is not installed";
        return false;
    }
    // With -displayfd 1 Xvfb picks a free display number itself and writes it to its standard
    // output, where the loop below reads it.
    server_ = std::make_unique<Child>(
        std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp"},
        std::map<std::string, std::string>{});
    // Xvfb prints its display number once it accepts clients.
    for (int i = 0; i < 500 && display_.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The number counts only once its newline is there, so a half-written one is not used:
        // "99" and a newline become ":99". The 500 rounds of 10 ms allow about five seconds.
        std::string out = server_->peek();
        if (out.find('\n') != std::string::npos)
            display_ = std::string(":").append(out, 0, out.find('\n'));
        if (!server_->running())
            break;
    }
    if (display_.empty()) {
        error = "Xvfb did not start";
        return false;
    }
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) {
        error = "cannot connect to " + display_;
        return false;
    }
    // A window that goes away between two requests (the program's own come and go) gives an
    // X error; the default handler would end the test program, leaving its children running.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    return true;
}

Window findNamed(Display *display, Window window, const char *name)
{
    char *title = nullptr;
    // The window itself is tested before its children. A matching title on a window that is not
    // viewable does not end the search, which goes on below it.
    if (XFetchName(display, window, &title) && title) {
        bool match = std::strcmp(title, name) == 0;
        XFree(title);
        XWindowAttributes attributes{};
        if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = findNamed(display, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

bool grab(Display *display, Window window, Shot &shot)
{
    XWindowAttributes attributes{};
    // The size is asked for on each call, so the Shot follows a resized window. Until the image
    // has arrived the Shot keeps its earlier content, also when grab fails.
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(size_t(shot.width) * size_t(shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.rgb[size_t(y) * size_t(shot.width) + size_t(x)] = uint32_t(XGetPixel(image, x, y));
    XDestroyImage(image);
    return true;
}

bool canSendKeys(Display *display)
{
#ifdef VONTA_HAVE_XTEST
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
#else
    (void)display;
    return false;
#endif
}

bool pressKey(Display *display, Window window, unsigned long keysym)
{
#ifdef VONTA_HAVE_XTEST
    // A keysym that no key of the server's keyboard map carries gives code 0, and nothing is sent.
    KeyCode code = XKeysymToKeycode(display, KeySym(keysym));
    if (!code)
        return false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // The fake event names no window: the server delivers it by focus, so the focus must be set
    // first. The release follows 30 ms after the press.
    bool sent = XTestFakeKeyEvent(display, code, True, 0) && XTestFakeKeyEvent(display, code, False, 30);
    XSync(display, False);
    return sent;
#else
    (void)display;
    (void)window;
    (void)keysym;
    return false;
#endif
}

bool pointerAt(Display *display, Window window, int x, int y, unsigned button)
{
#ifdef VONTA_HAVE_XTEST
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Fake motion takes root coordinates, so the position inside the window is translated first.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child))
        return false;
    bool sent = XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
    XSync(display, False);
    if (button) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A failed step makes sent false and the later button events are left out. The syncs and
        // pauses keep motion, press and release apart in time for the program.
        sent = sent && XTestFakeButtonEvent(display, button, True, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sent = sent && XTestFakeButtonEvent(display, button, False, 0);
        XSync(display, False);
    }
    return sent;
#else
    (void)display;
    (void)window;
    (void)x;
    (void)y;
    (void)button;
    return false;
#endif
}

} // namespace xtest
