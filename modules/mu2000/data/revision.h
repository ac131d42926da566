// Recognition of the program flash's firmware revision and the effect-type catalogue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modules/mu2000/data/flash.h"

namespace zez2000 {

// The revision whose table layout the model reads: the FNV-1a hash of the 24 bytes at the three
// name offsets and the revision word (flash_map::kRevisionWord). A profile that is not 'known'
// matches no flash.
struct revision_profile {
    bool known = false;
    uint32_t hash = 0;
    uint16_t word = 0;
};

// The profile the program uses (revision_builtin.h).
const revision_profile &builtin_revision_profile();

// FNV-1a (32 bits) of the eight bytes at each of the first voice's name and the XG kit names of
// banks 127 and 126.
uint32_t revision_hash(const flash_view &flash);
// 1 when the image is 4 MiB and matches the profile.
uint8_t revision_flag(const flash_view &flash, const revision_profile &profile);
// "hash XXXXXXXX, word XXXX" of an image, for the not-recognised message.
std::string revision_text(const flash_view &flash);

// One entry of the effect-type catalogue.
struct effect_type_entry {
    const char *name;
    uint8_t msb;
    uint8_t lsb;
};

struct effect_type_catalogue {
    char names[158][11];
    effect_type_entry reverb[19];
    effect_type_entry chorus[21];
    effect_type_entry variation[118];
};

// Why the image does not hold the effect-type catalogue where the model reads it; empty when it
// does.
std::string catalogue_fault(const flash_view &flash);
// Checks the catalogue's structure and, while 'catalogue' is empty, builds it there; true at
// once when it holds one already.
bool recognise_flash(const flash_view &flash, std::unique_ptr<effect_type_catalogue> &catalogue);

} // namespace zez2000
