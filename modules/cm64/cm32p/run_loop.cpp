// The firmware model's run loop.
#include "modules/cm64/cm32p/runtime.h"

namespace cm64 {

void cm32p_run(Cm32pRuntime &rt, uint64_t t)
{
    const uint64_t target = t * kUnitsPerSample;
    if (rt.clock.time < target)
        rt.clock.time = target;
    while (rt.generator->block_time < t)
        cm32p_render_block(*rt.generator);
}

} // namespace cm64
