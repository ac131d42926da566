// The program's pad mapper and its forwarder to the machine.
#include "host/input/pad_mapper.h"
#include "machine/x68k.h"

// The bool becomes exactly 1 or 0 for the machine's int parameter; the key code passes through
// unchanged.
void PadToCore::key(uint8_t code, bool down) { x68k_key(code, down ? 1 : 0); }

void PadToCore::mouse(int dx, int dy, bool left, bool right)
{
    x68k_mouse(dx, dy, left ? 1 : 0, right ? 1 : 0);
}

void PadToCore::joypad(int port, int bits) { x68k_joypad(port, bits); }

namespace {

// One mapper serves the whole program, built on the first call. Mapping and mode set through one
// of the functions below are therefore still in place for the next.
input::PadMapper &mapper()
{
    static PadToCore core;        // constructed first, so destroyed after the mapper
    // The mapper holds the address of core, so core has to outlive it. Function-local statics are
    // destroyed in reverse order of construction, which is why these two declarations must not be
    // swapped.
    static input::PadMapper pads(&core);
    return pads;
}

} // namespace

// These wrappers take no lock of their own, so callers must keep them on one thread at a time.
void pad_mapper_init(input::PadSink *sink) { mapper().init(sink); }
void pad_mapper_button(int pad, int input, bool down) { mapper().button(pad, input, down); }
void pad_mapper_input(int pad, int input, bool down) { mapper().input(pad, input, down); }
void pad_mapper_stick(int pad, int stick, float x, float y) { mapper().stick(pad, stick, x, y); }
void pad_mapper_hat(int pad, float x, float y) { mapper().hat(pad, x, y); }
void pad_mapper_trigger(int pad, int trigger, float value) { mapper().trigger(pad, trigger, value); }
void pad_mapper_tick(double seconds) { mapper().tick(seconds); }
void pad_mapper_set_mapping(const PadMapping &mapping) { mapper().setMapping(mapping); }
void pad_mapper_set_mode(int mode) { mapper().setMode(mode); }
int pad_mapper_mode() { return mapper().mode(); }
void pad_mapper_release() { mapper().release(); }
void pad_mapper_release_all() { mapper().releaseAll(); }
void pad_mapper_mouse_report(int dx, int dy) { mapper().mouseReport(dx, dy); }
