// Stand-in for the key maps and mappers until they are built: no key, no mapping, no output.
#include "host/input/key_maps.h"
#include "host/input/pad_mapper.h"

uint8_t hid_to_x68k_key(int, bool) { return 0; }
bool ascii_to_x68k_key(int, uint8_t *, bool *) { return false; }

PadMapping default_pad_mapping() { return PadMapping{}; }
// Ignores the text; the result has kind 0, kPadNone, in each slot.
PadMapping parse_pad_mapping(const char *) { return default_pad_mapping(); }
// Succeeds with an empty text of length 0, so one byte is enough; a missing buffer or a size below
// 1 gives -1.
int format_pad_mapping(const PadMapping &, char *buffer, int size)
{
    if (!buffer || size < 1)
        return -1;
    buffer[0] = '\0';
    return 0;
}
const char *pad_slot_name(int) { return ""; }
// Zero choices for any slot, so a loop over the choices never reaches pad_choice.
int pad_choice_count(int) { return 0; }
PadEntry pad_choice(int, int) { return PadEntry{}; }
const char *pad_mapping_display_name(PadEntry) { return "NONE"; }

// The sink is not kept, and the calls below produce no output.
void pad_mapper_init(input::PadSink *) {}
void pad_mapper_button(int, int, bool) {}
void pad_mapper_input(int, int, bool) {}
void pad_mapper_stick(int, int, float, float) {}
void pad_mapper_hat(int, float, float) {}
void pad_mapper_trigger(int, int, float) {}
void pad_mapper_tick(double) {}
void pad_mapper_set_mapping(const PadMapping &) {}
void pad_mapper_set_mode(int) {}
// Stays 0, joystick mode, whatever pad_mapper_set_mode was given.
int pad_mapper_mode() { return 0; }
void pad_mapper_release() {}
void pad_mapper_release_all() {}

void touch_down(int, float, float, double) {}
void touch_move(int, float, float, double) {}
void touch_up(int, double) {}
void touch_tick(double) {}
void touch_clear() {}
