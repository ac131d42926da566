// The CM-32P sound generator: two voice generators feeding two DSP engines, mixed through a
// slowly moving output gain into a 32 kHz stereo ring. It changes only through voice register
// writes and timed register writes, both landing on 32-sample block boundaries.
#pragma once

#include <cstdint>
#include <memory>

#include "modules/cm64/cm32p/dsp/engine.h"
#include "modules/cm64/cm32p/generator/voice_generator.h"

namespace cm64 {

constexpr uint32_t kCm32pRingSize = 16384;
constexpr int kCm32pBlock = 32;
constexpr uint64_t kUnitsPerSample = 125;

// A timed register write: kind 0 DSP control, 1 DSP register, 2 microprogram word,
// 4 read-back, 5 output attenuation. Its time travels beside it.
struct Cm32pWrite {
    uint8_t kind;
    uint8_t address;
    uint32_t value;
};

struct Cm32pSoundGenerator {
    Cm32pVoiceGenerator voices[2]; // voices 0-31 and 32-63
    Cm32pDspEngine dsp[2];
    float masterGain = 1.0f;
    uint8_t attenuation = 0;       // the gain's target is 1 - attenuation / 255
    uint64_t block_time = 0;       // samples rendered, a multiple of 32
    uint64_t read_position = 0;    // samples taken by the CM-64 front
    uint64_t pendingEvents = 0;   // expired in earlier blocks, not yet taken
    uint64_t lastEvents = 0;      // expired in the latest block that rendered voices
    uint64_t watchedVoices = 0;   // kept by the firmware model
    uint64_t reportedEvents = 0;  // kept by the firmware model
    uint64_t lastBlockEnd = 0;
    std::unique_ptr<float[]> left;  // 16,384 samples
    std::unique_ptr<float[]> right;
    int32_t input[2][kCm32pBlock][32];
    int16_t output[2][kCm32pBlock][kDspOutputWords];
};

// Builds the generator over the wave space (which must outlive it).
void cm32p_sound_generator_init(Cm32pSoundGenerator &g, const uint8_t *waveSpace);
// Resets both voice generators and both engines; the gain moves toward 'attenuation' from
// 'gain'; block time, read position and the voice event words restart at 0.
void resetSoundGenerator(Cm32pSoundGenerator &g, float gain, uint8_t attenuation);
// Renders one block of 32 samples into the output ring.
void cm32p_render_block(Cm32pSoundGenerator &g);
// Renders blocks up to the block boundary at or after the sample of 'time' (units).
void cm32p_catch_up(Cm32pSoundGenerator &g, uint64_t time);
// Renders blocks until the generator has produced at least 'samples' samples. Neither stage
// renders a block the output ring has no room for: the generator never runs more than the
// ring ahead of the samples the CM-64 front has taken.
void catchUpSamples(Cm32pSoundGenerator &g, uint64_t samples);
// Catches up to 'time', then applies the write to engine 0 or 1 (kinds 0-2) or the generator.
void cm32p_apply_write(Cm32pSoundGenerator &g, uint64_t time, const Cm32pWrite &w, int engine);
// Takes up to 'max' unread samples of the output ring; returns how many.
int readOutput(Cm32pSoundGenerator &g, float *left, float *right, int max);
// One gain step toward the target, and the output multiplier of a gain.
void gainStep(Cm32pSoundGenerator &g);
float gainTarget(uint8_t attenuation);
float gainMultiplier(float gain);

} // namespace cm64
