// A program that sends a note right after reset, started as the program starts: the machine set
// up from the data folder, the settings' module chosen, then the audio output, the sound-module
// thread and the emulation thread started together, so that the module still loads while the
// program plays. The note is heard once the module is ready, on every module.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/app/program.h"
#include "host/audio/audio_output.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"
#include "tests/host/fake_audio_device.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 48000;

struct StartupCase {
    const char *name;
    const char *kit;
    double f0; // the kit's pitch for key 69 on channel 2, Hz
};

void PrintTo(const StartupCase &c, std::ostream *os) { *os << c.name; }

const StartupCase kCases[] = {
    {"SC55", "sc55", 840.9}, // the kit's key 60 is 500 Hz
    {"SC88Pro", "sc88pro", 440.0},
    {"CM64", "cm64", 441.89},
    {"MU2000", "mu2000", 441.0},
};

// The module the settings choose, as applying them chooses it.
int32_t g_chosen = 0;
void chooseModule() { synth_set_kind(g_chosen); }

// The device's output as 16-bit stereo (the machine's own sound is silent here).
std::vector<int16_t> heard(FakeAudioDevice &device)
{
    std::vector<int32_t> out = device.output();
    std::vector<int16_t> samples(out.size());
    for (size_t i = 0; i < out.size(); ++i)
        samples[i] = int16_t(out[i] >> 16);
    return samples;
}

// The first frame louder than 'level', or -1.
int64_t onset(const std::vector<int16_t> &audio, int level)
{
    for (size_t i = 0; i < audio.size(); ++i)
        if (std::abs(int(audio[i])) > level)
            return int64_t(i / 2);
    return -1;
}

class StartupMidi : public ::testing::TestWithParam<StartupCase> {
protected:
    // The program's data folder for the whole suite: it is taken once per process.
    static void SetUpTestSuite()
    {
        home_ = new TempDir;
        ::setenv("XDG_DATA_HOME", home_->path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete home_;
        home_ = nullptr;
    }
    void TearDown() override
    {
        app::stop_machine();
        mac::audio_use_device(nullptr);
    }

    static TempDir *home_;
    FakeAudioDevice device_{480, std::chrono::microseconds(5333)}; // 256 frames at 48 kHz
};

TempDir *StartupMidi::home_ = nullptr;

TEST_P(StartupMidi, NoteSentRightAfterResetIsHeard)
{
    const StartupCase &c = GetParam();
    const probe::Adapter *kit = probe::find_adapter(c.kit);
    ASSERT_NE(kit, nullptr);
    const std::string folder = app::data_folder();
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char *rom : {"iplrom.dat", "cgrom.dat"})
        fs::copy_file(std::string(VONTA_ROMS_DIR "/midi_note_at_once/") + rom, folder + "/" + rom);
    std::string message;
    ASSERT_TRUE(kit->mkroms(folder + "/" + synth::kind_info(kit->kind).folder, {}, message)) << message;

    // No module loaded yet, as at a program start; nothing left in the rings of an earlier case.
    synth::install_modules(synth::built_in_modules());
    mac::module_audio_ring().drop(mac::AudioRing::kFrames);
    mac::machine_audio_ring().drop(mac::AudioRing::kFrames);
    mac::audio_use_device(&device_);
    g_chosen = modules::number_of(kit->kind);
    const uint32_t sent = synth_midi_in_count(), dropped = synth_midi_dropped_count();
    ASSERT_EQ(app::start_machine(&chooseModule), nullptr);

    // The note, held, for 300 ms after it begins.
    std::vector<int16_t> audio;
    int64_t first = -1;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        audio = heard(device_);
        first = onset(audio, 1000);
        if (first >= 0 && audio.size() / 2 >= size_t(first) + kRate * 3 / 10)
            break;
    }
    ASSERT_GE(first, 0) << "nothing heard; status \"" << synth_status_text() << "\", MIDI IN "
                        << synth_midi_in_count() - sent;
    EXPECT_EQ(synth_midi_in_count() - sent, 1u);
    EXPECT_EQ(synth_midi_dropped_count(), dropped);
    EXPECT_EQ(synth_active_kind(), g_chosen);
    double f0 = probe::strongest_frequency(audio, kRate, size_t(first) + kRate / 10, kRate / 5);
    EXPECT_NEAR(f0, c.f0, c.f0 * 0.005);
}

INSTANTIATE_TEST_SUITE_P(Modules, StartupMidi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase> &info) { return std::string(info.param.name); });

} // namespace
