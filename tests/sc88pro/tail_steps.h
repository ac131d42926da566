// The step test of the effects' tail tests: a decaying tail's steps follow its motion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sc88test {

// Each step is at most kMotionFactor times the largest step of the kMotionWindow samples before
// it, and out of rest (the echo of a smooth input starting) at most kRestStep units of the
// 16-bit output. A residue dropped at once breaks this: a held value that jumps.
constexpr int kRestStep = 4;
constexpr int kMotionFactor = 4;
constexpr int kMotionWindow = 256; // 8 ms at 32 kHz

// The first step of a channel at 32 kHz that its motion does not explain, as a message; empty
// when there is none. 'from' is the first sample after the input; 'ownStep' the largest step
// the stage makes of its own while it sounds.
inline std::string firstClick(const std::vector<int32_t> &y, int from, int ownStep)
{
    std::deque<std::pair<int, int>> window; // (sample, step), steps decreasing
    for (int n = 1; n < int(y.size()); ++n) {
        const int step = std::abs(y[size_t(n)] - y[size_t(n - 1)]);
        while (!window.empty() && window.front().first < n - kMotionWindow)
            window.pop_front();
        const int motion = window.empty() ? 0 : window.front().second;
        const int bound = std::max({kRestStep, kMotionFactor * motion, ownStep});
        if (n >= from && step > bound) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "step of %d at %.4f s (%d to %d) after steps of at most %d", step,
                          double(n) / 32000, y[size_t(n - 1)], y[size_t(n)], motion);
            return buf;
        }
        while (!window.empty() && window.back().second <= step)
            window.pop_back();
        window.emplace_back(n, step);
    }
    return {};
}

} // namespace sc88test
