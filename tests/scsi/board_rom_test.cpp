// The machine with an 8 KiB board ROM: the controller and ROM windows, and a stand-in program
// that reads a block of an .hds image over SCSI and a sector of an .hdf image over SASI.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/support/file_host.h"
#include "tests/support/scratch_files.h"

using namespace testsupport;

namespace {

// Starts the process-wide machine on a scratch ROM folder, checks the SCSI window with bus reads,
// then attaches two images and lets the guest program copy from them while five frames run. ram
// reads the copies back over the same bus, so they can be compared with the image files. Order
// matters: the ROM files must exist before x68k_init, and the images must be set before the frames
// run. The second test covers how the core interface accepts, refuses and reports disk paths.
std::vector<uint8_t> ram(uint32_t address, int length)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < length; ++i)
        out.push_back(x68k::processMachine().bus.read8(address + uint32_t(i)));
    return out;
}

TEST(BoardRom, ReadsABlockFromEachDiskIntoRam)
{
    std::string dir = scratchDir();
    for (const char *name : {"iplrom.dat", "cgrom.dat"})
        std::filesystem::copy_file(std::string(VONTA_ROMS_DIR "/disk_read/") + name, dir + "/" + name);
    std::vector<uint8_t> rom(8192);
    // Neighbouring bytes differ, so a swapped or shifted read shows: offsets 0x20 and 0x21 hold
    // 0xA3 and 0xA8, and the word at 0xEA0020 must be 0xA3A8.
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 5 + 3);
    std::FILE *f = std::fopen((dir + "/scsiexrom.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rom.data(), 1, rom.size(), f), rom.size());
    std::fclose(f);

    static x68k_host_ops ops = fileHostTable(false);
    ASSERT_EQ(x68k_init(&ops, dir.c_str(), nullptr), 0);

    x68k::MemoryBus &bus = x68k::processMachine().bus;
    EXPECT_EQ(bus.read16(0xEA0000), 0xFF80); // BDID: own ID 7
    EXPECT_EQ(bus.read16(0xEA0002), 0xFF80); // SCTL after reset
    EXPECT_EQ(bus.read16(0xEA001E), 0xFF00);
    EXPECT_EQ(bus.read16(0xEA0020), uint16_t(rom[0x20] << 8 | rom[0x21]));
    EXPECT_EQ(bus.read8(0xEA0021), rom[0x21]);
    EXPECT_EQ(bus.read16(0xEA1FFE), uint16_t(rom[8190] << 8 | rom[8191]));
    // The window is 8 KiB long, so this is the first address past the ROM's last word.
    EXPECT_EQ(bus.read16(0xEA2000), 0xFFFF);

    std::string hds = makeImage(dir + "/disk.hds", 64 * 512, 1);
    std::string hdf = makeImage(dir + "/disk.hdf", 64 * 256, 2);
    ASSERT_EQ(x68k_scsi_set(0, hds.c_str()), 0);
    ASSERT_EQ(x68k_hd_set(0, hdf.c_str()), 0);
    x68k_frame frame;
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);

    EXPECT_EQ(ram(0x12008, 4), (std::vector<uint8_t>{0x60, 0x0D, 0xF0, 0x0D}));
    // Block 1 of 512 bytes and, below, sector 2 of 256 bytes both start at byte 512; the images'
    // different seeds tell them apart.
    EXPECT_EQ(ram(0x10000, 512), readAt(hds, 512, 512));
    EXPECT_EQ(ram(0x11000, 256), readAt(hdf, 2 * 256, 256));
    EXPECT_EQ(ram(0x12000, 5), (std::vector<uint8_t>{0x00, 0x00, 0x0F, 0x00, 0x00}));

    // the controller's interrupt is level 2 with the board's vector
    EXPECT_EQ(x68k_irq_pending(2), 0);
    // Interrupts go on before the selection so that its completion raises the line. 0x81 holds bit
    // 7 for the controller's own ID and bit 0 for the disk in slot 0.
    bus.write8(0xEA0003, 0x01); // SCTL: interrupts on
    bus.write8(0xEA0017, 0x81); // TEMP
    bus.write8(0xEA0005, 0x20); // SELECT
    EXPECT_EQ(bus.read8(0xEA0009), 0x10);
    EXPECT_EQ(x68k_irq_pending(2), 1);
    EXPECT_EQ(x68k_irq_vector(2), 0xF6);
    // Writing ones back clears the interrupt bits, which drops the request.
    bus.write8(0xEA0009, 0xFF);
    EXPECT_EQ(x68k_irq_pending(2), 0);
}

// A refused call leaves the slot's earlier path in place, and a null path empties the slot. An
// empty slot reports "", while a slot number out of range reports null.
TEST(BoardRom, DiskSlotsOfTheCoreInterface)
{
    std::string longPath(300, 'p');
    EXPECT_EQ(x68k_hd_set(2, "x.hdf"), -1);
    EXPECT_EQ(x68k_hd_path(2), nullptr);
    EXPECT_EQ(x68k_hd_set(1, "unit1.hdf"), 0);
    EXPECT_STREQ(x68k_hd_path(1), "unit1.hdf");
    EXPECT_EQ(x68k_hd_set(1, longPath.c_str()), -1);
    EXPECT_STREQ(x68k_hd_path(1), "unit1.hdf");
    EXPECT_EQ(x68k_hd_set(1, nullptr), 0);
    EXPECT_STREQ(x68k_hd_path(1), "");

    EXPECT_EQ(x68k_scsi_set(7, "x.hds"), -1);
    EXPECT_EQ(x68k_scsi_set(-1, "x.hds"), -1);
    EXPECT_EQ(x68k_scsi_path(7), nullptr);
    EXPECT_EQ(x68k_scsi_set(6, "cd.ISO"), 0);
    EXPECT_STREQ(x68k_scsi_path(6), "cd.ISO");
    EXPECT_EQ(x68k_scsi_set(6, longPath.c_str()), -1);
    EXPECT_STREQ(x68k_scsi_path(6), "cd.ISO");
    EXPECT_EQ(x68k_scsi_set(6, nullptr), 0);
    EXPECT_STREQ(x68k_scsi_path(6), "");
}

} // namespace
