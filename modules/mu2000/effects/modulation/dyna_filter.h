// Internal type 24: dyna filter. A state-variable filter per channel, with two smoothing
// stages, whose frequency and damping follow the input level.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/modulation/dyna_envelope.h"

namespace zez2000::native_fx {

struct dyna_filter_params {
    dyna_envelope_fields envelope;
    float sweep_slope, damping_base, damping_offset, frequency_trim, band_feedback, smoothing_trim;
    float dry[2];
    // Output weights, held at a quarter of their level because the kernel multiplies the mix by 4.
    float w_sum[2], w_high[2], w_band[2], w_low[2], w_smooth1[2], w_smooth2[2];
};

void decode_effect(const effect_block &block, dyna_filter_params &p, effect_result &result);

class dyna_filter_flow {
public:
    static constexpr bool kChunked = false;
    // Both copies must change together: the envelope stage reads coefficients, the filter reads
    // params. The filter and envelope states are kept, so a parameter change does not restart
    // them.
    void apply(const dyna_filter_params &p)
    {
        params = p;
        coefficients = dyna_coefficients_of(p.envelope);
    }
    // n may not exceed kMaxBlock, the size of the kernel's work arrays; controls and aux are not
    // read.
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();

    dyna_filter_params params{};
    dyna_envelope_coefficients coefficients{};
    dyna_envelope_state state{};
    // The kernel replaces this as a whole by position, so the member order must match its list.
    struct channel_state {
        float x_prev, sum, high, band, low, smooth1, smooth2;
    } filter[2] = {};
};

using dyna_filter = effect_flow_of<dyna_filter_flow, dyna_filter_params>;

} // namespace zez2000::native_fx
