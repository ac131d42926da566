// Stand-ins for the presenter's panel texture and the program's font list (left out where
// the real presenter and shell are linked).
#include "ui/desktop_seams.h"

void *panel_texture_update(const uint16_t *, int, int) { return nullptr; }

namespace platform {
std::vector<std::string> japanese_font_files() { return {}; }
} // namespace platform
