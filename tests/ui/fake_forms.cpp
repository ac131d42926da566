// Recording stand-ins for the presenter's panel texture, the font files, the ROM manager's
// section and the update check. ui-shot draws the program's own in their place.
#include "host/app/program.h"
#include "host/app/program_input.h"
#include "host/input/host_input.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/shell.h"
#include "host/synth/synth_host.h"
#include "tests/ui/fakes.h"
#include "ui/handheld_nav.h"
#include "ui/osk.h"
#include "ui/rom_import.h"
#include "ui/rom_manager.h"
#include "ui/services/form_services.h"

namespace {

void record(const std::string &text) { uifake::calls().push_back(text); }

} // namespace

namespace platform {
std::vector<std::string> japanese_font_files()
{
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
}
} // namespace platform

void *panel_texture_update(const uint16_t *, int width, int height)
{
    record("panel_texture_update " + std::to_string(width) + "x" + std::to_string(height));
    return uifake::world().panel_texture;
}

void roms_section() { record("roms_section"); }
void update_check_now(int64_t) { record("update_check_now"); }
void update_window(Settings &, bool) {}
