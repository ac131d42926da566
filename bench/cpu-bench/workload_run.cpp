/*
 * Reads the assembled workload from the path compiled in as VONTA_CPU_BENCH_WORKLOAD and times the
 * CPU core on it. A caller parses its options, loads the image and copies it to address 0 of its
 * own memory before the timed run, which reaches that memory through the core's callbacks and
 * peek16.
 */
#include "bench/cpu-bench/workload_run.h"

#include "bench/support/count_option.h"
#include "machine/cpu/m68k.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace cpubench {

namespace {

constexpr long long kDefaultCycles = 1'000'000'000;
constexpr long long kMostCycles = 1'000'000'000'000'000;

} // namespace

bool parseArgs(const char *tool, int argc, char **argv, long long &minCycles, int &status)
{
    return bench::countOption(argc, argv, tool, "--cycles", kDefaultCycles, kMostCycles, minCycles, status);
}

std::vector<uint8_t> loadWorkload(const char *tool)
{
    std::ifstream in(VONTA_CPU_BENCH_WORKLOAD, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit and is reported here; an empty file passes and
    // fails the size test below.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, VONTA_CPU_BENCH_WORKLOAD);
        return {};
    }
    if (image.empty() || image.size() > 0x10000) {
        std::fprintf(stderr, "%s: bad workload image %s\n", tool, VONTA_CPU_BENCH_WORKLOAD);
        return {};
    }
    return image;
}

int runWorkload(const char *tool, long long minCycles, uint32_t (*peek16)(uint32_t address))
{
    // The image must already be in memory: a 68000 reset takes its stack pointer and start address
    // from the first eight bytes.
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    m68k_pulse_reset();

    long long cycles = 0;
    auto start = std::chrono::steady_clock::now();
    while (cycles < minCycles)
        cycles += m68k_execute(kSlice);
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // The counter is 32 bits, high word first: words 1 and 2 make 65,538 rounds.
    uint32_t rounds = peek16(kIterations) << 16 | peek16(kIterations + 2);
    if (peek16(kFault) != 0 || rounds == 0) {
        std::fprintf(stderr, "%s: the workload did not run (exception or no progress, %u rounds)\n", tool,
                     static_cast<unsigned>(rounds));
        return 1;
    }
    std::printf("emulated MHz: %.1f\n", static_cast<double>(cycles) / elapsed.count() / 1e6);
    return 0;
}

} // namespace cpubench
