// The firmware revision constants the program recognises. The values of the real dump are not
// known here, so this table matches no flash: a real flash is refused with a clear message.
#pragma once

#include "modules/mu2000/data/revision.h"

namespace zez2000 {

inline constexpr revision_profile kBuiltinRevision{false, 0, 0};

} // namespace zez2000
