// Measures a tone in recorded audio: the frequency from its rising zero crossings.
#pragma once

#include <cstdint>
#include <vector>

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

} // namespace soundtest
