// The effects table (552 bytes) built from the control ROM.
#pragma once

#include <cstdint>

#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

// Fills the table from a 256 KB control ROM (the caller has verified the ROM pair).
void import_effects_table(const uint8_t *control, uint8_t table[kEffectsTableSize]);

// Word i of the table's word area at 'offset' (host order).
uint16_t effectsWord(const uint8_t *table, int offset, int i);

} // namespace sc55
