// cpu-bench: runs a mixed 68000 workload for at least 10^9 emulated cycles over a flat RAM and
// prints the core's speed in emulated MHz. `cpu-bench --cycles N` runs at least N cycles instead
// (short runs for an instruction-count profile).
#include "machine/cpu/m68k.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr long long kMinCycles = 1'000'000'000;
constexpr int kSlice = 100'000;
// Where the workload keeps its round counter and its fault flag.
constexpr uint32_t kIterations = 0x1000;
constexpr uint32_t kFault = 0x1004;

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
    long long minCycles = kMinCycles;
    if (argc == 3 && std::strcmp(argv[1], "--cycles") == 0) {
        char *end = nullptr;
        minCycles = std::strtoll(argv[2], &end, 10);
        if (*end != '\0' || minCycles <= 0) {
            std::fprintf(stderr, "cpu-bench: bad cycle count %s\n", argv[2]);
            return 1;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: cpu-bench [--cycles N]\n");
        return 1;
    }
    std::ifstream in(VONTA_CPU_BENCH_WORKLOAD, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cpu-bench: cannot read %s\n", VONTA_CPU_BENCH_WORKLOAD);
        return 1;
    }
    if (image.empty() || image.size() > 0x10000) {
        std::fprintf(stderr, "cpu-bench: bad workload image %s\n", VONTA_CPU_BENCH_WORKLOAD);
        return 1;
    }
    for (size_t i = 0; i < image.size(); i++)
        g_ram[i] = static_cast<uint8_t>(image[i]);

    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    m68k_pulse_reset();

    long long cycles = 0;
    auto start = std::chrono::steady_clock::now();
    while (cycles < minCycles)
        cycles += m68k_execute(kSlice);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    uint32_t rounds = peek16(kIterations) << 16 | peek16(kIterations + 2);
    if (peek16(kFault) != 0 || rounds == 0) {
        std::fprintf(stderr, "cpu-bench: the workload did not run (exception or no progress, %u rounds)\n",
                     static_cast<unsigned>(rounds));
        return 1;
    }
    std::printf("emulated MHz: %.1f\n", static_cast<double>(cycles) / elapsed.count() / 1e6);
    return 0;
}
