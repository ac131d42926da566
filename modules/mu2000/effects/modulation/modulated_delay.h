// Internal type 0: four taps on two delay memories, swept by the block's LFOs, two of them
// feeding back through damping filters, behind a three-section input equaliser. One kernel
// serves the modulated settings and the (tempo-timed) multi-tap delays.
#pragma once

#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/control_shaper.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

struct modulated_delay_params {
    float eq_gain[2];
    float eq_a_b1[2], eq_a_f[2], eq_a_b0[2];
    float eq_b_b1[2], eq_b_b2[2], eq_b_c1[2], eq_b_c2[2], eq_b_b0[2];
    float eq_c_b1[2], eq_c_f[2], eq_c_b0[2];
    int32_t tap_delay[4];
    int32_t tap_second[4];
    float depth_raw[4];
    float depth_shaped[4];
    float shaper_offset[3], shaper_scale[3], shaper_linear[3], shaper_cubic[3], shaper_base[3];
    float damp_current[2], damp_previous[2];
    float mem1_in_l, mem1_in_r, mem1_fb0, mem1_fb3;
    float mem2_in_r, mem2_fb0, mem2_fb3;
    float mix_l[3], mix_r[3];
    float dry_l, dry_r, wet_l, wet_r;
};

// Rebuilds the record from the block (algorithms 18-26; other codes keep the record's
// defaults). Returns 1 for the codes it serves.
int modulated_delay_decode(const effect_block &block, modulated_delay_params &p, effect_result &result);
inline void decode_effect(const effect_block &block, modulated_delay_params &p, effect_result &result)
{
    modulated_delay_decode(block, p, result);
}

class modulated_delay_flow {
public:
    static constexpr bool kChunked = true;
    modulated_delay_flow();
    // One-sample chunks run as whole blocks, their taps and memories a sample at a time.
    int32_t largest_block() const { return block == 1 && !one_sample ? kMaxBlock : block; }
    void apply(const modulated_delay_params &p);
    // F gives the lanes' multiply-add (dsp.h).
    template <class F>
    void kernel(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                float *out_r, int32_t n);
    void reset();
    // The control signals the swept taps read (the others only for the last values kept).
    uint8_t full_controls() const { return all_controls ? 0x3F : full_controls_; }

    delay_ring<131072> memory_1;
    delay_ring<65536> memory_2;
    uint32_t write_pos = 0;
    filter_cascade_state eq_l{}, eq_r{};
    control_shaper shaper[3] = {};
    float eq_gain[2] = {}, damp_current[2] = {}, damp_previous[2] = {};
    float dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
    int32_t tap_delay[4] = {};
    uint8_t tap_second[4] = {}, tap_on[4] = {}, read_first[2] = {};
    // Taps of the one-sample chunks that read only words the block has written by their sample
    // and none it writes later: read after the block's writes, in lanes.
    uint8_t tap_after[4] = {};
    float depth_raw[4] = {}, depth_shaped[4] = {};
    float mem1_in_l = 0, mem1_in_r = 0, mem1_fb0 = 0, mem1_fb3 = 0, mem2_in_r = 0, mem2_fb0 = 0, mem2_fb3 = 0;
    float mix_l[3] = {}, mix_r[3] = {};
    int32_t block = 32;
    float tap_last[2] = {};
    float control_last[3] = {}, shaped_last[3] = {};
    bool full_blocks = false; // every block through the whole kernel (the silent-block twin)
    bool one_sample = false;  // the kernel's loops a sample at a time (the lane loops' twin)
    bool all_controls = false; // every control row computed (the skipped rows' twin)
    // Fed-back taps with zero damping read before the writes as the damped ones (the twin of
    // reading them after, dead_feedback); read by apply.
    bool fed_back_first = false;
    // Whether the equaliser lanes run on the scaled grid (framework/lanes.h), else the unit one.
    bool equalisers_scaled() const { return eq_scalable_; }

private:
    // Memories, equaliser and feedback taps hold zeros (since construction or reset, with
    // silent input and finite parameters): a silent block then gives zeros and moves only the
    // write position and the kept control values.
    bool empty_ = true;
    bool finite_ = true;
    uint8_t full_controls_ = 0x3F;
    bool eq_scalable_ = false; // the equaliser lanes on the scaled grid
    // Whether tap t feeds back (read before the block's writes), and the size of its memory.
    bool reads_first(int t) const { return (t == 0 && read_first[0]) || (t == 3 && read_first[1]); }
    uint32_t ring_size(int t) const { return tap_second[t] ? memory_2.kSize : memory_1.kSize; }
    void read_tap(int t, const float *q, const float *r, float *out, int32_t n) const;
    template <class F> void read_tap_lanes(int t, const float *q, const float *r, float *out, int32_t n) const;
    float tap_sample(int t, float q, float r, uint32_t base) const;
    tap_reach tap_reach_of(int t) const; // the delays tap t reads
    // Whether feedback entry e (tap 0 or 3) always feeds back +0 and its tap may read after the writes.
    bool dead_feedback(int e) const;
    void serial_taps(const float *EL, const float *ER, const float *const raw[4], const float *const shaped[4],
                     float (*T)[kMaxBlock + 4], int32_t n);
};

using modulated_delay = effect_flow_of<modulated_delay_flow, modulated_delay_params>;

} // namespace zez2000::native_fx
