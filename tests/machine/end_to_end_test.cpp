// The stand-in ROM "pattern" on the stdio host: RAM and SRAM contents after a few frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/support/scratch_files.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readAll(const fs::path &p)
{
    // A file that cannot be opened yields an empty vector, so the caller has to check the size
    // before indexing.
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(EndToEnd, PatternReachesRamAndSramDat)
{
    // The machine writes sram.dat beside its ROMs, so it runs on copies and the source folder
    // stays unchanged.
    fs::path dir = testsupport::scratchDir();
    fs::copy_file(fs::path(VONTA_PATTERN_ROM_DIR) / "iplrom.dat", dir / "iplrom.dat");
    fs::copy_file(fs::path(VONTA_PATTERN_ROM_DIR) / "cgrom.dat", dir / "cgrom.dat");

    // Static because the machine goes on using the table after x68k_init returns.
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    ASSERT_EQ(x68k_init(&ops, dir.c_str(), &missing), 0);
    x68k_frame f;
    for (int i = 0; i < 3; ++i)
        x68k_run_frame(&f);
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    EXPECT_EQ(bus.read32(0x1000), 0x56304E54u);
    EXPECT_EQ(bus.read32(0x1004), 0x41524D31u);
    EXPECT_EQ(bus.read16(0x1008), 0xBEEF);
    EXPECT_FALSE(fs::exists(dir / "sram.dat")); // within 2 s of the change
    // Saves the changed SRAM at once instead of waiting out the delay.
    x68k_flush();
    std::vector<uint8_t> sram = readAll(dir / "sram.dat");
    ASSERT_EQ(sram.size(), 16384u);
    EXPECT_EQ(std::vector<uint8_t>(sram.begin() + 0x100, sram.begin() + 0x106),
              (std::vector<uint8_t>{'S', 'R', 'M', '!', 0xCA, 0xFE}));
    EXPECT_EQ(sram[0x200], 0xFF); // written after the lock: dropped
    // The temporary name must be gone, which shows that the finished save was moved into place
    // under its real name.
    EXPECT_FALSE(fs::exists(dir / "sram.dat.tmp"));
}

} // namespace
