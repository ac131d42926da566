#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "host/emu/machine_setup.h"
#include "host/mac/command_queue.h"
#include "host/mac/mac.h"
#include "host/state/run_state.h"
#include "tests/host/fakes.h"
#include "tests/host/temp_dir.h"

using Calls = std::vector<std::string>;

namespace {

// Runs what is queued, then returns the core calls it made.
Calls drained()
{
    // Cleared first, so that the result holds only the calls made by this drain.
    fake::clearCalls();
    mac::drain_commands();
    return fake::calls();
}

// Starts each test with a running machine, an empty queue, no held keys and an empty call list.
class MacControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        mac::run_state().running.store(true); // input is taken only while the machine runs
        // Leftover commands must run before the input state is reset, because they could change it
        // again. The call list is cleared last, since draining records calls.
        mac::drain_commands();
        mac::reset_input_state();
        fake::clearCalls();
    }
    void TearDown() override
    {
        // Runs whatever the test left queued, so that it cannot appear in the next test.
        mac::drain_commands();
        mac::run_state().running.store(false);
    }
};

} // namespace

TEST_F(MacControl, HidKeysSendOnlyChangesOfKnownKeys)
{
    // Usage 04h is key 1Eh, shown as 30. The repeated press adds no second "key 30 1".
    mac_hid_key(0x04, 1);
    mac_hid_key(0x04, 1); // auto-repeat
    mac_hid_key(0x45, 1); // F12 maps to FFh
    mac_hid_key(0xE3, 1); // GUI keys are dropped at once
    mac_hid_key(0x04, 0);
    EXPECT_EQ(drained(), (Calls{"key 30 1", "key 30 0"}));

    // The count shows that a GUI key is refused before it enters the queue, not when the queue
    // runs.
    uint32_t queued = mac_queued_count();
    mac_hid_key(0xE7, 1);
    EXPECT_EQ(mac_queued_count(), queued);
}

TEST_F(MacControl, LayoutChoosesTheLayoutDependentKeys)
{
    // On the JIS layout this key has no code, so the first press gives no call. After the switch
    // it gives 0Eh, shown as 14.
    mac_hid_key(0x35, 1); // grave: a key only on the US layout
    mac_set_layout_jis(0);
    mac_hid_key(0x35, 1);
    // Puts the JIS layout back for the following tests, with the key still held.
    mac_set_layout_jis(1);
    EXPECT_EQ(drained(), (Calls{"key 14 1"}));
    mac_release_all_keys(); // the usage lets go of the code it pressed, whatever the layout now
    EXPECT_EQ(drained(), (Calls{"key 14 0"}));
}

TEST_F(MacControl, X68kKeysTakeCodes1To127)
{
    mac_x68k_key(200, 1); // negative as a signed byte
    mac_x68k_key(0, 1);
    mac_x68k_key(0x70, 1);
    mac_x68k_key(0x70, 1);
    EXPECT_EQ(drained(), (Calls{"key 112 1"}));
}

TEST_F(MacControl, ReleaseAllKeysReleasesKeyboardAndOnScreenKeys)
{
    mac_hid_key(0x04, 1);
    mac_x68k_key(0x35, 1);
    mac_release_all_keys();
    // Nothing is held any more, so the second call adds no releases.
    mac_release_all_keys();
    EXPECT_EQ(drained(), (Calls{"key 30 1", "key 53 1", "key 30 0", "key 53 0"}));
}

TEST_F(MacControl, TypeCharPressesShiftAroundTheKey)
{
    // 'A' needs shift, key 70h or 112, pressed before the letter and released after it. 'a' gives
    // the letter alone.
    EXPECT_EQ(mac_type_char('A'), 0);
    EXPECT_EQ(mac_type_char('a'), 0);
    uint32_t queued = mac_queued_count();
    // A character without a key returns -1 and queues nothing.
    EXPECT_EQ(mac_type_char(0x7F), -1);
    EXPECT_EQ(mac_queued_count(), queued);
    EXPECT_EQ(drained(), (Calls{"key 112 1", "key 30 1", "key 30 0", "key 112 0", "key 30 1", "key 30 0"}));
}

