// What the CM-64 front asks of the CM-32P section.
#pragma once

#include "modules/cm64/rom_images.h"

namespace cm64 {

// True when the CM-32P card reader recognises the file as a PCM card.
bool cm64_card_recognised(const Bytes &file);

} // namespace cm64
