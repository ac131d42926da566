// render-digests [--module M] [--case TEXT] [--jobs N] [--verbose] [--write FILE | --check FILE]
// Plays every scripted render (or those of module M, or those whose name holds TEXT), each in
// a process of its own on a fresh kit folder, and prints one line "CASE DIGEST" per case.
// --write FILE stores the lines (keeping the file's lines of cases not run); --check FILE
// compares with them and names each case that differs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/cpu_level.h"
#include "tools/options.h"
#include "tools/probe-support/temp_folder.h"
#include "tools/render-digests/script.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kUsage = "usage: render-digests [--module sc55|sc88pro|cm64|mu2000] [--case TEXT] [--jobs N]\n"
                               "                      [--verbose] [--write FILE | --check FILE]\n";

// The whole file as bytes. One that cannot be opened gives an empty string, which main's result
// loop then counts as a failed case because it holds no newline.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs each job in a child process of its own, at most 'jobs' at a time, with its standard error
// going to errors[i]; returns each exit status (128 + the signal for a child that was killed).
std::vector<int> runJobs(const std::vector<std::function<int()>> &work, const std::vector<fs::path> &errors, int jobs)
{
    // A job whose end is not collected keeps -1, which callers take as a failure like any other
    // non-zero status.
    std::vector<int> status(work.size(), -1);
    std::map<pid_t, size_t> running;
    size_t next = 0;
    // Output still buffered here would be copied into each child by fork and written again by the
    // child's own flush.
    std::fflush(nullptr);
    while (next < work.size() || !running.empty()) {
        while (next < work.size() && int(running.size()) < jobs) {
            const pid_t pid = fork();
            if (pid == 0) {
                // In the child, next is still this job's index, since the parent advances its own
                // copy. When the error file cannot be opened, the job runs on with the parent's
                // standard error.
                const int fd = open(errors[next].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    dup2(fd, 2);
                    close(fd);
                }
                const int code = work[next]();
                std::fflush(nullptr);
                // _exit skips the exit handlers and static destructors inherited from the parent.
                // It does not flush stdio either, so the flush before it is what delivers the
                // job's messages.
                _exit(code);
            }
            if (pid < 0) {
                // A failed fork marks this job 127 without a retry, and the loop goes on to the
                // next one.
                status[next++] = 127;
                continue;
            }
            running[pid] = next++;
        }
        int wstatus = 0;
        // Blocks until some child ends, which frees one slot for the filling loop above.
        const pid_t done = wait(&wstatus);
        if (done < 0)
            break;
        auto it = running.find(done);
        if (it == running.end())
            continue;
        // Children end in any order, so the map leads from the process back to its job index. A
        // job that returns 1 gives 1; one killed by signal 11 gives 139.
        status[it->second] = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        running.erase(it);
    }
    return status;
}

