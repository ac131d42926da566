// The floppy parts inside the machine: the core interface's x68k_fd_ functions, the
// interrupt path through the I/O controller, write-back at x68k_flush, and a stand-in ROM
// that reads a sector through the FDC and the DMAC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/floppy/images.h"
#include "tests/support/memory_host.h"

namespace {

using fdtest::Bytes;
using testsupport::host;

// The table is static so that the address given to x68k_init stays valid for the whole process.
const x68k_host_ops &ops()
{
    static const x68k_host_ops table = testsupport::memoryHostTable();
    return table;
}

Bytes readFile(const std::string &path)
{
    Bytes b;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return b;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

const std::string kDisk = "/disks/boot.xdf";

// Each test starts from a reset host holding the ROMs and one raw disk. Calling init is left to
// the test, so that it can add host files first, as the configuration test does before the machine
// reads them.
class FloppyMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::resetHost();
        testsupport::addRoms("/rom");
        host().files[kDisk] = fdtest::raw2hd();
    }
    void init(const char *folder = "/rom")
    {
        const char *missing = nullptr;
        ASSERT_EQ(x68k_init(&ops(), folder, &missing), 0) << (missing ? missing : "");
    }
    x68k::MemoryBus &bus() { return x68k::processMachine().bus; }
};

TEST_F(FloppyMachine, ReadBootMovesTheBootSectorThroughTheDmac)
{
    init();
    ASSERT_EQ(x68k_fd_insert(0, kDisk.c_str()), 0);
    EXPECT_EQ(x68k_fd_read_boot(0), 1024);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(bus().read8(0x10000 + i), fdtest::patternByte(0, 1, int(i))) << i;
    EXPECT_EQ(bus().read8(0x10400), 0x00); // nothing past the sector
    x68k_frame frame;
    x68k_run_frame(&frame);
    EXPECT_EQ(frame.disk_active, 1);
    x68k_run_frame(&frame);
    EXPECT_EQ(frame.disk_active, 0);
    // The buffer is zeroed before each read, so bytes left from an earlier mode cannot pass the
    // check. Mode 0 comes last to leave the machine at its default.
    for (int mode : {1, 2, 0}) { // byte-timed, no delays, back to the default
        x68k_set_fd_wait(mode);
        for (uint32_t i = 0; i < 1024; ++i)
            bus().write8(0x10000 + i, 0);
        EXPECT_EQ(x68k_fd_read_boot(0), 1024) << mode;
        EXPECT_EQ(bus().read8(0x103FF), fdtest::patternByte(0, 1, 1023)) << mode;
    }
    EXPECT_EQ(x68k_fd_read_boot(1), 0); // empty drive: the command ends without data
    EXPECT_EQ(x68k_fd_read_boot(2), -1);
}

