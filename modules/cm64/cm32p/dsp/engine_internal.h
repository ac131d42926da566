// The execution paths of a CM-32P DSP engine behind its block entry: the interpreter, the
// analysis that matches templates, the template path and its safe chunk length.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/engine.h"

namespace cm64 {

// The delay RAM scanned for a non-zero word from where the last scan found one (kept for the
// next scan); true when all are zero, which is then remembered until a write.
bool dspRamSilent(Cm32pDspEngine &e);

// The generic path: n samples of the schedule, one input and one output row each.
void cm32p_dsp_interpret(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                         int16_t (*outputs)[kDspOutputWords], uint32_t mask);

// Effective value of register x at a chunk boundary, pending writes taken into account.
int32_t dspEffective(const Cm32pDspEngine &e, int x);

// Brings the template mode and the lane routing up to date.
void cm32p_dsp_analyse(Cm32pDspEngine &e);

// One chunk on the template path (template mode 0, 1 or 2).
void cm32p_dsp_run_mode(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                        int16_t (*outputs)[kDspOutputWords], uint32_t mask);

// The longest chunk (0-32) the block kernels may take with access list 0 (full) or 1 (short).
int32_t cm32p_dsp_safe_chunk(Cm32pDspEngine &e, int list);

} // namespace cm64
