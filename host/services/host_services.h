// Small host services: directory listing, sleeps, thread priority, file replacement, text
// conversion and the descriptor-path rule.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// A directory listing; "." and ".." are returned like any other name.
struct DirListing;
DirListing *list_dir_begin(const char *path);
// The next name (UTF-8), valid until the next call; null at the end.
const char *list_dir_next(DirListing *listing);
void list_dir_end(DirListing *listing);

// Sleeps (microseconds + 999) / 1000 milliseconds: any positive value at least 1 ms, 0 not at all.
void sleep_us(uint32_t microseconds);

// Raises the calling thread for audio-paced work (best effort, never real-time).
void set_pro_audio_priority();

// Moves source over target, flushed to the device; 0 on success, -1 with both files unchanged.
int replace_file(const char *source, const char *target);

// UTF-16 <-> UTF-8. Text that cannot be converted gives an empty string.
std::string utf8_from_wide(const char16_t *text);
std::u16string wide_from_utf8(const std::string &text);       // up to the first NUL
std::u16string wide_from_utf8_bytes(const std::string &text); // every byte of the string

// "/proc/self/fd/" followed by a decimal number that parses completely and is not negative:
// true with the number.
bool parse_descriptor_path(const char *path, int *descriptor);

} // namespace host
