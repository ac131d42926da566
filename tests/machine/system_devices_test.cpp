#include <gtest/gtest.h>

#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

class SystemDevices : public MachineTest {};

TEST_F(SystemDevices, IocGathersLevelOne)
{
    x68k::MemoryBus &b = bus();
    x68k::Ioc &ioc = machine().ioc;
    EXPECT_EQ(b.read8(0xE9C001), 0x20);
    EXPECT_EQ(b.read16(0xE9C000), 0xFF20);
    EXPECT_EQ(b.read8(0xE9C003), 0x00);
    EXPECT_EQ(b.read8(0xE9C005), 0xFF);
    ioc.setFdc(1); // pending but not enabled
    EXPECT_EQ(x68k_irq_pending(1), 0);
    b.write8(0xE9C003, 0x67);          // vector base keeps multiples of 4
    b.write8(0xE9C001, 0xFF);          // only the enables are written
    EXPECT_EQ(b.read8(0xE9C001), 0x80 | 0x20 | 0x0F);
    EXPECT_EQ(x68k_irq_pending(1), 1);
    ioc.setHdd(1);
    ioc.setMedia(1);
    EXPECT_EQ(ioc.acknowledge(), 0x64);     // FDC first
    EXPECT_EQ(ioc.acknowledge(), 0x65);     // then media
    EXPECT_EQ(ioc.acknowledge(), 0x66);     // then hard disk
    EXPECT_EQ(x68k_irq_pending(1), 0);
    EXPECT_EQ(ioc.acknowledge(), 24);
    b.write16(0xE9C000, 0x0000, 0xFF00);    // without the low byte: ignored
    EXPECT_EQ(b.read8(0xE9C001) & 0x0F, 0x0F);
}

TEST_F(SystemDevices, PpiJoysticksAndPortC)
{
    x68k::MemoryBus &b = bus();
    x68k_joypad(0, 0x11);
    EXPECT_EQ(b.read8(0xE9A001), 0xDE);
    x68k_joypad(1, 0x2F);
    EXPECT_EQ(b.read8(0xE9A003), uint8_t(~(0x0F | 0x40)));
    b.write8(0xE9A005, 0xC0); // port C bits 6-7 pull port A bits 5-6 low
    EXPECT_EQ(b.read8(0xE9A001), uint8_t(~(0x01 | 0x20 | 0x60)));
    b.write8(0xE9A005, 0x00);
    b.write8(0xE9A007, 0x09); // bit set: port C bit 4
    EXPECT_EQ(b.read8(0xE9A005), 0x10);
    EXPECT_EQ(b.read8(0xE9A001), 0xFF);
    b.write8(0xE9A007, 0x0E); // port C bit 7 ... set: 0x0F; clear: 0x0E
    b.write8(0xE9A007, 0x0F);
    EXPECT_EQ(b.read8(0xE9A005), 0x90);
    b.write8(0xE9A007, 0x9B); // mode set clears port C
    EXPECT_EQ(b.read8(0xE9A005), 0x00);
    EXPECT_EQ(machine().ppi.control, 0x9B);
    b.write8(0xE9A005, 0x06); // rate select 1 (divider 768), pan 2 reach the ADPCM
    EXPECT_EQ(machine().adpcm.divider, 768);
    EXPECT_EQ(machine().adpcm.panBits, 2);
    x68k_joypad(0, 0);
    x68k_joypad(1, 0);
}

