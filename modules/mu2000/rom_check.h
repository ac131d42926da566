// The check of a program flash before it is taken: what the model reads of it.
#pragma once

#include <string>

#include "modules/mu2000/data/flash.h"

namespace zez2000 {

// The effect-type catalogue where the recognition reads it, then the voices of bank 0 as the
// XG voice maps and the GS map give them (the voices a GM, GS or XG song starts on): each a
// record in the voice area with an element whose wave the key splits know (0-503), the
// key-split list of each such wave inside their table. Empty when the flash passes, else what
// is wrong.
std::string flash_fault(const flash_view &flash);

} // namespace zez2000
