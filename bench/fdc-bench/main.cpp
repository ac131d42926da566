// Host time of reading a whole 2HD disk (1,232 sectors) through the FDC and DMA channel 0,
// one cylinder per command (seek, then a multi-track READ DATA of both heads). The best of
// three whole-disk rounds is printed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/machine_start.h"
#include "common/cpu_level.h"
#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tools/options.h"

namespace {

constexpr int kCylinders = 77;
// Two heads of eight 1,024-byte sectors; 77 cylinders make 1,261,568 bytes.
constexpr uint32_t kCylinderBytes = 16384;
constexpr uint32_t kBuffer = 0x100000;

// i * 7 alone repeats every 256 bytes and would make all sectors alike. The second term shifts
// each sector by 13, so sector 0 starts with 0 and sector 1 with 13, and a misplaced sector shows.
uint8_t diskByte(size_t i) { return uint8_t(i * 7 + (i >> 10) * 13); }

void put(x68k::MemoryBus &bus, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        bus.write8(0xE94003, b);
}

// Waits for the FDC's result phase: ready (0x80), data towards the CPU (0x40) and command in
// progress (0x10) all set. It gives up after 1,000 steps of 1 ms of device time.
bool waitResult(x68k::MemoryBus &bus)
{
    for (int i = 0; i < 1000 && (bus.read8(0xE94001) & 0xD0) != 0xD0; ++i)
        x68k_run_devices_us(1000);
    return (bus.read8(0xE94001) & 0xD0) == 0xD0;
}

// Reads every cylinder into RAM and checks it; the host time of the device work in 'ms'.
bool readDisk(double *ms)
{
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    x68k::Machine &m = x68k::processMachine();
    // The counter runs on over the rounds, so only its growth is compared at the end.
    uint32_t before = m.fdc.transferred();
    std::chrono::steady_clock::duration spent{};
    int sectors = 0;
    for (int c = 0; c < kCylinders; ++c) {
        auto start = std::chrono::steady_clock::now();
        put(bus, {0x0F, 0x00, uint8_t(c)});
        // Stays 0xFF if the seek never ends, which matches no cylinder from 0 to 76 and so fails
        // the check below.
        uint8_t pcn = 0xFF;
        for (int i = 0; i < 2000; ++i) { // SENSE INTERRUPT STATUS until the seek has ended
            put(bus, {0x08});
            // A lone 0x80 means that no interrupt is pending yet. Any other first byte is ST0, and
            // the cylinder number follows it.
            if (bus.read8(0xE94003) != 0x80) {
                pcn = bus.read8(0xE94003);
                break;
            }
            x68k_run_devices_us(1000);
        }
        // DMA channel 0 is set up and then started by the 0x80 write before READ DATA goes out, so
        // that it is waiting when the first disk byte arrives.
        bus.write16(0xE84000, 0xFF00);
        bus.write8(0xE84005, 0x82);
        bus.write8(0xE84006, 0x04);
        bus.write16(0xE8400A, uint16_t(kCylinderBytes));
        bus.write32(0xE8400C, kBuffer);
        bus.write32(0xE84014, 0xE94003);
        bus.write8(0xE84007, 0x80);
        // Sectors 1 to 8 with size code 3 (128 << 3 = 1,024 bytes) on both heads fill exactly the
        // 16,384 bytes the DMA expects.
        put(bus, {0xC6, 0x00, uint8_t(c), 0, 1, 3, 8, 27, 255});
        bool done = waitResult(bus);
        uint8_t st0 = bus.read8(0xE94003);
        // The result has seven bytes; the six after ST0 must be read too before the FDC takes
        // another command.
        for (int i = 0; i < 6; ++i)
            bus.read8(0xE94003);
        // The clock stops here, so the comparison below costs nothing in the figure.
        spent += std::chrono::steady_clock::now() - start;
        if (!done || pcn != c || (st0 & 0xC0)) {
            std::printf("cylinder %d: the read failed (ST0 %02X, PCN %d)\n", c, st0, pcn);
            return false;
        }
        // The buffer is not cleared between cylinders: neighbouring ones differ by 16 * 13 = 208
        // in every byte, so stale data cannot pass.
        for (uint32_t i = 0; i < kCylinderBytes; ++i)
            if (bus.read8(kBuffer + i) != diskByte(size_t(c) * kCylinderBytes + i)) {
                std::printf("cylinder %d: byte %u differs\n", c, i);
                return false;
            }
        sectors += 16;
    }
    uint32_t moved = m.fdc.transferred() - before;
    if (sectors != 1232 || moved != kCylinders * kCylinderBytes) {
        std::printf("moved %u bytes in %d sectors\n", moved, sectors);
        return false;
    }
    *ms = std::chrono::duration<double, std::milli>(spent).count();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("fdc-bench", "usage: fdc-bench [FOLDER]\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string folder;
    while (args.next())
        if (!args.operand(folder))
            args.unknown();
    if (args.failed())
        return args.usageError();
    if (!bench::startMachine(folder.empty() ? VONTA_IDLE_ROM_DIR : folder.c_str()))
        return 1;
    char dir[] = "/tmp/fdc-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::printf("cannot make a temporary folder\n");
        return 1;
    }
    std::string image = std::string(dir) + "/disk.xdf";
    std::vector<uint8_t> bytes(kCylinders * kCylinderBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = diskByte(i);
    std::FILE *f = std::fopen(image.c_str(), "wb");
    bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so its failure counts as a failed write.
    if (f)
        written = std::fclose(f) == 0 && written;
    int inserted = written ? x68k_fd_insert(0, image.c_str()) : -1;
    // Removed before the result is looked at, so a failed insert leaves nothing behind; the file
    // goes first because rmdir needs an empty folder.
    std::remove(image.c_str());
    rmdir(dir);
    if (inserted != 0) {
        std::printf("cannot insert the image\n");
        return 1;
    }

    double best = 0;
    for (int round = 0; round < 3; ++round) {
        double ms = 0;
        if (!readDisk(&ms))
            return 1;
        // Round 0 is taken as it is, since no time would beat the initial 0.
        if (round == 0 || ms < best)
            best = ms;
    }
    std::printf("fdc full-disk read ms: %.2f\n", best);
    return 0;
}
