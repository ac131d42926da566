/*
 * Gathers the self-test's evidence and words its verdicts. SelfTest samples frames through observe
 * and keeps the largest lit count, which report weighs together with the machine's underruns. The
 * sound module is judged apart: selftest_module takes a snapshot of the synth host, and the
 * functions after it work from that snapshot alone. The report functions return the exit code and
 * leave the printing to the caller.
 */
#include "host/app/selftest.h"

#include <cstdio>

#include "host/app/rom_problem.h"
#include "host/synth/synth_host.h"

namespace app {

int count_lit(const PresenterFrame &frame)
{
    if (!frame.pixels || frame.width < 1 || frame.height < 1)
        return 0;
    int count = 0;
    // Widened before multiplying: 50,000 x 50,000 is 2.5 billion, more than a 32-bit int holds.
    const int64_t n = int64_t(frame.width) * frame.height;
    for (int64_t i = 0; i < n; ++i)
        count += frame.pixels[i] != 0;
    return count;
}

bool SelfTest::observe(uint64_t now_ms, const PresenterFrame &frame)
{
    // After a check at 1000 ms, 1099 is too early and 1100 is due. 'checked_' lets the first call
    // through whatever the clock reads.
    if (checked_ && now_ms - last_ms_ < kSelftestIntervalMs)
        return false;
    checked_ = true;
    last_ms_ = now_ms;
    int lit = count_lit(frame);
    // Keeping the maximum means that a dark frame late in the run does not undo a picture seen
    // earlier.
    if (lit > lit_)
        lit_ = lit;
    return true;
}

int SelfTest::report(const mac_stats &stats, std::string &line) const
{
    // Both conditions must hold: 100 lit pixels pass and 99 fail, and a single underrun fails the
    // run however bright the picture was.
    bool ok = lit_ >= kSelftestMinLit && stats.underruns == 0;
    char text[256];
    std::snprintf(text, sizeof text, "selftest: frames %u, lit %d, underruns %u -> %s\n", stats.frame_count, lit_,
                  stats.underruns, ok ? "ok" : "FAIL");
    line = text;
    if (lit_ < kSelftestMinLit)
        line += "selftest: failed: the picture stayed dark (at most " + std::to_string(lit_) + " lit pixels, " +
                std::to_string(kSelftestMinLit) + " needed)\n";
    if (stats.underruns != 0)
        line += "selftest: failed: the sound output ran dry " + std::to_string(stats.underruns) +
                (stats.underruns == 1 ? " time" : " times") + " (underruns must be 0)\n";
    return ok ? 0 : 1;
}

bool SelfTest::moduleWaitOver(uint64_t now_ms)
{
    // The first call sets the starting point and so returns false; with a start at 5000 ms the
    // wait is over at 65000.
    if (!waiting_) {
        waiting_ = true;
        wait_from_ms_ = now_ms;
    }
    return now_ms - wait_from_ms_ >= kSelftestModuleWaitMs;
}

SelftestModule selftest_module(int32_t kind)
{
    SelftestModule m;
    if (kind <= 0)
        return m;
    m.kind = kind;
    const char *name = synth_kind_name(kind);
    m.name = name ? name : "";
    const char *status = synth_status_text();
    m.status = status ? status : "";
    // A load in progress means not ready, even if the chosen kind is the active one.
    m.ready = synth_loading_kind() == 0 && synth_active_kind() == kind;
    // With no load running, an empty status is read as a request not yet taken up and counts as
    // loading; a non-empty one is read as the reason for a failure, which ends the wait.
    m.loading = !m.ready && (synth_loading_kind() != 0 || m.status.empty());
    // Frames and peak stay 0 unless the module is ready, so a FAIL line does not show another
    // module's figures.
    if (m.ready) {
        m.frames = synth_rendered_frames();
        m.peak = synth_output_peak();
    }
    return m;
}

bool selftest_module_settled(const SelftestModule &module)
{
    // A failed load counts as settled too; selftest_module_report then turns it into exit code 1.
    return module.kind <= 0 || module.ready || !module.loading;
}

int selftest_module_report(const SelftestModule &module, std::string &line)
{
    // Cleared first, so a reused string does not carry old text when no module is chosen.
    line.clear();
    if (module.kind <= 0)
        return 0;
    std::string state =
        module.ready ? "ready" : "not ready (" + (module.loading ? std::string("still loading") : module.status) + ")";
    line = "selftest: module " + module.name + " " + state + ", frames " + std::to_string(module.frames) + ", peak " +
           std::to_string(module.peak) + (module.ready ? " -> ok\n" : " -> FAIL\n");
    return module.ready ? 0 : 1;
}

std::string selftest_missing_lines(const char *name, const std::string &folder)
{
    std::string lines;
    for (const std::string &file : machine_rom_files_wrong(folder, name ? name : "")) {
        std::string problem = machine_rom_problem(folder, file);
        // A missing file gets the shorter "missing in" wording; other problems keep their full
        // text.
        if (problem == file + " is missing")
            lines += "selftest: " + file + " missing in " + folder + "\n";
        else
            lines += "selftest: " + problem + " in " + folder + "\n";
    }
    return lines;
}

} // namespace app
