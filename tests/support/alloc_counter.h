// Counts the allocations of every form of operator new while 'counting' is set. A test program
// links the object library vonta_alloc_counter, which replaces the global operator new and
// delete.
#pragma once

#include <atomic>
#include <cstdint>

namespace alloc_counter {

extern std::atomic<bool> counting;
extern std::atomic<uint64_t> allocations;

} // namespace alloc_counter
