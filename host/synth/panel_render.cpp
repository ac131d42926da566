// The synth panel's entry: the active module's display state into pixels, never waiting.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/platform/platform_time.h"
#include "host/synth/panel_draw.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"

namespace {

// The picture and the state are scratch space shared by all calls; synth_render_panel holds the
// module mutex while they are in use.
uint16_t lcdPicture[synth::kLcdWidth * synth::kLcdHeight];
modules::PanelState panelState;

int32_t drawLcd(modules::Module &m, uint16_t *pixels, int32_t width, int32_t height)
{
    // Only the visible rows are needed, so a height of 152 is enough although the full picture has
    // 270.
    if (width < synth::kLcdWidth || height < synth::kLcdRows)
        return 0;
    if (!m.panel_state(panelState, platform::steadyNowUs() / 1000))
        return 0;
    synth_render_lcd(lcdPicture, synth::kLcdWidth, panelState.lcd, 0, synth::kLcdHeight);
    // Copies the visible window to the top of the target. In a wider target the pixels to the
    // right stay as they were.
    for (int32_t r = 0; r < synth::kLcdRows; ++r)
        std::memcpy(pixels + size_t(r) * size_t(width), lcdPicture + size_t(synth::kLcdFirstRow + r) * synth::kLcdWidth,
                    synth::kLcdWidth * sizeof(uint16_t));
    return 2;
}

int32_t drawPanel(modules::Module &m, uint16_t *pixels, int32_t width, int32_t height)
{
    // Refers into panelState, so the blanks and default colours set here are what shows wherever
    // panel_state leaves a field unwritten.
    modules::FrontPanel &model = panelState.front;
    std::memset(&model, 0, sizeof model);
    std::memset(model.part, ' ', sizeof model.part);
    std::memset(model.text, ' ', sizeof model.text);
    std::memset(model.values, ' ', sizeof model.values);
    model.lit = 0x00FF6F0F;
    model.dim = 0x00C85000;
    bool data = m.panel_state(panelState, platform::steadyNowUs() / 1000);
    if (!data || width < 1 || height < 1)
        return 0;
    // A picture beyond the layers' size is refused rather than reported as drawn.
    return synth_render_panel_image(pixels, width, width, height, model, 0, height) ? 1 : 0;
}

} // namespace

int32_t synth_render_panel(uint16_t *pixels, int32_t width, int32_t height)
{
    synth::HostState &s = synth::state();
    // A load holds this mutex for its whole length, so waiting here would stall the caller. The
    // result is 0 for nothing drawn, 1 for a front panel and 2 for an LCD.
    std::unique_lock<std::mutex> lock(s.module_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;
    synth::ModuleKind kind = s.active_kind.load(std::memory_order_acquire);
    const synth::DriverEntry &d = s.drivers[synth::index_of(kind)];
    // Checked with the lock held, so load_kind cannot reset the module between this check and the
    // drawing.
    if (!pixels || kind == synth::ModuleKind::Off || !d.ready.load() || !d.module)
        return 0;
    if (d.module->display() == modules::Display::Lcd)
        return drawLcd(*d.module, pixels, width, height);
    return drawPanel(*d.module, pixels, width, height);
}
