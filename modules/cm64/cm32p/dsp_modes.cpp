// Template mode drivers.
#include "modules/cm64/cm32p/dsp_engine.h"

namespace cm64 {

// The caller's mask is dropped: the interpreter gets all 32 mask bits set, whatever is passed.
void cm32p_dsp_run_mode(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                        int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    (void)mask;
    cm32p_dsp_interpret(e, n, inputs, outputs, 0xFFFFFFFFu);
}

} // namespace cm64
