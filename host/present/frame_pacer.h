// Paces presented frames to the display's refresh, so that no video driver can make the main
// loop spin: without vertical sync it sleeps until the frame's time; with vertical sync it
// sleeps only when a frame comes well before its time (a present that does not wait).
#pragma once

#include <cstdint>

namespace present {

class FramePacer {
public:
    // Refresh in frames per second; 0 or out of range: 60.
    void setRefresh(int hertz);
    void setVsync(bool vsync) { vsync_ = vsync; }
    uint64_t periodUs() const { return periodUs_; }
    // Microseconds to sleep before presenting a frame at 'now_us'; advances the schedule.
    uint64_t delayUs(uint64_t now_us);

private:
    static constexpr uint64_t kVsyncSlackUs = 2000;
    uint64_t periodUs_ = 1000000 / 60;
    uint64_t next_ = 0;
    bool vsync_ = false;
};

} // namespace present
