// Services of the desktop around the program: the user's language and the GUI font candidates.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The user's messages language (LC_ALL, LC_MESSAGES, LANG) is Japanese.
bool ui_language_is_japanese();

// GUI font candidates with Japanese glyphs, in order of preference.
std::vector<std::string> japanese_font_files();

} // namespace platform
