// The SC-55 effects: a reverb chain and a chorus chain over one 16,384-sample float delay
// line, run once per 32 kHz sample. The engine's parameter ramps write its taps and cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/cpu_level.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace sc55 {

struct EffectsKernels;

struct EffectCell {
    float value;
    float companion;
};

struct ChorusModulator {
    uint32_t delay;
    uint32_t lower;
    uint32_t upper;
    uint16_t phase;
    uint16_t rate;
    uint8_t direction;
    uint8_t bounce;
    uint8_t rising;
    uint8_t spare;
    uint16_t ramp_control; // the feedback ramp
    uint16_t ramp_value;
    uint16_t tap_a;
    uint16_t tap_b;
};

constexpr uint32_t kEffectsLineLength = 16384;
// The network's quiet time: when no voice has fed it for this many samples, its inputs (its
// own returns) are taken one unit toward zero each sample, so that a loop whose rounding holds
// a small value (a residue) dies away and the network can sleep.
constexpr uint32_t kEffectsQuietTime = 2 * kEffectsLineLength;
// The network's silence time: when no voice has fed it for this many samples (two minutes),
// its returns fade out over kEffectsFadeTime and it is cleared, so that a network that does not
// decay (a loop gain of unity or more) falls silent too. No reverb tail lasts that long: to
// sound after two minutes across the outputs' 120 dB it would need a decay time (to -60 dB) of
// a minute, and the longest the parameters give (a delay character at feedback 127 over the
// longest delay the line holds) is silent in under one.
constexpr uint32_t kEffectsSilenceTime = 120 * 32000;
constexpr uint32_t kEffectsFadeTime = kEffectsLineLength;
constexpr uint32_t kEffectsUnfedMax = kEffectsSilenceTime + kEffectsFadeTime;

struct effects_state {
    uint16_t tap[22];
    EffectCell cell[26];
    ChorusModulator mod;
    float input_a_state, input_b_state, comb1_state, comb2_state;
    uint32_t quiet;  // samples since an input was last non-zero
    uint32_t unfed;  // samples since a voice last fed an input (at most kEffectsUnfedMax)
    uint8_t asleep;  // the line and the states are zero and the inputs stay zero
    uint8_t runs;    // 1: the returns of a run of samples may be read ahead of its network
    uint8_t lanes_hold;      // the lanes' order holds for lane_taps
    uint16_t lane_taps[22];  // the taps lanes_hold was found for
    float line[kEffectsLineLength];
    const EffectsKernels *kernels;
};

// A clear network with the kernels of the level (the process's by default).
void initEffectsState(effects_state &fx, vonta::CpuLevel level = vonta::cpu_level());

// One sample: t is the sample's phase value with the primed flag in bit 16. Writes the six
// send-A and six send-B returns.
void effects_step(effects_state &fx, uint32_t t, bool settled, float returns_a[6], float returns_b[6], float input_a,
                  float input_b);

constexpr uint32_t kEffectsRunMax = 128;

// A run of primed, settled samples whose returns are all read before the network runs: the
// modulator's course over the run, the rounded returns (six send-A and six send-B per sample)
// and the inputs the network is then given.
struct EffectsRun {
    int32_t returns_a[6][kEffectsRunMax], returns_b[6][kEffectsRunMax];
    float in_a[kEffectsRunMax], in_b[kEffectsRunMax];
    float feedback[kEffectsRunMax], weight_a[kEffectsRunMax], weight_b[kEffectsRunMax];
    uint16_t tap_a[kEffectsRunMax], tap_b[kEffectsRunMax];
};

// Starts a run over up to n (<= kEffectsRunMax) samples at the given phases: moves the modulator
// over it and reads and rounds the returns, as effects_step would give them. Returns the run's
// length, cut where a return would read what the network writes inside the run; 0 when the
// first sample must take effects_step (or fx.runs is 0).
uint32_t effects_run_returns(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run);
// The network over the run's first n samples with the inputs run.in_a and run.in_b.
void effects_run_network(effects_state &fx, const uint16_t *phases, uint32_t n, const EffectsRun &run);

