// The 68000 core's memory callbacks: every access goes through the bus.
#include "machine/cpu/m68k.h"
#include "machine/bus/memory_bus.h"

using x68k::MemoryBus;

namespace {
MemoryBus *cpuBus = nullptr;

// Reading memory, ROM and the video stores has no side effects; a device register may have.
int pureFetch(unsigned int address) { return cpuBus && cpuBus->pageKind(address) != MemoryBus::kDevice; }
} // namespace

void x68k::bindCpuBus(MemoryBus *bus)
{
    cpuBus = bus;
    m68k_set_pure_fetch_callback(bus ? &pureFetch : nullptr);
}

extern "C" {

unsigned int m68k_read_memory_8(unsigned int address) { return cpuBus->read8(address); }
unsigned int m68k_read_memory_16(unsigned int address) { return cpuBus->read16(address); }
unsigned int m68k_read_memory_32(unsigned int address) { return cpuBus->read32(address); }
void m68k_write_memory_8(unsigned int address, unsigned int value)
{
    cpuBus->write8(address, uint8_t(value));
}
void m68k_write_memory_16(unsigned int address, unsigned int value)
{
    cpuBus->write16(address, uint16_t(value));
}
void m68k_write_memory_32(unsigned int address, unsigned int value)
{
    cpuBus->write32(address, value);
}

} // extern "C"
