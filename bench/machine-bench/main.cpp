// Machine speed: frames per second of an idle machine, and one schedule-and-fire pair. Each
// figure is the median of five runs (and more until a few seconds are spent) of this thread's
// CPU time, followed by its cost in nanoseconds.
// machine-bench [FOLDER] [--frames N]: runs of N frames instead of one second each, five of them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/machine_start.h"
#include "bench/support/repeat.h"
#include "common/cpu_level.h"
#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/x68k.h"
#include "tools/options.h"

namespace {

uint64_t fired = 0;
void countFire(void *, uint32_t) { ++fired; }

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("machine-bench", "usage: machine-bench [FOLDER] [--frames N]\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string folder;
    long runFrames = 0;
    while (args.next())
        if (!args.number("--frames", 1L, 1000000000L, runFrames) && !args.operand(folder))
            args.unknown();
    if (args.failed())
        return args.usageError();
    if (!bench::startMachine(folder.empty() ? VONTA_IDLE_ROM_DIR : folder.c_str()))
        return 1;
    x68k_frame frame{};
    for (int i = 0; i < 50; ++i)
        x68k_run_frame(&frame);
    // Runs of 100-frame batches for about a second each, or of the frames asked for.
    std::vector<double> perFrame;
    bench::repeatRuns(5, runFrames ? 0.0 : 5.0, [&] {
        double start = bench::threadSeconds(), elapsed = 0;
        long frames = 0;
        do {
            long step = runFrames ? std::min(100L, runFrames - frames) : 100;
            for (long i = 0; i < step; ++i)
                x68k_run_frame(&frame);
            frames += step;
            elapsed = bench::threadSeconds() - start;
        } while (runFrames ? frames < runFrames : elapsed < 1.0);
        perFrame.push_back(elapsed / double(frames));
        return elapsed;
    });
    double frameSeconds = bench::median(perFrame);
    std::printf("idle frames/s: %.0f\n", 1 / frameSeconds);

    x68k::Machine &m = x68k::processMachine();
    int slot = m.events.add(&countFire, nullptr);
    if (slot < 0) {
        std::printf("schedule+fire ns: no free slot\n");
        return 1;
    }
    const int pairs = 2000000;
    int runs = 0;
    std::vector<double> pairSeconds = bench::repeatRuns(5, runFrames ? 0.0 : 2.0, [&] {
        ++runs;
        double start = bench::threadSeconds();
        for (int i = 0; i < pairs; ++i) {
            m.events.schedule(slot, 1000, 0);
            m.runDevices(1000);
        }
        return bench::threadSeconds() - start;
    });
    if (fired != uint64_t(pairs) * uint64_t(runs)) {
        std::printf("schedule+fire ns: %llu of %llu fired\n", (unsigned long long)fired,
                    (unsigned long long)pairs * uint64_t(runs));
        return 1;
    }
    std::printf("schedule+fire ns: %.1f\n", bench::median(pairSeconds) * 1e9 / pairs);
    std::printf("ns per frame: %.0f\n", frameSeconds * 1e9);
    return 0;
}
