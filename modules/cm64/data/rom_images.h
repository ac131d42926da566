// The CM-64 ROM images: one byte vector per ROM slot, what the section builders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cm64 {

using Bytes = std::vector<uint8_t>;

// ROM slots: 0 CM-32L control, 1 CM-32L PCM, 2 CM-32L reverb, 3 CM-32P program, 4-6 CM-32P
// waves ic18, ic19, ic20, 7 MT-32 control, 8 MT-32 PCM, 9 MT-32 reverb.
enum RomSlot : int {
    kSlotCm32lControl = 0,
    kSlotCm32lPcm = 1,
    kSlotCm32lReverb = 2,
    kSlotCm32pProgram = 3,
    kSlotCm32pIc18 = 4,
    kSlotCm32pIc19 = 5,
    kSlotCm32pIc20 = 6,
    kSlotMt32Control = 7,
    kSlotMt32Pcm = 8,
    kSlotMt32Reverb = 9,
};
constexpr int kSlotCount = 10;

// The size of each slot's image.
constexpr size_t kSlotSize[kSlotCount] = {65536, 1048576, 32768, 65536, 524288, 524288, 524288, 65536, 524288, 32768};

constexpr const char *kSlotLabel[kSlotCount] = {
    "CM-32L control ROM",   "CM-32L PCM ROM",       "CM-32L reverb ROM",    "CM-32P program ROM",
    "CM-32P wave ROM ic18", "CM-32P wave ROM ic19", "CM-32P wave ROM ic20", "MT-32 control ROM",
    "MT-32 PCM ROM",        "MT-32 reverb ROM",
};

// The images, whether each came from a file taken by its name (its digest unknown) and the
// files it came from (cm64_files_text names them in messages); the availability bits of the pieces
// the set held before its halves were joined.
struct Cm64RomImages {
    Bytes slot[kSlotCount];
    bool by_name[kSlotCount] = {};
    std::vector<std::string> files[kSlotCount];
    uint32_t found = 0;
};

} // namespace cm64
