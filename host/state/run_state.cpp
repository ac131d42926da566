/*
 * Keeps the one RunState that callers share, built on first use.
 */
#include "host/state/run_state.h"

namespace mac {

RunState &run_state()
{
    static RunState state;
    return state;
}

} // namespace mac
