// The SC-88Pro's ROM files as the folder holds them, in the order of the ROM file set: the
// control ROM by its name, and wave ROMs A, B and C by the mark their names hold (both in any
// case); and what makes a file of such a name no image of its chip.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules/api/facts.h"
#include "modules/common/blank_dump.h"
#include "modules/common/grouped_digits.h"
#include "modules/sc88pro/data/rom_set.h"

namespace gs88 {

constexpr modules::DocumentedFile kRomFiles[4] = {
    {"sc88pro_valid.bin", modules::NameRule::Exact, modules::FileRole::Control, kControlRomSize},
    {"Sample_ROM_A", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomABSize},
    {"Sample_ROM_B", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomABSize},
    {"Sample_ROM_C", modules::NameRule::Contains, modules::FileRole::Wave, kWaveRomCSize},
};

// What the messages and the file report call the image of each slot, and the file that is it.
constexpr const char *kRomLabel[4] = {"control ROM", "wave ROM A", "wave ROM B", "wave ROM C"};
constexpr const char *kRomIs[4] = {"is the control ROM", "is wave ROM A", "is wave ROM B", "is wave ROM C"};

// Why a file of 'size' bytes cannot be the image of the slot ("524,288 bytes; it must have
// 1,048,576"); "" when its size is right.
inline std::string romSizeProblem(int slot, uint64_t size)
{
    return modules::size_problem(size, kRomFiles[slot].size);
}

// The load's message for a slot that no file fills: none offered ("wave ROM B (Sample_ROM_B) is
// missing or has the wrong size"), or each file refused for it ("name", why), in name order.
inline std::string slotMessage(int slot, const std::vector<std::pair<std::string, std::string>> &refused)
{
    if (refused.empty())
        return slot == 0 ? std::string(kRomFiles[0].name) + " is missing or has the wrong size"
                         : std::string(kRomLabel[slot]) + " (" + kRomFiles[slot].name + ") is missing or has the wrong size";
    std::string message = kRomLabel[slot];
    for (size_t i = 0; i < refused.size(); ++i)
        message += (i ? "; \"" : " \"") + refused[i].first + "\" refused: " + refused[i].second;
    return message;
}

// Why these bytes cannot be the image of the slot: the size, or one byte value repeated; ""
// when they may be (the control ROM's tables are checked when the engine is built).
inline std::string romFileProblem(int slot, const std::vector<uint8_t> &bytes)
{
    return modules::named_dump_problem(bytes.data(), bytes.size(), kRomFiles[slot].size);
}

} // namespace gs88
