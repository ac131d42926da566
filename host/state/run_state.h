// Thread control and statistics of the emulation, shared with the audio output and the
// machine-control calls.
#pragma once

#include <atomic>
#include <cstdint>

namespace mac {

struct RunState {
    std::atomic<bool> running{false};            // between start and stop
    std::atomic<uint32_t> frame_count{0};        // steps completed
    std::atomic<uint32_t> average_frame_us{0};   // running average of the frame's wall time
    std::atomic<uint32_t> last_disk_frame{0};    // frame count of the last disk activity
    std::atomic<bool> turbo_active{false};
    std::atomic<bool> discard{false};            // machine audio dropped, no pacing
    std::atomic<uint64_t> last_machine_sound{0}; // host_now_us of the last non-zero sample
    std::atomic<uint32_t> write_failures{0};     // x68k_write_back_failures after the last frame
    int32_t turbo_counter = 0;                   // emulation thread only
};

RunState &run_state();

} // namespace mac
