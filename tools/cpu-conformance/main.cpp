// cpu-conformance DIR: runs every single-instruction 68000 case file in DIR and prints,
// per group, how many cases ended state-exact and cycle-exact.
#include "common/cpu_level.h"
#include "tools/cpu-conformance/case_file.h"
#include "tools/cpu-conformance/runner.h"
#include "tools/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr const char *kSuffix = ".json.gz";
constexpr size_t kLoadAhead = 4;      // files decoded in parallel ahead of the run
constexpr int kFailuresShown = 3;     // per group, with -v

// Collects bare file names, not paths, sorted so that runs report groups in the same order
// whatever order the directory gives. Finding no case file counts as an error.
bool list_case_files(const std::string &dir, std::vector<std::string> &files)
{
    namespace fs = std::filesystem;
    // With an error code the filesystem calls report failure here instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::fprintf(stderr, "cpu-conformance: %s: not a directory\n", dir.c_str());
        return false;
    }
    fs::directory_iterator it(dir, ec), end;
    // A failed increment also ends the loop, so ec must be tested afterwards to tell an error from
    // the normal end.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // The strict size test skips a file named just like the suffix, whose group name would be
        // empty.
        if (name.size() > std::strlen(kSuffix) && name.ends_with(kSuffix))
            files.push_back(name);
    }
    if (ec) {
        std::fprintf(stderr, "cpu-conformance: %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    if (files.empty()) {
        std::fprintf(stderr, "cpu-conformance: %s: no %s case files\n", dir.c_str(), kSuffix);
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("cpu-conformance", "usage: cpu-conformance [-v|--verbose] DIR\n", argc, argv);
    if (args.helpAsked())
        return args.help();
    bool verbose = false;
    std::string dir;
    while (args.next()) {
        if (args.flag("-v") || args.flag("--verbose"))
            verbose = true;
        else if (!args.operand(dir))
            args.unknown();
    }
    if (dir.empty())
        args.missing("DIR");
    if (args.failed())
        return args.usageError();

    std::vector<std::string> files;
    if (!list_case_files(dir, files))
        return 1;

    // One slot per file, at the same index as its name.
    std::vector<std::future<conformance::CaseFile>> loads(files.size());
    size_t launched = 0;
    // Starts loads up to limit, clipped to the number of files. The launched count only grows, so
    // no file is loaded twice.
    auto launch_up_to = [&](size_t limit) {
        for (; launched < std::min(limit, files.size()); launched++)
            loads[launched] = std::async(std::launch::async, conformance::load_case_file,
                                         (std::filesystem::path(dir) / files[launched]).string());
    };

    conformance::init_core();
    long passed = 0, failed = 0;
    for (size_t f = 0; f < files.size(); f++) {
        // The first pass starts files 0 to 4 and each later pass one more, which bounds how many
        // decoded files wait in memory.
        launch_up_to(f + 1 + kLoadAhead);
        // Blocks until this file is decoded and moves it out of the future, so its cases are freed
        // at the end of the pass.
        conformance::CaseFile file = loads[f].get();
        if (!file.error.empty()) {
            std::fprintf(stderr, "cpu-conformance: %s: %s\n", files[f].c_str(), file.error.c_str());
            // Lets loads already under way finish. It starts at f + 1 because get() has left slot
            // f without a state to wait on.
            for (size_t i = f + 1; i < launched; i++)
                loads[i].wait();
            return 1;
        }
        std::string group = files[f].substr(0, files[f].size() - std::strlen(kSuffix));
        int state = 0, cycles = 0, shown = 0;
        std::string report;
        for (const conformance::Case &c : file.cases) {
            std::string diff;
            // A diff is requested only until three cases have produced one. A cycle mismatch alone
            // also fills it and uses up a place.
            conformance::Outcome o = conformance::run_case(c, verbose && shown < kFailuresShown ? &diff : nullptr);
            state += o.state_exact;
            cycles += o.cycle_exact;
            if (!diff.empty()) {
                report += "  " + c.name + "\n" + diff;
                shown++;
            }
        }
        int n = static_cast<int>(file.cases.size());
        std::printf("%s state %d/%d cycles %d/%d\n", group.c_str(), state, n, cycles, n);
        if (verbose && !report.empty())
            std::fputs(report.c_str(), stdout);
        // The totals go by state alone; a case with only its cycle count wrong still counts as
        // passed.
        passed += state;
        failed += n - state;
    }
    std::printf("%ld passed, %ld failed\n", passed, failed);
    // Failed cases don't change the exit status; an unusable directory or case file gives 1.
    return 0;
}
