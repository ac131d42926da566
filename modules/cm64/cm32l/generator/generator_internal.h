// The CM-32L sound generator's steps: the register writes one by one, the partial kernels with
// their parameter records, and the parts of a half's and a block's render.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32l/generator/generator.h"
#include "modules/common/fma_policy.h"

namespace cm64 {

// Construction and reset of a half.
void cm32l_half_init(Cm32lHalf &h);
void cm32l_half_reset(Cm32lHalf &h);

// Register writes.
void cm32l_dispatch_write(uint8_t kind, Cm32lHalf &h, const Cm32lWrite &w);
void cm32l_write_ramp(Cm32lHalf &h, int r, uint32_t p, uint32_t v);
void cm32l_write_pitch(Cm32lHalf &h, uint32_t p, uint16_t word);
void cm32l_write_setup(Cm32lHalf &h, uint32_t p, uint64_t fields, uint8_t mode);
void cm32l_write_group(Cm32lHalf &h, uint32_t g, uint32_t index, uint16_t value);
void cm32l_write_config(Cm32lHalf &h, uint32_t selector, uint8_t value);
void cm32l_catch_up_partial(Cm32lHalf &h, uint32_t p);
void cm32l_recompute_due(Cm32lHalf &h, uint32_t p);
void cm32l_update_phase_step(Cm32lHalf &h, uint32_t p);
uint16_t smoothStep(uint16_t current, uint16_t target);

// Kernel parameter records and kernels.
struct SynthParams {
    uint32_t phase;
    uint32_t phase_step;
    uint32_t invert;
    int32_t resonance_decay;
    int32_t cutoff_base;
    int32_t pulse_width_base;
    int32_t resonance_base;
    int32_t fixed_level_offset;
    uint8_t run_fill;
    int32_t pw_threshold;
    int32_t coef_lo;
    int32_t coef_hi;
    int32_t resonance_level;
    int32_t level_bias;
    const uint16_t *pw_offsets;
    const uint16_t *cutoff_offsets;
    const uint16_t *level_offsets;
    const int32_t *cutoff_ramp;
    const int32_t *level_ramp;
};

struct WaveParams {
    int32_t pw_threshold, coef_lo, coef_hi, resonance_level, level_bias;
};

// The wave parameter rule for one cutoff-ramp value and the three offsets.
WaveParams waveParams(const Cm32lTableBlock &t, const SynthParams &p, int32_t cutoff_ramp, uint32_t co,
                             uint32_t po, uint32_t lo);
void cm32l_synth_params_per_sample(const Cm32lHalf &h, const SynthParams &p, uint32_t count, int32_t *pw_threshold,
                                   int32_t *coef_lo, int32_t *coef_hi, int32_t *resonance_level, int32_t *level_bias);
void cm32l_select_synth_kernel(const Cm32lHalf &h, uint32_t type, const SynthParams &p, uint32_t count, int32_t *out);

struct PcmParams {
    uint32_t phase;
    uint32_t phase_step;
    uint32_t base_a;
    uint32_t offset_mask_a;
    uint32_t base_b;
    uint32_t offset_mask_b;
    uint32_t invert;
    int32_t sounding_a;
    int32_t sounding_b;
    const int32_t *level_a;
    const int32_t *level_b;
};

void cm32l_pcm_dual_kernel(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out);
void cm32l_pcm_interp_kernel(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out);
// The interpolating kernel in AVX2 lanes, with the same results; false (nothing written) where
// the ROM is too short for its reads.
bool cm32l_pcm_interp_kernel_avx2(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out);

// Rendering.
void cm32l_render_half(Cm32lHalf &h, uint32_t n, int16_t (*channels)[8]);
void cm32l_collect_events(Cm32lHalf &h, uint64_t blockEndKey);
EventEntry cm32l_next_event(const Cm32lHalf &h, uint32_t p);
void cm32l_smooth_groups(Cm32lHalf &h, uint32_t n);
int cm32l_prepare_partial(Cm32lHalf &h, uint32_t p, uint32_t n);
void cm32l_render_partial(Cm32lHalf &h, uint32_t p, uint32_t n, int32_t *out);
// A partial's samples x (14 bits) panned into a bus's accumulators: position a 0-6 between left
// and right, 7 the left alone. The plain loop, and the same steps in AVX2 lanes.
void cm32l_pan_into_plain(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a);
void cm32l_pan_into_avx2(int32_t *left, int32_t *right, const int32_t *x, uint32_t n, uint32_t a);
// The eight channels of n samples: row 0 the carries saturated, rows 1..n-1 the accumulators'
// samples 0..n-2; the carries become the accumulators' last samples. The plain loop, and the same
// in SSE2 lanes.
void cm32l_channels_out_plain(int32_t (*acc)[32], int32_t *carry, uint32_t n, int16_t (*channels)[8]);
void cm32l_channels_out_sse2(int32_t (*acc)[32], int32_t *carry, uint32_t n, int16_t (*channels)[8]);
// The block mix with the generator's kernels; its two builds (the fused one at avx2) give the
// same results.
void cm32l_mix_block(Cm32lGenerator &g);
MODULES_PLAIN_KERNEL void cm32l_mix_block_plain(Cm32lGenerator &g);
MODULES_FMA_KERNEL void cm32l_mix_block_avx2(Cm32lGenerator &g);
// The writes of the queue due at or before the generator time are applied; the pending mask
// is rebuilt from the rest.
void applyDueWrites(Cm32lGenerator &g);

} // namespace cm64
