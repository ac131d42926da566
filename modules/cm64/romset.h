// The CM-64 ROM set: images recognised by digest, filed whole or as halves, joined into the
// ten CM-64 ROM images; the folder's availability word; the model choice and its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/synth/module_table.h"
#include "modules/cm64/rom_images.h"
#include "modules/cm64/rom_table.h"

namespace synth {

struct Cm64RomSet {
    cm64::Bytes slot[cm64::kSlotCount];
    uint64_t slot_entry[cm64::kSlotCount] = {};
    cm64::Bytes half[7][2];
};

} // namespace synth

namespace cm64 {

using synth::Cm64RomSet;

constexpr size_t kMaxRomFile = 1048576;
constexpr size_t kHalfRom = 524288;

// Model numbers.
enum Model : int32_t { kModelNone = 0, kModelCm64 = 1, kModelCm32l = 2, kModelMt32 = 3 };

// Number of the first entry whose digest is that of the bytes; kRomTableSize when none.
uint32_t cm64_recognise(const uint8_t *bytes, size_t length);

Cm64RomSet *cm64_romset_new();
uint32_t cm64_romset_add(Cm64RomSet *set, Bytes &file);
void cm64_romset_free(Cm64RomSet *set);
uint32_t cm64_romset_file(Cm64RomSet &set, Bytes &file);
Cm64RomImages cm64_romset_join(Cm64RomSet &set);
std::string cm64_missing_list(const Cm64RomImages &images);
void cm64_romset_move_slots(Cm64RomSet &to, Cm64RomSet &from);
void cm64_romset_move_pairs(Cm64RomSet &to, Cm64RomSet &from);
void cm64_romset_free_slots(Cm64RomSet &set);
void cm64_romset_free_pairs(Cm64RomSet &set);

void cm64_clear_availability();
bool cm64_scan_rom(const Bytes &file);
uint32_t cm64_availability();
bool cm64_is_card(const Bytes &file);

// Model from images: 1 CM-64, 2 CM-32L, 3 MT-32, 0 none.
int32_t cm64_model_from_images(const Cm64RomImages &images);
// Model the availability word allows.
int32_t cm64_available_model();

const char *cm64_model_name();
bool cm64_is_cm64();
bool cm64_needs_reload();

// The load note (at most 159 characters), written by the model choice of a load.
const char *cm64_load_note();
void cm64_clear_load_note();

// The model choice's notes; false (with the no-ROMs message) when no model can be built.
bool cm64_choose_model(const Cm64RomImages &images, int32_t &model, std::string &message);

extern const char *const kNoRomsMessage;

// The label of the whole MT-32 control image whose digest this is; "?" when none.
const char *cm64_mt32_label(const Bytes &control);

} // namespace cm64

namespace cm64 {

// The module-wide model number: 0 until a build succeeds, back to 0 at unload.
int32_t cm64_model_number();
void cm64_set_model_number(int32_t model);

} // namespace cm64
