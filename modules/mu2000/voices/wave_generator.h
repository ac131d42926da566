// The MU2000 wave generator: 128 sample-playback voices with pitch envelope, LFO, amplitude
// envelope and filter chain, programmed through thirty 16-bit registers per voice, rendering up
// to kMaxStep samples at a time into two sets of eight stereo buses.
#pragma once

#include <array>
#include <cstdint>

#include "modules/mu2000/kernels.h"

namespace zez2000 {

constexpr int kVoices = 128;
// The longest voice render; the engine's mix blocks are at most kMaxBlock samples.
constexpr int kMaxStep = 64;
constexpr int kMaxBlock = 32;

// Eight stereo buses of kMaxStep samples: bus k left is buffer 2k, right 2k + 1.
struct bus_set {
    alignas(32) float buf[16][kMaxStep];
};

// The pitch table: entry i = floor(4096 x 2^(i/1024)).
extern const std::array<uint16_t, 1024> kPitchTable;

// The voice registers of write_register, by number (27-29 are the three route selects).
namespace voice_register {
enum : int {
    cutoff = 0,
    highpass = 1,
    resonance = 2,
    lfo_amplitude_depth = 3,
    attack = 4,
    decay1 = 5,
    decay2 = 6,
    release = 7,
    lfo_control = 8,
    pitch_eg_rate = 9,
    pitch_eg_target = 10,
    pitch = 11,
    loop_offset_high = 12,
    loop_offset_low = 13,
    loop_length_high = 14,
    loop_length_low = 15,
    address_high = 16,
    address_low = 17,
    section1_b = 18,
    section1_c = 19,
    section1_a = 20,
    section2_c = 21,
    section2_b = 22,
    section2_a = 23,
    pan = 24,
    levels_01 = 25,
    levels_23 = 26,
    route = 27,
};
} // namespace voice_register

struct voice_route {
    float gain;
    uint8_t bus;
    uint8_t channel;
};

// One route of a bank's mix table.
struct mix_route {
    float gain;
    uint32_t voice;
};

struct wave_generator {
    // Decoded registers.
    float f1[kVoices], f2[kVoices], damping[kVoices];
    uint8_t highpass_on[kVoices];
    uint8_t amp_depth[kVoices];
    uint8_t attack_rate[kVoices], attack_level[kVoices];
    uint8_t decay1_rate[kVoices], decay2_rate[kVoices];
    int32_t decay1_target[kVoices], decay2_target[kVoices];
    uint8_t released[kVoices], release_rate[kVoices];
    int32_t total_level[kVoices];
    uint8_t lfo_wave[kVoices], lfo_speed[kVoices], lfo_shift[kVoices], lfo_pitch_depth[kVoices];
    uint8_t peg_rate[kVoices];
    int32_t peg_target[kVoices];
    int32_t pitch[kVoices];
    uint16_t regs[kVoices][30]; // last values of registers 12-29 (18-23 sign-extended below)
    int32_t section_raw[kVoices][6];
    float sec_a[kVoices][2], sec_b[kVoices][2], sec_c[kVoices][2];
    uint8_t sec_bypass[kVoices][2];
    voice_route routes[kVoices][8];
    uint8_t route_count[kVoices];
    uint32_t route_version; // counts the route changes
    // Each bank's routes by bus (16 buses, each from mix_start[b] to mix_start[b + 1]), built for
    // its rendered voices and the route version.
    mix_route mix_table[2][64 * 8];
    uint16_t mix_start[2][17];
    uint64_t mix_table_mask[2];
    uint32_t mix_table_version[2];

    // Playback state.
    int32_t pos[kVoices];
    int32_t frac[kVoices];
    uint8_t start_flag[kVoices], past_loop_start[kVoices], ended[kVoices];
    int16_t last_out[kVoices];
    int32_t dec_next[kVoices], dec_last[kVoices], dec_pred[kVoices], dec_carry[kVoices];
    int16_t dec_hist[kVoices][4];
    int32_t peg_value[kVoices];
    uint32_t lfo_phase[kVoices];
    int32_t env_level[kVoices];
    uint8_t env_state[kVoices];
    float lp_low[kVoices], lp_band[kVoices], hp_low[kVoices], hp_band[kVoices];
    float sec_in[kVoices][2], sec_out[kVoices][2];

