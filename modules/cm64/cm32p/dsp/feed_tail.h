// Template mode 2 with a live lane 28 or register 4: the check that the template path may run
// it and the values at the end of a chunk the template path leaves out.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/engine_internal.h"

namespace cm64 {

// True when, for the current microprogram, lane 28, register 4 and register 0 reach only
// registers 0 and 4 and the two interpolation values by the end of a sample, those four depend
// on nothing the template path does not know, and register 4 ends as the sample's IN(28).
bool cm32p_dsp_feed_contained(const Cm32pDspEngine &e);

// After n samples on the template path: registers 0 and 4 and the interpolation values from
// the register-4 feed of the chunk.
void cm32p_dsp_feed_tail(Cm32pDspEngine &e, int32_t n);

} // namespace cm64
