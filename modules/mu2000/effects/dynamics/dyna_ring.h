// Internal type 25: dyna ring. A ring modulator whose carrier, a table oscillator in the aux
// memory, steps at a rate that follows the input level.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/modulation/dyna_envelope.h"

namespace zez2000::native_fx {

struct dyna_ring_params {
    dyna_envelope_fields envelope;
    float half_width;
    int32_t table_centre;
    float carrier_level;
    float ring_gain[2];
    float low_pass[2][5]; // per channel b0, b1, b2, c1, c2
    float high_pass[2][5];
    float dry[2], wet[2];
};

void decode_effect(const effect_block &block, dyna_ring_params &p, effect_result &result);

class dyna_ring_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const dyna_ring_params &p);
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    dyna_ring_params params{};
    dyna_envelope_coefficients coefficients{};
    dyna_envelope_state state{};
    int32_t phase = 0;
    float low_state[2][4] = {}, high_state[2][4] = {};
};

using dyna_ring = effect_flow_of<dyna_ring_flow, dyna_ring_params>;

} // namespace zez2000::native_fx
