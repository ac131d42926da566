// The SC-55 voice generator: a register-level model of a 128-voice PCM chip at 32 kHz. The
// engine writes voice slots, pitch steps and the active voice mask; render_voices mixes the
// voices into four buses, runs the effects once per sample and leaves 32-bit stereo pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/sc55/kernels.h"
#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

constexpr uint32_t kWaveBankSamples = 1u << 20;
using wave_bank = std::vector<int32_t>;

struct RampRegister {
    int32_t current;
    int32_t target;
    int32_t rate;
    uint16_t control;
    uint8_t shift;
    uint8_t step_mask;
    uint8_t linear;
};

// The cutoff ramp's first step from 0 toward its target, for a fresh slot.
inline int32_t firstCutoffStep(const RampRegister &r)
{
    int32_t v;
    if (r.linear) {
        int32_t step = (r.target >= 0 ? r.rate : int32_t(uint32_t(r.rate) ^ 0xFFFFFFC0u)) >> r.shift;
        v = r.target >= 0 ? (step > r.target ? r.target : step) : (step < r.target ? r.target : step);
    } else {
        v = r.target >> r.shift;
    }
    return v & 0x7FFF0;
}

enum RampIndex { LEVEL_RAMP_1 = 0, LEVEL_RAMP_2 = 1, CUTOFF_RAMP = 2 };

struct voice_slot {
    const int32_t *wave;
    uint64_t address_mask;
    uint32_t address;
    uint32_t loop_start;
    uint32_t end;
    uint8_t alternate;
    uint8_t reverse;
    uint8_t direction;
    uint16_t phase;
    uint8_t pitch_source;
    int32_t accumulator;
    int32_t low;
    int32_t band;
    int32_t resonance;
    uint8_t highpass;
    RampRegister ramp[3];
    int32_t gain[4];
    uint8_t running;
    uint8_t report_request;
    uint8_t reported;
    uint64_t start_stamp;
};

// The 32-bit lane groups as the last block left them, for run_voices_kept: a group whose
// slots are the same ones, each byte for byte as the block stored it, runs on from its lane
// state without being set up again.
struct kept_lanes {
    voice_slot seen[128];         // each kept lane's slot as the block left it
    const voice_slot *slot[128];  // each lane's slot (nullptr: a padding lane)
    uint32_t groups;              // the groups kept (0: none)
    uint32_t ran_on;              // the groups the last call ran on from their kept lanes
    VoicePath path;               // the path that kept them
    alignas(64) unsigned char state[48 * 1024]; // the groups' lane state, laid out by the path
};

struct voice_generator {
    std::vector<wave_bank> banks;
    uint8_t rom_heads[3][256];
    voice_slot slots[128];
    uint16_t pitch_step[128];
    uint32_t voice_limit;
    uint32_t active[4]; // 128-bit active voice mask, bit v of word v / 32
    std::unique_ptr<effects_state> effects;
    std::unique_ptr<kept_lanes> kept; // the voice lanes between blocks (run_voices_kept)
    uint8_t settled;
    uint8_t primed;
    VoicePath voice_path;  // the kernels' path
    uint8_t waves_narrow;  // wavesNarrow(banks)
    uint8_t effects_sleep; // 1: a silent effects network with zero inputs sleeps
    int32_t out_left, out_right;
    int32_t input_a, input_b;
    uint16_t sample_phase;
    uint16_t noise;
    uint64_t sample_count;
    int32_t loop_report_voice;
    uint32_t max_block; // at most this many samples per call (128; 0 models a generator that delivers none)
    int32_t bus[4][128];
    const Kernels *kernels;

    bool is_active(uint32_t v) const { return (active[v >> 5] >> (v & 31)) & 1; }
};

// The static zero word that a slot without a wave bank reads.
extern const int32_t kZeroWaveWord;

void defaultSlot(voice_slot &slot);

std::unique_ptr<voice_generator> construct_voice_generator(const uint8_t *const waves[3], const size_t sizes[3],
                                                           uint32_t voice_limit,
                                                           const Kernels &kernels = sc55::kernels());
void add_soundfont_banks(voice_generator &voices, std::vector<wave_bank> banks);
// The wave bank of a wave ROM image: deltas with per-run exponents.
wave_bank waveBankFromRom(const uint8_t *image, size_t size);
int32_t active_voice_count(const voice_generator &voices);

// Renders at most 'count' (1-128) samples; returns how many it rendered.
uint32_t render_voices(voice_generator &voices, int32_t *pairs, uint32_t count);

// One voice over one block of phase values (the plain path); the first sample whose loop
// report flag was set, or -1.
int32_t run_voice(voice_slot &slot, uint16_t step, const uint16_t *phases, uint32_t n, int32_t bus[4][128]);
// Whether this processor runs the path.
bool voicePathAvailable(VoicePath path);
// 'count' running voices over one block (no loop reports) on the given path; the buses and
// slots end as run_voice leaves them for each voice in turn.
// waves_narrow: the slots read banks for which wavesNarrow holds.
void run_voices(VoicePath path, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow);
// As run_voices, keeping the 32-bit lane groups in 'kept' from one call to the next (the
// waves the slots read must not change while they are kept: clear kept.groups).
void run_voices_kept(VoicePath path, kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps,
                     uint32_t count, const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow);
// Whether the interpolation sum of every word of the banks fits 32 bits.
bool wavesNarrow(const std::vector<wave_bank> &banks);

// The cumulative interpolation weights of kernel row r (c0, c1, c2).
const int32_t *interpolationRow(uint32_t r);

inline int32_t sext20(int64_t x) { return int32_t(uint32_t(x) << 12) >> 12; }

} // namespace sc55
