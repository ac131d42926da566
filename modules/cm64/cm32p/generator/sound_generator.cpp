#include "modules/cm64/cm32p/generator/sound_generator.h"

#include <cmath>
#include <cstring>

namespace cm64 {

float cm32p_gain_target(uint8_t attenuation) { return 1.0f + float(attenuation) / -255.0f; }

float cm32p_gain_multiplier(float gain)
{
    float m = (gain - 0.014862745f) * 1.015087f;
    return m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
}

void cm32p_gain_step(Cm32pSoundGenerator &g)
{
    const float target = cm32p_gain_target(g.attenuation);
    if (std::fabs(target - g.master_gain) < 1.52587890625e-05f)
        g.master_gain = target;
    else
        g.master_gain = std::fmaf(target - g.master_gain, 0.003803723f, g.master_gain);
}

void cm32p_sound_generator_init(Cm32pSoundGenerator &g, const uint8_t *wave_space)
{
    for (Cm32pVoiceGenerator &v : g.voices) {
        v.wave_space = wave_space;
        cm32p_voice_generator_reset(v);
    }
    for (Cm32pDspEngine &e : g.dsp)
        cm32p_dsp_engine_init(e);
    g.left.reset(new float[kCm32pRingSize]());
    g.right.reset(new float[kCm32pRingSize]());
    std::memset(g.input, 0, sizeof g.input);
    std::memset(g.output, 0, sizeof g.output);
    cm32p_sound_generator_reset(g, 1.0f, 0);
}

void cm32p_sound_generator_reset(Cm32pSoundGenerator &g, float gain, uint8_t attenuation)
{
    for (Cm32pVoiceGenerator &v : g.voices)
        cm32p_voice_generator_reset(v);
    for (Cm32pDspEngine &e : g.dsp)
        cm32p_dsp_engine_reset(e);
    g.master_gain = gain;
    g.attenuation = attenuation;
    g.block_time = g.read_position = 0;
    g.pending_events = g.last_events = g.watched_voices = g.reported_events = 0;
    g.last_block_end = 0;
}

void cm32p_render_block(Cm32pSoundGenerator &g)
{
    const uint32_t s = uint32_t(g.block_time % kCm32pRingSize);
    float *left = g.left.get() + s, *right = g.right.get() + s;
    if (g.voices[0].active == 0 && g.voices[1].active == 0 && cm32p_dsp_is_idle(g.dsp[0]) &&
        cm32p_dsp_is_idle(g.dsp[1])) {
        for (Cm32pDspEngine &e : g.dsp)
            if (!(e.core.flags & kDspFlagOff))
                cm32p_dsp_skip_idle(e, kCm32pBlock);
        for (int n = 0; n < kCm32pBlock; ++n)
            left[n] = right[n] = 0.0f;
        for (int n = 0; n < kCm32pBlock; ++n)
            cm32p_gain_step(g);
        g.block_time += kCm32pBlock;
        return;
    }
    const uint32_t m0 = cm32p_render_voices(g.voices[0], kCm32pBlock, g.input[0]);
    const uint32_t m1 = cm32p_render_voices(g.voices[1], kCm32pBlock, g.input[1]);
    g.pending_events |= g.last_events;
    g.last_events = uint64_t(m0) | uint64_t(m1) << 32;
    g.last_block_end = g.block_time + kCm32pBlock;
    for (int i = 0; i < 2; ++i)
        if (cm32p_dsp_run_block(g.dsp[i], kCm32pBlock, g.input[i], g.output[i], g.voices[i].output_mask) !=
            uint32_t(kCm32pBlock))
            std::memset(g.output[i], 0, sizeof g.output[i]);
    const int16_t (*o0)[kDspOutputWords] = g.output[0];
    const int16_t (*o1)[kDspOutputWords] = g.output[1];
    if (g.master_gain == cm32p_gain_target(g.attenuation)) {
        const float m = cm32p_gain_multiplier(g.master_gain);
        for (int n = 0; n < kCm32pBlock; ++n) {
            left[n] = m * float(int32_t(o1[n][2]) + int32_t(o0[n][2]));
            right[n] = m * float(int32_t(o1[n][0]) + int32_t(o0[n][0]));
        }
    } else {
        for (int n = 0; n < kCm32pBlock; ++n) {
            cm32p_gain_step(g);
            const float m = cm32p_gain_multiplier(g.master_gain);
            left[n] = m * float(int32_t(o1[n][2]) + int32_t(o0[n][2]));
            right[n] = m * float(int32_t(o1[n][0]) + int32_t(o0[n][0]));
        }
    }
    g.block_time += kCm32pBlock;
}

void cm32p_catch_up_samples(Cm32pSoundGenerator &g, uint64_t samples)
{
    while (g.block_time < samples && g.block_time - g.read_position + kCm32pBlock <= kCm32pRingSize)
        cm32p_render_block(g);
}

void cm32p_catch_up(Cm32pSoundGenerator &g, uint64_t time)
{
    cm32p_catch_up_samples(g, (time / kUnitsPerSample + 31) / kCm32pBlock * kCm32pBlock);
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

int cm32p_read_output(Cm32pSoundGenerator &g, float *left, float *right, int max)
{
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