    uint64_t active_mask[2];
    uint64_t rendered_mask[2];
    alignas(32) float out[kVoices][kMaxStep];
    // Each rendered voice's samples before its filter chain, their gains and their count.
    alignas(32) float voice_in[kVoices][kMaxStep];
    alignas(32) float voice_gain[kVoices][kMaxStep];
    uint8_t produced[kVoices];
    // A voice whose gain holds over the block has it in block_gain, its voice_gain row unwritten.
    uint8_t gain_constant[kVoices];
    float block_gain[kVoices];

    // A voice steady from block to block (LFO phase standing, pitch envelope settled, sustaining
    // at the decay-2 target, past the start of a forward loop) keeps its step and gain here while
    // steady_valid; a write of registers 3-17, a key-on or new memory clears it.
    struct steady_voice {
        int32_t step;
        float gain;
        int32_t loop_length;
        int64_t loop_q, back; // loop end and wrap distance, 1/32768 samples
    };
    steady_voice steady[kVoices];
    uint8_t steady_valid[kVoices];

    // Memory descriptors.
    const uint8_t *wave = nullptr;
    uint32_t wave_words = 0; // a power of two
    const uint8_t *wave2 = nullptr;
    uint32_t wave2_start = 0x1000000;
    uint32_t wave2_words = 0;

    // Work areas of one voice block.
    int32_t work_pos[kMaxStep + 1];
    int32_t work_phase[kMaxStep + 1];
    uint8_t work_wrap[kMaxStep + 1];
    int32_t work_att[kMaxStep];
    int32_t work_peg[kMaxStep];
    int32_t work_lfo_pitch[kMaxStep];
    int32_t work_lfo_att[kMaxStep];
    // Rows holding one value over the block have only [0] written; they are read at [i & mask].
    int32_t work_peg_mask = -1, work_lfo_mask = -1;
    // The indices of the wraps in order, and their count (the constant-step runs list them
    // only, the per-sample steps mark them in work_wrap too).
    uint8_t work_wrap_at[kMaxStep];
    int32_t work_wrap_count = 0;
    // Whether the wraps (and the wrap counts at them) were written; a block without wraps
    // leaves them.
    bool work_wraps = true;
    // The lowest and highest of the first work_span positions where step_positions wrapped
    // (0: not known).
    int32_t work_lo = 0, work_hi = 0, work_span = 0;
    static constexpr int32_t kScratchSamples = kMaxStep * 260 + 64;
    int16_t scratch[kScratchSamples + 16]; // room for a last group of sixteen decoded codes

    // Forces the per-sample and per-run forms of the block steps (for comparing the two).
    bool plain_paths = false;
    // The kernels' lanes (kernel_set), the process's, kept by init: SSE2, and AVX2 filter chains
    // eight voices a lane group and bus sums eight samples one.
    bool sse2_lanes = kernels().sse2;
    bool wide_lanes = kernels().wide;

    void init();
    void set_memory(const uint8_t *memory, uint32_t bytes, const uint8_t *memory2, uint32_t bytes2);

    // The voice manager's callbacks.
    void write_register(int voice, int reg, uint16_t value);
    void key_on(int bank, uint64_t mask);
    bool pitch_eg_settled(int voice) const { return peg_value[voice] == peg_target[voice]; }
    bool voice_sounding(int voice) const { return !(env_level[voice] == 16383 && env_state[voice] == 3); }
    bool voice_audible(int voice) const { return env_state[voice] == 0 || env_level[voice] < 8192; }
    int voice_level(int voice) const { return env_level[voice]; }

    // Renders n (1 to kMaxStep) samples starting at global sample t0 into the two bus sets.
    void render_wave_voices(int n, uint64_t t0, bus_set &a, bus_set &b);

