// The SC-88Pro test kit: synthetic ROM sets written to the layouts the module reads.
// - The minimal set: a 1 MiB control ROM holding only what the loader verifies (the 24 bytes
//   of the table descriptors, and the chains of the tones and the drum set below to their
//   waves), wave ROM A with the sines, and B and C of zeros (each marked in its last byte: no
//   blank dump; no program reads them). Without level, pitch or effect tables it loads and
//   renders silence.
// - The audible set: master level, flat EQ, pre-LPF, reverb, chorus and delay records, the
//   exponent, level, time, pitch, LFO, filter, pan and send tables, a tone map chain to three
//   tones and a drum set, and a sine wave (11 cycles in an 800-sample loop: 440 Hz at key 69)
//   written in logical layout and scrambled with the inverse of the board wiring; wave ROMs B
//   and C as in the minimal set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sc88kit {

struct RomFiles {
    std::vector<uint8_t> control, waveA, waveB, waveC;
};

// The tones of the audible set (tone map 1-3, bank 0).
constexpr int kProgramSine = 0;     // one partial, filter off, no LFO
constexpr int kProgramLfo = 1;      // one partial, low-pass filter and both LFOs on
constexpr int kProgramTwoSines = 2; // two partials (the second an octave up), one chosen at random
constexpr int kProgramCombination = 3; // the sine, switching to the LFO tone after 4 ticks of held notes
constexpr double kSineHzAtKey69 = 440.0;
// Drum set 0 plays keys 35-81 with a one-shot sine; keys 42, 44 and 46 share exclusive group 1.

// Where the sets put their records in the control ROM (bank 3 unless the audible set is given
// another) and their sines in wave ROM A.
constexpr uint32_t kSineTone = 0x30000;
constexpr uint32_t kLfoTone = 0x30100;
constexpr uint32_t kTwoSinesTone = 0x30200;
constexpr uint32_t kCombinationRecord = 0x30380;
constexpr uint32_t kDrumTone = 0x30400;
constexpr uint32_t kSineSplit = 0x30600;
constexpr uint32_t kOneShotSplit = 0x30700;
constexpr uint32_t kSineWaveRecord = 0x30800;
constexpr uint32_t kOneShotWaveRecord = 0x30820;
constexpr uint32_t kStandardDrumSet = 0x30A00;
constexpr uint32_t kSineWave = 0x100;     // 1 cycle of the loop: 800 samples
constexpr uint32_t kOneShotWave = 0x1000; // 4 cycles and 16 zeros

RomFiles minimalSet();
// 'recordBank': the bank of the tone, drum set, split and wave records (one above 7 puts them
// in the control ROM's second half).
RomFiles audibleSet(uint8_t recordBank = uint8_t(kSineTone >> 16));

// The board wiring applied to a logical wave image (the inverse of the loader's descrambling).
std::vector<uint8_t> scrambleWaveRom(const std::vector<uint8_t> &logical);

// A data set (DT1) message to the module: the address, the data and its checksum.
std::vector<uint8_t> dataSet(uint32_t address, const std::vector<uint8_t> &data, uint8_t device = 0x10,
                             uint8_t model = 0x42);

// Writes "sc88pro_valid.bin", "Sample_ROM_A.bin", "Sample_ROM_B.bin" and "Sample_ROM_C.bin"
// into dir (created when missing); false with a message.
bool writeSet(const std::string &dir, const RomFiles &files, std::string &message);

} // namespace sc88kit
