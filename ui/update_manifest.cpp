/*
 * Picks version strings and the product page address out of the manifest text by scanning for
 * quotes and braces, then decides whether a version is worth announcing and in what words.
 * manifest_version narrows the text step by step: the outermost object, its "latest" object, the
 * platform's object, then one string member. A failed step gives an empty string, which
 * update_is_newer and update_message take as "no version known". No state is kept between calls,
 * and the char-pointer forms convert their arguments and call the string forms.
 */
#include "ui/update_manifest.h"

#include <cstring>
#include <vector>

namespace ui {

namespace {

constexpr std::size_t npos = std::string::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(const std::string& t, std::size_t i) {
    while (i < t.size() && is_space(t[i])) ++i;
    return i;
}

// Index of the "}" closing the "{" at `open` (braces inside strings not counted), or npos.
std::size_t matching_brace(const std::string& t, std::size_t open) {
    // Callers pass the index of a "{", so the first round raises depth to 1 and zero is reached
    // only at its partner. In {"a":"}"} the scan jumps over the quoted brace at index 6 and
    // returns 8.
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            const std::size_t close = t.find('"', i + 1);
            if (close == npos) return npos;
            i = close;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0) return i;
        }
    }
    return npos;
}

// Starts at the first "{" and drops any text around the object. Without a "{", or with one that is
// not closed, the result is empty.
std::string outermost_object(const std::string& body) {
    const std::size_t open = body.find('{');
    if (open == npos) return {};
    const std::size_t close = matching_brace(body, open);
    return close == npos ? std::string() : body.substr(open, close - open + 1);
}

// Splits at dots and ignores other non-digits, so "0.1.4" gives 0, 1, 4 and "v2" gives 2. There is
// at least one field, which keeps back() valid for an empty text. A field stops taking digits once
// it reaches 1,000,000,000, so it holds at most 9,999,999,999 and cannot overflow.
std::vector<std::uint64_t> version_fields(const std::string& v) {
    std::vector<std::uint64_t> fields(1, 0);
    for (char c : v) {
        if (c == '.') {
            fields.push_back(0);
        } else if (c >= '0' && c <= '9' && fields.back() < 1000000000u) {
            fields.back() = fields.back() * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    return fields;
}

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }

// Copies all or nothing: five characters need a capacity of 6 for the terminator, and with 5 the
// buffer is left untouched. An empty text also returns 0, although its terminator is written.
int copy_out(const std::string& text, char* buffer, int capacity) {
    if (!buffer || capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity)) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

} // namespace

// Tracks brace depth and compares keys only at depth 1, so a key of the same name in a nested
// object is not taken.
std::string json_member_object(const std::string& object, const std::string& key) {
    int depth = 0;
    for (std::size_t i = 0; i < object.size(); ++i) {
        const char c = object[i];
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        } else if (c == '"') {
            const std::size_t close = object.find('"', i + 1);
            if (close == npos) return {};
            if (depth == 1) {
                // A string is a key only when ":" follows, so a value that equals `key` is passed
                // over.
                const std::size_t colon = skip_space(object, close + 1);
                if (colon < object.size() && object[colon] == ':' &&
                    object.compare(i + 1, close - i - 1, key) == 0) {
                    const std::size_t open = skip_space(object, colon + 1);
                    // The first matching key decides; a value that is not an object ends the
                    // search with empty.
                    if (open >= object.size() || object[open] != '{') return {};
                    const std::size_t end = matching_brace(object, open);
                    return end == npos ? std::string() : object.substr(open, end - open + 1);
                }
            }
            // Jumping to the closing quote keeps braces inside strings out of the depth count.
            i = close;
        }
    }
    return {};
}

// In {"version":"0.1.5"} the quoted key is found at 1, the colon at 10 and the value's quotes at
// 11 and 17, so the result is 0.1.5 and `position` becomes 18. A missing key sets `position` to
// the text's end, so a repeated search finds nothing more.
std::string json_string_after_key(const std::string& text, std::size_t& position,
                                  const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    const std::size_t at = position <= text.size() ? text.find(quoted, position) : npos;
    if (at == npos) {
        position = text.size();
        return {};
    }
    const std::size_t colon = text.find(':', at + quoted.size());
    if (colon == npos) {
        position = text.size();
        return {};
    }
    const std::size_t open = skip_space(text, colon + 1);
    if (open >= text.size() || text[open] != '"') {
        // For a value that is not a string, stop at its first character so that a further search
        // can go on from there.
        position = open;
        return {};
    }
    const std::size_t close = text.find('"', open + 1);
    if (close == npos) {
        position = text.size();
        return {};
    }
    position = close + 1;
    return text.substr(open + 1, close - open - 1);
}

