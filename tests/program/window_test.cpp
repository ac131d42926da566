// The program's window under a virtual X server: the picture lies in the middle of the
// 1280 x 800 client area at its aspect ratio, and a later instance hands its file over to
// the running one and ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "tests/host/temp_dir.h"
#include "tests/program/child_process.h"

namespace fs = std::filesystem;

namespace {

std::string findProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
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

Window findNamed(Display *display, Window window, const char *name)
{
    char *title = nullptr;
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

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0x00RRGGBB
    bool lit(int x, int y) const { return (rgb[size_t(y) * width + x] & 0xFFFFFF) != 0; }
    int litIn(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += lit(x, y);
        return n;
    }
    void savePpm(const std::string &path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : rgb) {
            char c[3] = {char(p >> 16), char(p >> 8), char(p)};
            out.write(c, 3);
        }
    }
};

bool grab(Display *display, Window window, Shot &shot)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.rgb.resize(size_t(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            shot.rgb[size_t(y) * shot.width + x] = uint32_t(XGetPixel(image, x, y));
    XDestroyImage(image);
    return true;
}

class VirtualScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string xvfb = findProgram("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", "1920x1080x24", "-dpi", "96",
                                     "-nolisten", "tcp"},
            std::map<std::string, std::string>{});
        // Xvfb prints its display number once it accepts clients.
        for (int i = 0; i < 500 && display_.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string out = server_->peek();
            if (out.find('\n') != std::string::npos)
                display_ = std::string(":").append(out, 0, out.find('\n'));
            if (!server_->running())
                break;
        }
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr);
        fs::create_directories(data_.path("Vonta"));
        for (const char *name : {"iplrom.dat", "cgrom.dat"})
            fs::copy_file(fs::path(VONTA_ROMS) / "video_text" / name, fs::path(data_.path("Vonta")) / name);
    }
    void TearDown() override
    {
        if (x_)
            XCloseDisplay(x_);
        if (server_)
            server_->terminate();
    }
    std::map<std::string, std::string> env() const
    {
        return {{"DISPLAY", display_},
                {"XDG_DATA_HOME", data_.path()},
                {"XDG_RUNTIME_DIR", runtime_.path()},
                {"SDL_VIDEODRIVER", ""}};
    }

    std::unique_ptr<Child> server_;
    std::string display_;
    Display *x_ = nullptr;
    TempDir data_, runtime_;
};

} // namespace

TEST_F(VirtualScreen, PictureFillsItsAreaAndALaterInstanceHandsOver)
{
    Child first({VONTA_PROGRAM}, env());
    Window window = 0;
    for (int i = 0; i < 200 && !window && first.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = findNamed(x_, DefaultRootWindow(x_), "Vonta");
    }
    ASSERT_NE(window, 0u) << "no window \"Vonta\"";

    // fit_display (1280, 800, 1333): x 107, width 1066, the full height. The stand-in lights
    // the first 16 of its 512 lines across the text screen's width.
    Shot shot;
    int litArea = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(grab(x_, window, shot));
        litArea = shot.width == 1280 && shot.height == 800 ? shot.litIn(107, 0, 107 + 1066, 800) : 0;
        if (litArea > 10000)
            break;
    }
    shot.savePpm(std::string(VONTA_TEST_OUTPUT) + "/window.ppm");
    EXPECT_EQ(shot.width, 1280);
    EXPECT_EQ(shot.height, 800);
    EXPECT_GT(litArea, 10000);
    EXPECT_EQ(shot.litIn(0, 0, 100, 800), 0);       // left bar
    EXPECT_EQ(shot.litIn(1180, 0, 1280, 800), 0);   // right bar
    EXPECT_EQ(shot.litIn(107, 400, 1173, 800), 0);  // lines the stand-in leaves black
    EXPECT_TRUE(shot.lit(640, 5));

    TempDir files;
    std::string image = files.file("game.dim", "not a disk");
    ChildResult second = Child({VONTA_PROGRAM, image}, env()).wait(10);
    std::printf("hand-over: exit %d after %.3f s\n", second.code, second.seconds);
    EXPECT_TRUE(second.exited);
    EXPECT_EQ(second.code, 0);

    ChildResult knock = Child({VONTA_PROGRAM}, env()).wait(10);
    EXPECT_EQ(knock.code, 0);
    EXPECT_TRUE(first.running());

    first.terminate();
    ChildResult end = first.wait(20);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0);
    // With no instance left, a later one would wait 50 x 100 ms; the lock is free again, so
    // the next start is a first instance of its own.
    EXPECT_FALSE(fs::exists(runtime_.path("Vonta.mirelle.socket")));
}
