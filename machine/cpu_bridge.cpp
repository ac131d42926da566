// The 68000 core's memory callbacks: every access goes through the bus.
#include "machine/cpu/m68k.h"
#include "machine/memory_bus.h"

using x68k::MemoryBus;

namespace {
// Bound once at start-up, so the hot path skips the first-use check.
MemoryBus &bus = MemoryBus::instance();
} // namespace

extern "C" {

unsigned int m68k_read_memory_8(unsigned int address) { return bus.read8(address); }
unsigned int m68k_read_memory_16(unsigned int address) { return bus.read16(address); }
unsigned int m68k_read_memory_32(unsigned int address) { return bus.read32(address); }
void m68k_write_memory_8(unsigned int address, unsigned int value)
{
    bus.write8(address, uint8_t(value));
}
void m68k_write_memory_16(unsigned int address, unsigned int value)
{
    bus.write16(address, uint16_t(value));
}
void m68k_write_memory_32(unsigned int address, unsigned int value)
{
    bus.write32(address, value);
}

} // extern "C"
