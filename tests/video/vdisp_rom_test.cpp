// A stand-in program counts the MFP's video interrupts: vertical display and the raster match
// once per frame, timer A counting vertical-display edges every second frame.
#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

TEST(VideoInterrupts, CountedPerFrame)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_VDISP_ROM, &missing), 0) << (missing ? missing : "");
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    x68k_frame frame{};
    for (uint32_t n = 1; n <= 12; ++n) {
        x68k_run_frame(&frame);
        EXPECT_EQ(bus.read32(0x1000), n) << "frame " << n;
        EXPECT_EQ(bus.read32(0x1004), n) << "frame " << n;
        EXPECT_EQ(bus.read32(0x1008), n / 2) << "frame " << n;
        if (n > 1) { // the first frame starts at line 1
            EXPECT_EQ(frame.frame_us, 18031);
        }
    }
    EXPECT_EQ(x68k_irq_pending(6), 0);
}

} // namespace
