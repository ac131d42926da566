// Each built-in sound module played through the program's own path: its test kit in the data
// folder (taken by its file names, as a user's dumps are), the machine running a program that plays a note through the emulated MIDI board, the
// sound-module host rendering the module into the module audio ring, and the synth panel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/audio/audio_output.h"
#include "host/emu/machine_setup.h"
#include "host/mac/command_queue.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"
#include "machine/x68k.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kScript = 0x100; // SRAM offset of the program's MIDI script

struct ModuleCase {
    const char *name;
    const char *kit;                // the adapter that writes the kit
    std::vector<std::string> flags; // mkroms flags
    Bytes note_on, note_off;
    double f0;          // the kit's documented pitch for the note, Hz
    const char *status; // the module's status: the kit is taken by its file names
};

void PrintTo(const ModuleCase &c, std::ostream *os) { *os << c.name; }

// One line per module (and per model or section worth its own path).
constexpr const char *kCm64ByName = "CM-64 ready: dumps not verified (taken by file name)";

const ModuleCase kCases[] = {
    {"SC55", "sc55", {}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, 500.0,
     "SC-55 ready: dumps not verified (taken by file name)"},
    {"SC88Pro", "sc88pro", {}, {0x90, 0x45, 0x64}, {0x80, 0x45, 0x00}, 440.0,
     "SC-88Pro ready: dumps not verified (taken by file name)"},
    {"CM64_CM32LPart", "cm64", {}, {0x91, 0x45, 0x64}, {0x81, 0x45, 0x00}, 441.89, kCm64ByName},
    {"CM64_CM32PPart", "cm64", {}, {0x9A, 0x45, 0x64}, {0x8A, 0x45, 0x00}, 500.0, kCm64ByName},
    {"CM32L", "cm64", {"--model", "cm32l"}, {0x91, 0x45, 0x64}, {0x81, 0x45, 0x00}, 441.89,
     "CM-32L ready: dumps not verified (taken by file name)"},
    {"MT32", "cm64", {"--model", "mt32"}, {0x91, 0x45, 0x64}, {0x81, 0x45, 0x00}, 441.89,
     "MT-32 ready: dumps not verified (taken by file name)"},
    {"MU2000", "mu2000", {}, {0x90, 0x45, 0x64}, {0x80, 0x45, 0x00}, 441.0,
     "MU2000 ready: dumps not verified (flash revision unknown, read as the modelled one)"},
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The next 'frames' frames the sound-module thread renders, as interleaved 16-bit stereo;
// shorter when the thread stops delivering.
std::vector<int16_t> capture(uint32_t frames)
{
    std::vector<int16_t> out;
    out.reserve(2 * size_t(frames));
    std::vector<int32_t> block(2 * 1024);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.size() < 2 * size_t(frames) && std::chrono::steady_clock::now() < give_up) {
        uint32_t want = std::min<uint32_t>(1024, frames - uint32_t(out.size() / 2));
        uint32_t got = mac::module_audio_ring().readShifted(block.data(), want);
        for (uint32_t i = 0; i < 2 * got; ++i)
            out.push_back(int16_t(block[i] >> 16));
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return out;
}

uint32_t ms(uint32_t milliseconds) { return milliseconds * kRate / 1000; }

// RMS over frames [from, to).
double rms(const std::vector<int16_t> &audio, uint32_t from, uint32_t to)
{
    double sum = 0;
    for (size_t i = 2 * size_t(from); i < 2 * size_t(to) && i < audio.size(); ++i)
        sum += double(audio[i]) * double(audio[i]);
    return to > from ? std::sqrt(sum / (2.0 * (to - from))) : 0;
}

// Runs machine frames until the MIDI board has handed 'count' messages to the host since
// 'base'; false after 'limit' frames.
bool runUntilMessages(uint32_t base, uint32_t count, int limit)
{
    x68k_frame frame;
    for (int i = 0; i < limit; ++i) {
        if (synth_midi_in_count() - base >= count)
            return true;
        x68k_run_frame(&frame);
    }
    return synth_midi_in_count() - base >= count;
}

void writeScript(const std::vector<Bytes> &blocks)
{
    uint32_t at = kScript;
    for (const Bytes &b : blocks) {
        x68k_sram_write(at++, int(b.size()));
        for (uint8_t byte : b)
            x68k_sram_write(at++, byte);
    }
    x68k_sram_write(at, 0);
}

// The panel's picture while the module is active and its sound is taken from the ring, as
// the user interface draws it at each of its frames: its return code, and whether it holds
// more than one colour.
int32_t drawPanel(int kind, bool &varied)
{
    const int32_t w = kind == 4 ? 480 : 741, h = kind == 4 ? 152 : 268;
    std::vector<uint16_t> pixels(size_t(w) * size_t(h), 0);
    int32_t drawn = 0;
    // The panel never waits: a display state may need a rendered chunk first.
    for (int i = 0; i < 50 && drawn == 0; ++i) {
        drawn = synth_render_panel(pixels.data(), w, h);
        if (drawn == 0)
            capture(ms(10));
    }
    varied = std::any_of(pixels.begin(), pixels.end(), [&](uint16_t p) { return p != pixels[0]; });
    return drawn;
}

// Captures until 100 ms in a row are digital silence; the milliseconds waited, or -1 when the
// module still sounds after 'limit_ms'. A module may clear its last effect residues only after
// seconds of quiet (the SC-88Pro after 131,072 quiet samples, 4.1 s).
int64_t msUntilSilence(uint32_t limit_ms)
{
    uint32_t quiet = 0, waited = 0;
    while (quiet < ms(100)) {
        if (waited >= ms(limit_ms))
            return -1;
        std::vector<int16_t> more = capture(ms(10));
        if (more.size() != 2 * size_t(ms(10)))
            return -1;
        quiet = probe::measure(more).peak == 0 ? quiet + ms(10) : 0;
        waited += ms(10);
    }
    return int64_t(waited) * 1000 / kRate;
}

class ModulePath : public ::testing::TestWithParam<ModuleCase> {
protected:
    void TearDown() override
    {
        // The next case loads its module afresh (a CM-64 family instance outlives a load).
        synth_stop();
        synth::tool_unload(synth::state().active_kind.load());
        synth_set_kind(0);
    }

    // The kit in the data folder, the machine set up with the script in its SRAM, the module
    // loaded by the host and its ring emptied; the program has not run yet.
    void start(const std::vector<Bytes> &script)
    {
        const ModuleCase &c = GetParam();
        kit = probe::find_adapter(c.kit);
        ASSERT_NE(kit, nullptr);
        for (const char *rom : {"iplrom.dat", "cgrom.dat"})
            std::filesystem::copy_file(std::string(VONTA_ROMS_DIR "/midi_script/") + rom, data.path(rom));
        std::string message;
        ASSERT_TRUE(kit->mkroms(data.path(synth::kind_info(kit->kind).folder), c.flags, message)) << message;

        synth_stop();
        synth::install_modules(synth::built_in_modules());
        const char *missing = nullptr;
        ASSERT_EQ(mac::setup_machine(data.path().c_str(), &missing), 0) << (missing ? missing : "");
        writeScript(script);
        mac::raise_audio_target(1024);
        synth_set_kind(number());
        synth_start();
        ASSERT_TRUE(waitFor([&] { return synth_active_kind() == number() && synth_loading_kind() == 0; }, 60000))
            << synth_status_text();
        EXPECT_STREQ(synth_status_text(), c.status);
        // Every file of the folder is in the load's report.
        std::vector<SynthFileLine> report = synth_file_report(number());
        EXPECT_EQ(report.size(), size_t(std::distance(std::filesystem::directory_iterator(data.path(synth::kind_info(kit->kind).folder)),
                                                      std::filesystem::directory_iterator())));
        for (const SynthFileLine &line : report)
            EXPECT_TRUE(line.verdict.rfind("not used", 0) && line.verdict.rfind("refused", 0)) << line.name << ": " << line.verdict;
        mac::drain_commands(); // the machine learns which module is connected
        mac::module_audio_ring().drop(mac::AudioRing::kFrames); // an earlier module's sound
        base = synth_midi_in_count();
    }

    // The kit's module kind as the settings and the machine number it.
    int32_t number() const { return modules::number_of(kit->kind); }

    const probe::Adapter *kit = nullptr;
    uint32_t base = 0;
    TempDir data;
};

TEST_P(ModulePath, ProgramNoteSoundsThroughTheMidiBoard)
{
    const ModuleCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({c.note_on, c.note_off}));

    // The program runs and waits: the module is silent.
    ASSERT_FALSE(runUntilMessages(base, 1, 2));
    std::vector<int16_t> before = capture(ms(100));
    ASSERT_EQ(before.size(), 2 * size_t(ms(100)));
    EXPECT_EQ(probe::measure(before).peak, 0);

    // The note: it sounds at once, at the kit's pitch, and the panel draws.
    ASSERT_TRUE(runUntilMessages(base, 1, 60));
    std::vector<int16_t> held = capture(ms(400));
    ASSERT_EQ(held.size(), 2 * size_t(ms(400)));
    probe::Levels onset = probe::measure(held);
    EXPECT_GE(onset.first_nonzero, 0);
    EXPECT_LT(onset.first_nonzero, int64_t(ms(100)));
    double held_rms = rms(held, ms(100), ms(400));
    EXPECT_GT(held_rms, 500.0);
    double f0 = probe::strongest_frequency(held, kRate, ms(100), ms(300));
    EXPECT_NEAR(f0, c.f0, c.f0 * 0.005);
    bool varied = false;
    EXPECT_EQ(drawPanel(number(), varied), kit->kind == modules::ModuleKind::Mu2000 ? 2 : 1);
    EXPECT_TRUE(varied);

    // The note-off: the sound decays, down to digital silence.
    ASSERT_TRUE(runUntilMessages(base, 2, 60));
    std::vector<int16_t> after = capture(ms(800));
    ASSERT_EQ(after.size(), 2 * size_t(ms(800)));
    double early = rms(after, ms(50), ms(250)), late = rms(after, ms(550), ms(800));
    EXPECT_LT(early, held_rms * 0.75);
    EXPECT_LT(late, early * 0.5);
    EXPECT_LT(late, held_rms * 0.05);
    EXPECT_GE(msUntilSilence(8000), 0) << "still sounding 8.8 s after the note-off";
    EXPECT_EQ(synth_midi_in_count() - base, 2u);
    EXPECT_EQ(synth_active_kind(), number());
}

