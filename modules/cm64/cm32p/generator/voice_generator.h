// A CM-32P voice generator: 32 PCM voices that step through delta-coded wave data, ramp their
// levels toward targets, interpolate with a 4-point table and report expired event timers.
#pragma once

#include <cstdint>

#include "modules/cm64/cm32p/kernels.h"

namespace cm64 {

constexpr int32_t kCm32pNoEvent = 2147483647;

struct Cm32pVoiceGenerator {
    const uint8_t *waveSpace = nullptr;
    int32_t level[32];        // 26 bits; the output uses level >> 10
    int32_t levelTarget[32];
    int32_t levelRate[32];   // ramp step per sample
    int32_t eventTimer[32];  // samples until the voice's event; kCm32pNoEvent none
    uint32_t position[32];    // address << 14 | fraction
    const uint8_t *bank[32];
    int32_t endAddress[32];
    int32_t loopAddress[32];
    int32_t step[32];         // 1 forward, 3FFFFh backward
    int32_t loopSpan[32];
    int32_t cacheLength[32];
    uint8_t alternating[32];
    int16_t loopCache[32][64];
    uint16_t pitch[32];       // 4000h: one address per sample
    uint16_t endRegister[32];
    uint16_t loopRegister[32];
    int16_t accumulator[32];  // 12-bit running sample at the current address
    uint8_t mode[32];         // bits 0-3 bank, bit 4 backward, bit 5 alternating loop
    uint8_t targetRegister[32];
    uint8_t rateRegister[32]; // 255 jump to the target, 0 hold
    uint8_t direction[32];    // 1 while playing back through an alternating loop
    uint8_t rampActive[32];
    uint32_t active;          // voices rendered
    uint32_t outputMask;     // voices that wrote output in the current block
    int16_t deltaScratch[264];
    int16_t sampleScratch[264];
    // The lane render's work: per decoded sample its three steps (times 16) and its value; each
    // voice's run of output before it goes into the block's rows.
    alignas(16) int16_t records[272][4];
    alignas(16) int32_t rows[32][64];
    const Cm32pKernels *kernels = &cm32p_kernels(); // the process's, kept by a reset
};

// Signed step of wave byte b.
extern const int16_t kCm32pDeltaTable[256];
// 128 interpolation phases: c0, c1, c2 in 1/4,096 (the fourth column is zero).
extern const int16_t kCm32pInterpolation[128][4];

// Every register and work field zero, timers off, derived fields recomputed.
void cm32p_voice_generator_reset(Cm32pVoiceGenerator &g);
// Bank, end and loop geometry of voice v from its mode, end and loop registers.
void recomputeVoice(Cm32pVoiceGenerator &g, int v);
// Renders 'count' samples of the active voices into block[row][voice] with the generator's
// kernels; returns the voices whose event timers fired. Columns of voices that stayed silent are
// left as they were.
uint32_t cm32p_render_voices(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32]);
// The same one sample and voice at a time, and in SSE2 lanes.
uint32_t cm32p_render_voices_plain(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32]);
uint32_t cm32p_render_voices_sse2(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32]);

} // namespace cm64
