// Flat 16 MiB test RAM behind the core's memory callbacks, with hooks a test can set to act
// from inside an access (end the timeslice, steal cycles, read the cycle counters).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace cputest {

struct TestBus {
    // Called after every access the core makes through the callbacks (fetches included).
    std::function<void(uint32_t address)> on_read;
    std::function<void(uint32_t address)> on_write;
};

TestBus &bus();

void clear_ram();
uint8_t peek8(uint32_t address);
void poke8(uint32_t address, uint8_t value);
uint16_t peek16(uint32_t address);
uint32_t peek32(uint32_t address);
void poke16(uint32_t address, uint16_t value);
void poke32(uint32_t address, uint32_t value);
// Writes consecutive big-endian words from `address` on.
void load(uint32_t address, std::initializer_list<uint16_t> words);

// Run the hooks; used by the memory callbacks.
void read_hook(uint32_t address);
void write_hook(uint32_t address);

} // namespace cputest