// A power reset while the note holds: the host's All Sound Off, All Notes Off and GS reset
// silence it before the restarted program plays again.
TEST_P(ModulePath, PowerResetSilencesAHeldNote)
{
    const ModuleCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({c.note_on}));
    ASSERT_TRUE(runUntilMessages(base, 1, 60));
    std::vector<int16_t> held = capture(ms(300));
    ASSERT_EQ(held.size(), 2 * size_t(ms(300)));
    double held_rms = rms(held, ms(100), ms(300));
    EXPECT_GT(held_rms, 500.0);

    x68k_power_reset();
    constexpr uint32_t kResetMessages = 33; // 16 x All Sound Off, 16 x All Notes Off, GS reset
    ASSERT_TRUE(runUntilMessages(base, 1 + kResetMessages, 3));
    std::vector<int16_t> after = capture(ms(800));
    ASSERT_EQ(after.size(), 2 * size_t(ms(800)));
    EXPECT_LT(rms(after, ms(550), ms(800)), held_rms * 0.05);
    EXPECT_GE(msUntilSilence(8000), 0) << "still sounding 8.8 s after the reset";
    EXPECT_EQ(synth_midi_in_count() - base, 1 + kResetMessages); // the program waits again
}

INSTANTIATE_TEST_SUITE_P(Modules, ModulePath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ModuleCase> &info) { return std::string(info.param.name); });

} // namespace
