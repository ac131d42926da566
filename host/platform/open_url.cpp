/*
 * Checks a URL's form and, on Linux, that xdg-open is on the search path, before SDL starts the
 * browser.
 */
#include "host/platform/open_url.h"

#include <cstdlib>
#include <unistd.h>

#include <SDL.h>

namespace net {

namespace {

bool starts_with(const std::string& s, const char* prefix, std::size_t n) {
    return s.size() > n && s.compare(0, n, prefix) == 0;
}

// SDL hands the URL to xdg-open in a grandchild process and cannot tell whether that program
// exists; without it nothing would start.
bool have_opener() {
#if defined(__linux__)
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    // Reaching start equal to the size is intended: "/bin:" ends in an empty entry at position 5,
    // and an empty entry means the current folder.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
#else
    return true;
#endif
}

} // namespace

bool is_web_url(const std::string& url) {
    if (!starts_with(url, "http://", 7) && !starts_with(url, "https://", 8)) return false;
    // As unsigned char, bytes above 0x7F stay large instead of turning negative and counting as
    // control characters.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool open_url(const std::string& url) {
    if (!is_web_url(url) || !have_opener()) return false;
    return SDL_OpenURL(url.c_str()) == 0;
}

} // namespace net
