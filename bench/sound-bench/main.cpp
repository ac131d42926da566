// Speed of the machine's sound: OPM (8 keyed channels with LFO, 62.5 kHz resampled to 48 kHz)
// and ADPCM mixing, each as a multiple of real time: emulated seconds per second of the
// rendering thread's CPU time, the median of repeated runs of the same load (at least seven,
// and more until a few seconds are spent), then the cost of one sample.
// sound-bench [--frames N]: runs of N 60 Hz frames (default 1,200), seven of them.
#include <cstdio>
#include <vector>

#include "bench/support/count_option.h"
#include "bench/support/repeat.h"
#include "common/cpu_level.h"
#include "machine/sound/adpcm.h"
#include "machine/sound/opm_render.h"

namespace {

constexpr long kFrames = 1200; // 20 emulated seconds

void write(vonta::OpmRender &r, uint8_t reg, uint8_t data)
{
    r.push(x68k_opm_event{0, 0, reg, data, 0});
}

// The OPM load from a fresh engine: the register writes, then 'frames' 800-frame chunks (one
// 60 Hz frame each); returns the thread seconds of the rendering.
double opm_run(long frames)
{
    vonta::OpmRender &r = vonta::OpmRender::instance();
    r.rebuild();
    r.apply(x68k_opm_event{0, 3, 0, 12, 0});
    write(r, 0x18, 0xc8); // LFO about 5.7 Hz, triangle, AM and PM depth
    write(r, 0x1b, 0x02);
    write(r, 0x19, 0x30);
    write(r, 0x19, 0x80 | 0x40);
    for (uint8_t c = 0; c < 8; ++c) {
        write(r, uint8_t(0x20 + c), uint8_t(0xc0 | (c & 7) | ((c & 3) << 3)));
        write(r, uint8_t(0x28 + c), uint8_t(0x30 + c * 5));
        write(r, uint8_t(0x30 + c), uint8_t(c * 24));
        write(r, uint8_t(0x38 + c), uint8_t(0x51 + (c & 2)));
        for (uint8_t slot = 0; slot < 4; ++slot) {
            uint8_t op = uint8_t(c + 8 * slot);
            write(r, uint8_t(0x40 + op), uint8_t(slot + 1));
            write(r, uint8_t(0x60 + op), uint8_t(slot == 3 ? 0x08 : 0x20));
            write(r, uint8_t(0x80 + op), 0x1a);
            write(r, uint8_t(0xa0 + op), uint8_t(0x85));
            write(r, uint8_t(0xc0 + op), 0x03);
            write(r, uint8_t(0xe0 + op), 0x27);
        }
        write(r, 0x08, uint8_t(0x78 | c));
    }
    static int16_t chunk[2 * 800];
    double start = bench::threadSeconds();
    for (long frame = 0; frame < frames; ++frame)
        r.render(chunk, 800);
    return bench::threadSeconds() - start;
}

// ADPCM playing at 15,625 Hz, fed one byte per two sample periods as DMA channel 3 would,
// mixed into 48 kHz chunks of one 60 Hz frame each: 'frames' of them from a fresh start; returns
// the thread seconds.
double adpcm_run(long frames)
{
    x68k::EventTable events;
    x68k::Adpcm adpcm;
    events.clear();
    adpcm.init(&events, nullptr);
    adpcm.writeWord(0, 0x02, 0x00FF);
    static int16_t chunk[2 * 800];
    uint32_t noise = 1;
    uint64_t frameStart = 0;
    double start = bench::threadSeconds();
    for (long frame = 0; frame < frames; ++frame) {
        uint64_t first = uint64_t(frame) * 800;
        uint64_t end = (first + 800) * 1000000000000ull / 48000u;
        for (uint64_t t = frameStart; t < end; t += 2 * adpcm.period) {
            events.now = t;
            noise = noise * 1103515245u + 12345u;
            adpcm.dmaWrite(uint8_t(noise >> 24));
        }
        frameStart = end;
        events.now = end;
        adpcm.mix(chunk, 800, first);
    }
    return bench::threadSeconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    long given = 0;
    int status = 0;
    if (!bench::countOption(argc, argv, "sound-bench", "--frames", 0, 10000000, given, status))
        return status;
    const long frames = given ? given : kFrames;
    double opm = bench::median(bench::repeatRuns(7, given ? 0.0 : 3.0, [frames] { return opm_run(frames); }));
    double adpcm = bench::median(bench::repeatRuns(7, given ? 0.0 : 2.0, [frames] { return adpcm_run(frames); }));
    const double seconds = double(frames) / 60.0;
    std::printf("opm realtime x: %.1f\n", seconds / opm);
    std::printf("adpcm realtime x: %.1f\n", seconds / adpcm);
    std::printf("opm ns per sample: %.1f\n", opm * 1e9 / (seconds * 62500.0));
    std::printf("opm ns per output frame: %.1f\n", opm * 1e9 / (seconds * 48000.0));
    std::printf("adpcm ns per output frame: %.2f\n", adpcm * 1e9 / (seconds * 48000.0));
    return 0;
}
