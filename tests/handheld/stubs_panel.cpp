// Stand-ins for the presenter's panel texture and the program's font list (left out where
// the real presenter and shell are linked).
#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"
#include "ui/services/form_services.h"

void *panel_texture_update(const uint16_t *, int, int) { return nullptr; }

namespace platform {
std::vector<std::string> japanese_font_files() { return {}; }
} // namespace platform
