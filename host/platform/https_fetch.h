// HTTPS GET through libcurl, certificate checks on, for the update check.
#pragma once

#include <cstddef>
#include <string>

namespace net {

struct FetchOptions {
    long timeout_ms = 8000;              // connect (with name lookup and TLS handshake), and any stall
    std::size_t max_body = 1u << 20;     // a longer body fails the fetch
    std::string ca_file;                 // empty: the system's certificate store
};

// GET of an https URL into `body`; true only for status 200 and a body read to its end
// within `max_body`. `status` (optional) receives the HTTP status, 0 when none was received.
bool https_fetch(const std::string& url, std::string& body, const FetchOptions& options,
                 long* status = nullptr);

// https_fetch with the default options.
bool http_get(const std::string& url, std::string& body);

} // namespace net
