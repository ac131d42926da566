// The template paths of a CM-32P DSP engine. A template-shaped program keeps its signal in
// registers 4, 5, 6, 16 and 18; the lanes' sends reach them as composite stage records, the
// delay network runs either sample by sample (the whole-chunk handlers) or stage by stage over
// a chunk the safe length allows (the block kernels). Both leave the interpreter's state.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/dsp/engine_internal.h"

namespace cm64 {

enum class DspNetwork : uint8_t {
    Quiet,     // effect network proven silent: no delay RAM access
    PerSample, // exact schedule order, any offsets (the whole-chunk handlers)
    NoTaps,    // block kernel over the short access list
    Full,      // block kernel over the full access list
};

// Fills the stage records, the register-4 feed and the lane-31 feeds for n samples.
void cm32p_dsp_prepare_handlers(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence,
                                uint32_t mask, bool lane31);

// Runs n prepared samples of template mode 'mode' with the given delay network; 'chunk' is the
// longest block-kernel run (ignored for the quiet and per-sample networks).
void dspRunTemplate(Cm32pDspEngine &e, int mode, DspNetwork network, int32_t chunk, int32_t n,
                            int16_t (*outputs)[kDspOutputWords], bool lane31);

// The mode-2 names of the same paths.
void cm32p_dsp_dispatch_mode2(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                              int16_t (*outputs)[kDspOutputWords], uint32_t mask);

} // namespace cm64
