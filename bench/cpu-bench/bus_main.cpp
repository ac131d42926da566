// cpu-bus-bench: the cpu-bench workload in the machine's RAM, through the memory callbacks the
// machine uses (machine/cpu_bridge.cpp over x68k::MemoryBus). Prints emulated MHz; `--cycles N`
// as for cpu-bench.
#include "bench/cpu-bench/workload_run.h"
#include "common/cpu_level.h"
#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"

#include <cstddef>
#include <cstdint>

namespace {

uint32_t peek16(uint32_t address) { return x68k::processMachine().bus.read16(address); }

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    long long minCycles;
    int status = 0;
    if (!cpubench::parseArgs("cpu-bus-bench", argc, argv, minCycles, status))
        return status;
    std::vector<uint8_t> image = cpubench::loadWorkload("cpu-bus-bench");
    if (image.empty())
        return 1;
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    for (size_t i = 0; i + 1 < image.size(); i += 2)
        bus.write16(uint32_t(i), uint16_t(image[i] << 8 | image[i + 1]));
    if (image.size() & 1)
        bus.write8(uint32_t(image.size() - 1), image.back());
    // The core's callbacks reach a machine's bus once it is bound; x68k_init would bind it, but
    // the bench runs a blank machine without ROMs.
    x68k::bindCpuBus(&bus);
    return cpubench::runWorkload("cpu-bus-bench", minCycles, peek16);
}
