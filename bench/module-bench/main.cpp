// module-bench MODULE [--seconds S] [--silence S] [FLAGS]: the module's standard load (10 s) and
// 60 s of silence, each through the render entry the host calls, as multiples of real time on
// one core.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/module-bench/bench_load.h"
#include "host/synth/synth_state.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: module-bench MODULE [--seconds S] [--silence S] [FLAGS]\nMODULE: sc55, sc88pro, cm64, mu2000\n");
    return 2;
}

const bench::BenchLoad *findLoad(const std::string &name)
{
    for (const bench::BenchLoad *b : {&bench::sc55_bench, &bench::sc88pro_bench, &bench::cm64_bench, &bench::mu2000_bench})
        if (name == b->name)
            return b;
    return nullptr;
}

// A fresh folder for the kit, removed at the end.
struct KitFolder {
    std::filesystem::path path;
    KitFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vonta-bench-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()))
            path = name.data();
    }
    ~KitFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// Renders 'seconds' of the player's load; returns audio seconds per wall-clock second.
double run(probe::Player &player, const bench::BenchLoad *load, double seconds)
{
    uint64_t total = uint64_t(seconds * 48000.0);
    auto begin = std::chrono::steady_clock::now();
    uint64_t ms = 0;
    while (player.frames() < total) {
        uint64_t chunkEnd = player.frames() + 96;
        if (load && load->each_ms)
            for (; ms * 48 < chunkEnd; ++ms)
                load->each_ms(player, ms);
        player.render_until(chunkEnd, nullptr);
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return wall > 0 ? double(player.frames()) / 48000.0 / wall : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const probe::Adapter *adapter = probe::find_adapter(argv[1]);
    const bench::BenchLoad *load = findLoad(argv[1]);
    if (!adapter || !load)
        return usage();
    double seconds = 10, quiet = 60;
    std::vector<std::string> flags;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--seconds" || a == "--silence") && i + 1 < argc) {
            double &s = a == "--seconds" ? seconds : quiet;
            s = std::strtod(argv[++i], nullptr);
            if (!(s > 0 && s <= 3600))
                return usage();
        } else {
            flags.push_back(a);
        }
    }
    if (load->command) {
        int code = load->command(flags);
        if (code >= 0)
            return code;
    }
    std::string message;
    if (load->configure && !load->configure(flags, message)) {
        std::fprintf(stderr, "module-bench: %s\n", message.c_str());
        return 2;
    }

    KitFolder kit;
    if (kit.path.empty() || !adapter->mkroms(kit.path.string(), {}, message)) {
        std::fprintf(stderr, "module-bench: %s\n", message.empty() ? "cannot make the kit folder" : message.c_str());
        return 1;
    }
    if (modules::Module *m = synth::module_of(adapter->kind))
        adapter->use_kit_profile(*m);
    probe::LoadOptions options;
    options.folder = kit.path.string();

    double silence = 0, loaded = 0;
    {
        probe::Player player(*adapter);
        if (!player.load(options, message)) {
            std::fprintf(stderr, "module-bench: load: %s\n", message.c_str());
            return 1;
        }
        silence = run(player, nullptr, quiet);
    }
    {
        probe::Player player(*adapter);
        if (!player.load(options, message)) {
            std::fprintf(stderr, "module-bench: load: %s\n", message.c_str());
            return 1;
        }
        if (load->start)
            load->start(player);
        loaded = run(player, load, seconds);
    }
    std::printf("realtime x: %.1f\n", loaded);
    std::printf("silence realtime x: %.1f\n", silence);
    return 0;
}
