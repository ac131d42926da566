// The MU2000 system reverb: a fixed structure of delay lines, combs and all-passes whose taps and
// coefficients come from the sixteen XG reverb parameters and the flash tables; it models a
// fixed-point processor in floats (24-bit truncation, 12 significant bits in the lines).
#pragma once

#include <cstdint>
#include <memory>

#include "modules/common/fma_policy.h"
#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/kernels.h"

namespace zez2000 {

struct reverb_params {
    float input_gain[2];
    float hpf_a1[2], hpf_b1[2], hpf_b0[2];
    float lpf_a1[2], lpf_b1[2], lpf_b0[2];
    float feedback[2];
    int32_t er_delay_l[4], er_delay_r[4];
    float er_gain_l[4], er_gain_r[4];
    int32_t main_delay[2];
    float mono_gain[2];
    float mono_a1, mono_b1, mono_b0;
    int32_t diff_delay[2];
    float diff_k[2], diff_a[2], diff_p[2], diff_m[2];
    int32_t comb_delay[6];
    float comb_b0[6], comb_b1[6], comb_a1[6];
    float comb_in_gain[6];
    int32_t comb_tap_l[6], comb_tap_r[6];
    float comb_out_l[6], comb_out_r[6];
    int32_t out_ap_delay[4];
    float out_ap_k[4], out_ap_a[4], out_ap_p[4], out_ap_m[4];
    int32_t fixed_tap_delay;
    float output_gain[2];
};

// What the effect manager selects for the reverb.
struct reverb_selection {
    flash_view flash;
    int program = 0;
    uint16_t params[16]{};
};

float quantize24(float x);
float round_to_memory(float x);

void compute_reverb_params(const reverb_selection &selection, reverb_params &out);

class system_reverb {
public:
    system_reverb();
    system_reverb(const system_reverb &) = delete;
    system_reverb &operator=(const system_reverb &) = delete;

    void configure(const reverb_params &params);
    // 'plain': every block computed one sample at a time, also the silent ones of an empty
    // reverb (which give zeros and leave it empty); otherwise four samples or combs in lanes.
    void process(const float *send_l, const float *send_r, float *ret_l, float *ret_r, int frames, bool plain = false);
    // Empties the delay lines and filter states (the parameters stay).
    void clear();
    // Whether every line and state holds zero (since construction or clear, with silent input).
    bool empty() const { return empty_; }
    const reverb_params &params() const { return params_; }
    int block() const { return block_; }
    // The lanes' fused build (the kernel set's when the reverb is made; false: the plain build,
    // its twin).
    bool fused = kernels().fused;

private:
    static constexpr uint32_t kMainMask = 0x3FFF, kApMask = 0x7FF, kCombMask = 0x1FFF;
    static constexpr int kPadded = 36; // a block's frames and the rest of its last group of four

    // A call in lanes: the input filters, then the blocks. One body, built plain and fused
    // (modules/common/fma_policy.h).
    void run_lanes(const float *const send[2], int frames, float *ret_l, float *ret_r);
    MODULES_PLAIN_KERNEL void run_lanes_plain(const float *const send[2], int frames, float *ret_l, float *ret_r);
    MODULES_FMA_KERNEL void run_lanes_avx2(const float *const send[2], int frames, float *ret_l, float *ret_r);
    void input_filters(const float *const send[2], int frames, float y2[2][kPadded]);
    void input_filters_plain(const float *const send[2], int frames, float y2[2][kPadded]);
    void process_block(int start, int n, const float *y2l, const float *y2r, float *ret_l, float *ret_r);
    void process_block_plain(int start, int n, const float *y2l, const float *y2r, float *ret_l, float *ret_r);

    reverb_params params_{};
    int block_ = 32;
    bool empty_ = true;
    bool finite_ = true; // every float parameter finite: zeros in give zeros out
    uint32_t position_ = 0;
    float input_state_[6]{};
    float mono_state_[2]{};
    float comb_in_state_[6]{};
    float comb_out_state_[6]{};
    std::unique_ptr<float[]> line_l_, line_r_, diffusion_1_, diffusion_2_;
    std::unique_ptr<float[]> comb_line_[6];
    std::unique_ptr<float[]> out_ap_[4]; // L1, L2, R1, R2
};

} // namespace zez2000
