// Internal type 23: dyna phaser. Two six-stage all-pass chains whose coefficient follows the
// input level.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/modulation/dyna_envelope.h"

namespace zez2000::native_fx {

struct dyna_phaser_params {
    dyna_envelope_fields envelope;
    // Weights of chain values 4, 5 and 6; their sum is both the feedback source and the wet
    // signal.
    float tap4[2], tap5[2], tap6[2];
    float chain_in[2], feedback[2], dry[2], wet[2];
};

void decode_effect(const effect_block &block, dyna_phaser_params &p, effect_result &result);

class dyna_phaser_flow {
public:
    static constexpr bool kChunked = false;
    // The chain and envelope states stay, so new parameters take effect without a restart.
    // coefficients must be refreshed along with params, as the envelope stage reads just that
    // copy.
    void apply(const dyna_phaser_params &p)
    {
        params = p;
        coefficients = dyna_coefficients_of(p.envelope);
    }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    dyna_phaser_params params{};
    dyna_envelope_coefficients coefficients{};
    dyna_envelope_state state{};
    // Seven values per channel, kept between calls; the taps read the last three.
    float chain[2][7] = {};
};

using dyna_phaser = effect_flow_of<dyna_phaser_flow, dyna_phaser_params>;

} // namespace zez2000::native_fx
