// module-probe MODULE play DIR [--synthetic] [--stats] [--sf2 FILE] [--card FILE] [--smf FILE]
//              [--events "MS:HEX ...;..."] [--panel-at MS,...] [--timing] [--wire-rate]
//              [--block N] --seconds S [--wav OUT.wav]
// module-probe MODULE mkroms DIR [FLAGS]
// module-probe MODULE SUBCOMMAND ARGS...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/cpu_level.h"
#include "tools/options.h"
#include "tools/probe-support/probe.h"
#include "tools/probe-support/smf.h"

namespace {

// Appends the comma-separated times of one --panel-at to the list, so several such options add up.
// An empty item, one longer than 12 digits or one with anything but digits returns false, with the
// items before it already appended. The length limit keeps strtoull and the later multiplication
// by 48 far from overflow. A comma at the end passes: "5,10," gives 5 and 10.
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

// Returns 2 for a usage error, 1 when the --smf file, the load or the WAV file fails, else 0.
int play(const probe::Adapter &adapter, tools::Options &args)
{
    probe::LoadOptions options;
    bool synthetic = false, stats = false, haveSeconds = false;
    probe::PlayOptions playOptions;
    double seconds = 0;
    std::string wav, smf, eventText, eventItem, timesText;
    std::vector<uint64_t> panelTimes;
    while (args.next()) {
        if (args.flag("--synthetic")) {
            synthetic = true;
        } else if (args.flag("--stats")) {
            stats = true;
        } else if (args.flag("--timing")) {
            playOptions.timing = true;
        } else if (args.flag("--wire-rate")) {
            playOptions.wire_rate = true;
        } else if (args.value("--events", eventItem)) {
            // A repeated --events adds to the earlier ones: "0:90" and "5:80" become "0:90;5:80;".
            eventText += eventItem + ";";
        } else if (args.value("--panel-at", timesText)) {
            if (!parseTimes(timesText, panelTimes))
                args.badValue("--panel-at", timesText, "times in ms, separated by commas");
        } else if (args.real("--seconds", 0, 86400, seconds)) {
            haveSeconds = true;
        } else if (!args.number("--block", 1u, 48000u, playOptions.block, "1 to 48000 frames") &&
                   !args.value("--sf2", options.soundfont) && !args.value("--card", options.card) &&
                   !args.value("--smf", smf) && !args.value("--wav", wav) && !args.operand(options.folder)) {
            // Reached only when no question above matched, since each returns true on its name
            // even if the value was bad. A second folder also ends up here, because operand()
            // refuses once its target is filled.
            args.unknown();
        }
    }
    if (options.folder.empty())
        args.missing("DIR");
    if (!haveSeconds)
        args.missing("--seconds S");
    if (args.failed())
        return args.usageError();

    std::vector<probe::Event> events;
    std::string message;
    if (!eventText.empty() && !probe::parse_events(eventText, events, message))
        return args.usageError("--events: " + message);
    // The file's events are read as they fall due.
    probe::SmfReader file;
    if (!smf.empty() && !file.open(smf, message)) {
        std::fprintf(stderr, "module-probe: %s: %s\n", smf.c_str(), message.c_str());
        return 1;
    }
    probe::EventList list(events);
    probe::MergedEvents source(list, file);
    // The rendering below goes forward in one pass, so the times must ascend whatever order they
    // were given in. Equal times stay and print one line each.
    std::sort(panelTimes.begin(), panelTimes.end());

    probe::Player player(adapter, playOptions);
    modules::Module *module = player.module();
    if (synthetic && module)
        adapter.use_kit_profile(*module);
    if (!player.load(options, message)) {
        std::printf("load: %s\n", message.empty() ? "failed" : message.c_str());
        std::error_code error;
        if (!std::filesystem::is_directory(options.folder, error))
            std::fprintf(stderr, "module-probe: %s: %s\n", options.folder.c_str(),
                         std::filesystem::exists(options.folder, error) ? "not a folder" : "no such folder");
        return 1;
    }
    std::printf("load: ok\n");
    if (!message.empty())
        std::printf("status: %s\n", message.c_str());
    std::fflush(stdout);

    // At 48000 frames a second, 1.5 seconds is 72000 frames. The upper limit of 86400 seconds
    // gives 4147200000 frames and twice as many samples, which is why the counts are 64 bits wide.
    uint64_t total = uint64_t(std::llround(seconds * 48000.0));
    std::vector<int16_t> audio;
    audio.reserve(size_t(total + 96) * 2);
    std::vector<std::string> panelLines;
    for (uint64_t t : panelTimes) {
        // A millisecond is 48 frames. A time past the end is cut to the total but keeps its own
        // number in the output: with --seconds 1, 1500 ms would be frame 72000, is taken at 48000
        // and prints as panel@1500.
        uint64_t at = std::min<uint64_t>(t * 48, total);
        player.play(source, at, &audio);
        std::string text = !module            ? std::string()
                           : adapter.panel_text ? adapter.panel_text(*module, t)
                                                : probe::front_panel_text(*module, t);
        panelLines.push_back("panel@" + std::to_string(t) + ": " + text);
    }
    player.play(source, total, &audio);
    // Leaves exactly the length asked for, two samples per frame, so the levels and the WAV file
    // cover the number of frames that the next line prints.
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
    // The wait is rounded up to whole milliseconds: 1 to 48 frames give 1, 49 gives 2 and 0 stays
    // 0.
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
    tools::Options args("module-probe", probe::usage_text(), argc, argv);
    if (args.helpAsked())
        return args.help();
    if (!args.next())
        return args.usageError("missing MODULE");
    const probe::Adapter *adapter = probe::find_adapter(args.current());
    if (!adapter) {
        // An option in the module's place is recorded here first, and usageError() keeps the first
        // line, so "--bogus" is reported as an unknown option and not as an unknown module.
        if (args.current()[0] == '-')
            args.unknown();
        return args.usageError("unknown module " + args.current());
    }
    if (!args.next())
        return args.usageError("missing the command (mkroms, play, ...)");
    const std::string command = args.current();
    if (command == "mkroms") {
        std::string dir, message;
        if (!args.next() || !args.operand(dir))
            return args.usageError("missing DIR");
        const std::vector<std::string> flags = args.rest();
        // Refused flags end with the usage and status 2 before mkroms() is called.
        if (!adapter->kit_flags(flags, message))
            return args.usageError(message);
        if (!adapter->mkroms(dir, flags, message)) {
            std::fprintf(stderr, "module-probe: %s\n", message.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "play")
        return play(*adapter, args);
    // A negative result means that the adapter does not know the command; any other value becomes
    // the exit status.
    const int code = adapter->command(command, args.rest());
    if (code < 0)
        return args.usageError("unknown command " + command + " for " + adapter->name);
    return code;
}
