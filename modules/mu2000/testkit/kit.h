// The MU2000 test kit: a synthetic ROM set (program flash, LCD font and four wave ROMs) that
// the module recognises with the kit's revision profile and that plays a known sine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/mu2000/data/revision.h"

namespace zez2000::kit {

struct rom_files {
    std::vector<uint8_t> program, font, ic49, ic50, ic53, ic54;
};

// Program 0 of every bank plays a looped 16-bit sine of period 100 samples at its native rate
// for key 69, so key 69 sounds at 441 Hz; program 1 the same sine as 8-bit compressed codes
// with a lower cutoff and some resonance.
constexpr double kKey69Hz = 441.0;
constexpr int kSinePeriod = 100;

rom_files build();
// The revision constants the kit's flash matches.
const revision_profile &profile();
// The file names the kit writes (program flash, font, wave ROMs ic49, ic50, ic53, ic54).
extern const char *const kFileNames[6];
// Writes the kit into a folder (created when missing); false with a message.
bool write_kit(const std::string &dir, std::string &message);

} // namespace zez2000::kit