    // One voice's filter chain, and 1-8 groups of four voices' at once (the same arithmetic per
    // lane); a group's voices all hold their gain over the block (constant_gain) or none does.
    static constexpr int kMaxFilterGroups = 8;
    void filter_voice(int v, int n);
    void filter_group(const int *voices, int groups, int n, bool highpass, bool sections, bool constant_gain);

private:
    void compute_voice_routes(int v);
    void mix_voice(int v, int n, bus_set &set);
    // Every rendered voice of a bank onto the set's buses, each bus summed in voice order
    // (the same sums as mix_voice voice by voice onto cleared buses).
    void mix_bank(int bank, int n, bus_set &set);
    void step_peg_only(int v, int n, uint64_t t0);
    // One voice's block: the pitch envelope, the LFO, the positions, the envelope (which decides
    // how many samples are produced), the LFO phase, then the samples and their gains.
    void render_voice_samples(int v, int n, uint64_t t0);
    inline void step_pitch_envelope(int v, int n, uint64_t t0, bool lfo_constant);
    // Whether the LFO holds one value over the block.
    inline bool evaluate_lfo(int v, int n);
    // The loop of a voice's sample, from registers 12, 14 and 15.
    struct loop_shape {
        bool one_shot, reverse;
        int32_t length;   // samples (1,024 for 0 unless one-shot or reverse)
        int32_t fraction; // 1/64 samples added at each wrap
        int32_t pitch;    // pitch offset after the loop start, 1/1,024 octave
        // The loop end, and the distance a wrap goes back, in 1/32768 samples.
        int64_t end_q() const { return int64_t(length) * 32768; }
        int64_t back_q() const { return end_q() - int64_t(fraction) * 512; }
    };
    // The index at which a one-shot or reverse sample ends in this block, or -1.
    inline int compute_positions(int v, int n, bool lfo_constant, const loop_shape &loop, int32_t *wrap_count);
    // The number of samples produced (fewer when the release ends in the block).
    inline int run_envelope(int v, int n, uint64_t t0, int end_index, bool lfo_constant, bool &constant_gain,
                            float &block_gain);
    inline void advance_lfo_phase(int v, int m);
    inline bool step_positions(int n, int32_t step, int64_t loop_q, int64_t back, int64_t &q, int32_t *wrap_count);
    // The steady form of a block; false (nothing done) where the voice is not steady.
    bool render_steady_voice(int v, int n);
    void capture_steady(int v, const loop_shape &loop);
    inline void held_lfo(int v, uint32_t phi, int32_t &pitch_term, int32_t &amp_term) const;
    inline void write_voice_input(int v, int m, const int16_t *raw, bool constant_gain, float gain);
    inline void produce_samples(int v, int m, int end_index, bool was_ended, bool started, int32_t loop_length,
                                const int32_t *wrap_count, int16_t *raw);
    // Returns the last output where out takes floats (then end > 0).
    template <class T>
    inline int16_t produce_runs(int v, int end, bool started, int32_t loop_length, const int32_t *wrap_count, T *out);
    const uint8_t *direct_base(int v, int count) const;
    int16_t *fetch_run(int v, int32_t first, int32_t count, int16_t *dst);
    int16_t decode_sample(int v, int32_t position);
};

// The filter coefficient of a cutoff or high-pass register value.
inline float filter_coefficient(uint16_t value)
{
    return float((value & 0xFF) + 257) * float(1 << ((value >> 8) & 7)) / 65536.0f;
}

// Rate steps of the amplitude and pitch envelopes at global sample t.
int32_t envelope_step(int rate, uint64_t t);
int32_t pitch_envelope_step(int rate, uint64_t t);
// Gain of an attenuation (1,024 units halve it).
float attenuation_gain(int32_t a);
// Gain of an attenuation code (1 - m/32) / 2^e; 0 above 254.
float code_gain(int code);
// Q10 cubic interpolation weights: inner K2 and outer K1 (magnitudes).
extern const std::array<int16_t, 2048> kInterpK1;
extern const std::array<int16_t, 2048> kInterpK2;
// Interpolates count outputs: output k from run[pos[k] - first] and the three after it at the
// phase phase[k] (0-2047), saturated to 16 bits. interpolate is interpolate_plain four outputs
// at a time where 'lanes' (SSE2, kernel_set::sse2).
void interpolate_plain(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count,
                       int16_t *out);
void interpolate(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count, int16_t *out,
                 bool lanes);
// The same from 16-bit samples in memory: output k from the four at samples + 2 pos[k] bytes.
void interpolate_memory(const uint8_t *samples, const int32_t *pos, const int32_t *phase, int count, int16_t *out,
                        bool lanes);
// Both with the outputs as the voice input takes them: float(output) x 2^-17; they return the
// last output (0 for none).
int16_t interpolate(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count, float *out,
                    bool lanes);
int16_t interpolate_memory(const uint8_t *samples, const int32_t *pos, const int32_t *phase, int count, float *out,
                           bool lanes);

} // namespace zez2000
