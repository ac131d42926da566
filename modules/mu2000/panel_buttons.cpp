// Button presses of the front panel.
#include "modules/mu2000/engine.h"
#include "modules/mu2000/panel.h"

namespace zez2000 {

// The channel is stored in either mode. In four-part mode it is also sent to layers 0 to 3, one
// byte each at address 08, layer, 04.
void set_four_part_channel(panel_controller &p, native_engine &e, int value)
{
    (void)p;
    e.four_part_channel = value;
    if (e.four_part)
        for (int k = 0; k < 4; ++k) {
            uint8_t v = uint8_t(value);
            e.send_internal_xg(0x08, uint8_t(k), 0x04, &v, 1);
        }
}

void press_button(panel_controller &p, native_engine &e, int code)
{
    (void)p;
    (void)e;
    (void)code;
}

} // namespace zez2000
