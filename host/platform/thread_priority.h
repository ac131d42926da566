// Thread priorities, best effort.
#pragma once

namespace platform {

// Raises the calling thread's scheduling priority for audio-paced work. Best effort: it lowers
// the thread's nice value and never selects a real-time policy, so a busy thread cannot starve
// the system. Returns whether the priority changed.
bool raiseThreadPriority();

} // namespace platform