TEST_F(MacControl, CommandsRunInOrderAndCommandsQueuedFromACommandWaitForTheNextDrain)
{
    uint32_t executed = mac_executed_count();
    mac_set_cpu_mhz(16);
    mac::post_command([] {
        fake::record("outer");
        // Running it in the same drain would let a command that queues itself keep the drain going
        // for ever. Hence the count rises by 4 and the reset appears only in the second drain.
        mac_reset(); // queued for the next drain
    });
    // 0 asks for the default size and reaches the core as default_ram_mb 8, not as a size of 0.
    mac_set_ram_mb(0);
    mac_set_ram_mb(4);
    EXPECT_EQ(drained(), (Calls{"set_cpu_mhz 16", "outer", "default_ram_mb 8", "set_ram_mb 4"}));
    EXPECT_EQ(mac_executed_count(), executed + 4);
    EXPECT_EQ(drained(), (Calls{"power_reset"}));
}

TEST_F(MacControl, CoreMidiSwapsTheSc88ProAndCm64Numbers)
{
    // Kinds 2 and 3 change places; 5 and -1 lie outside the known kinds and become 0.
    for (int kind : {0, 1, 2, 3, 4, 5, -1})
        mac::core_midi(kind);
    EXPECT_EQ(drained(), (Calls{"set_midi_kind 0", "set_midi_kind 1", "set_midi_kind 3", "set_midi_kind 2",
                                "set_midi_kind 4", "set_midi_kind 0", "set_midi_kind 0"}));
}

TEST_F(MacControl, PathRuleRefusesWithoutQueueing)
{
    TempDir dir;
    std::string image = dir.file("game.xdf", "image");
    std::string longPath = dir.path(std::string(300, 'x'));
    // Stays open to the end of the loop, because the descriptor path names a file only for that
    // long.
    std::FILE *held = std::fopen(image.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    std::string byDescriptor = "/proc/self/fd/" + std::to_string(fileno(held));
    struct Case {
        std::string path;
        bool usable;
    } cases[] = {
        {image, true},
        {byDescriptor, true},
        {byDescriptor + "z", false}, // an ordinary path then, and missing
        {dir.path(), false},         // a folder
        {dir.path("missing.xdf"), false},
        {longPath, false},
        {"/proc/self/fd/987654", false},
        {"/dev/null", false}, // not a regular file
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mac_path_usable(c.path.c_str()), c.usable) << c.path;
        uint32_t queued = mac_queued_count();
        // A usable path is accepted by all three calls although it is the same file, because none
        // of the inserts has run yet and no slot holds it.
        int results[] = {mac_insert_fd(0, c.path.c_str()), mac_insert_hd(0, c.path.c_str()),
                         mac_insert_scsi(0, c.path.c_str())};
        for (int result : results)
            EXPECT_EQ(result, c.usable ? 0 : -1) << c.path;
        EXPECT_EQ(mac_queued_count(), queued + (c.usable ? 3 : 0)) << c.path;
    }
    // Null is usable because it means eject.
    EXPECT_TRUE(mac_path_usable(nullptr));
    std::fclose(held);
}

TEST_F(MacControl, InsertCopiesThePathAndNullEjects)
{
    TempDir dir;
    std::string image = dir.file("disk.hdf", "x");
    {
        std::string temporary = image;
        ASSERT_EQ(mac_insert_hd(1, temporary.c_str()), 0);
        temporary.assign(temporary.size(), '#'); // the caller's text may change at once
    }
    EXPECT_EQ(mac_insert_fd(1, nullptr), 0);
    EXPECT_EQ(drained(), (Calls{"hd_set 1 " + image, "fd_insert 1 (null)"}));
}

