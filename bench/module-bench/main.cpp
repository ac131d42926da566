// module-bench MODULE [--seconds S] [--silence S] [--repeats N] [FLAGS]: the module's standard load
// (10 s or --seconds) and 60 s of silence (or --silence), each repeated on a freshly loaded kit (on
// each processor in turn) through the render entry the host calls; prints the medians as multiples
// of real time on one core (by the thread's processor time, which leaves out the waits for a core
// on a busy machine), then the processor time per sounding voice (or partial) and output sample of
// the standard load.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/module-bench/bench_load.h"
#include "bench/support/repeat.h"
#include "common/cpu_level.h"
#include "host/synth/synth_state.h"
#include "tools/options.h"
#include "tools/probe-support/temp_folder.h"

namespace {

constexpr const bench::BenchLoad *kLoads[] = {&bench::sc55_bench, &bench::sc88pro_bench, &bench::cm64_bench,
                                               &bench::mu2000_bench};

const bench::BenchLoad *findLoad(const std::string &name)
{
    for (const bench::BenchLoad *b : kLoads)
        if (name == b->name)
            return b;
    return nullptr;
}

// A line per module with its flags, and one per mode.
std::string usageText()
{
    std::string text;
    for (const bench::BenchLoad *b : kLoads) {
        const std::string start = std::string(text.empty() ? "usage: " : "       ") + "module-bench " + b->name;
        text += start + " [--seconds S] [--silence S] [--repeats N]" + (*b->flags ? " " : "") + b->flags + "\n";
        if (b->mode)
            text += "       module-bench " + std::string(b->name) + " " + b->mode + "\n";
    }
    return text;
}

// The processor time this thread has used: on a shared machine it leaves out the time the thread
// waits for a core, which wall-clock time counts.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock, duration>;
    static time_point now()
    {
        const timespec t = bench::threadTime();
        return time_point(duration(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};

// What one repeat measured.
struct Repeat {
    double realtime = 0;            // audio seconds per second of the thread's processor time
    int voice_counts = 0;           // voice counts taken (none in a load shorter than kSampleEvery)
    double ns_per_voice_sample = 0; // processor ns per sounding voice and output frame (0: none sounded)
};

constexpr uint64_t kSampleEvery = 4800; // frames between two voice counts (100 ms), the first after 100 ms

// One repeat: a fresh load of the kit, the load's opening messages and 'seconds' of audio (the
// load's periodic messages with it; none for silence). The MIDI-in and render calls are timed;
// the voice counts of the standard load, taken between them, are not.
bool runRepeat(const probe::Adapter &adapter, const probe::LoadOptions &options, const bench::BenchLoad *load,
               double seconds, Repeat &out, std::string &message)
{
    probe::Player player(adapter);
    // The load's log lines (standard error) are shown for the first load only.
    static bool loadedOnce = false;
    const int savedError = loadedOnce ? dup(2) : -1;
    if (savedError >= 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    const bool ok = player.load(options, message);
    if (savedError >= 0) {
        dup2(savedError, 2);
        close(savedError);
    }
    loadedOnce = true;
    if (!ok)
        return false;
    if (load && load->start)
        load->start(player);
    const uint64_t total = uint64_t(seconds * 48000.0);
    using clock = ThreadClock;
    modules::Module *module = player.module();
    const bool countVoices = load && adapter.active_voices && module;
    clock::duration untimed{};
    uint64_t ms = 0, nextCount = kSampleEvery, counts = 0, voices = 0;
    auto countDue = [&] {
        if (!countVoices || player.frames() < nextCount)
            return;
        const auto pause = clock::now();
        modules::Counters counters;
        module->counters(counters);
        voices += adapter.active_voices(counters);
        ++counts;
        nextCount += kSampleEvery;
        untimed += clock::now() - pause;
    };
    const auto begin = clock::now();
    while (player.frames() < total) {
        countDue();
        const uint64_t chunkEnd = player.frames() + 96;
        if (load && load->each_ms)
            for (; ms * 48 < chunkEnd; ++ms)
                load->each_ms(player, ms);
        player.render_until(chunkEnd, nullptr);
    }
    countDue();
    const clock::duration spent = clock::now() - begin - untimed;
    const double w = std::chrono::duration<double>(spent).count();
    const double frames = double(player.frames());
    out.realtime = w > 0 ? frames / 48000.0 / w : 0;
    out.voice_counts = int(counts);
    const double voiceFrames = counts ? double(voices) / double(counts) * frames : 0;
    out.ns_per_voice_sample = voiceFrames > 0 ? w * 1e9 / voiceFrames : 0;
    return true;
}

// The processors this process may run on, and a way to keep it on one of them or on all.
class Processors {
public:
    Processors()
    {
        CPU_ZERO(&allowed_);
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) == 0)
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &allowed_))
                    list_.push_back(c);
    }
    ~Processors() { sched_setaffinity(0, sizeof allowed_, &allowed_); }
    int count() const { return int(list_.size()); }
    // Moves this thread to the i-th processor (round robin).
    void use(int i) const
    {
        if (list_.empty())
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(list_[size_t(i) % list_.size()], &one);
        sched_setaffinity(0, sizeof one, &one);
    }

private:
    cpu_set_t allowed_;
    std::vector<int> list_;
};

