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

// Non-zero pixels over the frame's width x height.
int count_lit(const PresenterFrame &frame);

class SelfTest {
public:
    // True when a check is due at 'now_ms' (the first one always is); it then takes the
    // frame's lit count into the largest so far.
    bool observe(uint64_t now_ms, const PresenterFrame &frame);
    int largestLit() const { return lit_; }
    static bool finished(const mac_stats &stats) { return stats.frame_count >= kSelftestFrames; }
    // The report line (with its newline) and the exit code: 0 for "ok", 1 for "FAIL".
    int report(const mac_stats &stats, std::string &line) const;

private:
    bool checked_ = false;
    uint64_t last_ms_ = 0;
    int lit_ = 0;
};

// "selftest: NAME missing in FOLDER\n", or when a file of that name is there,
// "selftest: NAME has the wrong size (it must be N bytes) in FOLDER\n".
std::string selftest_missing_line(const char *name, const std::string &folder);

} // namespace app
