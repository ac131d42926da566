// A stand-in ROM copies 100 words on channel 2 at full speed and then runs a 3-block array
// chain: both end complete, and each burst takes 450 CPU cycles at 10 MHz.
#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/dma/rom_bus_time.h"
#include "tools/x68k-headless/stdio_host.h"

namespace dmatest {
namespace {

// One machine per process, started by the first test to run; a test that needs the stand-in
// program from its start resets the machine.
bool startMachine()
{
    static bool started = [] {
        static const x68k_host_ops ops = headless::stdioHostTable();
        const char *missing = nullptr;
        if (x68k_init(&ops, VONTA_ROM_DIR, &missing) != 0 || x68k_set_cpu_mhz(10) != 0)
            return false;
        BusTimeProbe::install();
        return true;
    }();
    return started;
}

TEST(DmaRom, CopyAndArrayChainCompleteAndChargeTheCpu)
{
    ASSERT_TRUE(startMachine());
    x68k_power_reset();
    BusTimeProbe::charged().clear();
    x68k_frame frame{};
    x68k_run_frame(&frame);
    x68k_run_frame(&frame);

    x68k::MemoryBus &bus = x68k::processMachine().bus;
    EXPECT_EQ(bus.read8(0x1000), 0xE0) << "CSR after the copy";
    EXPECT_EQ(bus.read8(0x1001), 0xE0) << "CSR after the chain";
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(bus.read16(0x5000 + 2 * i), 0x100 + i) << i;
        ASSERT_EQ(bus.read16(0x6000 + 2 * i), 0x100 + i) << i;
    }
    EXPECT_EQ(BusTimeProbe::charged(), (std::vector<int>{450, 450}));
    EXPECT_EQ(x68k::processMachine().dmac.unitsTransferred(2), 200u);
}

// Channel 1's device side: memory at DAR unless DAR selects a hard-disk interface.
TEST(DmaRom, ChannelOneDeviceIsMemoryOrTheInterfaceAtDar)
{
    ASSERT_TRUE(startMachine());
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    x68k::Machine &m = x68k::processMachine();
    auto reg8 = [&](uint32_t off, uint8_t v) { bus.write8(0xE84040 + off, v); };
    auto reg32 = [&](uint32_t off, uint32_t v) { bus.write32(0xE84040 + off, v); };
    const size_t charges = BusTimeProbe::charged().size();
    bus.write32(0x7000, 0x31323334);
    for (uint32_t i = 0; i < 8; ++i)
        bus.write8(0x7100 + i, 0);

    reg8(0x05, 0x01); // byte, memory to device, full speed
    reg8(0x06, 0x05);
    bus.write16(0xE8404A, 4);
    reg32(0x0C, 0x7000);
    reg32(0x14, 0x7100);
    reg8(0x07, 0x80);
    EXPECT_EQ(bus.read8(0xE84040), 0xE0);
    EXPECT_EQ(bus.read32(0x7100), 0x31323334u);

    reg8(0x00, 0xFF);
    reg8(0x05, 0x81); // device to memory
    bus.write16(0xE8404A, 4);
    reg32(0x0C, 0x7104);
    reg32(0x14, 0x7000);
    reg8(0x07, 0x80);
    EXPECT_EQ(bus.read32(0x7104), 0x31323334u);
    ASSERT_EQ(BusTimeProbe::charged().size(), charges + 2);
    EXPECT_EQ(BusTimeProbe::charged()[charges], 0) << "outside a CPU slice nothing is charged";

    reg32(0x14, 0xE96001);
    EXPECT_EQ(m.channel1.dmaRead(), m.sasi.dmaRead()) << "the SASI interface's DMA side";
    reg32(0x14, 0xEA0001);
    EXPECT_EQ(m.channel1.dmaRead(), m.spc.dmaRead()) << "the SCSI controller's DMA side";
    reg32(0x14, 0x7001);
    EXPECT_EQ(m.channel1.dmaRead(), 0x32);
    EXPECT_TRUE(m.channel1.dmaWrite(0x99));
    EXPECT_EQ(bus.read8(0x7001), 0x99);
}

} // namespace
} // namespace dmatest
