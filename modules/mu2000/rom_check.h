// The check of a program flash before it is taken: what the model reads of it.
#pragma once

#include <string>

#include "modules/mu2000/data/flash.h"

namespace zez2000 {

// The effect-type catalogue where the recognition reads it, then the voices of bank 0 as the
// XG voice maps and the GS map give them (the voices a GM, GS or XG song starts on): each a
// record in the voice area with at least one element, each element's wave one the key splits
// know, its key-split list inside their table. Empty when the flash passes, else what is wrong.
std::string flash_fault(const flash_view &flash);

} // namespace zez2000
