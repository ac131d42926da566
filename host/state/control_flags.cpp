/*
 * Keeps the one ControlFlags that callers share, built on first use.
 */
#include "host/state/control_flags.h"

namespace mac {

ControlFlags &control_flags()
{
    static ControlFlags flags;
    return flags;
}

} // namespace mac
