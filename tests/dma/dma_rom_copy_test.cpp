// A stand-in ROM copies 100 words on channel 2 at full speed and then runs a 3-block array
// chain: both end complete, and each burst takes 450 CPU cycles at 10 MHz.
#include <gtest/gtest.h>

#include "machine/memory_bus.h"
#include "machine/x68k.h"
#include "tests/dma/rom_bus_time.h"
#include "tools/x68k-headless/stdio_host.h"

namespace dmatest {
namespace {

TEST(DmaRom, CopyAndArrayChainCompleteAndChargeTheCpu)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROM_DIR, &missing), 0) << (missing ? missing : "");
    ASSERT_EQ(x68k_set_cpu_mhz(10), 0);
    BusTimeProbe::install();
    x68k_frame frame{};
    x68k_run_frame(&frame);
    x68k_run_frame(&frame);

    x68k::MemoryBus &bus = x68k::MemoryBus::instance();
    EXPECT_EQ(bus.read8(0x1000), 0xE0) << "CSR after the copy";
    EXPECT_EQ(bus.read8(0x1001), 0xE0) << "CSR after the chain";
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(bus.read16(0x5000 + 2 * i), 0x100 + i) << i;
        ASSERT_EQ(bus.read16(0x6000 + 2 * i), 0x100 + i) << i;
    }
    EXPECT_EQ(BusTimeProbe::charged(), (std::vector<int>{450, 450}));
    EXPECT_EQ(x68k::Machine::instance().dmac.unitsTransferred(2), 200u);
}

} // namespace
} // namespace dmatest
