// Internal type 10: talk modulator. An envelope-driven gain curve bends the mono input; the
// result with the dry inputs passes four formant filters chosen by a vowel.
#pragma once

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

// Coefficients that decode_effect fills and apply copies into the flow; the kernel reads them
// without changing them.
struct talk_mod_params {
    float input_weight_l, input_weight_r;
    float input_eq[5];
    float input_level;
    float detect_gain;
    float hold_take, hold_decay;
    float smooth_take, smooth_hold, smooth_sub, smooth_keep;
    float env_gain;
    distortion_shaper shaper;
    float mod_linear, mod_square;
    float post_tone[3];
    // Weights of the left input, the right input and the delayed tone signal, in that order.
    float voice_mix[3];
    float formant_gain[4], formant_damping[4], formant_freq[4];
    // The two keep factors scale the old band and low values at each step, so a factor below 1
    // makes that memory fade.
    float formant_band_keep[4], formant_low_keep[4], formant_band_mix[4];
    float out_level_l, out_level_r;
};

void decode_effect(const effect_block &block, talk_mod_params &p, effect_result &result);

class talk_mod_flow {
public:
    static constexpr bool kChunked = false;
    void apply(const talk_mod_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    talk_mod_params params{};
    // From here on the members are running state: apply leaves them as they are, so the filters
    // carry on through a parameter change.
    float input_eq_state[4] = {}, post_tone_state[2] = {};
    float hold = 0, smooth = 0;
    float shaper_state[3] = {};
    // Two memories per formant filter, indexed like the formant arrays in the parameters.
    float band[4] = {}, low[4] = {};
    float tone_last = 0, filter_last = 0;
};

using talk_mod = effect_flow_of<talk_mod_flow, talk_mod_params>;

} // namespace zez2000::native_fx
