// A stand-in program sends a note-on and a system exclusive through the MIDI board; the host
// receives exactly those messages, and a power reset adds the reset messages before the
// program runs again.
#include <vector>

#include <gtest/gtest.h>

#include "machine/x68k.h"
#include "tests/support/file_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
std::vector<Bytes> received;

void midiOut(const uint8_t *bytes, int32_t length) { received.emplace_back(bytes, bytes + length); }

TEST(MidiRom, HostReceivesExactlyTheProgramsMessages)
{
    static x68k_host_ops ops = testsupport::fileHostTable(false);
    ops.midi_out = &midiOut;
    ASSERT_EQ(x68k_init(&ops, VONTA_ROMS_DIR "/midi_send", nullptr), 0);
    x68k_set_midi_kinds(30);
    x68k_set_midi_kind(1);
    x68k_frame frame;
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);
    const std::vector<Bytes> program{{0x90, 0x3C, 0x64}, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}};
    EXPECT_EQ(received, program);

    received.clear();
    x68k_power_reset();
    std::vector<Bytes> reset;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        reset.push_back({uint8_t(0xB0 | ch), 0x78, 0x00});
        reset.push_back({uint8_t(0xB0 | ch), 0x7B, 0x00});
    }
    reset.push_back({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    EXPECT_EQ(received, reset);
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);
    reset.insert(reset.end(), program.begin(), program.end());
    EXPECT_EQ(received, reset);

    received.clear();
    x68k_set_midi_kind(0); // no module: the board drops its messages
    x68k_power_reset();
    received.clear();
    for (int i = 0; i < 5; ++i)
        x68k_run_frame(&frame);
    EXPECT_TRUE(received.empty());
}

} // namespace
