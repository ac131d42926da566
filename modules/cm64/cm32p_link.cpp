#include "modules/cm64/cm32p_link.h"

namespace cm64 {

// The CM-32P section is not part of this build yet: no card is recognised.
bool cm64_card_recognised(const Bytes &) { return false; }

} // namespace cm64
