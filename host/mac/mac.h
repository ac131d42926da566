// The machine-control interface: every front end changes the machine through these calls.
// Most queue a command that the emulation thread runs before its next frame; they return 0,
// or -1 when they refuse an argument at once (nothing is queued then).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mac_stats {
    uint32_t underruns;       // the audio output's underrun count
    uint32_t ring_fill;       // frames in the machine audio ring
    uint32_t average_frame_us;
    uint32_t frame_count;
    uint32_t last_disk_frame;
} mac_stats;

void mac_hid_key(int usage, int down);
void mac_release_all_keys(void);
void mac_x68k_key(int code, int down);
int mac_type_char(int character);
void mac_touch_down(int id, float x, float y, double time);
void mac_touch_move(int id, float x, float y, double time);
void mac_touch_up(int id, double time);
void mac_touch_cancel(void);
void mac_set_layout_jis(int jis);
void mac_mouse(int dx, int dy, int left, int right);
void mac_joypad(int port, int bits);

const char *mac_pad_slot_name(int slot);
void mac_pad_button(int pad, int input, int down);
void mac_pad_stick(int pad, int stick, float x, float y);
void mac_pad_set_mapping(const char *text);
int mac_pad_get_mapping(char *buffer, int size);
void mac_pad_set_mode(int mode);
int mac_pad_get_mode(void);
void mac_pad_hat(int pad, float x, float y);
void mac_pad_trigger(int pad, int trigger, float value);
void mac_pad_release_all(void);
int mac_pad_choice_count(int slot);
const char *mac_pad_choice_name(int slot, int n);
void mac_pad_choose(int slot, int n);
const char *mac_pad_mapping_name(int slot);

bool mac_path_usable(const char *path);
int mac_insert_fd(int drive, const char *path);
int mac_insert_hd(int unit, const char *path);
int mac_insert_scsi(int id, const char *path);
int mac_launch(const char *fd0, const char *fd1, const char *hd0, const char *scsi0, int scsi_boot);
// The disk slot 0-10 other than 'slot' that holds the file at path (compared by device and
// inode), or -1: a file is in one slot at a time.
int mac_disk_slot_holding(const char *path, int slot);

uint32_t mac_queued_count(void);
uint32_t mac_executed_count(void);
void mac_set_boot_device(int device);
void mac_reset(void);
void mac_nmi(void);
void mac_set_cpu_mhz(int mhz);
void mac_set_ram_mb(int megabytes);
void mac_set_fd_fast(int on);
void mac_set_no_wait(int on);
void mac_set_fd_wait(int mode);

uint32_t mac_get_stats(mac_stats *stats);
// The machine's files whose last write-back failed, as x68k_write_back_failures gives them
// after the last frame: bit 0 drive 0's image, bit 1 drive 1's, bit 2 "sram.dat", bit 3
// "config".
uint32_t mac_write_back_failures(void);
void mac_set_turbo(int on);
void mac_run_frames(int count);

#ifdef __cplusplus
}
#endif
