// The machine-control calls host input makes (defined with the machine-control interface).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void mac_hid_key(int usage, int down);
void mac_release_all_keys(void);
void mac_mouse(int dx, int dy, int left, int right);
void mac_pad_button(int pad, int input, int down);
void mac_pad_stick(int pad, int stick, float x, float y);
void mac_pad_trigger(int pad, int trigger, float value);
void mac_pad_release_all(void);
int mac_pad_get_mode(void);

#ifdef __cplusplus
}
#endif