TEST_F(SystemDevices, SysportGuardsSramWrites)
{
    x68k::MemoryBus &b = bus();
    uint8_t before = b.read8(0xED0000);
    b.write8(0xE8E00D, 0x00);
    b.write8(0xED0000, uint8_t(before ^ 0x5A));
    EXPECT_EQ(b.read8(0xED0000), before);
    x68k_sram_write(0, uint8_t(before ^ 0x5A)); // the interface bypasses the lock
    EXPECT_EQ(b.read8(0xED0000), uint8_t(before ^ 0x5A));
    b.write8(0xE8E00D, 0x31);
    b.write16(0xED0002, 0xBEEF);
    EXPECT_EQ(b.read16(0xED0002), 0xBEEF);
    b.write8(0xE8E00D, 0x32);
    b.write16(0xED0002, 0x0000);
    EXPECT_EQ(b.read16(0xED0002), 0xBEEF);
    EXPECT_EQ(b.read16(0xED4000), 0xFFFF); // past the SRAM window
    b.write8(0xE8E001, 0x1F);
    EXPECT_EQ(b.read8(0xE8E001), 0x0F);
    EXPECT_EQ(machine().video.contrast, 0x0F);
    EXPECT_EQ(b.read8(0xE8E007), 0x08);
    b.write8(0xE8E007, 0x02); // HRL on
    b.write8(0xE8E003, 0xFF);
    EXPECT_EQ(b.read8(0xE8E003), 0x08);
    EXPECT_EQ(b.read8(0xE8E005), 0xFF);
    x68k_power_reset();
    EXPECT_EQ(b.read8(0xE8E001), 0x00);
    EXPECT_FALSE(machine().sram.writeEnable);
}

TEST_F(SystemDevices, RtcBanks)
{
    x68k::MemoryBus &b = bus();
    EXPECT_EQ(b.read8(0xE8A01B), 0xF8); // register 13: mode 8
    EXPECT_EQ(b.read16(0xE8A01A), 0xFFF8);
    b.write8(0xE8A01B, 0x01);          // bank 1
    EXPECT_EQ(b.read8(0xE8A015) & 0x0F, 1); // register 10: 24-hour select
    b.write8(0xE8A003, 0x17);
    EXPECT_EQ(b.read8(0xE8A003) & 0x0F, 0x07);
    b.write8(0xE8A01B, 0x00);          // bank 0: writes ignored
    b.write8(0xE8A003, 0x09);
    b.write8(0xE8A01B, 0x01);
    EXPECT_EQ(b.read8(0xE8A003) & 0x0F, 0x07);
    EXPECT_EQ(b.read8(0xE8A01D), 0xF0); // registers 14, 15 read 0
    // Bank-0 digits of 2026-12-21 (Monday) 23:45:07.
    int expected[13] = {7, 0, 5, 4, 3, 2, 1, 1, 2, 2, 1, 6, 4};
    for (int n = 0; n < 13; ++n)
        EXPECT_EQ(x68k::Rtc::digit(n, 7, 45, 23, 1, 21, 12, 2026), expected[n]) << n;
}

TEST_F(SystemDevices, FixedWindowsReadOnes)
{
    x68k::MemoryBus &b = bus();
    EXPECT_EQ(b.read16(0xE86000), 0xFFFF);
    EXPECT_EQ(b.read16(0xE8C000), 0xFFFF);
    EXPECT_EQ(b.read16(0xEA0000), 0xFFFF); // no SCSI board ROM
}

TEST(Sram, LoadsOnlyAWholeImage)
{
    testsupport::resetHost();
    static x68k_host_ops ops = testsupport::memoryHostTable();
    x68k::Sram s;
    std::vector<uint8_t> image(16384);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7);
    testsupport::host().files["/f/sram.dat"] = image;
    s.load(&ops, "/f");
    EXPECT_EQ(s.readByte(1), 7);
    EXPECT_EQ(s.live[1], uint16_t(14 << 8 | 21)); // big-endian file words
    EXPECT_FALSE(s.isDirty());
    uint8_t back[16384];
    s.fileImage(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 16384), image);

    testsupport::host().files["/f/sram.dat"].resize(16383);
    s.load(&ops, "/f");
    EXPECT_EQ(s.readByte(1), 0xFF);
    EXPECT_FALSE(s.isValid());
    s.load(&ops, std::string(503, 'x').c_str()); // folder too long: nothing opened
    EXPECT_EQ(s.readByte(0), 0xFF);
}

} // namespace