std::string manifest_version(const std::string& body, const std::string& platform,
                             const std::string& key) {
    const std::string outer = outermost_object(body);
    if (outer.empty()) return {};
    const std::string latest = json_member_object(outer, "latest");
    if (latest.empty()) return {};
    const std::string entry = json_member_object(latest, platform);
    if (entry.empty()) return {};
    // The search ignores depth, so it runs on the platform's own text only; on the whole body it
    // could return another platform's value.
    std::size_t position = 0;
    return json_string_after_key(entry, position, key);
}

std::string manifest_platform_version(const std::string& body, const std::string& platform) {
    return manifest_version(body, platform, "version");
}

std::string manifest_page_url(const std::string& body) {
    std::size_t position = 0;
    std::string url = json_string_after_key(body, position, "productPageUrl");
    // rfind with position 0 tests for a prefix without searching further. The test is case
    // sensitive.
    if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
    return {};
}

// Fields compare as numbers from left to right, so 0.1.10 is above 0.1.9, and 0.1 equals 0.1.0.
int compare_versions(const std::string& a, const std::string& b) {
    const auto fa = version_fields(a);
    const auto fb = version_fields(b);
    for (std::size_t i = 0; i < fa.size() || i < fb.size(); ++i) {
        const std::uint64_t x = i < fa.size() ? fa[i] : 0;
        const std::uint64_t y = i < fb.size() ? fb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool update_is_newer(const std::string& current, const std::string& latest,
                     const std::string& dismissed) {
    if (latest.empty()) return false;
    if (compare_versions(latest, current) <= 0) return false;
    return dismissed.empty() || compare_versions(latest, dismissed) > 0;
}

bool update_due(std::int64_t now, std::int64_t checked_at) {
    // Without the `now < checked_at` test, a clock set back would give a negative difference and
    // hold off checks until it caught up.
    return checked_at == 0 || now < checked_at || now - checked_at >= 86400;
}

std::string update_message_newer(const std::string& current, const std::string& latest,
                                 bool japanese) {
    if (japanese)
        return "\u65B0\u3057\u3044\u7248 " + latest + " \u304C\u3042\u308A\u307E\u3059(\u4ECA\u306F " +
               current + ")\u3002";
    return "A new version " + latest + " is available (you have " + current + ").";
}

// An empty `latest` means the check failed, with `error` as an optional detail. Dismissal plays no
// part here, and a running version above `latest` also counts as the latest.
std::string update_message(const std::string& current, const std::string& latest, bool japanese,
                           const std::string& error) {
    if (latest.empty()) {
        if (japanese)
            return error.empty() ? "\u78BA\u8A8D\u3067\u304D\u307E\u305B\u3093\u3067\u3057\u305F\u3002"
                                 : "\u78BA\u8A8D\u3067\u304D\u307E\u305B\u3093\u3067\u3057\u305F(" + error +
                                       ")\u3002";
        return error.empty() ? "Could not check for updates."
                             : "Could not check for updates (" + error + ").";
    }
    if (compare_versions(latest, current) > 0) return update_message_newer(current, latest, japanese);
    if (japanese) return "\u6700\u65B0\u306E\u7248\u3067\u3059(" + current + ")\u3002";
    return "You have the latest version (" + current + ").";
}

// text_of makes both arguments std::string, which selects the string overload; passing the
// pointers on would call this function again without end.
int compare_versions(const char* a, const char* b) { return compare_versions(text_of(a), text_of(b)); }

int update_is_newer_c(const char* current, const char* latest, const char* dismissed) {
    return update_is_newer(text_of(current), text_of(latest), text_of(dismissed)) ? 1 : 0;
}

bool update_due_c(std::int64_t now, std::int64_t checked_at) { return update_due(now, checked_at); }

int update_message_c(const char* current, const char* latest, bool japanese, const char* error,
                     char* buffer, int capacity) {
    return copy_out(update_message(text_of(current), text_of(latest), japanese, text_of(error)),
                    buffer, capacity);
}

// When no version is found the buffer is not written, so callers must test for 0 before reading
// it.
int manifest_version_c(const char* body, const char* platform, char* buffer, int capacity) {
    const std::string version = manifest_platform_version(text_of(body), text_of(platform));
    return version.empty() ? 0 : copy_out(version, buffer, capacity);
}

} // namespace ui
