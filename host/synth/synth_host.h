// The sound-module host as the rest of the program sees it: the machine's MIDI output, the
// sound-module thread, the user interface's requests and status, folder scans and panel drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/api/load_inputs.h"

// The midi_out slot: one complete MIDI message (emulation thread).
void synth_midi_out(const uint8_t *bytes, int32_t length);
// Starts the sound-module thread unless it runs; stops and joins it.
void synth_start();
void synth_stop();
// Whether the sound-module thread runs (between synth_start and synth_stop).
bool synth_running();
// Steady-clock microseconds of the last loud module output, 0 when never.
uint64_t synth_last_loud_time();
// Points the host at the data folder holding the module ROM folders, clears the status text
// and scans the folders.
void synth_set_rom_folder(const char *folder);

// Requests (UI thread): a module kind 0-4, the volume in dB (-24..24), a SoundFont for the
// SC-55 waves and a CM-32P PCM card by list index (-1 none).
void synth_set_kind(int32_t kind);
void synth_set_volume_db(int32_t db);
void synth_select_soundfont(int32_t index);
void synth_select_card(int32_t index);
// The SoundFont by its file name in the SoundFont folder ("" or null: none), also one the list
// does not hold: its load then says that it is missing.
void synth_select_soundfont_named(const char *name);

// State for the user interface.
const char *synth_kind_name(int32_t kind); // valid for the life of the process
bool synth_has_cm64();
int32_t synth_active_kind();
// Whether the active module has failed while playing (synth_status_text then says how).
bool synth_active_failed();
int32_t synth_loading_kind();
uint32_t synth_midi_in_count();
// Messages for the chosen module that were dropped: the MIDI ring was full (the module loaded
// or fell behind) or the message was longer than the ring takes.
uint32_t synth_midi_dropped_count();
// The output of the module fed, since it became the one fed: frames rendered into the module
// audio ring and the largest sample magnitude after the volume.
uint64_t synth_rendered_frames();
int32_t synth_output_peak();
// Copied into a buffer of the calling thread, valid until its next call.
const char *synth_status_text();

// Which waves the SC-55's last load plays: the SoundFont and what it placed, the ROM waves, or
// why the chosen SoundFont is not used ("missing.sf2: no such file; the ROM waves play", with
// 'problem' set); empty before a load.
struct SynthWaves {
    std::string text;
    bool problem = false;
};
SynthWaves synth_waves();

// One file of a module folder as the last load of its kind found it.
using SynthFileLine = modules::FileLine;
// The files of the folder of kind 1-4 at its last load (any thread; a copy). A kind whose load
// scanned no folder yet has none.
std::vector<SynthFileLine> synth_file_report(int32_t kind);

// Folder scans: the SoundFont and card lists and the CM-64 family availability.
void synth_scan_folders();
bool synth_folder_exists(int32_t kind);
int32_t synth_soundfont_count();
int32_t synth_card_count();
// Name i copied into a buffer of the calling thread, valid until its next call; empty when
// out of range.
const char *synth_soundfont_name(int32_t index);
const char *synth_card_name(int32_t index);

// Draws the active module's display: 0 nothing drawn, 1 front panel, 2 LCD (480 x 152).
// Rows are written with a stride of 'width' pixels (RGB565). UI thread; never waits.
int32_t synth_render_panel(uint16_t *pixels, int32_t width, int32_t height);
