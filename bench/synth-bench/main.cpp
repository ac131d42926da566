// synth-bench: the sound-module host's own cost per 96-frame chunk (MIDI ring drain, the
// module entries' calls, gain, loudness test and the module audio ring), measured on passes
// of the sound-module thread's loop over a module whose entries do almost nothing.
// synth-bench [--passes N]: N passes per round (default 400,000).
#include <chrono>
#include <cstdio>

#include "bench/support/count_option.h"
#include "common/cpu_level.h"
#include "host/audio/audio_output.h"
#include "host/synth/synth_host.h"
#include "host/synth/synth_state.h"

namespace {

volatile uint32_t sink;

int32_t midiIn(const uint8_t *bytes, int32_t length)
{
    sink = sink + bytes[0] + uint32_t(length);
    return length;
}
void render(int16_t *out, int32_t frames)
{
    for (int32_t i = 0; i < 2 * frames; ++i)
        out[i] = int16_t((i & 15) - 8);
}
// A module that loads without files and does almost nothing, through the module interface.
class IdleModule final : public modules::Module {
public:
    modules::FolderRules folder_rules() const override { return {false, false}; }
    void begin_load() override {}
    void offer_file(std::vector<uint8_t> &, modules::FileReport &) override {}
    void abandon_load() override {}
    bool load(const modules::LoadInputs &, modules::FileReport &, std::string &) override { return true; }
    void reset() override {}
    int32_t midi_in(const uint8_t *bytes, int32_t length) override { return midiIn(bytes, length); }
    void render(int16_t *out, int32_t frames) override { ::render(out, frames); }
    modules::Display display() const override { return modules::Display::FrontPanel; }
    bool panel_state(modules::PanelState &, uint64_t) override { return false; }
    void counters(modules::Counters &) const override {}
    std::string status() const override { return {}; }
};

std::unique_ptr<modules::Module> makeIdle() { return std::make_unique<IdleModule>(); }

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    long wanted = 0;
    int status = 0;
    if (!bench::countOption(argc, argv, "synth-bench", "--passes", 400000, 1000000000, wanted, status))
        return status;
    const int passes = int(wanted);
    synth::install_modules(synth::ModuleSet{{nullptr, &makeIdle, nullptr, nullptr, nullptr}});
    synth::HostState &s = synth::state();
    mac::raise_audio_target(4096);
    mac::AudioRing &ring = mac::module_audio_ring();
    // The loop runs on this thread: the flag stands for a started sound-module thread.
    s.running.store(1);
    synth_set_kind(1);
    synth::ModuleKind current = synth::ModuleKind::Off;
    while (synth_active_kind() != 1 || current != synth::ModuleKind::Sc55)
        synth::thread_pass(current);
    synth_set_volume_db(6);

    const uint8_t messages[3][3] = {{0x90, 60, 100}, {0xB0, 7, 90}, {0x80, 60, 0}};
    int16_t chunk[2 * synth::kChunkFrames];
    double best = 1e9, renderOnly = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; ++i) {
            for (const auto &m : messages)
                synth_midi_out(m, 3);
            synth::thread_pass(current);
            ring.drop(synth::kChunkFrames);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; ++i) {
            for (const auto &m : messages)
                midiIn(m, 3);
            render(chunk, synth::kChunkFrames);
            sink = sink + uint32_t(chunk[i % 192]);
        }
        auto t2 = std::chrono::steady_clock::now();
        best = std::min(best, seconds(t1 - t0) / passes * 1e6);
        renderOnly = std::min(renderOnly, seconds(t2 - t1) / passes * 1e6);
    }
    s.running.store(0);
    std::printf("pass with 3 messages, gain +6 dB: %.3f us\n", best);
    std::printf("module entries alone: %.3f us\n", renderOnly);
    std::printf("module host overhead us per 96 frames: %.3f\n", std::max(0.0, best - renderOnly));
    return 0;
}
