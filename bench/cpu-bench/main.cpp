// cpu-bench: runs a mixed 68000 workload over a flat RAM with its own memory callbacks, five
// times (and on until three seconds are spent) for at least 10^9 emulated cycles each, and prints
// the core's median speed in emulated MHz and the host time per emulated instruction. `--cycles N`
// runs at least N cycles each of five times instead (short runs for an instruction-count profile).
#include "bench/cpu-bench/workload_run.h"
#include "bench/support/repeat.h"
#include "common/cpu_level.h"
#include "machine/cpu/m68k.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;

uint8_t g_ram[kAddressMask + 1];

uint32_t peek16(uint32_t address)
{
    return static_cast<uint32_t>(g_ram[address & kAddressMask]) << 8 | g_ram[(address + 1) & kAddressMask];
}

using cpubench::kFault;
using cpubench::kIterations;
using cpubench::kSlice;

uint32_t rounds() { return peek16(kIterations) << 16 | peek16(kIterations + 2); }

void restart(const std::vector<uint8_t> &image)
{
    for (size_t i = 0; i < image.size(); i++)
        g_ram[i] = image[i];
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    m68k_pulse_reset();
}

// Emulated cycles per instruction of the workload, over whole rounds run one instruction at a
// time (a budget of one cycle runs exactly one instruction); 0 when it does not progress.
double cyclesPerInstruction(const std::vector<uint8_t> &image)
{
    constexpr uint32_t kRounds = 2000;
    restart(image);
    long long steps = 0, cycles = 0;
    while (rounds() == 0 && steps++ < 1'000'000)
        m68k_execute(1);
    steps = 0;
    while (rounds() <= kRounds && peek16(kFault) == 0 && steps < 100'000'000LL) {
        cycles += m68k_execute(1);
        ++steps;
    }
    return rounds() > kRounds ? double(cycles) / double(steps) : 0;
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
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    long long minCycles;
    int status = 0;
    if (!cpubench::parseArgs("cpu-bench", argc, argv, minCycles, status))
        return status;
    std::vector<uint8_t> image = cpubench::loadWorkload("cpu-bench");
    if (image.empty())
        return 1;
    double perInstruction = cyclesPerInstruction(image);
    long long cycles = 0;
    std::vector<double> runs = bench::repeatRuns(5, argc > 1 ? 0.0 : 3.0, [&] {
        restart(image);
        cycles = 0;
        double start = bench::threadSeconds();
        while (cycles < minCycles)
            cycles += m68k_execute(kSlice);
        return bench::threadSeconds() - start;
    });
    if (peek16(kFault) != 0 || rounds() == 0 || perInstruction == 0) {
        std::fprintf(stderr, "cpu-bench: the workload did not run (exception or no progress, %u rounds)\n",
                     static_cast<unsigned>(rounds()));
        return 1;
    }
    double seconds = bench::median(runs);
    std::printf("emulated MHz: %.1f\n", double(cycles) / seconds / 1e6);
    std::printf("ns per instruction: %.3f\n", seconds * 1e9 / (double(cycles) / perInstruction));
    return 0;
}
