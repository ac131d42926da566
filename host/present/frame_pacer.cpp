#include "host/present/frame_pacer.h"

namespace present {

void FramePacer::setRefresh(int hertz)
{
    if (hertz < 24 || hertz > 1000)
        hertz = 60;
    periodUs_ = 1000000u / uint64_t(hertz);
}

uint64_t FramePacer::delayUs(uint64_t now_us)
{
    // A schedule more than a period away either way (a stall, a new refresh) starts again now.
    if (next_ > now_us + periodUs_ || next_ + periodUs_ < now_us)
        next_ = now_us;
    uint64_t due = next_;
    next_ += periodUs_;
    if (due <= now_us)
        return 0;
    uint64_t early = due - now_us;
    // A waiting present absorbs small differences between its clock and ours.
    if (vsync_ && early <= kVsyncSlackUs)
        return 0;
    return early;
}

} // namespace present
