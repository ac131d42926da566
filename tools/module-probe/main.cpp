// module-probe MODULE mkroms DIR [FLAGS]
// module-probe MODULE play DIR [--synthetic] [--stats] [--sf2 FILE] [--card FILE] [--smf FILE]
//              [--events "MS:HEX ...;..."] [--panel-at MS,...] [--timing] [--wire-rate]
//              [--block N] --seconds S [--wav OUT.wav]
// module-probe MODULE SUBCOMMAND ARGS...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cpu_level.h"
#include "tools/help_option.h"
#include "tools/probe-support/probe.h"
#include "tools/probe-support/smf.h"

namespace {

int usage(bool help = false)
{
    return tools::printUsage(
        "usage: module-probe MODULE mkroms DIR [FLAGS]\n"
        "       module-probe MODULE play DIR [--synthetic] [--stats] [--sf2 FILE] [--card FILE]\n"
        "                    [--smf FILE.mid] [--events \"MS:HEX HEX ...;MS:...\"] [--panel-at MS,...]\n"
        "                    [--timing] [--wire-rate] [--block N] --seconds S [--wav OUT.wav]\n"
        "       module-probe MODULE SUBCOMMAND ARGS...\n"
        "MODULE: sc55, sc88pro, cm64, mu2000\n",
        help);
}

bool parseTimes(const std::string &text, std::vector<uint64_t> &times)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(start, end - start);
        if (item.empty() || item.size() > 12 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        times.push_back(std::strtoull(item.c_str(), nullptr, 10));
        start = end + 1;
    }
    return !times.empty();
}

int play(const probe::Adapter &adapter, const std::vector<std::string> &args)
{
    if (args.empty())
        return usage();
    probe::LoadOptions options;
    options.folder = args[0];
    bool synthetic = false, stats = false, haveSeconds = false;
    probe::PlayOptions playOptions;
    double seconds = 0;
    std::string wav, smf, eventText;
    std::vector<uint64_t> panelTimes;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--synthetic") {
            synthetic = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a == "--timing") {
            playOptions.timing = true;
        } else if (a == "--wire-rate") {
            playOptions.wire_rate = true;
        } else if (a == "--block" && hasValue) {
            const std::string &n = args[++i];
            const unsigned long block = n.size() <= 6 && n.find_first_not_of("0123456789") == std::string::npos
                                            ? std::strtoul(n.c_str(), nullptr, 10)
                                            : 0;
            if (block < 1 || block > 48000) {
                std::fprintf(stderr, "module-probe: bad --block (1 to 48000 frames)\n");
                return 2;
            }
            playOptions.block = uint32_t(block);
        } else if (a == "--sf2" && hasValue) {
            options.soundfont = args[++i];
        } else if (a == "--card" && hasValue) {
            options.card = args[++i];
        } else if (a == "--smf" && hasValue) {
            smf = args[++i];
        } else if (a == "--events" && hasValue) {
            eventText += args[++i] + ";";
        } else if (a == "--panel-at" && hasValue) {
            if (!parseTimes(args[++i], panelTimes)) {
                std::fprintf(stderr, "module-probe: bad --panel-at list\n");
                return 2;
            }
        } else if (a == "--seconds" && hasValue) {
            char *end = nullptr;
            seconds = std::strtod(args[++i].c_str(), &end);
            haveSeconds = end && *end == 0 && std::isfinite(seconds) && seconds >= 0 && seconds <= 86400;
            if (!haveSeconds) {
                std::fprintf(stderr, "module-probe: bad --seconds\n");
                return 2;
            }
        } else if (a == "--wav" && hasValue) {
            wav = args[++i];
        } else {
            std::fprintf(stderr, "module-probe: unknown option %s\n", a.c_str());
            return usage();
        }
    }
    if (!haveSeconds)
        return usage();

    std::vector<probe::Event> events;
    std::string message;
    if (!eventText.empty() && !probe::parse_events(eventText, events, message)) {
        std::fprintf(stderr, "module-probe: %s\n", message.c_str());
        return 2;
    }
    // The file's events are read as they fall due.
    probe::SmfReader file;
    if (!smf.empty() && !file.open(smf, message)) {
        std::fprintf(stderr, "module-probe: %s: %s\n", smf.c_str(), message.c_str());
        return 1;
    }
    probe::EventList list(events);
    probe::MergedEvents source(list, file);
    std::sort(panelTimes.begin(), panelTimes.end());

    probe::Player player(adapter, playOptions);
    modules::Module *module = player.module();
    if (synthetic && module)
        adapter.use_kit_profile(*module);
    if (!player.load(options, message)) {
        std::printf("load: %s\n", message.empty() ? "failed" : message.c_str());
        return 1;
    }
    std::printf("load: ok\n");
    if (!message.empty())
        std::printf("status: %s\n", message.c_str());
    std::fflush(stdout);

    uint64_t total = uint64_t(std::llround(seconds * 48000.0));
    std::vector<int16_t> audio;
    audio.reserve(size_t(total + 96) * 2);
    std::vector<std::string> panelLines;
    for (uint64_t t : panelTimes) {
        uint64_t at = std::min<uint64_t>(t * 48, total);
        player.play(source, at, &audio);
        std::string text = !module            ? std::string()
                           : adapter.panel_text ? adapter.panel_text(*module, t)
                                                : probe::front_panel_text(*module, t);
        panelLines.push_back("panel@" + std::to_string(t) + ": " + text);
    }
    player.play(source, total, &audio);
    audio.resize(size_t(total) * 2);

    probe::Levels levels = probe::measure(audio);
    std::printf("frames=%llu peak=%d rms=%.1f first_nonzero=%lld\n", (unsigned long long)total, levels.peak, levels.rms,
                (long long)levels.first_nonzero);
    for (const std::string &line : panelLines)
        std::printf("%s\n", line.c_str());
    if (playOptions.timing) {
        probe::RenderTiming timing = player.render_timing();
        std::printf("render_us_max=%llu render_us_p99=%llu\n", (unsigned long long)timing.max_us,
                    (unsigned long long)timing.p99_us);
    }
    if (stats)
        std::printf("%s midi_wait_ms_max=%llu\n", player.counters().c_str(),
                    (unsigned long long)((player.longest_wait_frames() + 47) / 48));
    if (!wav.empty() && !probe::write_wav(wav, audio, message)) {
        std::fprintf(stderr, "module-probe: %s\n", message.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    if (tools::asksHelp(argc, argv))
        return usage(true);
    if (argc < 3)
        return usage();
    const probe::Adapter *adapter = probe::find_adapter(argv[1]);
    if (!adapter) {
        std::fprintf(stderr, "module-probe: unknown module %s\n", argv[1]);
        return usage();
    }
    std::string command = argv[2];
    std::vector<std::string> args(argv + 3, argv + argc);
    if (command == "mkroms") {
        if (args.empty())
            return usage();
        std::string message;
        std::vector<std::string> flags(args.begin() + 1, args.end());
        if (!adapter->mkroms(args[0], flags, message)) {
            std::fprintf(stderr, "module-probe: %s\n", message.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "play")
        return play(*adapter, args);
    int code = adapter->command(command, args);
    if (code < 0) {
        std::fprintf(stderr, "module-probe: unknown command %s for %s\n", command.c_str(), adapter->name);
        return usage();
    }
    return code;
}
