// The presenter: the renderer of the main window, the GUI context with its back ends, and the
// textures of the emulated picture (800 x 600) and the synth panel (1280 x 480).
// UI thread only.
#pragma once

#include <cstdint>

#include "host/present/presenter_frame.h"

namespace platform {
struct Window;
}

// Starts a hardware renderer, else the software one; false when neither starts or the
// picture texture cannot be made.
bool presenter_init(platform::Window *window);
void presenter_resize(int width, int height);
// One presented frame: the newest picture, the GUI's frame, the present (vertical sync, or
// at most 60 per second when the renderer has none).
void presenter_frame();
void presenter_shutdown();
PresenterFrame &presenter_frame_buffer();
// Uploads 5:6:5 pixels (at most 1280 x 480, rows packed at 'width') into the panel texture,
// made on first use; the GUI texture id, or null when the texture cannot be made.
void *panel_texture_update(const uint16_t *pixels, int width, int height);
