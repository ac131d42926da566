// The analysis behind the template paths of a CM-32P DSP engine.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/engine_internal.h"

namespace cm64 {

// Sets the template mode to the first template the microprogram matches (else leaves it).
void cm32p_dsp_match_template(Cm32pDspEngine &e);
// Recomputes the routing of the given lane groups for the current template mode.
void cm32p_dsp_route_lanes(Cm32pDspEngine &e, uint32_t groups);
// True when, over one sample, the registers of 'zero' provably stay zero while the lanes of
// 'silent' are silent (and, with ramZero, the delay RAM stays zero).
bool cm32p_dsp_zero_invariant(const Cm32pDspEngine &e, uint32_t zero, uint32_t silent, bool ramZero);
// Fills the three idle-invariant flags of the current template mode.
void cm32p_dsp_idle_invariants(Cm32pDspEngine &e);

} // namespace cm64