TEST_F(FloppyMachine, WriteDataFromRamThroughTheDmacReachesTheFile)
{
    init();
    ASSERT_EQ(x68k_fd_insert(0, kDisk.c_str()), 0);
    for (uint32_t i = 0; i < 1024; ++i)
        bus().write8(0x30000 + i, uint8_t(i * 3 + 1));
    // Writing ones to the DMAC's channel 0 status clears what an earlier transfer left, before the
    // channel is set up.
    bus().write16(0xE84000, 0xFF00);
    bus().write8(0xE84005, 0x02); // memory to device, bytes, external request
    bus().write8(0xE84006, 0x04);
    bus().write16(0xE8400A, 1024);
    bus().write32(0xE8400C, 0x30000);
    bus().write32(0xE84014, 0xE94003);
    // The channel starts before the FDC gets its command, so it is already there to answer the
    // first request.
    bus().write8(0xE84007, 0x80);
    for (uint8_t b : {0x45, 0x00, 0, 0, 2, 3, 2, 27, 255})
        bus().write8(0xE94003, b);
    x68k_run_devices_us(10000);
    ASSERT_EQ(bus().read8(0xE94001), 0xD0);
    // The count of 1024 runs out on R 2, which is also EOT, so the command ends normally (ST0 00h)
    // and the result names the next cylinder, R 1.
    const uint8_t expected[7] = {0x00, 0x00, 0x00, 1, 0, 1, 3};
    for (uint8_t e : expected)
        EXPECT_EQ(bus().read8(0xE94003), e);
    EXPECT_EQ(bus().read8(0xE84000) & 0x80, 0x80);
    // Sector 2 starts at offset 1024. The transfer changes only the image in memory; x68k_flush
    // carries it to the file.
    EXPECT_EQ(host().files[kDisk][1024], fdtest::patternByte(0, 2, 0)); // not yet written back
    x68k_flush();
    for (size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(host().files[kDisk][1024 + i], uint8_t(i * 3 + 1)) << i;
    EXPECT_EQ(host().files[kDisk][2048], fdtest::patternByte(0, 3, 0));
}

TEST_F(FloppyMachine, InterruptsReachLevelOneThroughTheIoc)
{
    init();
    bus().write8(0xE9C003, 0x40); // vector base
    bus().write8(0xE9C001, 0x02); // media-change interrupt enabled
    ASSERT_EQ(x68k_fd_insert(0, kDisk.c_str()), 0);
    EXPECT_EQ(x68k_irq_pending(1), 1);
    // Fetching the vector also acknowledges the interrupt, so it is no longer pending afterwards.
    // The value is the base 40h plus 1 for the media change.
    EXPECT_EQ(x68k_irq_vector(1), 0x41);
    EXPECT_EQ(x68k_irq_pending(1), 0);

    bus().write8(0xE9C001, 0x04); // FDC interrupt enabled
    // RECALIBRATE for drive 0. Already at track 0, it still takes one step of 16 ms: 15000
    // microseconds are too few, another 1000 complete it.
    bus().write8(0xE94003, 0x07);
    bus().write8(0xE94003, 0x00);
    EXPECT_EQ(x68k_irq_pending(1), 0);
    x68k_run_devices_us(15000);
    EXPECT_EQ(x68k_irq_pending(1), 0); // one 16 ms step
    x68k_run_devices_us(1000);
    EXPECT_EQ(x68k_irq_pending(1), 1);
    EXPECT_EQ(bus().read8(0xE9C001) & 0x80, 0x80);
    // The command byte 08h lowers the request; its two results are seek end (20h) and cylinder 0.
    bus().write8(0xE94003, 0x08);
    EXPECT_EQ(x68k_irq_pending(1), 0);
    EXPECT_EQ(bus().read8(0xE94003), 0x20);
    EXPECT_EQ(bus().read8(0xE94003), 0x00);
    EXPECT_EQ(x68k_fd_force_ready(), 0);
}

TEST_F(FloppyMachine, SoftwareEjectFlushAndPowerReset)
{
    init();
    ASSERT_EQ(x68k_fd_insert(0, kDisk.c_str()), 0);
    EXPECT_EQ(x68k_fd_inserted(0), 1);
    EXPECT_STREQ(x68k_fd_path(0), kDisk.c_str());
    EXPECT_STREQ(x68k_fd_image_path(0), kDisk.c_str());
    EXPECT_EQ(x68k_fd_path(2), nullptr);
    EXPECT_STREQ(x68k_fd_ejected_path(2), "");
    EXPECT_EQ(x68k_fd_poke_boot(0, 0x60), 1);
    EXPECT_EQ(x68k_fd_poke_boot(1, 0x60), 0);
    x68k_flush();
    EXPECT_EQ(host().files[kDisk][0], 0x60);
    std::string config(host().files["/rom/config"].begin(), host().files["/rom/config"].end());
    EXPECT_NE(config.find("FDD0=/disks/boot.xdf\n"), std::string::npos) << config;

    // This eject keeps the path as the ejected path, and the power reset puts that disk back and
    // clears the entry.
    x68k_fd_eject(0);
    EXPECT_TRUE(host().logged("fd0 ejected by the X68000 software"));
    EXPECT_EQ(x68k_fd_inserted(0), 0);
    EXPECT_STREQ(x68k_fd_ejected_path(0), kDisk.c_str());
    x68k_power_reset();
    EXPECT_EQ(x68k_fd_inserted(0), 1);
    EXPECT_STREQ(x68k_fd_ejected_path(0), "");
}

TEST_F(FloppyMachine, InitReadsTheConfigurationFile)
{
    std::string text = "[RuvI68v]\nFDD1=" + kDisk + "\nHDD1=/hd/one.hdf\nSCSI0=/s/zero.hds\n";
    // The file has to be there before init, which inserts the floppy and takes over the hard disk
    // paths from it.
    host().files["/rom/config"].assign(text.begin(), text.end());
    init();
    EXPECT_EQ(x68k_fd_inserted(1), 1);
    EXPECT_STREQ(x68k_hd_path(1), "/hd/one.hdf");
    EXPECT_STREQ(x68k_scsi_path(0), "/s/zero.hds");
    EXPECT_EQ(x68k_fd_insert(3, kDisk.c_str()), -1);
}

TEST_F(FloppyMachine, StandInRomReadsTheBootSectorIntoRam)
{
    for (const char *name : {"iplrom.dat", "cgrom.dat"}) {
        Bytes rom = readFile(std::string(VONTA_FDC_ROM_DIR) + "/" + name);
        ASSERT_FALSE(rom.empty()) << name;
        host().files[std::string("/fdcrom/") + name] = rom;
    }
    init("/fdcrom");
    ASSERT_EQ(x68k_fd_insert(0, kDisk.c_str()), 0);
    x68k_frame frame;
    // Runs at most 30 frames and stops early when the ROM has written 600Dh. The check after the
    // loop tells that apart from running out of frames.
    for (int i = 0; i < 30 && bus().read16(0x1F00C) != 0x600D; ++i)
        x68k_run_frame(&frame);
    ASSERT_EQ(bus().read16(0x1F00C), 0x600D);
    ASSERT_EQ(bus().read16(0x1F00E), 0xF00D);
    const uint8_t expected[7] = {0x00, 0x00, 0x00, 1, 0, 1, 3}; // terminal count after R1: C + 1
    // The ROM leaves the seven FDC result bytes at 1F000h, the DMAC status at 1F008h and the
    // sector at 20000h.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(bus().read8(0x1F000 + i), expected[i]) << i;
    EXPECT_EQ(bus().read8(0x1F008) & 0x80, 0x80); // channel operation complete
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(bus().read8(0x20000 + i), fdtest::patternByte(0, 1, int(i))) << i;
}

} // namespace
