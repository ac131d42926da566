/*
 * Drives the update check from request to notice with a fake server, browser, toast list and
 * settings store. A startup or manual request begins a fetch on another thread, polling takes its
 * result, and the result may become a notice that the user dismisses or follows to a web page. The
 * state under test lives in `ui::` globals, so the fixture resets it before each test and passes
 * in callbacks that record into its own members. A typical test sets the stored values and the
 * server's answer, starts a check, calls finish(), and then examines the notice, the settings and
 * the recorded calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/update_check.h"

namespace {

using Clock = std::chrono::steady_clock;

class UpdateCheckTest : public ::testing::Test {
protected:
    // Time of the last successful check. 0 counts as never checked, so a start at time 10 is due
    // although fewer than 86400 seconds have passed.
    std::int64_t checked_at = 0;
    std::string dismissed;
    int saves = 0;
    ui::UpdateSettings settings;
    std::vector<std::string> toasts;
    std::vector<std::string> opened;
    bool open_ok = true;
    // What the fake server answers; the fetch waits while `hold` is set.
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
    // Atomic because the fetch thread adds to it while the test thread may read it.
    std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
    // Plain members read by the fetch thread once `hold` is clear, so a test must set them before
    // it starts the check.
    std::string answer;
    bool answer_ok = true;

    void SetUp() override {
        settings.checked_at = &checked_at;
        settings.dismissed = &dismissed;
        settings.save = [this] { ++saves; };
        ui::UpdateServices services;
        services.show_toast = [this](const std::string& t) { toasts.push_back(t); };
        services.language_is_japanese = [] { return false; };
        // The address is recorded even when opening is set to fail, so `opened` counts attempts,
        // not successes.
        services.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return open_ok;
        };
        // The pointers are captured by copy, so the flag and the counter stay alive as long as
        // this callback does.
        services.http_get = [this, hold = hold, fetches = fetches](const std::string& url, std::string& body) {
            ++*fetches;
            // The wait is bounded: 2000 rounds of 5 ms are at least 10 s, well past the one second
            // that update_check_wait() allows, yet a forgotten `hold` cannot block the thread for
            // good.
            for (int i = 0; i < 2000 && hold->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(url, ui::update_manifest_url());
            body = answer;
            return answer_ok;
        };
        ui::update_use_services(std::move(services));
        // A fetch, platform or notice left by an earlier test would change what the next start or
        // manual request does.
        ui::update_fetch.reset();
        ui::update_platform.clear();
        ui::update_notice_shown = false;
        ui::update_notice_newer = false;
        ui::update_manual = false;
    }
    void TearDown() override {
        *hold = false;
        // `hold` is cleared first so that a fetch still running, as after the exit-wait test, can
        // end here. It must end before the services are replaced and the fixture goes, since the
        // callbacks point into the fixture.
        if (ui::update_fetch) finish();
        ui::update_use_services({});
    }
    static std::string manifest(const std::string& version) {
        // For "0.2.0" this gives {"latest":{"windows":{"version":"0.2.0"}}}.
        return R"({"latest":{"windows":{"version":")" + version + R"("}}})";
    }
    // Waits for the running fetch and takes its result.
    void finish() {
        ASSERT_TRUE(ui::update_fetch);
        // One wait can give up after a second with the fetch still running, so waiting and polling
        // repeat. update_poll() is what takes the result and empties `update_fetch`; waiting alone
        // leaves it set.
        for (int i = 0; i < 100 && ui::update_fetch; ++i) {
            ui::update_check_wait();
            ui::update_poll(settings);
        }
        ASSERT_FALSE(ui::update_fetch);
    }
    void start_auto(std::int64_t now) {
        ui::update_check_start(settings, "windows", now);
    }
};

TEST_F(UpdateCheckTest, AutomaticCheckFindingTheRunningVersionIsSilent) {
    answer = manifest("0.1.4");
    start_auto(5000);
    finish();
    EXPECT_FALSE(ui::update_notice_visible());
    // The stored time is the one given at the start of the check, not the time the answer came in.
    EXPECT_EQ(checked_at, 5000);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(UpdateCheckTest, ManualCheckShowsUpToDate) {
    // No startup check runs here to supply the platform, and without one a manual request is
    // ignored.
    ui::update_platform = "windows";
    answer = manifest("0.1.4");
    ui::update_check_now(7000);
    // The toast appears at once, before any answer has been taken.
    EXPECT_EQ(toasts, (std::vector<std::string>{"Checking for updates\u2026"}));
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    EXPECT_FALSE(ui::update_notice_newer);
    EXPECT_EQ(ui::update_notice_text, "You have the latest version (0.1.4).");
    EXPECT_EQ(checked_at, 7000);
    ui::update_dismiss(settings);  // stores nothing for an up-to-date notice
    EXPECT_FALSE(ui::update_notice_visible());
    EXPECT_EQ(dismissed, "");
    // The single save comes from storing the check time; dismissing this notice adds none.
    EXPECT_EQ(saves, 1);
}

TEST_F(UpdateCheckTest, DismissedVersionStaysSilentForTheAutomaticCheckOnly) {
    dismissed = "0.2.0";
    answer = manifest("0.2.0");
    start_auto(100000);
    finish();
    EXPECT_FALSE(ui::update_notice_visible());

    checked_at = 0;
    // 0.2.1 is above the dismissed 0.2.0, so the silence ends with the next higher version.
    answer = manifest("0.2.1");
    start_auto(200000);
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    EXPECT_TRUE(ui::update_notice_newer);
    EXPECT_EQ(ui::update_notice_text, "A new version 0.2.1 is available (you have 0.1.4).");
    EXPECT_EQ(ui::update_page_url, ui::update_default_page_url());
    ui::update_dismiss(settings);
    EXPECT_EQ(dismissed, "0.2.1");

    // The address sits in a second object after the first. The version is read from the first one,
    // while the page search runs over the whole text. The manual check also shows 0.2.1 although
    // it has just been dismissed.
    answer = manifest("0.2.1") + R"({"productPageUrl":"https://example.test/dl"})";
    ui::update_check_now(300000);
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    EXPECT_TRUE(ui::update_notice_newer);
    EXPECT_EQ(ui::update_page_url, "https://example.test/dl");
}

TEST_F(UpdateCheckTest, NotDueMeansNoFetch) {
    checked_at = 1000;
    // 86399 is one second short of a day, so no fetch is created; at exactly 86400 the check is
    // due.
    start_auto(1000 + 86399);
    EXPECT_FALSE(ui::update_fetch);
    start_auto(1000 + 86400);
    EXPECT_TRUE(ui::update_fetch);
    finish();
}

TEST_F(UpdateCheckTest, FailedFetchIsSilentAutomaticallyAndReportedManually) {
    answer_ok = false;
    answer = manifest("0.9");  // ignored: the transfer failed
    start_auto(4000);
    finish();
    EXPECT_FALSE(ui::update_notice_visible());
    // A failed check stores no time and saves nothing, so the next start is due again.
    EXPECT_EQ(checked_at, 0);
    EXPECT_EQ(saves, 0);

    ui::update_check_now(5000);
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    EXPECT_EQ(ui::update_notice_text, "Could not check for updates.");
    EXPECT_EQ(checked_at, 0);

    answer_ok = true;
    answer = R"({"latest":{"windows":"0.9"}})";  // no version in the manifest
    ui::update_check_now(6000);
    finish();
    EXPECT_EQ(ui::update_notice_text, "Could not check for updates.");
}

TEST_F(UpdateCheckTest, ManualRequestDuringTheStartupFetchMarksItManual) {
    *hold = true;
    answer = manifest("0.1.4");
    start_auto(9000);
    // `hold` keeps the startup fetch open, so this request finds it running. It joins that fetch
    // instead of starting a second one, which is why the count stays 1, and the result is then
    // reported as for a manual check.
    ui::update_check_now(9001);
    EXPECT_TRUE(toasts.empty());
    *hold = false;
    finish();
    EXPECT_EQ(fetches->load(), 1);
    ASSERT_TRUE(ui::update_notice_visible());
    EXPECT_EQ(ui::update_notice_text, "You have the latest version (0.1.4).");
}

TEST_F(UpdateCheckTest, ManualCheckIgnoredBeforeStart) {
    ui::update_check_now(1);
    EXPECT_FALSE(ui::update_fetch);
    EXPECT_TRUE(toasts.empty());
}

TEST_F(UpdateCheckTest, PageButtonDismissesOnlyWhenTheBrowserStarted) {
    answer = manifest("0.3.0") + R"({"productPageUrl":"https://example.test/v"})";
    start_auto(10);
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    open_ok = false;
    // If the browser does not start, the notice stays and the version is not marked as dismissed,
    // so the user can try again.
    EXPECT_FALSE(ui::update_open_page(settings));
    EXPECT_TRUE(ui::update_notice_visible());
    EXPECT_EQ(dismissed, "");
    open_ok = true;
    EXPECT_TRUE(ui::update_open_page(settings));
    EXPECT_FALSE(ui::update_notice_visible());
    EXPECT_EQ(dismissed, "0.3.0");
    EXPECT_EQ(opened, (std::vector<std::string>(2, "https://example.test/v")));
}

TEST_F(UpdateCheckTest, ExitWaitGivesUpAfterOneSecond) {
    *hold = true;
    start_auto(10);
    const auto t0 = Clock::now();
    ui::update_check_wait();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The lower bound leaves 10 ms for timer rounding; the upper one leaves room for a slow
    // machine.
    EXPECT_GE(s, 0.99);
    EXPECT_LT(s, 5.0);
    EXPECT_TRUE(ui::update_fetch);  // not taken, not cancelled
}

TEST_F(UpdateCheckTest, ManifestAddressOnTheBuildTimeServer) {
    const std::string url = ui::update_manifest_url();
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // 27 is the length of the expected ending. Cutting the 11 characters of "latest.json" leaves
    // the default page address with its final slash.
    EXPECT_EQ(url.substr(url.size() - 27), "/products/vonta/latest.json");
    EXPECT_EQ(ui::update_default_page_url(), url.substr(0, url.size() - 11));
}

TEST_F(UpdateCheckTest, NoticeWindowDrawsHeadless) {
    answer = manifest("0.5");
    start_auto(10);
    finish();
    ASSERT_TRUE(ui::update_notice_visible());
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 800);
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    // With no renderer attached, asking for the pixels builds the font atlas, which ImGui needs
    // before the first frame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (bool handheld : {false, true}) {
        // ImGui learns the size of a window's contents by drawing them, so the position is
        // examined only after several frames.
        for (int frame = 0; frame < 3; ++frame) {
            io.DeltaTime = 1.0f / 60;
            ImGui::NewFrame();
            ui::update_window(settings, handheld);
            ImGui::Render();
        }
        ImGuiWindow* window = ImGui::FindWindowByName("##update");
        ASSERT_NE(window, nullptr);
        // NewFrame() copies the activity of the frame before into this flag, so it tells that the
        // second of the three frames drew the window.
        EXPECT_TRUE(window->WasActive);
        // Centred in the viewport.
        EXPECT_NEAR(window->Pos.x + window->Size.x / 2, 640, 1.0);
        EXPECT_NEAR(window->Pos.y + window->Size.y / 2, 400, 1.0);
    }
    ImGui::DestroyContext();
    // Drawing the notice without a click must not dismiss it.
    EXPECT_TRUE(ui::update_notice_visible());
}

} // namespace
