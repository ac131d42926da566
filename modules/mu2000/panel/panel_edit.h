// The panel's value editing and the views it shares with the panel snapshot.
#pragma once

#include <cstdint>

#include "modules/mu2000/effect_host/effect_directory.h"
#include "modules/mu2000/data/flash.h"

namespace zez2000 {

struct native_engine;
struct panel_controller;

void move_cursor(panel_controller &p, native_engine &e, int step);
void change_value(panel_controller &p, native_engine &e, int step);
// Block 0 reverb, 1 chorus, 2 variation, 3-6 insertions 1-4, 7 EQ.
void switch_effect_block(panel_controller &p, native_engine &e, int block);
void setup_copy(panel_controller &p, native_engine &e);
void setup_store(panel_controller &p, native_engine &e);
void setup_recall(panel_controller &p, native_engine &e);
void press_enter(panel_controller &p, native_engine &e);
void press_exit(panel_controller &p, native_engine &e);
void apply_mode_choice(panel_controller &p, native_engine &e);
int menu_item_count(const panel_controller &p, const native_engine &e, int menu);

// Cursor positions of the current edit page.
int page_positions(const panel_controller &p, const native_engine &e);
// The type code (MSB x 128 + LSB) of the effect block of a page (8-11).
int effect_type_code(const panel_controller &p, const native_engine &e, int page);
// The counted directory parameters of an effect page's type: up to 16 descriptors.
int effect_parameters(const panel_controller &p, const native_engine &e, int page, const parameter_descriptor **out);
// A part's value of a play item (1-7); A/D parts 64 and 65 read their A/D record.
int read_part_value(const native_engine &e, int part, int item);
// 1 when the voice (MSB, LSB, program) exists in its own right (the bank does not fall back).
int voice_substituted(const flash_holder &holder, int variant, int msb, int lsb, int program);
// The value of the n-th counted parameter (or extra item n of 256 and up) of an effect page.
int read_effect_value(const panel_controller &p, const native_engine &e, int page, int number);
// The value under the edit cursor, -1 when there is none.
int32_t edit_value(const panel_controller &p, const native_engine &e);

} // namespace zez2000
