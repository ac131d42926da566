// A synthetic flash with the standard effect area, and runs of a flow over sample buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::native_fx {

struct FxFixture : ::testing::Test {
    FxFixture() : kit(image) { fx_kit::write_standard_effect_area(kit); }
    flash_image view() const { return {image.data(), image.size()}; }

    system_effect_block system_block(uint32_t kind, int32_t row) const
    {
        system_effect_block b;
        b.flash = view();
        b.chorus_kind = kind;
        b.chorus_param_row = row;
        return b;
    }
    effect_block block(int32_t type, int32_t row, int32_t algorithm) const
    {
        effect_block b;
        b.flash = view();
        b.type_index = type;
        b.param_row = row;
        b.algorithm = algorithm;
        b.level_type_index = type;
        b.level_param_row = row;
        return b;
    }
    // Configures 'e' (zero-filled result) and returns the result.
    std::unique_ptr<effect_result> configure(effect_flow &e, const effect_block &b) const
    {
        auto r = std::make_unique<effect_result>();
        std::memset(r.get(), 0, sizeof(effect_result));
        e.configure_effect(b, *r);
        return r;
    }

    std::vector<uint8_t> image;
    fx_kit::fx_flash kit;
};

// The record a decoder builds for 'b' (and, when asked, the result it fills).
template <class Params> Params decoded(const effect_block &b, effect_result *out = nullptr)
{
    Params p{};
    auto r = std::make_unique<effect_result>();
    std::memset(r.get(), 0, sizeof(effect_result));
    decode_effect(b, p, *r);
    if (out)
        std::memcpy(out, r.get(), sizeof(effect_result));
    return p;
}

// Output of a flow over inputs, in calls of 'call' samples, every control buffer at 'control'.
struct stereo {
    std::vector<float> l, r;
};
inline stereo run(effect_flow &e, const std::vector<float> &in_l, const std::vector<float> &in_r, int call = 32,
                  float control = 0.0f, const float *aux = nullptr)
{
    const size_t n = in_l.size();
    stereo out{std::vector<float>(n), std::vector<float>(n)};
    const std::vector<float> c(32, control);
    const float *controls[6] = {c.data(), c.data(), c.data(), c.data(), c.data(), c.data()};
    for (size_t d = 0; d < n; d += static_cast<size_t>(call)) {
        const int32_t k = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(call), n - d));
        e.process(in_l.data() + d, in_r.data() + d, controls, aux, out.l.data() + d, out.r.data() + d, k);
    }
    return out;
}

inline std::vector<float> impulse(size_t n, float v = 0.5f, size_t at = 0)
{
    std::vector<float> x(n, 0.0f);
    x[at] = v;
    return x;
}

inline int first_nonzero(const std::vector<float> &x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f)
            return static_cast<int>(i);
    return -1;
}

} // namespace zez2000::native_fx
