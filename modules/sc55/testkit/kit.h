// The SC-55 test kit: a synthetic v1.21-shaped ROM set (program ROM, control ROM, three
// scrambled wave ROMs) with the tables, instruments, drum sets and waves the module needs,
// and the recognition profile that admits it. Never linked into the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/sc55/data/recognition.h"

namespace sc55::testkit {

// Instruments and programs of the kit (bank 0 program p plays instrument p unless noted).
namespace kit {
constexpr int kSine = 0;           // program 0: one partial, 64-sample sine, root key 60
constexpr int kSinePair = 1;       // two partials (wave ROMs 1 and 2), both sustained sines
constexpr int kVelocitySplit = 2;  // partial 1 sounds for velocity 20..100, partial 2 for 60..127
constexpr int kStealQuiet = 3;     // steal mode flag set
constexpr int kOneShot = 4;        // one-shot decaying sine (does not loop)
constexpr int kVibrato = 5;        // sine with LFO1 pitch depth
constexpr int kFiltered = 6;       // saw through the low-pass filter with an envelope
constexpr int kCapitalBank8 = 128; // bank 8 program 0; bank 9 has no entry (capital tone)
constexpr int kDrumKick = 200;     // drum instruments of the drum sets
constexpr int kDrumHat = 201;
constexpr int kSecondTableSine = 224; // bank 2 program 0 (second instrument table)
constexpr int kGroupCount = 100;
constexpr int kSampleCount = 1488;
constexpr uint32_t kSineAddress = 0x8000; // wave memory address of the sine's lead-in sample
} // namespace kit

// The five kit files in slot order (program, control, wave 1-3), wave ROMs scrambled as a
// dump of the board would be.
const std::vector<uint8_t> &kit_rom(int slot);
// The plain (descrambled) wave ROM images.
const std::vector<uint8_t> &kit_wave_image(int index);

// File names mkroms writes, in slot order: the documented names with ".bin", so that the program
// takes the kit by name.
extern const char *const kKitFileNames[5];

// The kit's recognition profile: the digests of the five kit files and of the native sound
// data that the converter makes from them.
const recognition_profile &kit_profile();
void use_kit_profile(recognition_state &r);

// A profile for any program/control pair (their digests; the converted data unknown), for
// tests and fuzzing of other pairs.
recognition_profile profile_for(const std::vector<uint8_t> &program, const std::vector<uint8_t> &control);

// Writes the five files into dir (created when missing); false with a message.
bool write_kit(const std::string &dir, std::string &message);

} // namespace sc55::testkit
