// Stand-in for the presenter's panel texture (left out where the real presenter is linked).
#include "ui/desktop_seams.h"

void *panel_texture_update(const uint16_t *, int32_t, int32_t) { return nullptr; }
