// The CM-64 panel: one channel's values in text fields and sixteen falling level meters.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modules/cm64/channel_display.h"
#include "modules/cm64/front.h"

namespace cm64 {

namespace {

void field(char *out, int value)
{
    // Three characters are copied without a terminator, so 7 becomes two spaces and "7"; a value
    // wider than three characters would lose its end.
    char text[16];
    std::snprintf(text, sizeof text, "%3d", value);
    std::memcpy(out, text, 3);
}

} // namespace

void cm64_reset_meters(FrontState &f)
{
    for (double &l : f.levels)
        l = 0;
    // Zero marks that no earlier call exists, so the next fill applies no fall.
    f.last_time = 0;
}

void cm64_fill_front_panel(FrontState &f, const PanelSnapshot &copy, int c, modules::FrontPanel &panel, uint64_t now)
{
    panel.active = 1;
    std::memset(panel.part, ' ', sizeof panel.part);
    std::memset(panel.text, ' ', sizeof panel.text);
    std::memset(panel.values, ' ', sizeof panel.values);
    std::memset(panel.custom, 0, sizeof panel.custom);
    std::memset(panel.levels, 0, sizeof panel.levels);
    panel.dot_mode = 0;
    panel.lit = 0x00FF6F0F;
    panel.dim = 0x00C85000;
    field(panel.part, c + 1);
    const uint8_t *r = copy.records[c];
    char name[13];
    std::memcpy(name, r + 8, 12);
    name[12] = 0;
    char text[64];
    // Three digits, a space and twelve name characters make exactly the 16 copied below.
    std::snprintf(text, sizeof text, "%3d %-12s", r[0] + 1, name);
    std::memcpy(panel.text, text, std::min<size_t>(16, std::strlen(text)));
    field(panel.values[0], r[1]);
    field(panel.values[1], int(r[3]) - 64);
    field(panel.values[2], r[4]);
    field(panel.values[3], r[5]);
    field(panel.values[4], 0);
    field(panel.values[5], c + 1);
    double d = 0;
    // Meters fall one step per 40 ms: a call 100 ms after the last lowers them by 2.5.
    if (f.last_time != 0 && now > f.last_time)
        d = double(now - f.last_time) / 40.0;
    f.last_time = now;
    for (int j = 0; j < 16; ++j) {
        const uint8_t *q = copy.records[j];
        double target = 0;
        // 2048383 is 127 cubed, so three values of 127 give the full 16, and 64 with two of 127
        // gives 8.06, rounded up to 9. The 1e-9 keeps a rounding error from adding a step.
        if (q[7] != 0)
            target = std::ceil(double(q[6]) * 16.0 * q[1] * q[2] / 2048383.0 - 1e-9);
        // A meter jumps up at once but falls gradually.
        f.levels[j] = std::max(target, f.levels[j] - d);
        double bar = std::ceil(f.levels[j] - 1e-9);
        panel.levels[j] = uint8_t(bar < 0 ? 0 : bar > 16 ? 16 : bar);
    }
}

bool cm64_panel_state(FrontState &f, modules::FrontPanel &panel, uint64_t now)
{
    if (!cm64_is_loaded(f))
        return false;
    const PanelSnapshot &copy = cm64_take_snapshot(f);
    cm64_fill_front_panel(f, copy, 1, panel, now);
    // Set after the fill, which writes its own two colours.
    panel.lit = 0x00A8E01E;
    panel.dim = 0x007EA816;
    return true;
}

} // namespace cm64
