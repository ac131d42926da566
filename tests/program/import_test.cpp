// The ROMS buttons of the running program under a virtual X server: on a first start (no MIDI
// line in "settings.ini", no module folder) the SC-55's files imported through the settings
// window and the file dialog take effect at once. The buttons are found in the screenshots by
// the GUI's colours, since their places follow the font the program found.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <X11/keysym.h>

#include "tests/program/program_screen.h"
#include "tests/ui_roms/zip_builder.h"
#include "tools/probe-support/probe.h"

using namespace program_screen;

namespace {

// The GUI's dark style over the window background: a button, a window's active title bar.
constexpr uint32_t kButton = 0x23456D;
constexpr uint32_t kTitle = 0x294A7A;

bool is(const Shot &shot, int x, int y, uint32_t colour) { return shot.near(x, y, x + 1, y + 1, colour, 4) == 1; }

// The rows [top, bottom) of each run of 'colour' in column x between y0 and y1.
std::vector<std::pair<int, int>> runs(const Shot &shot, int x, int y0, int y1, uint32_t colour)
{
    std::vector<std::pair<int, int>> found;
    for (int y = y0; y < y1; ++y) {
        if (!is(shot, x, y, colour))
            continue;
        int top = y;
        while (y < y1 && is(shot, x, y, colour))
            ++y;
        if (y - top >= 8)
            found.push_back({top, y});
    }
    return found;
}

// The first column from the left where row y has 'colour', or -1.
int leftEdge(const Shot &shot, int y, uint32_t colour)
{
    for (int x = 0; x < shot.width; ++x) {
        if (is(shot, x, y, colour))
            return x;
    }
    return -1;
}

// The kit's files in one ".zip" archive, the only file of 'home'.
std::string kitArchive(const TempDir &home, std::string &error)
{
    TempDir kit;
    const probe::Adapter *sc55 = probe::find_adapter("sc55");
    if (!sc55 || !sc55->mkroms(kit.path("sc55"), {}, error))
        return {};
    std::vector<zipfix::Member> members;
    for (const std::string &name : folderNames(kit.path("sc55"))) {
        std::string bytes = readAll(kit.path("sc55/" + name));
        members.emplace_back(name, zipfix::Bytes(bytes.begin(), bytes.end()));
    }
    const zipfix::Bytes zip = zipfix::make_zip(members);
    return home.file("sc55kit.zip", std::string(zip.begin(), zip.end()));
}

} // namespace

TEST_F(ProgramScreen, ModuleFilesImportedOnAFirstStartTakeEffectAtOnce)
{
    if (!xtest::canSendKeys(server_.x()))
        GTEST_SKIP() << "no X test extension to send keys and the mouse";
    addRoms();
    TempDir home;
    std::string error;
    const std::string archive = kitArchive(home, error);
    ASSERT_FALSE(archive.empty()) << error;
    auto program = start(env({{"HOME", home.path()}}));
    ASSERT_NE(window_, 0u) << "no window \"Vonta\"";
    ASSERT_TRUE(pictureLit(waitFor(pictureLit)));
    ASSERT_EQ(program->peekErrors().find("[sc55]"), std::string::npos) << "a module loaded before the import";

    // F12, then the settings window scrolled to its end, where the ROMS section is.
    ASSERT_TRUE(xtest::pressKey(server_.x(), window_, XK_F12));
    ASSERT_TRUE(settingsShown(waitFor(settingsShown)));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(xtest::pointerAt(server_.x(), window_, 200, 400, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shot settings = screenshot();
    save(settings, "import_settings.ppm");
    // From the bottom: SOUNDFONTS…, MU2000, CM-64/CM-32L/MT-32, SC-88PRO, SC-55 ROMS….
    const int left = leftEdge(settings, 400, kWindowBackground);
    ASSERT_GE(left, 0);
    const int column = left + 10;
    auto buttons = runs(settings, column, 40, 800, kButton);
    ASSERT_GE(buttons.size(), 6u) << "the ROMS buttons are not in column " << column;
    const auto sc55 = buttons[buttons.size() - 5];
    click(column + 10, (sc55.first + sc55.second) / 2);

    // The file dialog lists the home folder: its first entry below the UP button, then OPEN.
    Shot dialog = waitFor([](const Shot &s) { return !runs(s, 640, 0, 800, kTitle).empty(); }, 4);
    auto title = runs(dialog, 640, 0, 800, kTitle);
    ASSERT_FALSE(title.empty()) << "no file dialog";
    const int dialogLeft = leftEdge(dialog, (title[0].first + title[0].second) / 2, kTitle);
    const int dialogColumn = dialogLeft + 10;
    auto up = runs(dialog, dialogColumn, title[0].second, 800, kButton);
    ASSERT_FALSE(up.empty()) << "no UP button";
    std::optional<int> entry;
    for (int y = up[0].second; y < 800 && !entry; ++y) {
        for (int x = dialogLeft + 12; x < dialogLeft + 200 && !entry; ++x)
            if ((dialog.at(x, y) & 0xFF) > 0xC0)
                entry = y;
    }
    ASSERT_TRUE(entry) << "no entry in the file dialog";
    click(dialogLeft + 60, *entry + 4);
    Shot chosen = screenshot();
    save(chosen, "import_dialog.ppm");
    auto buttonsBelow = runs(chosen, dialogColumn, up[0].second, 800, kButton);
    ASSERT_FALSE(buttonsBelow.empty()) << "no OPEN button";
    click(dialogColumn + 10, (buttonsBelow.back().first + buttonsBelow.back().second) / 2);

    // The files arrive in "sc55/", and the SC-55 loads from them: the log names its files.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (program->peekErrors().find("[sc55]") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    save(screenshot(), "import_done.ppm");
    ChildResult result = stop(*program);
    EXPECT_EQ(folderNames(folder() + "/sc55").size(), 5u);
    EXPECT_NE(result.err.find("[sc55] "), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("not loaded"), std::string::npos) << result.err;
    // The choice stays the folders' own: the next start makes it again.
    EXPECT_EQ(readAll(folder() + "/settings.ini").find("\nmidi="), std::string::npos);
}
