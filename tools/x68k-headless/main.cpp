// Runs the machine without a window: x68k-headless --data DIR --frames N [--mhz M] [--dump FILE.ppm]
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cpu_level.h"
#include "machine/x68k.h"
#include "tools/options.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

constexpr const char *kSpeeds = "10, 16, 25, 33, 50, 100, 200 or 300"; // the CPU speeds the machine offers

// Writes the frame as a binary PPM, row by row because stride may differ from width. False means
// that the open, a row or the close failed.
bool writePpm(const char *path, const x68k_frame &f)
{
    std::FILE *out = std::fopen(path, "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
    bool ok = true;
    for (int y = 0; y < f.height && ok; ++y) {
        // Room for 800 pixels, the widest frame this writer takes.
        unsigned char row[800 * 3];
        for (int x = 0; x < f.width; ++x) {
            uint16_t p = f.pixels[y * f.stride + x];
            // Pixels are 5-6-5 RGB. Each channel's top bits are repeated in its low bits so that
            // full scale reaches 255: red 31 gives 248 | 7, green 63 gives 252 | 3.
            unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            row[3 * x] = uint8_t(r << 3 | r >> 2);
            row[3 * x + 1] = uint8_t(g << 2 | g >> 4);
            row[3 * x + 2] = uint8_t(b << 3 | b >> 2);
        }
        ok = std::fwrite(row, 3, size_t(f.width), out) == size_t(f.width);
    }
    // Closing comes first so that the file is closed after a failed row too; it also flushes, so a
    // full disk may show only here.
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("x68k-headless", "usage: x68k-headless --data DIR --frames N [--mhz M] [--dump FILE.ppm]\n",
                        argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string data, dump;
    // -1 marks an absent --frames, since 0 is an accepted count that runs nothing.
    long frames = -1, mhz = 10;
    while (args.next())
        if (!args.value("--data", data) && !args.number("--frames", 0L, 100000000L, frames) &&
            !args.number("--mhz", 1L, 1000L, mhz, kSpeeds) && !args.value("--dump", dump))
            args.unknown();
    if (data.empty())
        args.missing("--data DIR");
    if (frames < 0)
        args.missing("--frames N");
    // The speed is kept by the machine that the start-up below builds.
    if (!args.failed() && x68k_set_cpu_mhz(int(mhz)) != 0)
        args.badValue("--mhz", std::to_string(mhz), kSpeeds);
    if (args.failed())
        return args.usageError();

    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    if (x68k_init(&ops, data.c_str(), &missing) != 0) {
        // A name ending in .dat is reported as a missing file, such as "init: iplrom.dat missing";
        // other texts are printed as they are. The length test keeps the suffix pointer inside the
        // string.
        const char *what = missing ? missing : "unknown";
        size_t n = std::strlen(what);
        if (n > 4 && !std::strcmp(what + n - 4, ".dat"))
            std::printf("init: %s missing\n", what);
        else
            std::printf("init: %s\n", what);
        return 1;
    }

    x68k_frame frame{};
    // The highest count of non-zero pixels in one frame of the run, so a picture that has gone
    // blank by the last frame still shows in the result.
    long lit = 0;
    int frameUs = 0;
    for (long n = 0; n < frames; ++n) {
        x68k_run_frame(&frame);
        frameUs = frame.frame_us;
        long count = 0;
        if (frame.pixels)
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    count += frame.pixels[y * frame.stride + x] != 0;
        if (count > lit)
            lit = count;
    }
    x68k_flush();
    if (!dump.empty() && frame.pixels && !writePpm(dump.c_str(), frame)) {
        std::fprintf(stderr, "x68k-headless: cannot write %s\n", dump.c_str());
        return 1;
    }
    // Without a picture the size and aspect are reported as 0, and the stale or unset fields are
    // not read.
    int w = frame.pixels ? frame.width : 0, h = frame.pixels ? frame.height : 0;
    std::printf("frames=%ld frame_us=%d size=%dx%d aspect=%d lit=%ld cycles=%llu\n", frames, frameUs, w, h,
                frame.pixels ? frame.aspect_x1000 : 0, lit, (unsigned long long)x68k_cpu_cycles());
    return 0;
}