// A line or state value below this can never make a return other than zero: a return is a
// sum of at most four line values times a gain below 4, rounded to an integer.
constexpr float kEffectsFaded = 1.0f / 65536;
// Whether the line and the network's states have all faded below kEffectsFaded (a value that is
// not a number has not); when they have, they are cleared to zero.
bool clearFadedEffects(effects_state &fx);
// The rounded returns of a network unfed beyond its silence time, faded toward zero as the fade
// time runs out (zero at its end).
void fadeUnfedReturns(const effects_state &fx, int32_t returns_a[6], int32_t returns_b[6]);
// Clears the line and the network's states.
void clearEffects(effects_state &fx);
// effects_step for a silent network with zero inputs: the modulator and the feedback ramp
// move as there, every return is zero and the network stays silent.
void effects_idle_step(effects_state &fx, uint32_t t, bool settled);
// effects_idle_step over n primed samples with the given phase values.
void effects_idle_steps(effects_state &fx, const uint16_t *phases, uint32_t n, bool settled);

// Rounds returns (within the line's range) to integers in the current rounding mode (ties to
// even by default), as nearbyint does; NaN gives 0. One at a time, or four at a time.
inline void roundReturns_plain(const float x[8], int32_t out[8])
{
    for (int k = 0; k < 8; ++k)
        out[k] = x[k] == x[k] ? int32_t(std::nearbyint(x[k])) : 0;
}

#if VONTA_X86
inline void roundReturns_sse2(const float x[8], int32_t out[8])
{
    for (int k = 0; k < 8; k += 4) {
        const __m128 v = _mm_loadu_ps(x + k);
        const __m128i r = _mm_and_si128(_mm_cvtps_epi32(v), _mm_castps_si128(_mm_cmpord_ps(v, v)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), r);
    }
}
#endif

inline void roundReturns(const float x[8], int32_t out[8], bool lanes)
{
#if VONTA_X86
    if (lanes) {
        roundReturns_sse2(x, out);
        return;
    }
#else
    (void)lanes;
#endif
    roundReturns_plain(x, out);
}

// The network's kernels at one level; every level gives the same line, states and returns.
struct EffectsKernels {
    // effects_step: the plain build, or the fused one.
    void (*step)(effects_state &fx, uint32_t t, bool settled, float returns_a[6], float returns_b[6], float input_a,
                 float input_b);
    // effects_run_returns' parts: the modulator's course and the run's length, the leading
    // returns in lanes (nullptr: none), then the rest one sample at a time from 'from'.
    uint32_t (*run_length)(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run);
    uint32_t (*returns_lanes)(const effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run);
    void (*returns)(effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run, uint32_t from);
    // effects_run_network's leading samples in lanes (nullptr: one at a time).
    uint32_t (*network_lanes)(effects_state &fx, const uint16_t *phases, uint32_t n, const EffectsRun &run);
    // The voice generator's mix of a run's leading samples in lanes (nullptr: one at a time).
    uint32_t (*mix_run_lanes)(EffectsRun &run, const int32_t *const bus[4], uint32_t n, int32_t *pairs, int32_t out[4],
                              int32_t &last_input, int32_t &last_fed);
    // The returns of a sample rounded four at a time (roundReturns).
    bool roundLanes;
};
const EffectsKernels &effects_kernels_for(vonta::CpuLevel level);

// Writing a cell from a 16-bit word: the high form (value = high byte / 32, companion = half)
// and the low form (value = low byte / 32, companion = 1 when bits 4-5 are not both 0).
void writeCellHigh(EffectCell &cell, uint16_t word);
void writeCellLow(EffectCell &cell, uint16_t word);

constexpr int kEffectsTableSize = 552;
// Offsets inside the effects table.
constexpr int kFxWords1 = 0;   // 8 input filter words by reverb pre-LPF (host order)
constexpr int kFxWords2 = 16;  // 8 by chorus pre-LPF
constexpr int kFxRecords = 32; // 8 reverb records of 26 words
constexpr int kFxReverbMacros = 448;
constexpr int kFxChorusMacros = 496;

} // namespace sc55
