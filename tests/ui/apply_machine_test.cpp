// The settings and the launcher over the real machine-control interface, down to the core
// calls its commands make (a recording stand-in for the core).
#include <gtest/gtest.h>

#include "ui/launcher/launcher.h"
#include "host/mac/command_queue.h"
#include "tests/host/fakes.h"
#include "tests/host/temp_dir.h"
#include "tests/ui/fakes.h"
#include "ui/desktop_ui.h"
#include "ui/settings.h"

using Calls = std::vector<std::string>;

namespace {

// Clears the record before running the queue, so the result holds just the calls made by commands
// still waiting. Commands left over from earlier would run here too, which is why each test drains
// once before it starts.
Calls drained()
{
    fake::clearCalls();
    mac::drain_commands();
    return fake::calls();
}

} // namespace

TEST(SettingsIntoTheMachine, ApplyQueuesTheCoreCallsAndRefusesMissingImages)
{
    TempDir dir;
    uifake::reset();
    mac::drain_commands();
    std::string image = dir.file("a.xdf", std::string(1261568, '\0'));
    Settings s;
    s.cpu = 25;
    s.ram = 6;
    s.fdWait = 1;
    s.midi = 0;
    s.bootRestorePresent = true;
    s.bootRestore = 2;
    s.slots[0] = image;
    s.slots[4] = dir.path("gone.hds");
    // Filled in by settings_apply, one flag per slot; it tells a refused image from an empty slot,
    // since both end as the same "(null)" call.
    std::array<bool, kDiskSlots> failed{};
    settings_apply(s, failed);
    // The missing SCSI image is refused at once and its slot ejected.
    Calls expected = {"set_cpu_mhz 25",
                      "set_ram_mb 6",
                      "set_fd_wait 1",
                      "pad_set_mapping 1:60 0:0",
                      "pad_set_mode 0",
                      "set_boot_device 2",
                      "fd_insert 0 " + image,
                      "fd_insert 1 (null)",
                      "hd_set 0 (null)",
                      "hd_set 1 (null)"};
    // Ids 0 to 6 each get an eject, seven calls after the ten above, though only one SCSI path was
    // set.
    for (int id = 0; id <= 6; ++id)
        expected.push_back("scsi_set " + std::to_string(id) + " (null)");
    // Compares whole vectors, so an extra call or a changed order fails as well.
    EXPECT_EQ(drained(), expected);
    EXPECT_TRUE(failed[4]);
    EXPECT_FALSE(failed[0]);
}

TEST(SettingsIntoTheMachine, RefusedLaunchQueuesNothing)
{
    TempDir dir;
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    uifake::reset();
    mac::drain_commands();
    current_playlist.clear();
    std::string present = dir.file("a.xdf", "x");
    dir.file("b.xdf", "x");
    std::string list = dir.file("l.m3u", "a.xdf\nb.xdf\n");
    std::filesystem::remove(dir.path("b.xdf")); // refused while resolving
    open_launch_file(list);
    EXPECT_EQ(notice_text, "Cannot use l.m3u. Its entry b.xdf: there is no such file.");
    // a.xdf exists, yet it is not inserted either: one missing entry refuses the whole list.
    EXPECT_TRUE(drained().empty());

    open_launch_file(present);
    // The reset comes last, after both drives and the boot device are set.
    EXPECT_EQ(drained(), (Calls{"fd_insert 0 " + present, "fd_insert 1 (null)", "set_boot_device -1", "power_reset"}));
}
