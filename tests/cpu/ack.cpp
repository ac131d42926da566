/*
 * Records each interrupt acknowledge in one shared state and returns the result set there.
 */
#include "tests/cpu/cpu_fixture.h"

namespace cputest {

AckState &ack()
{
    static AckState state;
    return state;
}

int ack_callback(int level)
{
    ack().levels.push_back(level);
    if (ack().lower_level)
        m68k_set_irq(0);
    return ack().result;
}

} // namespace cputest
