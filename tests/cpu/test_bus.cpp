/*
 * Serves the core's memory callbacks from one static byte array, stored big-endian. Core accesses
 * go through the extern "C" functions, which use the peek and poke helpers and then run the test's
 * hook; tests that call the helpers directly touch the same RAM without running a hook. RAM and
 * hooks are shared by the whole process, and clearing the RAM leaves the hooks set.
 */
#include "tests/cpu/test_bus.h"

#include "machine/cpu/m68k.h"

#include <cstring>

namespace cputest {
namespace {

constexpr uint32_t kMask = 0xFFFFFF;
uint8_t g_ram[kMask + 1];
TestBus g_bus;

} // namespace

void read_hook(uint32_t address)
{
    // Calling an empty std::function throws, so an unset hook is skipped. The hook gets the
    // address cut to 24 bits.
    if (g_bus.on_read)
        g_bus.on_read(address & kMask);
}

void write_hook(uint32_t address)
{
    if (g_bus.on_write)
        g_bus.on_write(address & kMask);
}

TestBus &bus() { return g_bus; }

void clear_ram() { std::memset(g_ram, 0, sizeof g_ram); }
uint8_t peek8(uint32_t address) { return g_ram[address & kMask]; }
void poke8(uint32_t address, uint8_t value) { g_ram[address & kMask] = value; }
// Each byte is masked on its own, so a word at 0xFFFFFF takes its low byte from address 0.
uint16_t peek16(uint32_t address) { return static_cast<uint16_t>(peek8(address) << 8 | peek8(address + 1)); }
uint32_t peek32(uint32_t address) { return static_cast<uint32_t>(peek16(address)) << 16 | peek16(address + 2); }

void poke16(uint32_t address, uint16_t value)
{
    g_ram[address & kMask] = static_cast<uint8_t>(value >> 8);
    g_ram[(address + 1) & kMask] = static_cast<uint8_t>(value);
}

void poke32(uint32_t address, uint32_t value)
{
    poke16(address, static_cast<uint16_t>(value >> 16));
    poke16(address + 2, static_cast<uint16_t>(value));
}

void load(uint32_t address, std::initializer_list<uint16_t> words)
{
    for (uint16_t w : words) {
        poke16(address, w);
        address += 2;
    }
}

} // namespace cputest

extern "C" {

unsigned int m68k_read_memory_8(unsigned int address)
{
    // Fetched before the hook runs, so a hook that changes RAM does not alter the value this read
    // returns.
    unsigned value = cputest::peek8(address);
    cputest::read_hook(address);
    return value;
}

unsigned int m68k_read_memory_16(unsigned int address)
{
    unsigned value = cputest::peek16(address);
    cputest::read_hook(address);
    return value;
}

unsigned int m68k_read_memory_32(unsigned int address)
{
    // A long counts as two word accesses, so the read hook runs for address and for address + 2.
    return m68k_read_memory_16(address) << 16 | m68k_read_memory_16(address + 2);
}

void m68k_write_memory_8(unsigned int address, unsigned int value)
{
    cputest::poke8(address, static_cast<uint8_t>(value));
    cputest::write_hook(address);
}

void m68k_write_memory_16(unsigned int address, unsigned int value)
{
    // Stored before the hook runs, so a hook that peeks sees the new value.
    cputest::poke16(address, static_cast<uint16_t>(value));
    cputest::write_hook(address);
}

void m68k_write_memory_32(unsigned int address, unsigned int value)
{
    m68k_write_memory_16(address, value >> 16);
    m68k_write_memory_16(address + 2, value & 0xFFFF);
}

} // extern "C"
