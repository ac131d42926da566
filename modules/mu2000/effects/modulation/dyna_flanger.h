// Internal type 22: dyna flanger. A flanger per channel whose delay follows the input level.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/modulation/dyna_envelope.h"

namespace zez2000::native_fx {

struct dyna_flanger_params {
    dyna_envelope_fields envelope;
    float delay_gain[2], feedback[2], sweep_depth[2];
    int32_t base_delay[2];
    float dry[2], wet[2];
};

void decode_effect(const effect_block &block, dyna_flanger_params &p, effect_result &result);

class dyna_flanger_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const dyna_flanger_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    dyna_flanger_params params{};
    dyna_envelope_coefficients coefficients{};
    dyna_envelope_state state{};
    delay_ring<4096> line[2];
    float carried[2] = {};
    uint32_t counter = 0;
    bool one_sample = false; // a read could reach its own chunk or around the line
};

using dyna_flanger = effect_flow_of<dyna_flanger_flow, dyna_flanger_params>;

} // namespace zez2000::native_fx
