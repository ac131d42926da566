// The self-test's check after each render step: the most lit pixels seen and the verdict once
// the machine has run 600 frames.
#pragma once

#include <cstdint>
#include <string>

#include "host/mac/mac.h"
#include "host/present/presenter_frame.h"

namespace app {

constexpr uint32_t kSelftestFrames = 600;
constexpr int kSelftestMinLit = 100;
constexpr uint64_t kSelftestIntervalMs = 100;
// How long the self-test waits past its frames for the chosen module's load to end.
constexpr uint64_t kSelftestModuleWaitMs = 60000;

// Non-zero pixels over the frame's width x height.
int count_lit(const PresenterFrame &frame);

class SelfTest {
public:
    // True when a check is due at 'now_ms' (the first one always is); it then takes the
    // frame's lit count into the largest so far.
    bool observe(uint64_t now_ms, const PresenterFrame &frame);
    int largestLit() const { return lit_; }
    static bool finished(const mac_stats &stats) { return stats.frame_count >= kSelftestFrames; }
    // The report line (with its newline) and the exit code: 0 for "ok", 1 for "FAIL". After a
    // FAIL line, one line for each check that failed: "selftest: failed: REASON".
    int report(const mac_stats &stats, std::string &line) const;
    // Called while the frames are done but the module's load is not: true once the wait,
    // counted from the first call, reached kSelftestModuleWaitMs.
    bool moduleWaitOver(uint64_t now_ms);

private:
    bool checked_ = false;
    uint64_t last_ms_ = 0;
    int lit_ = 0;
    bool waiting_ = false;
    uint64_t wait_from_ms_ = 0;
};

// The sound module the settings chose, as the self-test reports it.
struct SelftestModule {
    int32_t kind = 0;     // 0: none chosen (no module line)
    std::string name;     // synth_kind_name
    bool ready = false;   // the chosen kind is loaded and fed
    bool loading = false; // its load runs, or the request waits for the sound-module thread
    std::string status;   // why the load failed
    uint64_t frames = 0;  // rendered since it became the kind fed
    int32_t peak = 0;     // largest sample magnitude of those frames
};

// The sound-module host's state now for the chosen kind (the MIDI setting).
SelftestModule selftest_module(int32_t kind);
// Whether there is nothing more to wait for: no module chosen, it is ready, or its load failed.
bool selftest_module_settled(const SelftestModule &module);
// The module line (with its newline) and the exit code: 0 when the module is ready, else 1;
// an empty line and 0 when none is chosen. "selftest: module NAME ready, frames F, peak P -> ok"
// or "selftest: module NAME not ready (REASON), frames F, peak P -> FAIL".
int selftest_module_report(const SelftestModule &module, std::string &line);

// One line for each ROM file the machine cannot start from (machine_rom_files_wrong, 'name'
// the one it named): "selftest: NAME missing in FOLDER\n", or when a file of that name is
// there, "selftest: NAME has the wrong size (it must be N bytes) in FOLDER\n".
std::string selftest_missing_lines(const char *name, const std::string &folder);

} // namespace app
