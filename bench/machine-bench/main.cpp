// Machine speed: frames per host second of an idle machine, and one schedule-and-fire pair.
// machine-bench [FOLDER] [--frames N]: rounds of N frames instead of one second each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/support/machine_start.h"
#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/x68k.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

uint64_t fired = 0;
void countFire(void *, uint32_t) { ++fired; }

} // namespace

int main(int argc, char **argv)
{
    const char *folder = VONTA_IDLE_ROM_DIR;
    long roundFrames = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            roundFrames = std::strtol(argv[++i], nullptr, 10);
            if (roundFrames <= 0 || roundFrames > 1000000000) {
                std::fprintf(stderr, "machine-bench: bad frame count %s\n", argv[i]);
                return 1;
            }
        } else if (argv[i][0] != '-') {
            folder = argv[i];
        } else {
            std::fprintf(stderr, "usage: machine-bench [FOLDER] [--frames N]\n");
            return 1;
        }
    }
    if (!bench::startMachine(folder))
        return 1;
    x68k_frame frame{};
    for (int i = 0; i < 50; ++i)
        x68k_run_frame(&frame);
    // Best of three one-second rounds, so that other load on the host counts less.
    double best = 0;
    std::chrono::steady_clock::time_point start;
    double elapsed = 0;
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        int frames = 0;
        do {
            int step = roundFrames ? int(std::min(100L, roundFrames - frames)) : 100;
            for (int i = 0; i < step; ++i)
                x68k_run_frame(&frame);
            frames += step;
            elapsed = seconds(std::chrono::steady_clock::now() - start);
        } while (roundFrames ? frames < roundFrames : elapsed < 1.0);
        if (frames / elapsed > best)
            best = frames / elapsed;
    }
    std::printf("idle frames/s: %.0f\n", best);

    x68k::Machine &m = x68k::processMachine();
    int slot = m.events.add(&countFire, nullptr);
    if (slot < 0) {
        std::printf("schedule+fire ns: no free slot\n");
        return 1;
    }
    const int pairs = 2000000;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
        m.events.schedule(slot, 1000, 0);
        m.runDevices(1000);
    }
    elapsed = seconds(std::chrono::steady_clock::now() - start);
    if (fired != uint64_t(pairs)) {
        std::printf("schedule+fire ns: %llu of %d fired\n", (unsigned long long)fired, pairs);
        return 1;
    }
    std::printf("schedule+fire ns: %.1f\n", elapsed * 1e9 / pairs);
    return 0;
}
