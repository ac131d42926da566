// Measures a tone in recorded audio: the frequency from its rising zero crossings.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/x68k.h"

namespace soundtest {

// Rising zero crossings, placed between samples by linear interpolation; 0 with fewer than two.
inline double frequency(const std::vector<int32_t> &x, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            crossings++;
        }
    return crossings > 1 ? (crossings - 1) / (last - first) * rate : 0;
}

// Runs 'frames' machine frames and keeps the audio of all but the first 'skip' (the machine's own
// buffer, so the host table must have no audio_out); false when a frame carried none.
inline bool recordAudio(int frames, int skip, std::vector<int32_t> &left, std::vector<int32_t> &right)
{
    for (int f = 0; f < frames; ++f) {
        x68k_frame frame{};
        x68k_run_frame(&frame);
        if (!frame.audio)
            return false;
        if (f < skip)
            continue;
        for (int32_t i = 0; i < frame.audio_frames; ++i) {
            left.push_back(frame.audio[2 * i]);
            right.push_back(frame.audio[2 * i + 1]);
        }
    }
    return true;
}

} // namespace soundtest
