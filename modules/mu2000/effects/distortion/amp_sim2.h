// Internal type 19: amp simulator 2. A mono sum through two sections, the clip-and-square
// shaper, a sine transfer curve, four sections, a fixed output gain and the dry mix.
#pragma once

#include <memory>

#include "modules/mu2000/effects/distortion/v_distortion.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct amp_sim2_params {
    float input_weight_l, input_weight_r;
    float pre_section_1[3], pre_section_2[3];
    float shaper_drive, dc_rate, square_mix, shaper_level;
    float sine_level;
    float post_section_1[3];
    float post_section_2[5], post_section_3[5], post_section_4[5];
    float output_gain;
    float wet_level;
    float dry_l, dry_r;
};

void decode_effect(const effect_block &block, amp_sim2_params &p, effect_result &result);

class amp_sim2_flow {
public:
    static constexpr bool kChunked = false;
    static constexpr int kSineEntries = 4098;
    amp_sim2_flow();
    void apply(const amp_sim2_params &p) { params = p; }
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    amp_sim2_params params{};
    float pre_state[2][2] = {}, post1_state[2] = {}, post_state[3][4] = {};
    float dc_estimate = 0;
    float kernel_last = 0;
    std::unique_ptr<float[]> sine_table;
};

using amp_sim2 = effect_flow_of<amp_sim2_flow, amp_sim2_params>;

} // namespace zez2000::native_fx
