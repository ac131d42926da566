// Runs the machine without a window: x68k-headless --data DIR --frames N [--mhz M] [--dump FILE.ppm]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cpu_level.h"
#include "machine/x68k.h"
#include "tools/help_option.h"
#include "tools/x68k-headless/stdio_host.h"

namespace {

int usage(bool help = false)
{
    return tools::printUsage("usage: x68k-headless --data DIR --frames N [--mhz M] [--dump FILE.ppm]\n", help);
}

bool parseInt(const char *text, long low, long high, long *out)
{
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

bool writePpm(const char *path, const x68k_frame &f)
{
    std::FILE *out = std::fopen(path, "wb");
    if (!out)
        return false;
    std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
    bool ok = true;
    for (int y = 0; y < f.height && ok; ++y) {
        unsigned char row[800 * 3];
        for (int x = 0; x < f.width; ++x) {
            uint16_t p = f.pixels[y * f.stride + x];
            unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            row[3 * x] = uint8_t(r << 3 | r >> 2);
            row[3 * x + 1] = uint8_t(g << 2 | g >> 4);
            row[3 * x + 2] = uint8_t(b << 3 | b >> 2);
        }
        ok = std::fwrite(row, 3, size_t(f.width), out) == size_t(f.width);
    }
    return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    if (tools::asksHelp(argc, argv))
        return usage(true);
    const char *data = nullptr, *dump = nullptr;
    long frames = -1, mhz = 10;
    for (int i = 1; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--data") && more)
            data = argv[++i];
        else if (!std::strcmp(argv[i], "--frames") && more) {
            if (!parseInt(argv[++i], 0, 100000000, &frames))
                return usage();
        } else if (!std::strcmp(argv[i], "--mhz") && more) {
            if (!parseInt(argv[++i], 1, 1000, &mhz))
                return usage();
        } else if (!std::strcmp(argv[i], "--dump") && more)
            dump = argv[++i];
        else
            return usage();
    }
    if (!data || frames < 0)
        return usage();

    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    if (x68k_init(&ops, data, &missing) != 0) {
        const char *what = missing ? missing : "unknown";
        size_t n = std::strlen(what);
        if (n > 4 && !std::strcmp(what + n - 4, ".dat"))
            std::printf("init: %s missing\n", what);
        else
            std::printf("init: %s\n", what);
        return 1;
    }
    if (x68k_set_cpu_mhz(int(mhz)) != 0) {
        std::fprintf(stderr, "x68k-headless: %ld MHz is not a CPU speed the machine offers\n", mhz);
        return 2;
    }

    x68k_frame frame{};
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
    if (dump && frame.pixels && !writePpm(dump, frame)) {
        std::fprintf(stderr, "x68k-headless: cannot write %s\n", dump);
        return 1;
    }
    int w = frame.pixels ? frame.width : 0, h = frame.pixels ? frame.height : 0;
    std::printf("frames=%ld frame_us=%d size=%dx%d aspect=%d lit=%ld cycles=%llu\n", frames, frameUs, w, h,
                frame.pixels ? frame.aspect_x1000 : 0, lit, (unsigned long long)x68k_cpu_cycles());
    return 0;
}
