// The CM-64 ROM set: images recognised by digest, filed whole or as halves, joined into the
// ten CM-64 ROM images; the folder's availability word; the model choice and its messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/cm64/cm32p/roms.h"
#include "modules/cm64/data/rom_images.h"
#include "modules/cm64/data/rom_table.h"
#include "modules/api/load_inputs.h"

namespace cm64 {

using Files = std::vector<std::string>;

// An image taken by its documented name for a slot another file already fills: kept, so that a
// load whose section check refuses the first can play this one.
struct Cm64Spare {
    Bytes bytes;
    uint32_t entry = 0;
    Files files;
};

// A piece a file gave the set (stored, or kept as a spare) and what its report line says of it.
struct Cm64TakenPiece {
    std::string file;
    uint32_t entry = 0;
    std::string what; // "CM-32L control ROM (by name, not verified)"
};

// The profile a set is filled with starts as the recognition profile; a file taken by its
// documented name completes it with its digest, and so does a pair joined from such halves.
struct Cm64RomSet {
    Bytes slot[kSlotCount];
    uint64_t slot_entry[kSlotCount] = {};
    Bytes half[7][2];
    RomProfile profile = kBuiltInRomProfile;
    bool slot_by_name[kSlotCount] = {};
    bool half_by_name[7][2] = {};
    bool completed = false; // the profile holds a digest of a file taken by name
    Files slot_files[kSlotCount]; // the file (or the halves) each image came from
    Files half_files[7][2];
    std::vector<Cm64Spare> spare[kSlotCount]; // in the order they would be tried
    std::vector<Cm64TakenPiece> taken;
    // After joining: the files of halves that found no other half, with the row of that half.
    std::vector<std::pair<std::string, uint32_t>> waiting;
    std::vector<std::string> refused; // files taken by name that the model cannot read, and why
    uint32_t refused_slots = 0;       // bit s: a file for slot s was refused
    // Files refused only once joined (their names) and the verdict their lines then get.
    std::vector<std::pair<std::string, std::string>> refused_late;
    Files rom_files; // every file taken, kept or refused as a row's image
};

// "a", or "a" + "b" for the files of an image.
std::string cm64_files_text(const Files &files);
// Whether 'file' is one of the files.
inline bool cm64_files_hold(const Files &files, const std::string &file)
{
    return std::find(files.begin(), files.end(), file) != files.end();
}

constexpr size_t kMaxRomFile = 1048576;
constexpr size_t kHalfRom = 524288;

// Model numbers.
enum Model : int32_t { kModelNone = 0, kModelCm64 = 1, kModelCm32l = 2, kModelMt32 = 3 };

struct FrontState;

// Number of the first entry whose digest is that of the bytes; kRomTableSize when none.
uint32_t cm64_recognise(const RomProfile &profile, const uint8_t *bytes, size_t length);

// A new set over the front's recognition profile.
Cm64RomSet *cm64_romset_new(const FrontState &f);
// Files one file of the folder: its pieces by digest, else the row whose documented name it has
// (among the rows the recognition profile does not know); 'verdict' says what it was taken as.
uint32_t cm64_romset_add(const FrontState &f, Cm64RomSet *set, const char *name, Bytes &file, std::string &verdict);
// A file of the folder the host did not read (its line's verdict says why): under a documented
// name it is refused as that row's file, with the size it must have or the host's reason.
void cm64_romset_unread(Cm64RomSet &set, modules::FileLine &line);
void cm64_romset_free(Cm64RomSet *set);
uint32_t cm64_romset_file(Cm64RomSet &set, Bytes &file);
Cm64RomImages cm64_romset_join(Cm64RomSet &set);
std::string cm64_missing_list(const Cm64RomImages &images);
void cm64_romset_move_slots(Cm64RomSet &to, Cm64RomSet &from);
void cm64_romset_move_pairs(Cm64RomSet &to, Cm64RomSet &from);
void cm64_romset_free_slots(Cm64RomSet &set);
void cm64_romset_free_pairs(Cm64RomSet &set);

// The row (below kRomTableSize) whose documented name the file has; kRomTableSize when none.
// A file with a documented name is that row's image or refused as it, never anything else.
uint32_t cm64_row_of_name(const char *name);
// What keeps the model from reading a file taken by the name of 'row': a size other than the
// row's, one byte value repeated, or a control, program or reverb ROM without what the model
// reads of it. Empty when nothing does.
std::string cm64_named_file_problem(uint32_t row, const Bytes &file);

// The folder's availability word (any thread; atomic). A folder scan starts an empty word of
// its own, ORs the bits of each file into it and publishes it whole at its end, so that a
// reader sees the last finished scan and never one half done.
void cm64_begin_scan(FrontState &f);
bool cm64_scan_rom(FrontState &f, const char *name, const Bytes &file);
void cm64_end_scan(FrontState &f);
uint32_t cm64_availability(const FrontState &f);
// Not a ROM image (by digest or by name), and a known card or of a size the card reader takes.
bool cm64_is_card(const FrontState &f, const char *name, const Bytes &file);

// Model from images: 1 CM-64, 2 CM-32L, 3 MT-32, 0 none.
int32_t cm64_model_from_images(const Cm64RomImages &images);
// Model the availability word allows.
int32_t cm64_available_model(const FrontState &f);

const char *cm64_model_name(const FrontState &f);
bool cm64_is_cm64(const FrontState &f);
bool cm64_needs_reload(const FrontState &f);

// The load note (at most 159 characters), written by the model choice of a load.
const char *cm64_load_note(const FrontState &f);
void cm64_clear_load_note(FrontState &f);

// The model choice's notes; false (with the no-ROMs message) when no model can be built.
bool cm64_choose_model(FrontState &f, const Cm64RomImages &images, int32_t &model, std::string &message);

extern const char *const kNoRomsMessage;

// The label of the whole MT-32 control image whose digest this is (checked profile); "?" when none.
const char *cm64_mt32_label(const FrontState &f, const Bytes &control);

// The model number: 0 until a build succeeds, back to 0 at unload.
int32_t cm64_model_number(const FrontState &f);
void cm64_set_model_number(FrontState &f, int32_t model);

// The recognition profile in use (the built-in one unless another was put in its place).
const RomProfile &cm64_rom_profile(const FrontState &f);
void cm64_use_rom_profile(FrontState &f, const RomProfile *profile); // null: the built-in profile; drops a completion
// The profile the checks after recognition use (the MT-32 label and version choice): the
// recognition profile, or the one a load completed with the digests of files taken by name.
const RomProfile &cm64_checked_profile(const FrontState &f);
void cm64_set_checked_profile(FrontState &f, const RomProfile *completed); // null: the recognition profile

// The card profile in use (the built-in one unless another was put in its place).
const Cm32pCardProfile &cm32p_card_profile(const FrontState &f);
void cm32p_use_card_profile(FrontState &f, const Cm32pCardProfile *profile); // null: the built-in profile
// The profile the section builds with: the one in use, completed with the digest of the card
// the front took by its size (null: none). Loading thread only.
const Cm32pCardProfile &cm32p_loaded_card_profile(const FrontState &f);
void cm32p_take_card_by_size(FrontState &f, const Digest *digest);

} // namespace cm64
