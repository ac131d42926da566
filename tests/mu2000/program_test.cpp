// The road of a note from an emulated program to the MU2000: the machine's MIDI board, the
// host's MIDI ring and module thread, and the module audio ring carry a sounding note.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "host/audio/audio_output.h"
#include "host/emu/machine_setup.h"
#include "host/mac/command_queue.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"
#include "machine/x68k.h"
#include "modules/mu2000/internal.h"
#include "modules/mu2000/testkit/kit.h"

namespace {

// Polls done() about once a millisecond until it holds or ms have passed. The condition is tested
// before the deadline, so it gets at least one look even with ms at 0.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(Mu2000Program, ANoteFromTheMachineIsHeard)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("mu2000-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data);
    for (const char *rom : {"iplrom.dat", "cgrom.dat"})
        std::filesystem::copy_file(std::string(VONTA_ROMS_DIR "/midi_send/") + rom, data / rom,
                                   std::filesystem::copy_options::overwrite_existing);
    std::string message;
    ASSERT_TRUE(zez2000::kit::write_kit((data / "mu2000").string(), message)) << message;

    synth_stop();
    synth::install_modules(synth::built_in_modules());
    // The kit's profile is put in place while the synth is stopped, ahead of synth_start().
    zez2000::state_of(*synth::module_of(modules::ModuleKind::Mu2000))->profile = &zez2000::kit::profile();
    const char *missing = nullptr;
    ASSERT_EQ(mac::setup_machine(data.string().c_str(), &missing), 0);
    synth_set_rom_folder(data.string().c_str());
    mac::raise_audio_target(4096);
    synth_set_kind(4);
    synth_start();
    // Kind 4 may become active some time after synth_start() returns, so the machine runs no frame
    // until it has.
    ASSERT_TRUE(waitFor([] { return synth_active_kind() == 4; })) << synth_status_text();
    mac::drain_commands();
    // Audio queued during start-up is dropped, so that it cannot count towards the peak.
    mac::module_audio_ring().drop(mac::AudioRing::kFrames);

    // The program sends a note-on, then XG System On, which releases it again.
    x68k_frame frame;
    int32_t peak = 0;
    std::vector<int32_t> samples(2 * 1024);
    // Ends at the first non-zero peak, or after 60 frames, whose pauses alone add up to 300 ms.
    for (int i = 0; i < 60 && peak == 0; ++i) {
        x68k_run_frame(&frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        uint32_t n;
        // n counts stereo frames: 1024 of them fill the 2048 samples. Reading goes on until the
        // ring gives none.
        while ((n = mac::module_audio_ring().readShifted(samples.data(), 1024)) > 0)
            for (uint32_t k = 0; k < 2 * n; ++k)
                peak = std::max(peak, std::abs(samples[k] >> 16));
    }
    synth_stop();
    // With an error code remove_all reports failure without throwing, so the peak is still
    // checked.
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    EXPECT_GT(peak, 0);
}
