// The machine's flat interface: the x68k_ functions, the host callback table and the frame record.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x68k_dir_entry {
    char name[256];        // NUL-terminated UTF-8, at most 255 bytes
    int32_t is_directory;
} x68k_dir_entry;

// One OPM event: 8 bytes, the payload of the opm_event slot.
typedef struct x68k_opm_event {
    int32_t sample_position; // at 62,500 Hz
    uint8_t kind;
    uint8_t reg;
    uint8_t data;
    uint8_t zero;
} x68k_opm_event;

// Host services. A null slot means the service is absent. open, close, read, write, seek,
// now_us and rename are required; the table must outlive the machine (it is not copied).
typedef struct x68k_host_ops {
    void *(*open)(const char *path, int mode); // 0: existing file, 1: create or truncate
    int (*close)(void *handle);
    int32_t (*read)(void *handle, void *buffer, int32_t length);
    int32_t (*write)(void *handle, const void *buffer, int32_t length);
    // Moves to a 64-bit offset from 0 begin, 1 current, 2 end; the new position, or -1.
    int64_t (*seek)(void *handle, int64_t offset, int32_t whence);
    void *(*dir_open)(const char *path);
    int (*dir_read)(void *listing, x68k_dir_entry *entry);
    void (*dir_close)(void *listing);
    void (*log)(const char *text);
    uint64_t (*now_us)(void);
    void (*midi_out)(const uint8_t *bytes, int32_t length);
    void (*audio_out)(const int16_t *frames, int32_t count);
    void (*opm_event)(const x68k_opm_event *event);
    int (*media_ready)(const char *path, uint64_t offset, uint64_t length);
    // Replaces the file at 'to' by the one at 'from' (a rename over it); 0 on success, after
    // which 'from' is gone. A failure leaves 'to' unchanged.
    int (*rename)(const char *from, const char *to);
    // Removes the file at path (the machine's own temporary files only); 0 on success. When
    // absent, a temporary file left by a failed rewrite is cut to no bytes instead.
    int (*remove)(const char *path);
} x68k_host_ops;

typedef struct x68k_frame {
    const uint16_t *pixels; // 800 x 600 RGB565
    int32_t width;
    int32_t height;
    int32_t stride;         // always 800
    int32_t frame_ready;
    uint64_t reserved;
    const int16_t *audio;   // internal 48 kHz stereo buffer when there is no audio_out
    int32_t audio_frames;
    int32_t frame_us;
    int32_t disk_active;
    const uint8_t *line_changed; // 600 bytes
    int32_t aspect_x1000;
} x68k_frame;

// The video memories, in this order: text VRAM, graphic VRAM, PCG, sprite/BG registers, palette.
typedef struct x68k_video_memory_view {
    const uint16_t *text_vram;
    const uint16_t *graphic_vram;
    const uint8_t *pcg;
    const uint16_t *sprite_regs;
    const uint8_t *palette;
} x68k_video_memory_view;

typedef void (*x68k_line_hook)(const uint8_t *line_record, uint16_t *row); // 120-byte record
typedef void (*x68k_drain_callback)(const void *data, uint32_t bytes);

// Life cycle and frames.
int x68k_init(const x68k_host_ops *ops, const char *data_folder, const char **missing);
void x68k_run_frame(x68k_frame *frame);
void x68k_power_reset(void);
void x68k_flush(void);
void x68k_nmi(void);

// Input.
void x68k_key(int code, int pressed);
void x68k_mouse(int dx, int dy, int left, int right);
void x68k_joypad(int port, int value);
void x68k_kbd_command(int byte);
void x68k_kbd_queue_stats(uint32_t *dropped, uint32_t *highest);
uint32_t x68k_kbd_sent_count(void);
int x68k_kbd_recent(int i);

// Disks.
int x68k_fd_insert(int drive, const char *path);
void x68k_fd_note_path(int drive, const char *path);
int x68k_fd_poll_change(int *drive, char *path, int length);
const char *x68k_fd_path(int drive);
const char *x68k_fd_image_path(int drive);
const char *x68k_fd_ejected_path(int drive);
int x68k_fd_inserted(int drive);
// Why the drive's last insert was refused ("" after one that succeeded).
const char *x68k_fd_refusal(int drive);
void x68k_fd_eject(int drive);
int x68k_fd_poke_boot(int drive, int byte);
int x68k_fd_read_boot(int drive);
void x68k_set_fd_wait(int mode);
int x68k_fd_force_ready(void);
int x68k_hd_set(int unit, const char *path);
const char *x68k_hd_path(int unit);
int x68k_scsi_set(int id, const char *path);
const char *x68k_scsi_path(int id);
// Files whose last write-back failed (they are tried again): bit 0 drive 0's image, bit 1
// drive 1's, bit 2 "sram.dat", bit 3 "config".
uint32_t x68k_write_back_failures(void);

// Boot device and SRAM.
int x68k_boot_device(void);
int x68k_set_boot_device(int device);
int x68k_sram_read(uint32_t address);
void x68k_sram_write(uint32_t address, int byte);
int x68k_sram_ram_mb(void);

// CPU, memory and time.
int x68k_set_cpu_mhz(int mhz);
int x68k_cpu_mhz(void);
const char *x68k_cpu_core_name(void);
int x68k_set_ram_mb(int mb);
int x68k_default_ram_mb(int mb);
int x68k_ram_mb(void);
int x68k_run_cpu(int cycles);
void x68k_run_devices_us(uint32_t microseconds);
uint64_t x68k_cpu_cycles(void);
uint64_t x68k_now_ps(void);
uint64_t x68k_frame_end_ps(void);
const uint64_t *x68k_profile(void); // 11 counters
int x68k_irq_pending(int level);
int x68k_irq_vector(int level);

// Video.
const x68k_video_memory_view *x68k_video_memory(void);
int x68k_palette_generation(void);
void x68k_set_line_hook(x68k_line_hook hook);
void x68k_set_skip_compose(int flag);
void x68k_drain_vram(x68k_drain_callback callback);

// MIDI settings.
void x68k_set_midi_kinds(uint32_t mask);
void x68k_set_midi_kind(int number);
int x68k_midi_connected(void);
void x68k_set_midi_volume_db(int db);
int x68k_midi_volume_db(void);
void x68k_set_midi_flag(int flag);
int x68k_midi_flag(void);
void x68k_set_midi_ports(const void *ignored, int count, int selected);
int x68k_midi_port(void);
void x68k_select_midi_port(int port);
void x68k_set_midi_port_name(int port, const char *name);
void x68k_reserved(int a, int b);

#ifdef __cplusplus
}
#endif
