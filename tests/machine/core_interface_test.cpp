/*
 * Exercises the x68k_ functions through which a host program drives the machine: start-up
 * refusals, argument ranges, SRAM settings, frame timing, audio, interrupts and MIDI. The plain
 * TEST cases prepare what they need themselves, while the Core cases start from a machine that
 * MachineTest has just initialised with 2 MiB of RAM and a 10 MHz CPU. They share one process-wide
 * machine, so a setting can outlive its case unless SetUp puts it back. Host callbacks are plain
 * function pointers, so their results are collected in file-level variables that a case clears
 * before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/cpu/m68k.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

// Host tables for the refusals must outlive any init attempt.
x68k_host_ops refused;

TEST(CoreInit, RefusesATableWithoutARequiredSlot)
{
    // Each entry clears one pointer in a freshly built table, so a refusal can only come from the
    // slot named beside it.
    struct { const char *name; void (*clear)(x68k_host_ops &); } slots[] = {
        {"open", [](x68k_host_ops &o) { o.open = nullptr; }},
        {"close", [](x68k_host_ops &o) { o.close = nullptr; }},
        {"read", [](x68k_host_ops &o) { o.read = nullptr; }},
        {"write", [](x68k_host_ops &o) { o.write = nullptr; }},
        {"seek", [](x68k_host_ops &o) { o.seek = nullptr; }},
        {"now_us", [](x68k_host_ops &o) { o.now_us = nullptr; }},
        {"rename", [](x68k_host_ops &o) { o.rename = nullptr; }},
    };
    testsupport::resetHost();
    testsupport::addRoms("/d");
    for (auto &s : slots) {
        refused = testsupport::memoryHostTable();
        s.clear(refused);
        const char *missing = nullptr;
        EXPECT_EQ(x68k_init(&refused, "/d", &missing), -1) << s.name;
        ASSERT_NE(missing, nullptr);
        EXPECT_EQ(std::string(missing), std::string("host table slot ") + s.name);
    }
    // With no table at all there is no slot to name, so the message is the bare "host table".
    const char *missing = nullptr;
    EXPECT_EQ(x68k_init(nullptr, "/d", &missing), -1);
    EXPECT_STREQ(missing, "host table");
}

TEST(CoreInit, RefusesALongFolderAndNamesMissingOrWrongRoms)
{
    testsupport::resetHost();
    refused = testsupport::memoryHostTable();
    // The slash counts towards the limit: 1 + 299 = 300 bytes is refused, and 1 + 298 = 299 below
    // is accepted. The ROMs are added to the long folder too, which leaves its length as the
    // reason for the refusal.
    std::string longFolder = "/" + std::string(299, 'a'); // 300 bytes
    testsupport::addRoms(longFolder);
    const char *missing = nullptr;
    EXPECT_EQ(x68k_init(&refused, longFolder.c_str(), &missing), -1);
    EXPECT_STREQ(missing, "data folder path (300 bytes or more)");

    std::string okFolder = "/" + std::string(298, 'b'); // 299 bytes
    testsupport::addRoms(okFolder);
    EXPECT_EQ(x68k_init(&refused, okFolder.c_str(), &missing), 0);

    testsupport::resetHost();
    EXPECT_EQ(x68k_init(&refused, "/none", &missing), -1);
    EXPECT_STREQ(missing, "iplrom.dat");
    testsupport::addRoms("/short");
    // 786,431 bytes is one short of 768 KiB, so a ROM of the wrong size is reported by name just
    // like an absent one.
    testsupport::host().files["/short/cgrom.dat"].resize(786431);
    EXPECT_EQ(x68k_init(&refused, "/short", &missing), -1);
    EXPECT_STREQ(missing, "cgrom.dat");
    // Now both ROMs have a wrong size, and the IPL is the one reported, so its check comes before
    // that of cgrom.dat.
    testsupport::host().files["/short/iplrom.dat"].push_back(0);
    EXPECT_EQ(x68k_init(&refused, "/short", &missing), -1);
    EXPECT_STREQ(missing, "iplrom.dat");
    // A failed init leaves a machine that refuses to run.
    EXPECT_EQ(x68k_run_cpu(100), 0);
    x68k_frame f;
    // The 7 proves that the refused call stores frame_ready itself instead of leaving the record
    // untouched.
    f.frame_ready = 7;
    x68k_run_frame(&f);
    EXPECT_EQ(f.frame_ready, 0);
    EXPECT_EQ(f.pixels, nullptr);
}

class Core : public MachineTest {};

TEST_F(Core, ArgumentRefusalsChangeNothing)
{
    EXPECT_EQ(x68k_set_cpu_mhz(12), -1);
    EXPECT_EQ(x68k_cpu_mhz(), 10);
    EXPECT_EQ(x68k_set_cpu_mhz(300), 0);
    EXPECT_EQ(x68k_cpu_mhz(), 300);
    for (int mb : {0, 13, -1})
        EXPECT_EQ(x68k_set_ram_mb(mb), -1);
    for (int mb : {0, 13})
        EXPECT_EQ(x68k_default_ram_mb(mb), -1);
    // A refused default must not mark the size as explicit, because that mark stops a reset from
    // taking the size held in SRAM.
    EXPECT_FALSE(machine().ramMbExplicit);
    EXPECT_EQ(x68k_set_boot_device(7), -1);
    EXPECT_EQ(x68k_set_boot_device(-2), -1);
    EXPECT_EQ(x68k_set_boot_device(3), -1); // SRAM signature invalid
    EXPECT_EQ(x68k_hd_set(2, "x"), -1);
    EXPECT_EQ(x68k_hd_set(-1, "x"), -1);
    EXPECT_EQ(x68k_hd_path(2), nullptr);
    EXPECT_EQ(x68k_scsi_set(7, "x"), -1);
    EXPECT_EQ(x68k_scsi_set(-1, "x"), -1);
    EXPECT_EQ(x68k_scsi_set(0, std::string(300, 'p').c_str()), -1);
    EXPECT_EQ(x68k_scsi_path(7), nullptr);
    EXPECT_EQ(x68k_scsi_set(2, "disk.ISO"), 0);
    EXPECT_STREQ(x68k_scsi_path(2), "disk.ISO");
    EXPECT_TRUE(machine().scsiTargets[2].cdrom());
}

TEST_F(Core, HostIndicesAreRangeChecked)
{
    // 2 is the first index past the two drives. The huge values catch a check made after scaling:
    // -(1 << 30) times 4 wraps to 0 in 32 bits and would look like drive 0.
    for (int d : {-1, 2, 5, 1 << 20, -(1 << 30)}) {
        EXPECT_EQ(x68k_fd_poke_boot(d, 0x60), -1) << d;
        EXPECT_EQ(x68k_fd_insert(d, "a.xdf"), -1) << d;
        EXPECT_EQ(x68k_fd_path(d), nullptr) << d;
        EXPECT_EQ(x68k_fd_image_path(d), nullptr) << d;
        EXPECT_STREQ(x68k_fd_ejected_path(d), "") << d;
        EXPECT_EQ(x68k_fd_inserted(d), 0) << d;
        EXPECT_EQ(x68k_fd_read_boot(d), -1) << d;
        // These three return nothing, so their refusal shows only in state: the joypad bytes stay
        // 0 and the disk change poll further down finds nothing.
        x68k_fd_eject(d);
        x68k_fd_note_path(d, "x");
        x68k_joypad(d, 0x3F);
    }
    EXPECT_EQ(machine().joypad[0], 0);
    EXPECT_EQ(machine().joypad[1], 0);
    for (int level : {-1, 0, 8, 31, 32, 1000})
        EXPECT_EQ(x68k_irq_pending(level), 0) << level;
    for (int i : {-1, 16, 1000, -1000})
        EXPECT_EQ(x68k_kbd_recent(i), -1) << i;
    // A valid index with no key recorded yet gives 0, which keeps it distinct from the -1 of a bad
    // index.
    EXPECT_EQ(x68k_kbd_recent(0), 0);
    uint32_t dropped = 1, highest = 1;
    x68k_kbd_queue_stats(&dropped, &highest);
    x68k_kbd_queue_stats(nullptr, nullptr);
    EXPECT_EQ(dropped, 0u);
    int drive = -1;
    EXPECT_EQ(x68k_fd_poll_change(&drive, nullptr, 0), 0);
    x68k_fd_note_path(1, "b.xdf");
    // Three bytes hold two characters and the terminator, so "b.xdf" is cut to "b." and the change
    // is still reported.
    char small[3];
    EXPECT_EQ(x68k_fd_poll_change(&drive, small, sizeof small), 1);
    EXPECT_EQ(drive, 1);
    EXPECT_STREQ(small, "b.");
}

TEST_F(Core, BootDeviceAndSramFields)
{
    // SRAM counts as valid once these eight bytes stand at offset 0; without them choosing device
    // 3 is refused, as the case on argument refusals shows.
    static const uint8_t sig[8] = {0x82, 0x77, 0x36, 0x38, 0x30, 0x30, 0x30, 0x57};
    for (int i = 0; i < 8; ++i)
        x68k_sram_write(uint32_t(i), sig[i]);
    x68k_sram_write(24, 0);
    x68k_sram_write(25, 0);
    EXPECT_EQ(x68k_boot_device(), -1);
    // Device 3 is stored as a big-endian ROM address at offsets 12 to 15, 0xEA0020 + 3 * 4 =
    // 0xEA002C, and the word at 24 becomes 0xA000 to select it.
    ASSERT_EQ(x68k_set_boot_device(3), 0);
    EXPECT_EQ(x68k_sram_read(12), 0x00);
    EXPECT_EQ(x68k_sram_read(13), 0xEA);
    EXPECT_EQ(x68k_sram_read(14), 0x00);
    EXPECT_EQ(x68k_sram_read(15), 0x2C);
    EXPECT_EQ(x68k_sram_read(24), 0xA0);
    EXPECT_EQ(x68k_boot_device(), 3);
    x68k_sram_write(15, 0x23); // EA0023: no ID
    EXPECT_EQ(x68k_boot_device(), -2);
    ASSERT_EQ(x68k_set_boot_device(-1), 0);
    EXPECT_EQ(x68k_boot_device(), -1);
    // The size is a big-endian long at offset 8, so a high word of 0x0040 means 0x400000 bytes, or
    // 4 MiB.
    x68k_sram_write(8, 0x00);
    x68k_sram_write(9, 0x40);
    EXPECT_EQ(x68k_sram_ram_mb(), 4);
    EXPECT_EQ(x68k_sram_read(0x4000 + 8), 0x00); // address modulo 16 KiB
    // A valid SRAM size is taken at reset unless the size was set explicitly.
    x68k_power_reset();
    EXPECT_EQ(x68k_ram_mb(), 4);
    x68k_sram_write(8, 0x00);
    x68k_sram_write(9, 0xD0); // 13 MiB: ignored
    x68k_power_reset();
    EXPECT_EQ(x68k_ram_mb(), 4);
    EXPECT_EQ(x68k_default_ram_mb(6), 0); // SRAM valid: no change
    x68k_power_reset();
    EXPECT_EQ(x68k_ram_mb(), 4);
}

TEST_F(Core, RamSizeReachesSramAtTheNextFrameEnd)
{
    static const uint8_t sig[8] = {0x82, 0x77, 0x36, 0x38, 0x30, 0x30, 0x30, 0x57};
    ASSERT_EQ(x68k_set_ram_mb(6), 0);
    x68k_frame f;
    x68k_run_frame(&f);
    EXPECT_EQ(x68k_sram_read(9), 0xFF); // signature invalid: stays pending
    for (int i = 0; i < 8; ++i)
        x68k_sram_write(uint32_t(i), sig[i]);
    // The size was kept from the earlier call, so this frame end stores it without a second
    // request: 6 MiB is 0x00600000, hence the 0x60 at offset 9.
    x68k_run_frame(&f);
    EXPECT_EQ(x68k_sram_read(8), 0x00);
    EXPECT_EQ(x68k_sram_read(9), 0x60);
    EXPECT_EQ(x68k_sram_read(10), 0x00);
    EXPECT_EQ(x68k_sram_ram_mb(), 6);
}

TEST_F(Core, FramesEndAtTheVerticalTotal)
{
    x68k_frame f;
    x68k_run_frame(&f);
    EXPECT_EQ(f.frame_ready, 1);
    // Rows are 800 apart although only 768 are shown, so a reader has to step by stride and not by
    // width.
    EXPECT_EQ(f.stride, 800);
    EXPECT_EQ(f.width, 768);
    EXPECT_EQ(f.height, 512);
    EXPECT_EQ(f.aspect_x1000, 1333);
    EXPECT_NE(f.audio, nullptr); // no audio_out: the internal buffer
    x68k_run_frame(&f);
    EXPECT_EQ(f.frame_us, 18031);
    // The first step counts line 1 at reset, so the first frame is one line short.
    EXPECT_EQ(x68k_frame_end_ps(), (2 * 568 - 1) * machine().crtc.horizontalTotal());
    // 18,031 us at 48 kHz is about 865.5 sample frames, so a frame carries 865 or 866 depending on
    // the remainder brought forward.
    EXPECT_GE(f.audio_frames, 865);
    EXPECT_LE(f.audio_frames, 866);
    EXPECT_GT(x68k_cpu_cycles(), 300000u);
    EXPECT_STREQ(x68k_cpu_core_name(), m68k_core_name());
}

TEST_F(Core, RunCpuLeavesTimeAndTotalsAlone)
{
    uint64_t now = x68k_now_ps(), total = x68k_cpu_cycles();
    EXPECT_EQ(x68k_run_cpu(0), 0);
    EXPECT_EQ(x68k_run_cpu(-5), 0);
    // The count may pass the request, since an instruction that has begun is finished.
    EXPECT_GE(x68k_run_cpu(1000), 1000);
    EXPECT_EQ(x68k_now_ps(), now);
    EXPECT_EQ(x68k_cpu_cycles(), total);
    x68k_run_devices_us(5);
    EXPECT_EQ(x68k_now_ps(), now + 5000000);
}

TEST_F(Core, ProfilePublishesAtTheFrameEnd)
{
    x68k_frame f;
    x68k_run_frame(&f);
    const uint64_t *p = x68k_profile();
    EXPECT_GT(p[0], 0u);      // CPU
    EXPECT_GE(p[5], p[0]);    // the whole frame holds the CPU time
    EXPECT_EQ(p[4], 0u);
    for (int i = 6; i < 11; ++i)
        EXPECT_EQ(p[i], 0u) << i;
}

int audioCalls = 0, audioMax = 0;
void countAudio(const int16_t *, int32_t n)
{
    ++audioCalls;
    if (n > audioMax)
        audioMax = n;
    testsupport::host().audioFrames += n;
}

TEST_F(Core, AudioOutGetsWholeChunksAndTheFrameRecordNone)
{
    // The slot is filled after x68k_init, so this works only because the machine looks it up
    // through the table it was given, not in a copy.
    ops.audio_out = countAudio;
    audioCalls = audioMax = 0;
    x68k_frame f;
    x68k_run_frame(&f);
    x68k_run_frame(&f);
    ops.audio_out = nullptr;
    EXPECT_EQ(f.audio, nullptr);
    EXPECT_EQ(f.audio_frames, 0);
    EXPECT_EQ(audioMax, 128);
    // Everything up to the frame end, flushed: floor(end x 48 kHz).
    uint64_t expected = uint64_t((unsigned __int128)x68k_frame_end_ps() * 48000 / 1000000000000ull);
    // Two frames end near 36.03 ms, which makes 1,729 sample frames. That is no multiple of 128,
    // so a shorter chunk has to be sent as well.
    EXPECT_EQ(uint64_t(testsupport::host().audioFrames), expected);
}

TEST_F(Core, NmiIsTakenOncePerRequest)
{
    x68k_nmi();
    EXPECT_EQ(x68k_irq_pending(7), 1);
    // A second request before the acknowledge merges with the first, so one acknowledge leaves
    // nothing pending.
    x68k_nmi();
    EXPECT_EQ(x68k_irq_vector(7), M68K_INT_ACK_AUTOVECTOR);
    EXPECT_EQ(x68k_irq_pending(7), 0);
    EXPECT_EQ(x68k_irq_vector(9), M68K_INT_ACK_AUTOVECTOR);
}

TEST_F(Core, IrqVectorAcknowledgesTheDevice)
{
    x68k::MemoryBus &b = bus();
    b.write8(0xE9C003, 0x40);        // vector base
    b.write8(0xE9C001, 0x04);        // FDC interrupt enabled
    // Nothing lowers the FDC line again here; it is the acknowledge in x68k_irq_vector that clears
    // both the pending level and status bit 7.
    machine().ioc.setFdc(1);
    EXPECT_EQ(x68k_irq_pending(1), 1);
    EXPECT_EQ(x68k_irq_vector(1), 0x40);
    EXPECT_EQ(x68k_irq_pending(1), 0);
    EXPECT_EQ(b.read8(0xE9C001) & 0x80, 0);
    // 24 is the 68000's spurious interrupt vector.
    EXPECT_EQ(x68k_irq_vector(1), 24); // nothing pending
}

std::vector<std::vector<uint8_t>> midiSent;
void recordMidi(const uint8_t *bytes, int32_t n) { midiSent.emplace_back(bytes, bytes + n); }

TEST_F(Core, PowerResetSilencesMidi)
{
    midiSent.clear();
    ops.midi_out = recordMidi;
    x68k_power_reset();
    ops.midi_out = nullptr;
    // Two messages for each of 16 channels and one system exclusive make 33. Channel c has entries
    // 2c and 2c + 1, so entry 31 is the all notes off of channel 15.
    ASSERT_EQ(midiSent.size(), 33u);
    EXPECT_EQ(midiSent[0], (std::vector<uint8_t>{0xB0, 0x78, 0x00}));
    EXPECT_EQ(midiSent[1], (std::vector<uint8_t>{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(midiSent[31], (std::vector<uint8_t>{0xBF, 0x7B, 0x00}));
    EXPECT_EQ(midiSent[32].size(), 11u);
    EXPECT_EQ(midiSent[32].front(), 0xF0);
}

TEST(MidiSettings, ConnectionVolumeAndPorts)
{
    // The argument is a mask with bit n allowing kind n: 30 is binary 11110, kinds 1 to 4.
    // Narrowing it to bit 3 below therefore disconnects kind 2.
    x68k_set_midi_kinds(30);
    x68k_set_midi_kind(0);
    EXPECT_EQ(x68k_midi_connected(), 0);
    x68k_set_midi_kind(2);
    EXPECT_EQ(x68k_midi_connected(), 2);
    x68k_set_midi_kinds(1 << 3);
    EXPECT_EQ(x68k_midi_connected(), 0);
    x68k_set_midi_kind(40);
    EXPECT_EQ(x68k_midi_connected(), 0);
    x68k_set_midi_kind(-3);
    EXPECT_EQ(x68k_midi_connected(), 0);
    x68k_set_midi_volume_db(40);
    EXPECT_EQ(x68k_midi_volume_db(), 24);
    x68k_set_midi_volume_db(-100);
    EXPECT_EQ(x68k_midi_volume_db(), -24);
    // With three ports the indices run from 0 to 2. Selecting 3 leaves port 2 chosen, while -1 is
    // accepted and means no port.
    x68k_set_midi_ports(nullptr, 3, 2);
    EXPECT_EQ(x68k_midi_port(), 2);
    x68k_select_midi_port(3);
    EXPECT_EQ(x68k_midi_port(), 2);
    x68k_select_midi_port(-1);
    EXPECT_EQ(x68k_midi_port(), -1);
    x68k_set_midi_ports(nullptr, -4, 0);
    EXPECT_EQ(x68k_midi_port(), -1);
    EXPECT_EQ(x68k_midi_flag(), 1);
}

} // namespace