// "CASE DIGEST" lines of a file ('#' starts a comment line).
std::map<std::string, std::string> readDigests(const std::string &path, bool &found)
{
    // When a name occurs twice, the later line wins. A missing file and an empty one both give an
    // empty map, and 'found' tells them apart.
    std::map<std::string, std::string> lines;
    std::ifstream in(path);
    found = bool(in);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Fields are split at white space, so a case name must hold none to be read back whole. A
        // line with a single field is dropped, and anything after the second is ignored.
        std::istringstream fields(line);
        std::string name, digest;
        if (fields >> name >> digest)
            lines[name] = digest;
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    vonta::cpu_level(); // a refused VONTA_CPU_LEVEL ends the program here
    tools::Options args("render-digests", kUsage, argc, argv);
    if (args.helpAsked())
        return args.help();
    std::string module, filter, writePath, checkPath;
    int jobs = 1;
    bool verbose = false;
    // The chain of tests stops at the first option that takes the argument; an argument that none
    // takes is reported as unknown.
    while (args.next()) {
        if (args.flag("--verbose"))
            verbose = true;
        else if (!args.value("--module", module) && !args.value("--case", filter) && !args.number("--jobs", 1, 64, jobs) &&
                 !args.value("--write", writePath) && !args.value("--check", checkPath))
            args.unknown();
    }
    // The target is built just to test the name and is dropped at once. An empty name means that
    // all modules are wanted.
    if (!module.empty() && !digests::make_target(module))
        args.badValue("--module", module, "sc55, sc88pro, cm64 or mu2000");
    if (!writePath.empty() && !checkPath.empty())
        args.fail("--write and --check exclude each other");
    if (args.failed())
        return args.usageError();

    using digests::Case;
    // The list of cases to run points into this vector, so it must not grow once that list is
    // being filled.
    std::vector<Case> all;
    for (auto list : {digests::sc55_cases, digests::sc88pro_cases, digests::cm64_cases, digests::mu2000_cases}) {
        std::vector<Case> more = list();
        all.insert(all.end(), more.begin(), more.end());
    }
    // Results, details and the stored file are keyed by name, so a second case of the same name
    // would overwrite the first. The set also serves the search for outdated lines under --check.
    std::set<std::string> names;
    for (const Case &c : all)
        if (!names.insert(c.name).second) {
            std::fprintf(stderr, "render-digests: two cases named %s\n", c.name.c_str());
            return 1;
        }

    // The cases to run; those whose SoundFont is absent are skipped.
    std::vector<const Case *> run;
    std::set<std::string> skipped;
    for (const Case &c : all) {
        // Without --case the filter is empty and is found at position 0 of each name, so it
        // excludes nothing.
        if ((!module.empty() && c.kit->module != module) || c.name.find(filter) == std::string::npos)
            continue;
        if (!c.soundfont.empty() && !fs::exists(c.soundfont)) {
            std::fprintf(stderr, "render-digests: %s skipped: no %s\n", c.name.c_str(), c.soundfont.c_str());
            // A skipped case is not a failure: --write keeps its old line, and --check leaves it
            // out of the comparison.
            skipped.insert(c.name);
            continue;
        }
        run.push_back(&c);
    }

    probe::TempFolder folder("vonta-digests");
    const fs::path &root = folder.path();
    if (root.empty()) {
        std::fprintf(stderr, "render-digests: cannot make a temporary folder\n");
        return 1;
    }
    // The kits, each written once.
    std::vector<const digests::Kit *> kits;
    // Kits are told apart by address, so cases share a written folder when they point to the same
    // Kit object.
    for (const Case *c : run)
        if (std::find(kits.begin(), kits.end(), c->kit) == kits.end())
            kits.push_back(c->kit);
    std::vector<std::function<int()>> work;
    std::vector<fs::path> errors;
    for (const digests::Kit *kit : kits) {
        const fs::path dir = root / kit->folder;
        // The job runs after this loop has ended, so it holds its own copy of dir. The chain stops
        // at the first step that fails: the kit's edit, when it has one, works on a folder that
        // write_kit has completed.
        work.push_back([kit, dir] {
            std::string message;
            std::unique_ptr<digests::ModuleTarget> target = digests::make_target(kit->module);
            bool ok = target && target->write_kit(dir.string(), kit->flags, message) &&
                      (!kit->edit || kit->edit(dir.string(), message));
            if (!ok)
                std::fprintf(stderr, "%s\n", message.c_str());
            return ok ? 0 : 1;
        });
        errors.push_back(root / (kit->folder + ".kit-errors"));
    }
    // All kits must be finished before any case starts, since the cases load from these folders.
    // Index i stands for the same kit in kits, work, errors and status.
    std::vector<int> status = runJobs(work, errors, jobs);
    for (size_t i = 0; i < kits.size(); ++i)
        if (status[i] != 0) {
            std::fprintf(stderr, "render-digests: kit %s: %s\n", kits[i]->folder.c_str(), readFile(errors[i]).c_str());
            return 1;
        }

    // The second batch starts from empty lists so that index i now stands for run[i] in work,
    // errors, status and the result file names.
    work.clear();
    errors.clear();
    const fs::path results = root / "results";
    fs::create_directories(results);
    for (size_t i = 0; i < run.size(); ++i) {
        const Case *c = run[i];
        const fs::path out = results / std::to_string(i);
        const std::string kitDir = (root / c->kit->folder).string();
        // What a child computes stays in its own memory, so the result comes back through a file:
        // the digest on the first line, the detail text after it.
        work.push_back([c, out, kitDir] {
            const digests::CaseResult r = digests::run_case(*c, kitDir);
            std::ofstream file(out);
            file << r.digest << "\n" << r.detail;
            return file.good() ? 0 : 1;
        });
        errors.push_back(results / (std::to_string(i) + ".errors"));
    }
    status = runJobs(work, errors, jobs);

    std::map<std::string, std::string> got, details;
    bool failed = false;
    for (size_t i = 0; i < run.size(); ++i) {
        const std::string text = readFile(results / std::to_string(i));
        const size_t eol = text.find('\n');
        // A zero status is not enough: the file must also hold a first line that is not empty.
        if (status[i] != 0 || eol == std::string::npos || eol == 0) {
            std::fprintf(stderr, "render-digests: %s failed (status %d)\n%s", run[i]->name.c_str(), status[i],
                         readFile(errors[i]).c_str());
            // The loop goes on so that each failed case is reported. The program then ends before
            // it writes or compares a digest file.
            failed = true;
            continue;
        }
        got[run[i]->name] = text.substr(0, eol);
        details[run[i]->name] = text.substr(eol + 1);
        // A plain check keeps the matching lines to itself; --verbose prints them in that mode
        // too.
        if (checkPath.empty() || verbose)
            std::printf("%s %s\n", run[i]->name.c_str(), got[run[i]->name].c_str());
        if (verbose)
            std::printf("%s", details[run[i]->name].c_str());
    }
    if (failed)
        return 1;

    if (!writePath.empty()) {
        bool found = false;
        // The old lines must be read before the stream below truncates the same file. A file that
        // does not exist yet gives no old lines, so 'found' is not looked at.
        std::map<std::string, std::string> old = readDigests(writePath, found);
        std::ofstream out(writePath, std::ios::trunc);
        out << "# The modules' render digests: one line per scripted render (tools/render-digests).\n"
            << "# Regenerate from the checkout's top: build/tools/render-digests --jobs 4 --write "
               "tests/digests/render_digests.txt\n";
        // Lines follow the order of the case lists, not that of the map, which keeps the file's
        // order steady between partial runs. An old line whose case no longer exists is dropped
        // here.
        for (const Case &c : all) {
            auto g = got.find(c.name);
            auto o = old.find(c.name);
            if (g != got.end())
                out << c.name << " " << g->second << "\n";
            else if (o != old.end())
                out << c.name << " " << o->second << "\n";
        }
        if (!out) {
            std::fprintf(stderr, "render-digests: cannot write %s\n", writePath.c_str());
            return 1;
        }
    }
    if (!checkPath.empty()) {
        bool found = false;
        const std::map<std::string, std::string> expected = readDigests(checkPath, found);
        if (!found) {
            std::fprintf(stderr, "render-digests: cannot read %s\n", checkPath.c_str());
            return 1;
        }
        std::vector<std::string> differ;
        // The comparison covers the cases that ran, so a filtered check does not complain about
        // the others.
        for (const Case *c : run) {
            auto e = expected.find(c->name);
            if (e == expected.end())
                differ.push_back(c->name + ": not in the file (got " + got[c->name] + ")");
            else if (e->second != got[c->name])
                differ.push_back(c->name + ": expected " + e->second + ", got " + got[c->name]);
        }
        // Outdated lines are looked for in an unfiltered run. The names include skipped cases, so
        // an absent SoundFont does not make a line look outdated.
        if (module.empty() && filter.empty())
            for (const auto &[name, digest] : expected)
                if (!names.count(name))
                    differ.push_back(name + ": no such case any more");
        if (!differ.empty()) {
            std::printf("\n%zu of %zu render digests differ from %s:\n", differ.size(), run.size(), checkPath.c_str());
            for (const std::string &d : differ) {
                std::printf("  %s\n", d.c_str());
                // The case name is cut back out of the message: "a: expected x, got y" gives "a",
                // so a name must hold no colon for its details to be found. An outdated line has
                // no details and prints none.
                const std::string name = d.substr(0, d.find(':'));
                std::istringstream lines(details[name]);
                for (std::string line; std::getline(lines, line);)
                    std::printf("  %s\n", line.c_str());
            }
            std::printf("When the change of output is intended, regenerate the file:\n"
                        "  %s --jobs 4 --write %s\n",
                        argv[0], checkPath.c_str());
            return 1;
        }
        std::printf("%zu render digests match %s%s\n", run.size(), checkPath.c_str(),
                    skipped.empty() ? "" : " (some cases skipped)");
    }
    return 0;
}
