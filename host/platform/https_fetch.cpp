/*
 * Performs one blocking GET per call on a fresh curl handle. https_fetch configures the handle,
 * receive appends each arriving chunk to the caller's string, and success needs both a completed
 * transfer and status 200. The body is cleared at the start, but a failed fetch can leave part of
 * a response in it.
 */
#include "host/platform/https_fetch.h"

#include <mutex>

#include <curl/curl.h>

namespace net {

namespace {

struct Receiver {
    std::string* body;
    std::size_t max_body;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    // Subtracting cannot wrap because the body never grows past the cap: with a cap of 10 and 8
    // bytes held, 3 more are refused.
    if (n > r->max_body - r->body->size()) return 0;  // over the cap: ends the transfer
    r->body->append(data, n);
    return n;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

bool https_fetch(const std::string& url, std::string& body, const FetchOptions& options,
                 long* status) {
    body.clear();
    if (status) *status = 0;
    global_init();
    CURL* curl = curl_easy_init();
    if (!curl) return false;

    Receiver receiver{&body, options.max_body};
    // The stall limit is set in whole seconds, so it rounds up: 8000 ms gives 8 and 1500 ms gives
    // 2.
    const long stall_s = (options.timeout_ms + 999) / 1000;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is not followed: its 3xx status is reported and the fetch returns false.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vonta");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.timeout_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall_s);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);

    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    if (status) *status = code;
    return rc == CURLE_OK && code == 200;
}

bool http_get(const std::string& url, std::string& body) {
    return https_fetch(url, body, FetchOptions{});
}

} // namespace net
