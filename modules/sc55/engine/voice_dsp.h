// The per-voice computations: pitch and pitch envelope, LFOs, amplitude envelope with the
// envelope register form, filter, level, pan and controller depths.
#pragma once

#include <cstdint>

#include "modules/sc55/data/sound_data.h"
#include "modules/sc55/engine/engine_state.h"

namespace sc55 {

struct voice_generator;

// 24-bit pitch arithmetic: a sum reduced to 24 bits, clamped at 0 only after a negative term.
int32_t add24(int32_t x, int32_t term);
inline int32_t sext24(int32_t x) { return int32_t(uint32_t(x) << 8) >> 8; }

// An LFO's signed contribution: depth plus controller depth (limited to `limit` when both
// have one sign, 16 bits otherwise) scaled by twice the LFO output.
inline int32_t lfoTerm(int16_t depth, int16_t control, int16_t output, int limit)
{
    int sum = depth + control;
    int amount = sum < 0 ? -sum : sum;
    if ((depth < 0) == (control < 0)) {
        if (amount > limit)
            amount = limit;
        if (depth < 0)
            amount = -amount;
    } else {
        amount &= 0xFFFF;
        if (sum < 0)
            amount = -amount;
    }
    int magnitude = output < 0 ? -int(output) : int(output);
    int64_t term = ((int64_t((magnitude * 2) & 0xFFFF) * amount) + 0x8000) >> 16;
    return int32_t(output < 0 ? -term : term);
}

// Sets a modulation input's LFO fields from two LFOs' outputs and faded depths (`faded` picks
// the amplitude, filter or pitch depth).
template <class Mod>
inline void setLfoInputs(Mod &m, const LfoBlock &lfo1, const LfoBlock &lfo2, int16_t LfoBlock::*faded)
{
    m.lfo1_depth = lfo1.*faded;
    m.lfo1_output = lfo1.output;
    m.lfo2_depth = lfo2.*faded;
    m.lfo2_output = lfo2.output;
}

uint16_t keyFollowFactor(const uint8_t *curve, int key, int amount, const uint16_t *table);
uint16_t velocityTimeFactor(int sense, int velocity);
uint16_t durationOf(uint16_t time, uint16_t key_factor, uint16_t vel_factor);
uint16_t rateOf(uint16_t duration);

struct PitchInputs {
    uint8_t pitch_key;
    uint8_t kf_key;
    uint8_t velocity;
    int16_t fine_offset;
    uint8_t flags; // the legato byte
    uint8_t glide_source;
    uint8_t porta_byte;
    uint8_t pitch_fine;
};

struct ExpTables {
    const uint16_t *coarse;
    const uint32_t *fine;
};

int32_t mix_pitch(int32_t envelope, const PitchModulation &m);
uint16_t pitch_to_step(PitchEnvelope &p, int32_t ref, uint8_t pitch_offset, const ExpTables &x);
// The step of a pitch difference d = pitch - reference - 12,000 (24-bit).
uint16_t stepOfDifference(int32_t d, const ExpTables &x);
// 0 invalid, 1 unchanged, 2 changed.
int step_pitch_env(PitchEnvelope &p, int ticks, bool enter, const PitchModulation &m, uint8_t porta_byte,
                   const uint16_t *porta_rates, int32_t ref, uint8_t pitch_offset, const ExpTables &x);
bool setup_voice_pitch(const instrument_record &instrument, int partial, const WaveBlock &wave, const PitchInputs &in,
                       const PitchModulation &mod, PitchCarry &carry, const native_sound_data &sound,
                       const ExpTables &x, uint16_t noise, const PitchEnvelope *running, int ticks, PitchEnvelope &out);

// LFOs.
// A following LFO takes over its source's running state: phase, rate, delay and fade positions,
// random target and output.
inline void followLfoMotion(LfoBlock &o, const LfoBlock &s)
{
    o.rate_control = s.rate_control;
    o.delay_position = s.delay_position;
    o.fade_level = s.fade_level;
    o.phase = s.phase;
    o.random_target = s.random_target;
    o.smoothed = s.smoothed;
    o.output = s.output;
}
int lfoWaveformCode(uint8_t w);
int signedDepth(uint8_t depth, uint8_t offset, const uint16_t *table, int base);
int step_lfo(LfoBlock &o, int ticks, const uint16_t *rates, const uint8_t *sine, voice_generator &g);
void start_lfo1(LfoBlock &o, const Lfo1Params &set, const native_sound_data &sound, const uint8_t *sine,
                voice_generator &g);
int init_lfo1(VoiceSection &vs, int voice, const Lfo1Params &set, const native_sound_data &sound, const uint8_t *sine,
              voice_generator &g);
int init_lfo2(VoiceSection &vs, int voice, const uint8_t *partial, const native_sound_data &sound, const uint8_t *sine,
              voice_generator &g);
uint8_t load_lfo_depths(const uint8_t *partial, Lfo1Record &l1, Lfo2Record &l2, const uint16_t *lfo_time);
// The second voice of a pair follows the first voice's LFO1; false on a bad parameter.
bool followLfo1(Lfo1Record &dst, const Lfo1Record &src, const Lfo1Params &set, const uint16_t *lfo_time);

// Amplitude envelope.
struct SegmentState {
    uint16_t position;
    uint16_t carry;
    uint16_t level;
    uint16_t word;
};
SegmentState encode_env_segment(uint16_t h, uint16_t ticks, uint32_t carry_word, uint8_t start, uint8_t target,
                                bool curved, uint16_t current);
uint8_t rateCode(uint32_t difference, int start_exponent);
bool setup_amp_env(const instrument_record &instrument, int partial, const WaveBlock &wave, const sample_bank &bank,
                   int key, int crossfade, int attack, const native_sound_data &sound, AmpEnvelope &out);
bool lookup_wave_entry(const WaveBlock &wave, const sample_bank &bank, int voice, bool new_voice, uint8_t descriptor,
                       WaveDescriptor &out, uint8_t &wave_flag);
extern const uint16_t kEnvelopeCurve[257];
bool step_amp_envelope(AmpEnvelope &a, int ticks, const uint8_t f[3], const uint16_t *times);

// Filter.
bool setup_voice_filter(FilterModulation &m, const uint8_t *partial, int key, int velocity, FilterEnvelope &fe,
                        FilterState &fs, FilterTimeFactors &tf, const native_sound_data &sound);
bool compute_cutoff(int32_t base, const FilterModulation &m, uint16_t &out);
bool encode_cutoff_register(FilterState &fs, int32_t target, const FilterModulation &m, int resonance_limit,
                            int short_length, const native_sound_data &sound);
bool step_filter_env(FilterEnvelope &fe, int source, const FilterTimeFactors &tf, const uint16_t *times, int ticks);

// Level, pan and controller depths.
struct ControllerInput {
    int16_t contribution[5][11];
    uint8_t poly_row[11];
    uint8_t pressure;
};
int16_t controller_depth(int d, uint8_t depth, uint8_t pressure, const int16_t contribution[5]);
void compute_controller_depths(const ControllerInput &in, int16_t out[11]);
uint16_t compute_voice_level(const LevelInputs &in);
bool compute_voice_pan(LevelBlock &out, const uint8_t pan[9], const uint8_t *pan_table, voice_generator &g);

} // namespace sc55
