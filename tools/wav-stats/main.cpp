// wav-stats FILE.wav [--from MS] [--to MS]: f0 of the strongest spectral peak, peak and rms
// (16-bit units, both channels) over the span.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cpu_level.h"
#include "tools/help_option.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace {

int usage(bool help = false) { return tools::printUsage("usage: wav-stats FILE.wav [--from MS] [--to MS]\n", help); }

bool parseMs(const char *text, uint64_t &ms)
{
    std::string s = text;
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    ms = std::strtoull(text, nullptr, 10);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    if (tools::asksHelp(argc, argv))
        return usage(true);
    if (argc < 2 || argv[1][0] == '-')
        return usage();
    uint64_t from = 0, to = UINT64_MAX;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--from" && parseMs(argv[i + 1], from))
            ++i;
        else if (a == "--to" && parseMs(argv[i + 1], to))
            ++i;
        else
            return usage();
    }
    std::vector<int16_t> audio;
    uint32_t rate = 0;
    std::string message;
    if (!probe::read_wav(argv[1], audio, rate, message)) {
        std::fprintf(stderr, "wav-stats: %s\n", message.c_str());
        return 1;
    }
    size_t frames = audio.size() / 2;
    size_t first = size_t(std::min<uint64_t>(from * rate / 1000, frames));
    size_t last = to == UINT64_MAX ? frames : size_t(std::min<uint64_t>(to * rate / 1000, frames));
    if (last < first)
        last = first;
    std::vector<int16_t> span(audio.begin() + long(2 * first), audio.begin() + long(2 * last));
    probe::Levels levels = probe::measure(span);
    double f0 = probe::strongest_frequency(span, rate, 0, span.size() / 2);
    std::printf("f0=%.2f peak=%d rms=%.1f\n", f0, levels.peak, levels.rms);
    return 0;
}
