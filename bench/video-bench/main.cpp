// Frames per host second of the whole machine for a static text screen and for a full-screen
// 65,536-colour graphic whose scroll position changes every frame (every line recomposed). Each
// figure is the median of five runs of about a second of this thread's CPU time (more until a
// few seconds are spent), followed by its cost per frame, per displayed line and per pixel.
// video-bench [--frames N]: runs of N frames instead of a second each, five of them.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/support/count_option.h"
#include "bench/support/repeat.h"
#include "common/cpu_level.h"
#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

struct Rate {
    double frameSeconds = 0; // median host seconds per frame
    int width = 0, height = 0;
};

// Runs of about 'target' thread seconds each (of runFrames frames when not 0); 'step' runs
// before each frame with the frame's number.
template <class Step> Rate measure(double target, long runFrames, Step step)
{
    x68k_frame frame{};
    long frames = 0;
    std::vector<double> perFrame;
    bench::repeatRuns(5, runFrames ? 0.0 : 5 * target, [&] {
        long first = frames;
        double start = bench::threadSeconds(), now = start;
        while (runFrames ? frames - first < runFrames : now - start < target) {
            long chunk = runFrames ? std::min(50L, runFrames - (frames - first)) : 50;
            for (long i = 0; i < chunk; ++i, ++frames) {
                step(frames);
                x68k_run_frame(&frame);
            }
            now = bench::threadSeconds();
        }
        perFrame.push_back((now - start) / double(frames - first));
        return now - start;
    });
    return Rate{bench::median(perFrame), frame.width, frame.height};
}

void printCosts(const char *name, const Rate &r)
{
    double ns = r.frameSeconds * 1e9;
    std::printf("%s ns per frame: %.0f\n", name, ns);
    if (r.height > 0 && r.width > 0) {
        std::printf("%s ns per line: %.1f\n", name, ns / r.height);
        std::printf("%s ns per pixel: %.3f\n", name, ns / (double(r.width) * r.height));
    }
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    long runFrames = 0;
    int status = 0;
    if (!bench::countOption(argc, argv, "video-bench", "--frames", 0, 1000000000, runFrames, status))
        return status;
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    if (x68k_init(&ops, VONTA_VIDEO_BENCH_DATA, &missing) != 0) {
        std::fprintf(stderr, "video-bench: %s missing in %s\n", missing ? missing : "?", VONTA_VIDEO_BENCH_DATA);
        return 1;
    }
    x68k_frame frame{};
    for (int i = 0; i < 10; ++i) // the stand-in program fills the text screen, then stops
        x68k_run_frame(&frame);
    Rate still = measure(1.0, runFrames, [](long) {});

    // A 512 x 512 65,536-colour picture, graphic position 0 on, text off.
    x68k::MemoryBus &bus = x68k::processMachine().bus;
    bus.write16(0xE80028, 0x0316);                      // R20: 65,536 colours, 31 kHz
    bus.write16(0xE82400, 0x0003);                      // video R0: 65,536 colours
    bus.write16(0xE82600, 0x000F);                      // video R2: graphic on
    for (uint32_t i = 0; i < 256; ++i)                  // palette: the 65,536-colour ramp
        bus.write16(0xE82000 + 2 * i, uint16_t(((i & ~1u) << 8) | (i & ~1u) | 1));
    for (uint32_t k = 0; k < 512 * 512; ++k)
        bus.write16(0xC00000 + 2 * k, uint16_t(k * 0x9E37u + (k >> 9) * 0x45u));
    Rate animated = measure(1.0, runFrames, [&bus](long n) {
        bus.write16(0xE8001A, uint16_t(n & 0x1FF)); // R13: graphic page 0 scroll Y
        bus.write16(0xE80018, uint16_t((3 * n) & 0x1FF));
    });
    std::printf("static frames/s: %.0f\n", 1 / still.frameSeconds);
    std::printf("animated frames/s: %.0f\n", 1 / animated.frameSeconds);
    printCosts("static", still);
    printCosts("animated", animated);
    return 0;
}
