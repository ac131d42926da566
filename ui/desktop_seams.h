// Services of the program entry, the presenter, host input, the sound-module host, the ROM
// manager, the update check and the handheld form that the desktop user interface, the settings
// and the file launcher call.
#pragma once

#include <cstdint>

#include "host/app/program.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "ui/handheld_nav.h"
#include "ui/handheld_seams.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"

struct Settings;

// Host input (host/platform/sdl_input.h, which alone includes SDL).
namespace platform {
bool mouse_mode_enabled();
void set_mouse_mode(bool on);
int connected_pad_count();
} // namespace platform

// The ROM manager's section of the settings window.
void roms_section();

// Update check over the settings record.
void update_check_now(int64_t now);
void update_window(Settings &settings, bool handheld);
