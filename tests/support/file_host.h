// A host table over real files for the disk tests: the headless runner's stdio table with no
// log, a clock that stands at 0, and a switchable media_ready answer.
#pragma once

#include <cstdint>

#include "machine/x68k.h"

namespace testsupport {

struct MediaGate {
    bool ready = true;
    uint64_t notReadyFrom = ~uint64_t(0); // offsets at or past this are not ready
    int asked = 0;
    uint64_t lastOffset = 0, lastLength = 0;
};

MediaGate &gate();
x68k_host_ops fileHostTable(bool withMediaReady);

} // namespace testsupport
