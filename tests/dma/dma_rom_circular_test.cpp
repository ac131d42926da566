// A stand-in ROM starts a circular linked chain at full speed: the emulator gets control
// back, the program keeps running and the channel keeps going.
#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/dma/rom_bus_time.h"
#include "tools/x68k-headless/stdio_host.h"

namespace dmatest {
namespace {

TEST(DmaRom, CircularChainReturnsControl)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROM_DIR, &missing), 0) << (missing ? missing : "");
    BusTimeProbe::install();
    x68k::Machine &m = x68k::processMachine();
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    x68k_frame frame{};
    x68k_run_frame(&frame);
    uint32_t count = bus.read32(0x1000);
    uint32_t units = m.dmac.unitsTransferred(2);
    EXPECT_GE(units, x68k::Dmac::kBurstCap);
    ASSERT_EQ(BusTimeProbe::charged().size(), 1u);
    EXPECT_EQ(BusTimeProbe::charged()[0], int(uint64_t(x68k::Dmac::kBurstCap) * 450000u * 10u / 1000000u));
    for (int i = 0; i < 3; ++i)
        x68k_run_frame(&frame);
    EXPECT_GT(bus.read32(0x1000), count) << "the program runs";
    EXPECT_GT(m.dmac.unitsTransferred(2), units) << "the chain goes on";
    EXPECT_EQ(m.dmac.registers(2).csr, 0x08) << "still active";
}

} // namespace
} // namespace dmatest
