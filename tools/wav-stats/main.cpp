// wav-stats FILE.wav [--from MS] [--to MS]: f0 of the strongest spectral peak, peak and rms
// (16-bit units, both channels) over the span.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/cpu_level.h"
#include "tools/options.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace {

// At this bound a time multiplied by the sample rate still fits 64 bits for rates up to about 18
// million Hz.
constexpr uint64_t kLongestMs = 999'999'999'999;

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("wav-stats", "usage: wav-stats FILE.wav [--from MS] [--to MS]\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string file;
    uint64_t from = 0, to = UINT64_MAX;
    while (args.next())
        if (!args.number("--from", uint64_t(0), kLongestMs, from) && !args.number("--to", uint64_t(0), kLongestMs, to) &&
            !args.operand(file))
            args.unknown();
    if (file.empty())
        args.missing("FILE.wav");
    if (args.failed())
        return args.usageError();
    std::vector<int16_t> audio;
    uint32_t rate = 0;
    std::string message;
    if (!probe::read_wav(file, audio, rate, message)) {
        std::fprintf(stderr, "wav-stats: %s\n", message.c_str());
        return 1;
    }
    // The samples of the two channels alternate, so a frame is two entries of the vector.
    size_t frames = audio.size() / 2;
    // Milliseconds become a frame index: 500 ms at 44100 Hz is frame 22050. A start beyond the end
    // is held at the end and gives an empty span.
    size_t first = size_t(std::min<uint64_t>(from * rate / 1000, frames));
    // Without --to the end stays UINT64_MAX, which must not reach the multiplication because it
    // would wrap.
    size_t last = to == UINT64_MAX ? frames : size_t(std::min<uint64_t>(to * rate / 1000, frames));
    // A --to before --from gives an empty span; the iterator pair below must not run backwards.
    if (last < first)
        last = first;
    std::vector<int16_t> span(audio.begin() + long(2 * first), audio.begin() + long(2 * last));
    probe::Levels levels = probe::measure(span);
    double f0 = probe::strongest_frequency(span, rate, 0, span.size() / 2);
    std::printf("f0=%.2f peak=%d rms=%.1f\n", f0, levels.peak, levels.rms);
    return 0;
}