// Without --repeats: at least kMinRepeats and one per processor, and more until the timed work
// reaches kMinWork seconds, at most kMaxRepeats. Each repeat runs on the next processor, so that
// on a shared machine, whose processors are not all equally busy, the median spans all of them.
constexpr int kMinRepeats = 5, kMaxRepeats = 100;
constexpr double kMinWork = 3.0;

// The repeats of one figure; false with a message when a load fails.
bool runFigure(const probe::Adapter &adapter, const probe::LoadOptions &options, const bench::BenchLoad *load,
               double seconds, int repeats, std::vector<Repeat> &out, std::string &message)
{
    const Processors processors;
    const int least = std::min(std::max(kMinRepeats, processors.count()), kMaxRepeats);
    double spent = 0;
    for (int i = 0; repeats > 0 ? i < repeats : (i < least || (spent < kMinWork && i < kMaxRepeats)); ++i) {
        processors.use(i);
        Repeat r;
        if (!runRepeat(adapter, options, load, seconds, r, message))
            return false;
        spent += r.realtime > 0 ? seconds / r.realtime : 0;
        out.push_back(r);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("module-bench", usageText(), argc, argv);
    if (args.helpAsked())
        return args.help();
    if (!args.next())
        return args.usageError("missing MODULE");
    const probe::Adapter *adapter = probe::find_adapter(args.current());
    const bench::BenchLoad *load = findLoad(args.current());
    if (!adapter || !load) {
        if (args.current()[0] == '-')
            args.unknown();
        return args.usageError("unknown module " + args.current());
    }
    double seconds = 10, quiet = 60;
    int repeats = 0;
    std::vector<std::string> flags; // the module's own, with their values
    while (args.next())
        if (!args.real("--seconds", 0.001, 3600, seconds) && !args.real("--silence", 0.001, 3600, quiet) &&
            !args.number("--repeats", 1, 1000, repeats))
            flags.push_back(args.current());
    std::string message;
    if (!args.failed() && load->configure && !load->configure(flags, message))
        args.fail(message);
    if (args.failed())
        return args.usageError();
    if (load->command) {
        const int code = load->command();
        if (code >= 0)
            return code;
    }

    probe::TempFolder kit("vonta-bench");
    if (kit.path().empty() || !adapter->mkroms(kit.path().string(), {}, message)) {
        std::fprintf(stderr, "module-bench: %s\n", message.empty() ? "cannot make the kit folder" : message.c_str());
        return 1;
    }
    if (modules::Module *m = synth::module_of(adapter->kind))
        adapter->use_kit_profile(*m);
    probe::LoadOptions options;
    options.folder = kit.path().string();

    std::vector<Repeat> silence, loaded;
    if (!runFigure(*adapter, options, nullptr, quiet, repeats, silence, message) ||
        !runFigure(*adapter, options, load, seconds, repeats, loaded, message)) {
        std::fprintf(stderr, "module-bench: load: %s\n", message.c_str());
        return 1;
    }
    auto medianOf = [](const std::vector<Repeat> &v, double Repeat::*field) {
        std::vector<double> x;
        for (const Repeat &r : v)
            x.push_back(r.*field);
        return bench::median(x);
    };
    std::printf("realtime x: %.1f\n", medianOf(loaded, &Repeat::realtime));
    std::printf("silence realtime x: %.1f\n", medianOf(silence, &Repeat::realtime));
    // Every repeat runs as long, so all of them or none took a voice count.
    if (loaded.empty() || loaded.front().voice_counts == 0)
        std::printf("ns per voice sample: too short to time (the voices are counted every 0.1 s; give --seconds 0.1 or "
                    "more)\n");
    else if (const double ns = medianOf(loaded, &Repeat::ns_per_voice_sample); ns > 0)
        std::printf("ns per voice sample: %.2f\n", ns);
    else
        std::printf("ns per voice sample: no voice sounded\n");
    return 0;
}
