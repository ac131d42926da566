// Services of the desktop around the program: a web GET, opening a URL, the user's language,
// the GUI font candidates and the open-file dialog.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Synchronous GET over HTTP or HTTPS (the query part is not sent): true only for status 200
// with the body read to its end. Any thread.
bool http_get(const std::string &url, std::string &body);

// Opens a URL or path with the desktop's default program; true when that was started.
bool open_url(const std::string &url);

// The user's messages language (LC_ALL, LC_MESSAGES, LANG) is Japanese.
bool ui_language_is_japanese();

// GUI font candidates with Japanese glyphs, in order of preference.
std::vector<std::string> japanese_font_files();

// The desktop's file chooser as a child process, so the program keeps drawing while it is
// open. start: false when it could not be started. finished: true once it ended, with the
// chosen paths (none when it was cancelled).
class FileChooser {
public:
    ~FileChooser();
    bool start(bool multi);
    bool finished(std::vector<std::string> &paths);
    bool open() const { return pid_ > 0; }

private:
    int pid_ = -1;
    int out_ = -1;
    std::string text_;
};

} // namespace platform
