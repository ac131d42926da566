// An effect slot's output limited to [-1, 1] with a NaN made +0, in lanes and one by one.
#pragma once

#include <algorithm>

#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000 {

inline void limit_output_plain(float *x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] == x[i] ? std::clamp(x[i], -1.0f, 1.0f) : 0.0f;
}

// Four at a time: max and min (a NaN gives -1) and the mask of the samples equal to
// themselves (a NaN gives +0); the rest as limit_output_plain.
inline void limit_output(float *x, int n)
{
    using native_fx::f4;
    using native_fx::i4;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const f4 v = native_fx::load4(x + i);
        const f4 c = native_fx::min4(native_fx::max4(v, native_fx::splat4(-1.0f)), native_fx::splat4(1.0f));
        native_fx::store4(x + i, reinterpret_cast<f4>(reinterpret_cast<i4>(c) & (v == v)));
    }
    limit_output_plain(x + i, n - i);
}

} // namespace zez2000
