/*
 * Looks up the latest version on a background thread and shows a notice about it. A start function
 * creates a shared Fetch, the thread fills it under its mutex, and update_window polls it, decides
 * whether a notice is due and draws it. Closing a notice about a newer version stores that version
 * as dismissed. The thread touches only its Fetch and its own arguments; the other variables here
 * have no lock and belong to the calling side.
 */
#include "ui/update_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <imgui.h>

#include "host/platform/https_fetch.h"
#include "host/platform/open_url.h"
#include "host/platform/shell.h"
#include "ui/desktop_ui.h"
#include "ui/update_manifest.h"

#ifndef VONTA_UPDATE_HOST
#error "VONTA_UPDATE_HOST is set by the build"
#endif

namespace ui {

// Set from the start of a fetch until update_poll has taken its result; while set, no second fetch
// is started.
std::shared_ptr<Fetch> update_fetch;
std::int64_t update_fetch_started_at = 0;
// A manual check ignores the dismissed version and shows its outcome even when nothing is newer or
// the fetch failed.
bool update_manual = false;
bool update_notice_shown = false;
// Decides whether the notice offers the download page and whether closing it stores the version.
bool update_notice_newer = false;
std::string update_platform;
std::string update_notice_version;
std::string update_page_url;
std::string update_notice_text;

namespace {

UpdateServices& services() {
    static UpdateServices chosen;
    return chosen;
}

// An unset service falls back to the platform's answer.
bool japanese() {
    const auto& s = services();
    return s.language_is_japanese ? s.language_is_japanese() : platform::ui_language_is_japanese();
}

void update_fetch_thread(std::shared_ptr<Fetch> fetch,
                         std::function<bool(const std::string&, std::string&)> get,
                         std::string url) {
    std::string body;
    // The request runs without the lock, so a poll from the interface does not wait for the
    // network.
    const bool ok = get(url, body);
    std::lock_guard<std::mutex> lock(fetch->mutex);
    fetch->ok = ok;
    fetch->body = std::move(body);
    // Set under the same lock as ok and body, so whoever sees done also sees both results.
    fetch->done = true;
    fetch->wake.notify_all();
}

} // namespace

void update_use_services(UpdateServices chosen) { services() = std::move(chosen); }

std::string update_manifest_url() {
    return std::string("https://") + VONTA_UPDATE_HOST + "/products/vonta/latest.json";
}

std::string update_default_page_url() {
    return std::string("https://") + VONTA_UPDATE_HOST + "/products/vonta/";
}

void update_check_start(UpdateSettings& settings, const std::string& platform, std::int64_t now) {
    // Stored even when no fetch is due, because update_check_now does nothing while the platform
    // is empty.
    update_platform = platform;
    const std::int64_t checked_at = settings.checked_at ? *settings.checked_at : 0;
    if (!update_fetch && update_due(now, checked_at)) update_fetch_start(now, false);
}

void update_check_now(std::int64_t now) {
    if (update_platform.empty()) return;
    if (update_fetch) {
        // A fetch already under way is turned into a manual one, so its outcome will be shown.
        update_manual = true;
        return;
    }
    update_notice_shown = false;
    const std::string checking = japanese() ? "新しい版を確認しています…" : "Checking for updates…";
    if (services().show_toast)
        services().show_toast(checking);
    else
        ui_show_toast(checking);
    update_fetch_start(now, true);
}

void update_fetch_start(std::int64_t now, bool manual) {
    update_fetch_started_at = now;
    update_manual = manual;
    update_fetch = std::make_shared<Fetch>();
    std::function<bool(const std::string&, std::string&)> get = services().http_get;
    if (!get) get = [](const std::string& url, std::string& body) { return net::http_get(url, body); };
    // The thread shares ownership of the Fetch and has its own copy of the getter, so both outlive
    // this call. It is detached and nothing joins it; update_check_wait offers a limited wait.
    std::thread(update_fetch_thread, update_fetch, std::move(get), update_manifest_url()).detach();
}

void update_poll(UpdateSettings& settings) {
    if (!update_fetch) return;
    std::string body;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(update_fetch->mutex);
        if (!update_fetch->done) return;
        body = std::move(update_fetch->body);
        ok = update_fetch->ok;
    }
    // The block above has released the lock by now, which matters because this may destroy the
    // Fetch together with its mutex.
    update_fetch.reset();

