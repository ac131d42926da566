// The CM-32P test kit: chip dumps in the boards' wiring order, a program ROM with every table
// the firmware model reads and a mode-2 reverb program, wave ROMs with a known tone, and a PCM
// card with the profile that knows it (tests and tools only).
//
// The kit's sound: part 1 receives MIDI channel 11 and plays internal tone 0, a looped sine of
// 64 samples per period at root key 69, so note 69 sounds at 500 Hz (note n at
// 500 x 2^((n - 69) / 12) Hz for n up to 75). Tone 1 is the same sine with an envelope that
// decays to a lower sustain level; part 2 (channel 12) plays it. Parts 3-6 receive channels 13-16
// and play tone 0. Program changes 0 and 1 select tones 0 and 1.
#pragma once

#include <cstdint>
#include <vector>

#include "modules/cm64/cm32p/roms.h"

namespace cm64::cm32p_kit {

constexpr int kSineRootKey = 69;
constexpr double kSineRootHz = 500.0;
constexpr int kSinePeriod = 64;
constexpr int kPart1Channel = 10; // MIDI channel 11

// A 512 KiB chip dump whose de-permutation is 'linear' (the inverse of the board wiring).
Bytes permute_dump(const Bytes &linear);

// A 64 KiB program ROM: system bytes, part setups, the DSP microprogram (256 words of up to
// 24 bits) and, with 'tables', every table the firmware model reads.
struct ProgramRom {
    uint8_t system[17] = {};
    uint8_t part[6][21] = {};
    uint32_t microprogram[256] = {};
    bool tables = true;
};
ProgramRom default_program();
Bytes program_rom(const ProgramRom &p);
// The kit's mode-2 reverb microprogram (as the program ROM holds it).
std::vector<uint32_t> reverb_microprogram();

// Linear wave ROM images (ic18 holds the tones, ic19 and ic20 a ramp) and their dumps.
Bytes wave_linear(int chip);
Bytes wave_dump(int chip); // 0 ic18, 1 ic19, 2 ic20

// The CM-64 ROM images of the CM-32P section (slots 3-6) from a program ROM and the kit's waves.
Cm64RomImages rom_images(const ProgramRom &p = default_program());

// The kit's card: 128 KiB, tone 0 the sine again; the profile that knows its dump.
Bytes card_dump();
const Cm32pCardProfile &card_profile();

} // namespace cm64::cm32p_kit
