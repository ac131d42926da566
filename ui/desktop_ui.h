// The desktop user interface: pop-up menu, settings window, statistics overlay, synth panel
// window and notices, and the entry points the program calls. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Choice;
struct Item;

void ui_setup_fonts(float scale);
void ui_frame();
void ui_show_toast(const std::string &text);
// A state's message (no sound device, a failing write-back): below the notice shown, if any,
// so that it does not hide what was said in the same moment.
void ui_add_toast(const std::string &text);
void ui_show_missing_rom(const char *name);
void ui_toggle_settings_window();
bool ui_settings_window_visible();
std::string ui_missing_rom_text();
bool ui_synth_panel_shown();
void ui_set_handheld_mode(bool on);

struct UiRect {
    float x, y, width, height;
};
UiRect ui_picture_area(int client_width, int client_height);
void ui_controller_mode_notice(int mode);
void ui_synth_panel();
// The settings window; ui_frame draws it while settings_window_open is set.
void ui_settings_window();
void ui_place_window(float x, float y, float width, float height);
void ui_settings_section(const char *section, void (*hook)(const Item &));
std::string ui_row_label(const std::string &label);
// A combo box: true when the user picked a value other than 'value' (which becomes the pick);
// 'picked', when given, is set when the user picked any entry, the current one included.
bool ui_combo(const std::string &label, int32_t &value, const std::vector<Choice> &choices,
              bool *picked = nullptr);
// The user picked 'value' in a List item: set when it differs from the item's value, or when
// the item sets a value chosen again (Item::set_again).
void ui_list_chosen(const Item &item, int32_t value);
void ui_midi_status(const Item &item);

// State of this form (UI thread globals).
extern bool settings_window_open;
extern bool handheld_mode;
extern bool synth_panel_open;
extern bool show_stats;
extern std::string missing_rom_text;
extern std::string notice_text;
extern int64_t notice_until;
extern float ui_synth_panel_aspect;

// Milliseconds of the steady clock.
int64_t ui_now_ms();
// The MIDI status line (and the running module's note on a second line) and whether it is
// drawn in green; empty when there is none (ui/midi_status.h makes it).
std::string ui_midi_status_text(bool &ready);
// The line over the picture while a machine ROM is missing and the settings window is closed
// (the desktop form): what is missing and that F12 opens the settings; empty otherwise.
std::string ui_missing_rom_notice();
// The hint under the disk rows: empty, the BOOT hint or the SCSI board ROM hint.
std::string ui_disk_hint(bool scsi_mounted);
// The lines under the disk rows for files whose write-back keeps failing
// (mac_write_back_failures); empty when none does.
std::string ui_write_back_notice(uint32_t failures);
// A disk of the launched playlist chosen for floppy drive 'slot': queued, and shown in the slot
// when accepted (the stored settings stay).
void ui_playlist_choice(int slot, size_t index);
// A new controller-mapping choice: passed on, and the mapping text kept when it fits 2,048 bytes.
void ui_pad_choice_made(int input, int choice);
// The statistics overlay's line for a stats record.
std::string ui_stats_text(uint32_t underruns, uint32_t ring_fill, uint32_t frame_us);
