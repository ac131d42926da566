// The presenter: the renderer of the main window, the GUI context with its back ends, and the
// textures of the emulated picture (800 x 600) and the synth panel (1280 x 480). It draws what
// it is given and calls no one: the program's render step takes the picture and runs the GUI
// between the begin and the end of a frame. UI thread only.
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
// One presented frame, in three steps: begin starts the GUI's frame (false without a
// renderer); show draws a picture beneath the GUI (uploading it first when fresh, else the
// last upload); end renders and presents, paced to the display's refresh (about 60 per second
// when the driver gives none).
bool presenter_begin_frame();
void presenter_show_picture(const PresenterFrame &frame, bool fresh);
void presenter_end_frame();
void presenter_shutdown();
PresenterFrame &presenter_frame_buffer();
// Uploads 5:6:5 pixels (at most 1280 x 480, rows packed at 'width') into the panel texture,
// made on first use; the GUI texture id, or null when the texture cannot be made.
void *panel_texture_update(const uint16_t *pixels, int width, int height);
