// Flags the machine-control calls set at once and other threads read.
#pragma once

#include <atomic>
#include <cstdint>

namespace mac {

struct ControlFlags {
    std::atomic<bool> fd_fast{true};
    std::atomic<bool> no_wait{false};
    std::atomic<int32_t> pad_mode{0}; // the user interface's copy: 0 joystick, 1 keyboard/mouse
};

ControlFlags &control_flags();

} // namespace mac
