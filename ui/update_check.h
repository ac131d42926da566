// The update check: a daily start-up fetch of the update manifest (and one on request) on a
// detached thread, polled by the GUI thread, with a centred notice window.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ui {

// The running version of this build.
inline constexpr const char* kVontaVersion = "0.1.4";

// The settings the update check reads and writes, and the saving of the settings file.
struct UpdateSettings {
    std::int64_t* checked_at = nullptr;  // seconds since 1970 of the last fetch that gave a version
    std::string* dismissed = nullptr;    // version whose notice the user dismissed
    std::function<void()> save;
};

// What the update check uses beyond the settings; an empty one is the program's own: the
// platform's HTTPS fetch and browser, the notice of the desktop form and the user's language.
struct UpdateServices {
    // GET of a URL into a body; true only for status 200 and a complete body.
    std::function<bool(const std::string& url, std::string& body)> http_get;
    // Starts the browser on an http(s) URL; true when it was started.
    std::function<bool(const std::string& url)> open_url;
    std::function<void(const std::string& text)> show_toast;
    std::function<bool()> language_is_japanese;
};
// Replaces the services (tests); GUI thread, while no fetch runs.
void update_use_services(UpdateServices services);

// One fetch, shared by the GUI thread and its fetch thread.
struct Fetch {
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool ok = false;
    std::string body;
};

// GUI-thread state.
extern std::shared_ptr<Fetch> update_fetch;
extern std::int64_t update_fetch_started_at;
extern bool update_manual;
extern bool update_notice_shown;
extern bool update_notice_newer;
extern std::string update_platform;
extern std::string update_notice_version;
extern std::string update_page_url;
extern std::string update_notice_text;

// "https://" + the update server (a build setting) + the manifest path / the product page.
std::string update_manifest_url();
std::string update_default_page_url();

void update_check_start(UpdateSettings& settings, const std::string& platform, std::int64_t now);
void update_check_now(std::int64_t now);
void update_fetch_start(std::int64_t now, bool manual);
void update_poll(UpdateSettings& settings);
void update_window(UpdateSettings& settings, bool handheld);
void update_dismiss(UpdateSettings& settings);
// The notice's page button: opens update_page_url and, when the browser started, dismisses.
bool update_open_page(UpdateSettings& settings);
bool update_notice_visible();
// At exit: gives a running fetch up to 1 second to end.
void update_check_wait();

} // namespace ui
