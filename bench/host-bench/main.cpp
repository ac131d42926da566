// Host hand-over costs: one full picture published and taken through the frame exchange, and
// one 256-frame pull of both audio rings.
// host-bench [--rounds N]: N pictures and N ring fills (default 2,000 and 4,000).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/count_option.h"
#include "common/cpu_level.h"
#include "host/audio/audio_output.h"
#include "host/emu/frame_exchange.h"

namespace {

using Clock = std::chrono::steady_clock;

// Publishes and takes in turn on one thread, so each picture should be taken before the next one
// replaces it. The result is the mean time of one such pair; 'rounds' must not be 0.
double frameExchangeUs(int rounds)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    std::vector<uint16_t> picture(800 * 600);
    std::vector<uint16_t> shown(800 * 600);
    PresenterFrame record{shown.data(), 0, 0, 0, 0};
    x68k_frame frame{};
    frame.pixels = picture.data();
    frame.width = 800;
    frame.height = 600;
    frame.stride = 800;
    frame.frame_ready = 1;
    frame.aspect_x1000 = 1333;
    int taken = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        // Changes one pixel a round, so that after the first round each picture differs from the
        // one before: round 1,000 writes 1000 over the 0 at index 0.
        picture[size_t(i % 1000)] = uint16_t(i);
        exchange->publish(frame);
        taken += exchange->take(record);
    }
    auto t1 = Clock::now();
    if (taken != rounds)
        std::fprintf(stderr, "frame exchange: %d of %d pictures taken\n", taken, rounds);
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
}

// Fills both rings outside the timed part, then times the pulls that drain them; the result is the
// mean time of one pull.
double audioPullUs(int fills)
{
    auto audio = std::make_unique<mac::AudioShared>();
    std::vector<int16_t> block(2 * mac::AudioRing::kFrames);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t(i * 977);
    std::vector<int32_t> out(2 * 256);
    // Rounded down to whole pulls, so a fill holds enough frames for all of them.
    constexpr int kPullsPerFill = int(mac::AudioRing::kFrames / 256);
    double total = 0;
    for (int f = 0; f < fills; ++f) {
        audio->machine.write(block.data(), mac::AudioRing::kFrames);
        audio->module.write(block.data(), mac::AudioRing::kFrames);
        auto t0 = Clock::now();
        for (int p = 0; p < kPullsPerFill; ++p)
            mac::fill_from_rings(*audio, false, out.data(), 256);
        total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    // An underrun means that some pulls found too few frames and the figure is not that of full
    // ones. It is reported, but the figure is still printed.
    if (audio->underruns.load() != 0)
        std::fprintf(stderr, "audio pull: %u underruns\n", audio->underruns.load());
    return total / (fills * kPullsPerFill);
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    // 0 stands for "not given", because the two measurements have different defaults; a given N
    // serves both. The upper limit of 10,000,000 keeps the casts to int exact.
    long rounds = 0;
    int status = 0;
    if (!bench::countOption(argc, argv, "host-bench", "--rounds", 0, 10000000, rounds, status))
        return status;
    double frame = frameExchangeUs(rounds ? int(rounds) : 2000);
    double audio = audioPullUs(rounds ? int(rounds) : 4000);
    std::printf("frame exchange us: %.1f\n", frame);
    std::printf("audio pull us: %.2f\n", audio);
    return 0;
}