    // A failed fetch and a manifest without a version for this platform both end as an empty
    // version.
    const std::string version = ok ? manifest_platform_version(body, update_platform) : std::string();
    const bool ja = japanese();
    if (!version.empty()) {
        // The start time is stored, and only after a usable answer; a failed check leaves the
        // earlier time in place.
        if (settings.checked_at) *settings.checked_at = update_fetch_started_at;
        if (settings.save) settings.save();
        const std::string dismissed =
            update_manual || !settings.dismissed ? std::string() : *settings.dismissed;
        update_notice_newer = update_is_newer(kVontaVersion, version, dismissed);
        if (update_notice_newer || update_manual) {
            update_notice_version = version;
            update_notice_text = update_message(kVontaVersion, version, ja, std::string());
            update_page_url = manifest_page_url(body);
            if (update_page_url.empty()) update_page_url = update_default_page_url();
            update_notice_shown = true;
        }
    } else if (update_manual) {
        // Not newer, so the notice has no download button and closing it saves nothing. An
        // automatic check that fails stays silent.
        update_notice_newer = false;
        update_notice_text = update_message(kVontaVersion, std::string(), ja, std::string());
        update_notice_shown = true;
    }
}

void update_window(UpdateSettings& settings, bool handheld) {
    // Comes before the visibility test because results are collected here: the function must be
    // called regularly even when no notice is open.
    update_poll(settings);
    if (!update_notice_shown) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (handheld) ImGui::PushFont(ImGui::GetFont());
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings;
    const bool ja = japanese();
    if (ImGui::Begin("##update", nullptr, flags)) {
        if (handheld) {
            // A 24th of the height but at least 14: a height of 480 gives 20, and below 336 it
            // stays at 14. Dividing by the font's own size turns this into a scale.
            const float size = std::max(viewport->Size.y / 24.0f, 14.0f);
            ImGui::SetWindowFontScale(size / ImGui::GetFont()->FontSize);
        }
        // The window sizes itself to its content, so without a wrap position a long text would
        // stretch it.
        ImGui::PushTextWrapPos(0.8f * viewport->Size.x);
        ImGui::TextUnformatted(update_notice_text.c_str());
        // The handheld form has no button for the page, so it shows the address as text.
        if (handheld && update_notice_newer) ImGui::TextUnformatted(update_page_url.c_str());
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        if (!handheld && update_notice_newer) {
            if (ImGui::Button(ja ? "ダウンロードのページを開く" : "Open the download page"))
                update_open_page(settings);
            ImGui::SameLine();
        }
        if (ImGui::Button(ja ? "閉じる" : "Close")) update_dismiss(settings);
        if (handheld && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)))
            update_dismiss(settings);
    }
    // ImGui requires End after every Begin, even when Begin returned false.
    ImGui::End();
    if (handheld) ImGui::PopFont();
}

void update_dismiss(UpdateSettings& settings) {
    // Makes a second call harmless, as when the button and a key close the notice in the same
    // frame.
    if (!update_notice_shown) return;
    update_notice_shown = false;
    if (update_notice_newer) {
        if (settings.dismissed) *settings.dismissed = update_notice_version;
        if (settings.save) settings.save();
    }
}

bool update_open_page(UpdateSettings& settings) {
    const auto& open = services().open_url;
    // The version counts as seen only once the browser was started.
    if (!(open ? open(update_page_url) : net::open_url(update_page_url))) return false;
    update_dismiss(settings);
    return true;
}

bool update_notice_visible() { return update_notice_shown; }

// Waits at most about a second for a running fetch and leaves its result for update_poll. The
// local pointer keeps the Fetch and its mutex alive meanwhile.
void update_check_wait() {
    const std::shared_ptr<Fetch> fetch = update_fetch;
    if (!fetch) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock<std::mutex> lock(fetch->mutex);
    // A condition variable can wake without cause, so done is tested again each time; the fixed
    // end time keeps such wakes from extending the wait.
    while (!fetch->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        // Rounded up so that a rest of 0.4 ms waits 1 ms and not 0, which would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        fetch->wake.wait_for(lock, left);
    }
}

} // namespace ui
