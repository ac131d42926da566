// Internal type 30: ring modulator. The equalised input is the dry signal; a filtered copy is
// multiplied by a table carrier from the aux memory, frequency-modulated by LFO 1 through a
// swept read of a delay line holding the oscillator's output.
#pragma once

#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct ring_mod_params {
    float in_gain[2];
    float low_shelf[2][3]; // per channel b0, b1, f
    float high_shelf[2][3];
    float level[2];
    float low_pass[2][5]; // per channel b0, b1, b2, c1, c2
    float high_pass[2][3];
    float ring_gain[2];
    float increment;
    float half_width; // index swing / 32768
    float mod_depth;
    float smoothing[3]; // b0, b1, f
    int32_t table_centre;
    int32_t base_delay;
    float delay_scale;
    float carrier_filter[3];
    float wet[2], dry[2];
};

void decode_effect(const effect_block &block, ring_mod_params &p, effect_result &result);

class ring_mod_flow {
public:
    static constexpr bool kChunked = true;
    void apply(const ring_mod_params &p);
    int32_t largest_block() const { return block_; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    ring_mod_params params{};
    delay_ring<65536> line;
    float low_state[2][2] = {}, high_state[2][2] = {}, pass_state[2][2] = {};
    float smooth_state[2] = {}, carrier_state[2] = {};
    float low_pass_state[2][4] = {};
    int32_t phase = 0;
    uint32_t counter = 0;

private:
    int32_t block_ = kMaxBlock; // 1 where the swept read could reach its own chunk or around the line
};

using ring_mod = effect_flow_of<ring_mod_flow, ring_mod_params>;

} // namespace zez2000::native_fx
