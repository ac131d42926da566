// The update manifest's reader (a small text scanner), version comparison and notice texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ui {

// Member `key` of an object's text whose value is an object: that object's text, or empty.
std::string json_member_object(const std::string& object, const std::string& key);
// String value of the first "key" at or after `position` (any depth); `position` moves past
// the value. Empty when the key, the ":" or the value's quotes are missing.
std::string json_string_after_key(const std::string& text, std::size_t& position,
                                  const std::string& key);
// Outermost object -> "latest" -> platform -> string member `key`; empty when a step is missing.
std::string manifest_version(const std::string& body, const std::string& platform,
                             const std::string& key);
std::string manifest_platform_version(const std::string& body, const std::string& platform);
// The first "productPageUrl" when it begins with "http://" or "https://", else empty.
std::string manifest_page_url(const std::string& body);

// -1, 0 or 1 for a < b, a = b, a > b over dotted numbers (missing fields count 0).
int compare_versions(const std::string& a, const std::string& b);
bool update_is_newer(const std::string& current, const std::string& latest,
                     const std::string& dismissed);
// Never checked, the clock went back, or a day (86,400 s) or more since the last check.
bool update_due(std::int64_t now, std::int64_t checked_at);

std::string update_message(const std::string& current, const std::string& latest, bool japanese,
                           const std::string& error);
std::string update_message_newer(const std::string& current, const std::string& latest,
                                 bool japanese);

// Forms over zero-terminated texts (a null text counts as empty).
int compare_versions(const char* a, const char* b);
int update_is_newer_c(const char* current, const char* latest, const char* dismissed);
bool update_due_c(std::int64_t now, std::int64_t checked_at);
// Length of the message; it is copied with its terminator only when it fits (else 0).
int update_message_c(const char* current, const char* latest, bool japanese, const char* error,
                     char* buffer, int capacity);
int manifest_version_c(const char* body, const char* platform, char* buffer, int capacity);

} // namespace ui
