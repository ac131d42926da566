/*
 * Renders the generator's sound in blocks of 32 samples: voices write input columns, the DSP
 * engines turn them into output words, and both engines are summed under a moving gain into the
 * ring. Register writes first render up to their own time, so earlier samples keep the old
 * settings. block_time is the ring's write end and read_position its read end; reading frees the
 * room that further rendering needs.
 */
#include "modules/cm64/cm32p/generator/sound_generator.h"

#include <cmath>
#include <cstring>

#include "modules/cm64/block_zero.h"

namespace cm64 {

float gainTarget(uint8_t attenuation) { return 1.0f + float(attenuation) / -255.0f; }

float gainMultiplier(float gain)
{
    // Gains up to about 0.0149 give silence and a gain of 1 gives 1; 0.5 gives about 0.492.
    float m = (gain - 0.014862745f) * 1.015087f;
    return m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
}

void gainStep(Cm32pSoundGenerator &g)
{
    const float target = gainTarget(g.attenuation);
    // Each step closes about 0.38% of the distance. The snap makes the gain exactly equal to its
    // target, which the equality tests in cm32p_render_block rely on.
    if (std::fabs(target - g.masterGain) < 1.52587890625e-05f)
        g.masterGain = target;
    else
        g.masterGain = std::fmaf(target - g.masterGain, 0.003803723f, g.masterGain);
}

void cm32p_sound_generator_init(Cm32pSoundGenerator &g, const uint8_t *waveSpace)
{
    for (Cm32pVoiceGenerator &v : g.voices) {
        // This must precede the reset, which keeps the pointer and derives each voice's bank from
        // it.
        v.waveSpace = waveSpace;
        cm32p_voice_generator_reset(v);
    }
    for (Cm32pDspEngine &e : g.dsp)
        cm32p_dsp_engine_init(e);
    g.left.reset(new float[kCm32pRingSize]());
    g.right.reset(new float[kCm32pRingSize]());
    std::memset(g.input, 0, sizeof g.input);
    std::memset(g.output, 0, sizeof g.output);
    resetSoundGenerator(g, 1.0f, 0);
}

void resetSoundGenerator(Cm32pSoundGenerator &g, float gain, uint8_t attenuation)
{
    for (Cm32pVoiceGenerator &v : g.voices)
        cm32p_voice_generator_reset(v);
    for (Cm32pDspEngine &e : g.dsp)
        cm32p_dsp_engine_reset(e);
    g.masterGain = gain;
    g.attenuation = attenuation;
    g.block_time = g.read_position = 0;
    g.pendingEvents = g.lastEvents = g.watchedVoices = g.reportedEvents = 0;
    g.lastBlockEnd = 0;
}

void cm32p_render_block(Cm32pSoundGenerator &g)
{
    // block_time moves in steps of 32 and the ring holds 512 whole blocks, so a block never
    // straddles the wrap: 16416 starts at 32.
    const uint32_t s = uint32_t(g.block_time % kCm32pRingSize);
    float *left = g.left.get() + s, *right = g.right.get() + s;
    if (g.voices[0].active == 0 && g.voices[1].active == 0 && cm32p_dsp_is_idle(g.dsp[0]) &&
        cm32p_dsp_is_idle(g.dsp[1])) {
        for (Cm32pDspEngine &e : g.dsp)
            if (!(e.core.flags & kDspFlagOff))
                dspSkipIdle(e, kCm32pBlock);
        const bool lanes = g.voices[0].kernels->zeroLanes;
        cm64_zero_block(left, lanes);
        cm64_zero_block(right, lanes);
        // Idle blocks still take their 32 gain steps, so a fade lasts equally long with or without
        // sound.
        if (g.masterGain != gainTarget(g.attenuation)) // else every step keeps the gain
            for (int n = 0; n < kCm32pBlock; ++n)
                gainStep(g);
        g.block_time += kCm32pBlock;
        return;
    }
    const uint32_t m0 = cm32p_render_voices(g.voices[0], kCm32pBlock, g.input[0]);
    const uint32_t m1 = cm32p_render_voices(g.voices[1], kCm32pBlock, g.input[1]);
    // Events of the previous rendered block are merged before lastEvents is overwritten, or those
    // not yet taken would be lost. Voice 33 is bit 1 of m1 and bit 33 here.
    g.pendingEvents |= g.lastEvents;
    g.lastEvents = uint64_t(m0) | uint64_t(m1) << 32;
    g.lastBlockEnd = g.block_time + kCm32pBlock;
    // Silent voices leave old data in their input columns, so the engine also gets outputMask. If
    // it runs short of a full block, its output is zeroed to keep old samples out of the mix.
    for (int i = 0; i < 2; ++i)
        if (cm32p_dsp_run_block(g.dsp[i], kCm32pBlock, g.input[i], g.output[i], g.voices[i].outputMask) !=
            uint32_t(kCm32pBlock))
            std::memset(g.output[i], 0, sizeof g.output[i]);
    const int16_t (*o0)[kDspOutputWords] = g.output[0];
    const int16_t (*o1)[kDspOutputWords] = g.output[1];
    if (g.masterGain == gainTarget(g.attenuation)) {
        const float m = gainMultiplier(g.masterGain);
        for (int n = 0; n < kCm32pBlock; ++n) {
            left[n] = m * float(int32_t(o1[n][2]) + int32_t(o0[n][2]));
            right[n] = m * float(int32_t(o1[n][0]) + int32_t(o0[n][0]));
        }
    } else {
        for (int n = 0; n < kCm32pBlock; ++n) {
            gainStep(g);
            const float m = gainMultiplier(g.masterGain);
            left[n] = m * float(int32_t(o1[n][2]) + int32_t(o0[n][2]));
            right[n] = m * float(int32_t(o1[n][0]) + int32_t(o0[n][0]));
        }
    }
    g.block_time += kCm32pBlock;
}

void catchUpSamples(Cm32pSoundGenerator &g, uint64_t samples)
{
    // A full ring ends the loop early, and a write that follows then lands at the block already
    // reached.
    while (g.block_time < samples && g.block_time - g.read_position + kCm32pBlock <= kCm32pRingSize)
        cm32p_render_block(g);
}

void cm32p_catch_up(Cm32pSoundGenerator &g, uint64_t time)
{
    // Rounds up to a whole block: time 5000 is sample 40, which gives 64.
    catchUpSamples(g, (time / kUnitsPerSample + 31) / kCm32pBlock * kCm32pBlock);
}

void cm32p_apply_write(Cm32pSoundGenerator &g, uint64_t time, const Cm32pWrite &w, int engine)
{
    cm32p_catch_up(g, time);
    Cm32pDspEngine &e = g.dsp[engine & 1];
    switch (w.kind) {
    case 5:
        g.attenuation = uint8_t(w.value);
        break;
    case 0:
        if (w.address == 13) {
            e.core.flags = uint8_t(w.value);
            e.core.silence = 0;
        }
        break;
    case 1:
        // Sign-extends a 24-bit value: 0xFFFFFF becomes -1.
        e.core.reg[w.address & 31] = int32_t(w.value << 8) >> 8;
        e.core.silence = 0;
        break;
    case 2:
        cm32p_dsp_write_microprogram_word(e, w.address, w.value & 0x3FFFFu);
        break;
    default:
        break;
    }
}

int readOutput(Cm32pSoundGenerator &g, float *left, float *right, int max)
{
    // Nothing is rendered here, so the count may be 0. max must not be negative, since the
    // comparison is unsigned.
    const uint64_t ahead = g.block_time - g.read_position;
    const int count = ahead < uint64_t(max) ? int(ahead) : max;
    for (int j = 0; j < count; ++j) {
        const uint32_t at = uint32_t((g.read_position + uint64_t(j)) % kCm32pRingSize);
        left[j] = g.left[at];
        right[j] = g.right[at];
    }
    g.read_position += uint64_t(count);
    return count;
}

} // namespace cm64
