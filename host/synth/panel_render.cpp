// The synth panel's entry: the active module's display state into pixels, never waiting.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/platform/platform_time.h"
#include "host/synth/panel_draw.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"

namespace {

uint16_t lcdPicture[synth::kLcdWidth * synth::kLcdHeight];

int32_t drawLcd(const synth::Mu2000Module *m, uint16_t *pixels, int32_t width, int32_t height)
{
    if (!m || width < synth::kLcdWidth || height < synth::kLcdRows)
        return 0;
    static synth::LcdGlyphs glyphs;
    if (!m->panel_state(glyphs))
        return 0;
    synth_render_lcd(lcdPicture, synth::kLcdWidth, glyphs, 0, synth::kLcdHeight);
    for (int32_t r = 0; r < synth::kLcdRows; ++r)
        std::memcpy(pixels + size_t(r) * size_t(width), lcdPicture + size_t(synth::kLcdFirstRow + r) * synth::kLcdWidth,
                    synth::kLcdWidth * sizeof(uint16_t));
    return 2;
}

int32_t drawPanel(int kind, const synth::ModuleSet &modules, uint16_t *pixels, int32_t width, int32_t height)
{
    synth::FrontPanel model{};
    std::memset(model.part, ' ', sizeof model.part);
    std::memset(model.text, ' ', sizeof model.text);
    std::memset(model.values, ' ', sizeof model.values);
    model.lit = 0x00FF6F0F;
    model.dim = 0x00C85000;
    uint64_t t = platform::steadyNowUs() / 1000;
    bool data = false;
    if (kind == 2 && modules.sc88pro)
        data = modules.sc88pro->panel_state(model);
    else if (kind == 1 && modules.sc55)
        data = modules.sc55->panel_state(model, t);
    else if (kind == 3 && modules.cm64)
        data = modules.cm64->panel_state(model, t);
    if (!data || width < 1 || height < 1)
        return 0;
    // A picture beyond the layers' size is refused rather than reported as drawn.
    return synth_render_panel_image(pixels, width, width, height, model, 0, height) ? 1 : 0;
}

} // namespace

int32_t synth_render_panel(uint16_t *pixels, int32_t width, int32_t height)
{
    synth::HostState &s = synth::state();
    std::unique_lock<std::mutex> lock(s.module_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return 0;
    int kind = s.active_kind.load(std::memory_order_acquire);
    if (!pixels || kind <= 0 || kind >= synth::kKindCount || !s.drivers[kind].ready.load())
        return 0;
    if (kind == 4)
        return drawLcd(s.modules.mu2000, pixels, width, height);
    return drawPanel(kind, s.modules, pixels, width, height);
}
