// The CM-64 test kit: synthetic ROM images in the layouts the module reads, and the recognition
// profile that knows them. Program 0 of every control ROM plays a looped sine from the PCM ROM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/cm64/rom_images.h"
#include "modules/cm64/rom_table.h"

namespace cm64::kit {

// Little-endian stores into an image.
void put16(Bytes &image, uint32_t address, uint16_t value);
void putBytes(Bytes &image, uint32_t address, const std::vector<uint8_t> &bytes);

// PCM ROM bytes from 15-bit words (bits 0-13 log magnitude, bit 14 sign): the inverse of the
// PCM ROM's data-line wiring.
Bytes pcm_bytes(const std::vector<uint16_t> &words);
// A PCM word for a linear amplitude in -1..1 (0 gives the quietest word).
uint16_t pcm_word(double amplitude);

// The kit's PCM ROM: 1 MiB. Wave 0 (words 0-2047) is one period of a sine, looped; wave 1
// (base byte 8, 16,384 words) a decaying tone, not looped.
Bytes cm32l_pcm_rom();

// One reverb microprogram step and its four bytes.
struct ReverbStep {
    uint16_t address = 0;   // 14 bits
    bool write = false;     // the step writes delay memory
    bool from_input = false; // the word written is an input sample, not the accumulator
    bool value_half = false; // VAL becomes HALF
    bool negate_keep = false;
    bool keep_acc = false;    // keep the accumulator (else start from zero)
    uint8_t gate1 = 0;        // 4-bit mask over time & 3: adds PREV
    bool negate_end = false;
    bool keep_end = false;    // keep what was built (else start from zero before VAL)
    uint8_t gate2 = 0;        // 4-bit mask over time & 3: adds VAL
};
void encode_reverb_step(const ReverbStep &step, uint8_t out[4]);
// A 32 KiB reverb ROM with the same 64 steps in every microprogram.
Bytes reverb_rom_of(const std::vector<ReverbStep> &program);
// A delay line with feedback: read at 'write_address' - 'delay', output both ways.
std::vector<ReverbStep> feedback_delay(uint16_t write_address, uint16_t delay, bool half_feedback);
// The kit's reverb ROMs (the MT-32 one differs in its delays).
Bytes cm32l_reverb_rom();
Bytes mt32_reverb_rom();

// Control ROMs: the CM-32L one, or MT-32 version 0-4 ("v1.07" ... "Blue Ridge").
// A control ROM for a firmware table map, marked with a label at address 0.
Bytes control_rom_for(const uint32_t *map, const char *label);
Bytes cm32l_control_rom();
Bytes mt32_control_rom(int version);

// CM-32P images: the CM-32P kit's program ROM, and wave ROM dumps in the boards' wiring order.
Bytes cm32p_program_rom();
Bytes cm32p_wave_rom(int chip); // 0 ic18, 1 ic19, 2 ic20

// The two half images of an interleaved MT-32 control ROM (even bytes, odd bytes).
void split_interleaved(const Bytes &image, Bytes &half0, Bytes &half1);

// The profile whose digests are those of the kit's images.
const RomProfile &kit_profile();

// The kit's files for a model ("cm64", "cm32l", "mt32"): names and bytes.
struct KitFile {
    std::string name;
    Bytes bytes;
};
std::vector<KitFile> kit_files(const std::string &model);
// Writes kit_files(model) into 'dir' (created when missing); false with a message.
bool write_kit(const std::string &dir, const std::string &model, std::string &message);

} // namespace cm64::kit

namespace cm64 {
struct Cm32lGenerator;
}

namespace cm64::kit {

// Brings a reset generator to the firmware's power-on register state and starts partial 0 at
// 'pitch': the looped PCM sine of the kit's PCM ROM, or a synthesised square wave.
void start_tone(Cm32lGenerator &generator, uint16_t pitch, bool synth);

} // namespace cm64::kit
