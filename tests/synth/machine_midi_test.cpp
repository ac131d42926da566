// The road of a MIDI message from an emulated program: the MIDI board's complete messages
// reach the selected module through the machine's midi_out slot and the MIDI ring.
#include <filesystem>

#include "host/emu/machine_setup.h"
#include "host/mac/command_queue.h"
#include "machine/x68k.h"
#include "tests/synth/synth_fixture.h"

namespace {

using Bytes = testmod::Bytes;

TEST(MachineMidi, ProgramMessagesReachTheModuleInOrder)
{
    TempDir data;
    for (const char *rom : {"iplrom.dat", "cgrom.dat"})
        std::filesystem::copy_file(std::string(VONTA_ROMS_DIR "/midi_send/") + rom, data.path(rom));
    for (int i = 0; i < 5; ++i)
        testmod::write_file(data.path("sc55/rom" + std::to_string(i)), "SC55-" + std::to_string(i));

    synth_stop();
    testmod::reset();
    synth::install_modules(testmod::all_modules());
    const char *missing = nullptr;
    ASSERT_EQ(mac::setup_machine(data.path().c_str(), &missing), 0);
    mac::raise_audio_target(1024);
    synth_set_kind(1);
    synth_start();
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 1; }));
    mac::drain_commands(); // the machine learns which module is connected

    uint32_t before = synth_midi_in_count();
    x68k_frame frame;
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);
    const std::vector<Bytes> program{{0x90, 0x3C, 0x64}, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}};
    ASSERT_TRUE(waitFor([&] { return testmod::midi(1).size() >= program.size(); }));
    EXPECT_EQ(testmod::midi(1), program);
    EXPECT_EQ(synth_midi_in_count() - before, 2u);

    // A power reset's messages follow in order: All Sound Off and All Notes Off on every
    // channel and the GS reset, then the program's again.
    testmod::clear_midi();
    x68k_power_reset();
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);
    ASSERT_TRUE(waitFor([&] { return testmod::midi(1).size() >= 35; }));
    std::vector<Bytes> got = testmod::midi(1);
    ASSERT_EQ(got.size(), 35u);
    EXPECT_EQ(got[0], (Bytes{0xB0, 0x78, 0x00}));
    EXPECT_EQ(got[31], (Bytes{0xBF, 0x7B, 0x00}));
    EXPECT_EQ(got[32], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    EXPECT_EQ(got[33], program[0]);
    EXPECT_EQ(got[34], program[1]);
    synth_stop();
}

} // namespace
