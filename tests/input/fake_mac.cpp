// The mac_ functions that the program's host input forwards to, for linking the tests: they
// do nothing (the tests give host input their own port).
#include "host/input/mac_calls.h"

extern "C" {
void mac_hid_key(int, int) {}
void mac_release_all_keys(void) {}
void mac_mouse(int, int, int, int) {}
void mac_pad_button(int, int, int) {}
void mac_pad_stick(int, int, float, float) {}
void mac_pad_trigger(int, int, float) {}
void mac_pad_release_all(void) {}
int mac_pad_get_mode(void) { return 0; }
}
