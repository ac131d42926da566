// Frames per host second of the whole machine for a static text screen and for a full-screen
// 65,536-colour graphic whose scroll position changes every frame (every line recomposed).
// video-bench [--frames N]: rounds of N frames instead of half a second each.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/support/count_option.h"
#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of three rounds of about 'target' host seconds each (of roundFrames frames when not
// 0); 'step' runs before each frame with the frame's number.
template <class Step> double framesPerSecond(double target, long roundFrames, Step step)
{
    x68k_frame frame{};
    long frames = 0;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        long first = frames;
        double start = seconds(), now = start;
        while (roundFrames ? frames - first < roundFrames : now - start < target) {
            long chunk = roundFrames ? std::min(50L, roundFrames - (frames - first)) : 50;
            for (long i = 0; i < chunk; ++i, ++frames) {
                step(frames);
                x68k_run_frame(&frame);
            }
            now = seconds();
        }
        double rate = double(frames - first) / (now - start);
        if (rate > best)
            best = rate;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    long roundFrames = bench::countOption(argc, argv, "video-bench", "--frames", 0, 1000000000);
    if (roundFrames < 0)
        return 1;
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    if (x68k_init(&ops, VONTA_VIDEO_BENCH_DATA, &missing) != 0) {
        std::fprintf(stderr, "video-bench: %s missing in %s\n", missing ? missing : "?", VONTA_VIDEO_BENCH_DATA);
        return 1;
    }
    x68k_frame frame{};
    for (int i = 0; i < 10; ++i) // the stand-in program fills the text screen, then stops
        x68k_run_frame(&frame);
    double still = framesPerSecond(0.5, roundFrames, [](long) {});

    // A 512 x 512 65,536-colour picture, graphic position 0 on, text off.
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    bus.write16(0xE80028, 0x0316);                      // R20: 65,536 colours, 31 kHz
    bus.write16(0xE82400, 0x0003);                      // video R0: 65,536 colours
    bus.write16(0xE82600, 0x000F);                      // video R2: graphic on
    for (uint32_t i = 0; i < 256; ++i)                  // palette: the 65,536-colour ramp
        bus.write16(0xE82000 + 2 * i, uint16_t(((i & ~1u) << 8) | (i & ~1u) | 1));
    for (uint32_t k = 0; k < 512 * 512; ++k)
        bus.write16(0xC00000 + 2 * k, uint16_t(k * 0x9E37u + (k >> 9) * 0x45u));
    double animated = framesPerSecond(0.5, roundFrames, [&bus](long n) {
        bus.write16(0xE8001A, uint16_t(n & 0x1FF)); // R13: graphic page 0 scroll Y
        bus.write16(0xE80018, uint16_t((3 * n) & 0x1FF));
    });
    std::printf("static frames/s: %.0f\n", still);
    std::printf("animated frames/s: %.0f\n", animated);
    return 0;
}
