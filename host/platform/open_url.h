// Opening a web page in the user's browser.
#pragma once

#include <string>

namespace net {

// An "http://" or "https://" URL with something after the scheme and no spaces or control
// characters: the only kind handed to the browser.
bool is_web_url(const std::string& url);

// Starts the browser on a web URL; true when it was started. Anything but a web URL is refused.
bool open_url(const std::string& url);

} // namespace net
