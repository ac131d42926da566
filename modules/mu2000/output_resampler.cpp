#include "modules/mu2000/output_resampler.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace zez2000 {

output_resampler::output_resampler()
{
    const double pi = 3.14159265358979323846;
    const double w = 2.0 * pi * 19000.0 / (44100.0 * 160.0);
    std::vector<float> h(5120);
    for (int i = 0; i < 5120; ++i) {
        const double x = i - 2559.5;
        h[size_t(i)] = float(std::sin(w * x) / (pi * x) * (0.54 - 0.46 * std::cos(2.0 * pi * i / 5119.0)));
    }
    for (int j = 0; j < 160; ++j) {
        double sum = 0.0;
        for (int t = 0; t < 32; ++t)
            sum += h[size_t(j + 160 * t)];
        for (int t = 0; t < 32; ++t)
            coefficients[j][t] = float(h[size_t(j + 160 * t)] / sum);
    }
    std::memset(ring_l, 0, sizeof ring_l);
    std::memset(ring_r, 0, sizeof ring_r);
}

} // namespace zez2000
