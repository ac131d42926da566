// A stand-in ROM enables the keyboard and stores what the MFP receives: a key given through
// x68k_key comes back as its make and break codes.
#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/input_devices/mfp_probe.h"
#include "tools/x68k-headless/stdio_host.h"

namespace inputtest {
namespace {

uint64_t g_hostUs = 5000000;
uint64_t hostNow() { return g_hostUs; }

TEST(KeyboardRom, PressedKeyReachesTheProgram)
{
    static x68k_host_ops ops = headless::stdioHostTable();
    ops.now_us = &hostNow;
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROM_DIR, &missing), 0) << (missing ? missing : "");
    x68k_frame frame{};
    x68k_run_frame(&frame); // the program enables the keyboard
    x68k_key(0x21, 1);
    x68k_key(0x21, 0);
    for (int i = 0; i < 3; ++i)
        x68k_run_frame(&frame);
    EXPECT_EQ(x68k_kbd_sent_count(), 2u);
    EXPECT_EQ(x68k_kbd_recent(0), 0xA1);
    EXPECT_EQ(x68k_kbd_recent(1), 0x21);
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    EXPECT_EQ(bus.read16(0x0FFE), 2);
    EXPECT_EQ(bus.read8(0x1000), 0x21);
    EXPECT_EQ(bus.read8(0x1001), 0xA1);
}

} // namespace
} // namespace inputtest
