// Without a board ROM the SCSI window is all ones and no target answers.
#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/support/file_host.h"

namespace {

TEST(NoBoardRom, ScsiWindowReadsAllOnes)
{
    static x68k_host_ops ops = testsupport::fileHostTable(false);
    ASSERT_EQ(x68k_init(&ops, VONTA_ROMS_DIR "/idle", nullptr), 0);
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    for (uint32_t a : {0xEA0000u, 0xEA0002u, 0xEA001Eu, 0xEA0020u, 0xEA1FFEu})
        EXPECT_EQ(bus.read16(a), 0xFFFF) << std::hex << a;
    bus.write8(0xEA0017, 0x81); // TEMP would be here
    bus.write8(0xEA0005, 0x20); // SELECT
    EXPECT_EQ(bus.read8(0xEA0009), 0xFF);
}

} // namespace
