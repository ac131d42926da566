// The generic path: the DSP schedule evaluated step by step for any microprogram.
#include <cstring>

#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/engine_internal.h"
#include "modules/cm64/cm32p/dsp/int_domain.h"
#include "modules/cm64/cm32p/dsp/schedule.h"

namespace cm64 {

namespace {

// n samples of the schedule; built twice from this body, as the baseline and for processors
// with AVX2 and BMI2 (shifts by a register without the count register), with the same results.
template <int Build>
inline void interpretSamples(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                             int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    const uint32_t k = (e.core.flags & kDspFlagSigned) ? 0x20000u : 0u;
    const uint16_t on = (e.core.flags & kDspFlagOutputs) ? 0xFFFF : 0;
    Cm32pDspCore &c = e.core;
    IntDomain d{c, e.ram.get(), c.coef, c.shift, c.regIndex, c.slotOffset, nullptr, nullptr, 0, 0, 0, 0, false, {}, {}};
    d.mask = mask;
    d.k = k;
    d.outputsOn = on;
    std::memcpy(d.reg, c.reg, sizeof d.reg);
    for (int32_t t = 0; t < n; ++t) {
        d.row = inputs[t];
        d.out = outputs[t];
        dspSchedule(d);
    }
    std::memcpy(c.reg, d.reg, sizeof d.reg);
}

__attribute__((flatten)) void interpret_plain(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                                              int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    interpretSamples<0>(e, n, inputs, outputs, mask);
}

#if VONTA_X86
__attribute__((target("avx2,bmi2"), flatten)) void interpret_avx2(Cm32pDspEngine &e, int32_t n,
                                                                  const int32_t (*inputs)[32],
                                                                  int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    interpretSamples<1>(e, n, inputs, outputs, mask);
}
#endif

} // namespace

void cm32p_dsp_interpret(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                         int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    if (n <= 0)
        return;
#if VONTA_X86
    if (e.kernels->dspWide)
        interpret_avx2(e, n, inputs, outputs, mask);
    else
#endif
        interpret_plain(e, n, inputs, outputs, mask);
    e.ramAllZero = 0;
    e.stats.interpreted_samples += uint64_t(n);
}

} // namespace cm64
