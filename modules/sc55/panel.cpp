// The front panel as the synth panel draws it.
#include <cstring>

#include "modules/sc55/front_state.h"
#include "modules/sc55/sc55.h"

extern "C" bool sc55_panel_state(synth::FrontPanel &panel, uint64_t)
{
    if (!sc55::module().instance)
        return false;
    std::memset(&panel, 0, sizeof panel);
    std::memset(panel.part, ' ', sizeof panel.part);
    std::memset(panel.text, ' ', sizeof panel.text);
    std::memset(panel.values, ' ', sizeof panel.values);
    panel.lit = 0x00FF6F0F;
    panel.dim = 0x00C85000;
    return true;
}
