// Services of the host and of the rest of the user interface that the ROM manager and the
// update check call. The program entry fills them once at start-up, before any import or
// update fetch begins; an empty entry does nothing (or answers empty / false).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

struct UiSeams {
    // The data folder (UTF-8, no trailing separator).
    std::function<std::string()> data_folder;
    // Shows the open-file dialog at the next render step and calls back with the chosen paths.
    std::function<void(bool multi, std::function<void(std::vector<std::string>)>)> request_file_dialog;
    // Rescans the sound-module folders (called on the import worker).
    std::function<void()> synth_scan_folders;
    // Shows a short notice for 2.5 seconds.
    std::function<void(const std::string&)> show_toast;
    // The user's interface language is Japanese.
    std::function<bool()> language_is_japanese;
    // GET of a URL into a body; true only for status 200 and a complete body. Empty: the
    // platform's https_fetch.
    std::function<bool(const std::string& url, std::string& body)> http_get;
    // Starts the browser on an http(s) URL; true when it was started. Empty: the platform's.
    std::function<bool(const std::string& url)> open_url;
};

UiSeams& ui_seams();

} // namespace ui
