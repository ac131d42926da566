// cpu-bench: runs a mixed 68000 workload for at least 10^9 emulated cycles over a flat RAM with
// its own memory callbacks and prints the core's speed in emulated MHz. `--cycles N` runs at
// least N cycles instead (short runs for an instruction-count profile).
#include "bench/cpu-bench/workload_run.h"
#include "machine/cpu/m68k.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;

uint8_t g_ram[kAddressMask + 1];

uint32_t peek16(uint32_t address)
{
    return static_cast<uint32_t>(g_ram[address & kAddressMask]) << 8 | g_ram[(address + 1) & kAddressMask];
}

} // namespace

extern "C" {

unsigned int m68k_read_memory_8(unsigned int address) { return g_ram[address & kAddressMask]; }
unsigned int m68k_read_memory_16(unsigned int address) { return peek16(address); }
unsigned int m68k_read_memory_32(unsigned int address) { return peek16(address) << 16 | peek16(address + 2); }

void m68k_write_memory_8(unsigned int address, unsigned int value)
{
    g_ram[address & kAddressMask] = static_cast<uint8_t>(value);
}

void m68k_write_memory_16(unsigned int address, unsigned int value)
{
    g_ram[address & kAddressMask] = static_cast<uint8_t>(value >> 8);
    g_ram[(address + 1) & kAddressMask] = static_cast<uint8_t>(value);
}

void m68k_write_memory_32(unsigned int address, unsigned int value)
{
    m68k_write_memory_16(address, value >> 16);
    m68k_write_memory_16(address + 2, value & 0xFFFF);
}

} // extern "C"

int main(int argc, char **argv)
{
    long long minCycles;
    if (!cpubench::parseArgs("cpu-bench", argc, argv, minCycles))
        return 1;
    std::vector<uint8_t> image = cpubench::loadWorkload("cpu-bench");
    if (image.empty())
        return 1;
    for (size_t i = 0; i < image.size(); i++)
        g_ram[i] = image[i];
    return cpubench::runWorkload("cpu-bench", minCycles, peek16);
}