TEST_F(MacControl, LaunchRefusesAWholeSetForOneBadPath)
{
    TempDir dir;
    std::string fd0 = dir.file("a.xdf", "a"), fd1 = dir.file("b.xdf", "b");
    // All paths are checked before anything is queued, so the two good floppy images are not
    // inserted either.
    EXPECT_EQ(mac_launch(fd0.c_str(), fd1.c_str(), dir.path("missing.hdf").c_str(), nullptr, 0), -1);
    EXPECT_EQ(drained(), Calls{});

    // A null floppy empties its drive, but a null hard disk or SCSI path leaves that slot alone.
    // The reset comes last, so the machine starts with the new disks in place.
    EXPECT_EQ(mac_launch(fd0.c_str(), nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(drained(), (Calls{"fd_insert 0 " + fd0, "fd_insert 1 (null)", "set_boot_device -1", "power_reset"}));

    std::string hd = dir.file("c.hdf", "c"), scsi = dir.file("d.hds", "d");
    EXPECT_EQ(mac_launch(nullptr, fd1.c_str(), hd.c_str(), scsi.c_str(), 1), 0);
    EXPECT_EQ(drained(), (Calls{"fd_insert 0 (null)", "fd_insert 1 " + fd1, "hd_set 0 " + hd, "scsi_set 0 " + scsi,
                                "set_boot_device 0", "power_reset"}));
}

// An image in two slots would be written back twice from two copies. A second slot refuses
// the file whatever path names it (here a hard link), at once when the first insert has run,
// or on the emulation thread when both were queued together; a launch never puts one file in
// both drives.
TEST_F(MacControl, AFileGoesIntoOneSlotAtATime)
{
    TempDir dir;
    std::string x = dir.file("x.xdf", "x"), y = dir.file("y.hdf", "y"), z = dir.file("z.xdf", "z");
    std::string link = dir.path("link.xdf");
    // A hard link is a second name for the same file, so comparing path texts would not find the
    // match.
    ASSERT_EQ(::link(x.c_str(), link.c_str()), 0);

    ASSERT_EQ(mac_insert_fd(0, x.c_str()), 0);
    EXPECT_EQ(drained(), (Calls{"fd_insert 0 " + x}));
    // Returns the number of the slot that holds the file, here floppy drive 0. The second argument
    // is the slot to leave out, so putting a file back into its own slot is not a conflict.
    EXPECT_EQ(mac_disk_slot_holding(link.c_str(), 1), 0);
    EXPECT_EQ(mac_disk_slot_holding(x.c_str(), 0), -1) << "its own slot";
    EXPECT_EQ(mac_insert_fd(1, link.c_str()), -1);
    EXPECT_EQ(mac_insert_scsi(2, x.c_str()), -1);
    EXPECT_EQ(drained(), Calls{});

    EXPECT_EQ(mac_insert_hd(0, y.c_str()), 0);
    EXPECT_EQ(mac_insert_hd(1, y.c_str()), 0); // the first has not run yet
    // Both inserts returned 0, but the second was dropped when it ran, because by then unit 0 held
    // the file.
    EXPECT_EQ(drained(), (Calls{"hd_set 0 " + y}));

    // The launch still succeeds; only the insert into drive 1 is left out. Drive 0 changes from x
    // to z, which frees x for the next insert.
    EXPECT_EQ(mac_launch(z.c_str(), z.c_str(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(drained(), (Calls{"fd_insert 0 " + z, "set_boot_device -1", "power_reset"}));
    ASSERT_EQ(mac_insert_fd(1, x.c_str()), 0);
    drained();
    // x is now in drive 1 and has to move to drive 0, so drive 1 is emptied first. The second
    // eject of drive 1 is the launch's own null path.
    EXPECT_EQ(mac_launch(x.c_str(), nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(drained(), (Calls{"fd_insert 1 (null)", "fd_insert 0 " + x, "fd_insert 1 (null)", "set_boot_device -1",
                                "power_reset"}));
    mac_insert_fd(0, nullptr);
    mac_insert_fd(1, nullptr);
    mac_insert_hd(0, nullptr);
    drained();
}

TEST_F(MacControl, PadCallsKeepTheUserInterfaceCopies)
{
    fake::setPadMapperMode(0);
    mac_pad_set_mode(1);
    EXPECT_EQ(mac_pad_get_mode(), 1) << "before the command ran";
    EXPECT_EQ(drained(), (Calls{"pad_set_mode 1"}));
    EXPECT_EQ(mac_pad_get_mode(), 1);

    // A mode switch by the controller reaches the copy through the next pad command.
    fake::setPadMapperMode(0);
    // Running this command copies the mapper's mode back, so the getter below returns 0 again.
    mac_pad_button(0, 15, 1);
    mac_pad_button(0, 26, 1); // beyond the inputs: dropped
    EXPECT_EQ(drained(), (Calls{"pad_button 0 15 1"}));
    EXPECT_EQ(mac_pad_get_mode(), 0);

    char text[32];
    mac_pad_set_mapping(nullptr);
    EXPECT_EQ(mac_pad_get_mapping(text, sizeof text), 9);
    EXPECT_STREQ(text, "UP=key:3c");
    EXPECT_EQ(mac_pad_get_mapping(text, 9), -1) << "no room for the terminator";
    mac_pad_set_mapping("UP=none");
    EXPECT_STREQ(mac_pad_mapping_name(0), "NONE");
    mac_pad_choose(3, 7);
    // Slot 3 has choices 0 to 114. The refused calls here and below change nothing and queue
    // nothing.
    mac_pad_choose(3, 115); // not below the choice count
    mac_pad_choose(26, 1);
    mac_pad_choose(3, -1);
    EXPECT_STREQ(mac_pad_mapping_name(3), "KEY");
    // Each command carries the whole mapping as it was when queued, so the three calls show its
    // steps and not three times the final state.
    EXPECT_EQ(drained(), (Calls{"pad_set_mapping 1:60 0:0", "pad_set_mapping 0:0 0:0", "pad_set_mapping 0:0 1:7"}));

    EXPECT_STREQ(mac_pad_slot_name(26), "");
    EXPECT_STREQ(mac_pad_slot_name(-1), "");
    EXPECT_STREQ(mac_pad_mapping_name(26), "");
    EXPECT_EQ(mac_pad_choice_count(26), 0);
    EXPECT_STREQ(mac_pad_choice_name(26, 0), "");
    EXPECT_STREQ(mac_pad_choice_name(0, 115), "NONE");
    EXPECT_STREQ(mac_pad_choice_name(0, 5), "KEY");
}

// Does not use the fixture, which would mark the machine as running.
TEST(MacStopped, InputIsNotQueuedWhileTheMachineIsStoppedButSettingsAre)
{
    mac::run_state().running.store(false);
    mac::drain_commands();
    uint32_t queued = mac_queued_count();
    for (int i = 0; i < 1000; ++i) {
        mac_mouse(1, 1, 0, 0);
        mac_pad_stick(0, 0, 1.0f, 0.0f);
        // Alternates press and release, so the calls cannot be dropped merely as repeats.
        mac_hid_key(0x04, i & 1);
        mac_x68k_key(0x10, i & 1);
        mac_nmi();
    }
    EXPECT_EQ(mac_queued_count(), queued) << "nothing piles up while stopped";
    mac_set_cpu_mhz(25);
    mac_set_layout_jis(1);
    // Both settings wait in the queue, but the layout is kept in the host, so only the clock
    // reaches the core.
    EXPECT_EQ(mac::command_queue().pending(), 2u);
    fake::clearCalls();
    mac::drain_commands();
    EXPECT_EQ(fake::calls(), (Calls{"set_cpu_mhz 25"}));
}

TEST(MacSetup, FillsTheTableAndSetsTheMidiMaskEvenWhenARomIsMissing)
{
    fake::clearCalls();
    fake::setInitResult(-1, "cgrom.dat");
    const char *missing = nullptr;
    // A failed start still sets the MIDI mask after the init call, and the failure and the missing
    // file's name are passed on. The ROM folder is given to the sound modules before the core
    // starts.
    EXPECT_EQ(mac::setup_machine("/data/Vonta", &missing), -1);
    EXPECT_STREQ(missing, "cgrom.dat");
    EXPECT_EQ(fake::calls(), (Calls{"synth_set_rom_folder /data/Vonta", "init /data/Vonta", "set_midi_kinds 30"}));
    const x68k_host_ops *ops = fake::initOps();
    // The core receives the address of the shared host table, not of a temporary copy.
    ASSERT_EQ(ops, &mac::host_table());
    EXPECT_NE(ops->midi_out, nullptr);
    EXPECT_NE(ops->audio_out, nullptr);
    EXPECT_NE(ops->rename, nullptr);
    EXPECT_EQ(ops->opm_event, nullptr);
    EXPECT_EQ(ops->media_ready, nullptr);
    // Restores success for the last check and for later tests, and drops the stored text pointer.
    fake::setInitResult(0, nullptr);
    EXPECT_EQ(mac::setup_machine("/data/Vonta", &missing), 0);
}
