/*
 * Renders 32 wave voices by adding up delta steps and interpolating between addresses. For each
 * run of up to 64 samples a voice is planned, decoded, interpolated if audible, and its new state
 * stored. recomputeVoice turns the mode, end and loop registers into the geometry the decoder
 * uses, so it must run again after any of them changes.
 */
#include "modules/cm64/cm32p/generator/voice_generator.h"

#include <cstring>

#include "modules/cm64/cm32p/generator/voice_internal.h"

namespace cm64 {

namespace {

constexpr int16_t deltaOf(int b)
{
    // Bits 4 to 6 are an exponent and the low four a mantissa. Byte 0x25 gives (16 + 5) << 1 = 42;
    // 0x8F gives -2048 + (15 << 6) = -1088. The lowest positive and the highest negative exponents
    // have their own forms because the shift count would be negative.
    const int e = (b >> 4) & 7, m = b & 15;
    if (b < 128)
        return int16_t(e <= 1 ? b : (16 + m) << (e - 1));
    return int16_t(e < 7 ? -(2048 >> e) + (m << (6 - e)) : -16 + m);
}

using namespace cm32p_voice;

// One voice over n samples (at most 64), written straight into its column; true when it wrote.
bool renderVoicePlain(Cm32pVoiceGenerator &g, int v, int32_t n, int32_t (*block)[32], uint32_t &events)
{
    // The 64-sample limit keeps decoding inside the 264-entry scratch arrays: at pitch 65535 and
    // the largest fraction, 257 entries are decoded.
    const VoicePlan p = planVoice(g, v, n);
    Decoder dec{g.deltaScratch, g.sampleScratch, g.accumulator[v]};
    uint32_t newAddress;
    uint8_t newDir;
    decodeVoice(g, v, p, dec, newAddress, newDir);
    // Entry l is the running value before step l, just what the next run starts from. Silent
    // voices are decoded too, since their address and running value must keep moving.
    g.accumulator[v] = g.sampleScratch[p.l];
    if (!p.silent)
        interpolateAny(g.sampleScratch, g.deltaScratch, p, &block[0][v], 32);
    finishVoice(g, v, p, newAddress, newDir, events);
    return !p.silent;
}

} // namespace

const int16_t kCm32pDeltaTable[256] = {
#define D(b) deltaOf(b)
#define D8(b) D(b), D(b + 1), D(b + 2), D(b + 3), D(b + 4), D(b + 5), D(b + 6), D(b + 7)
    D8(0),   D8(8),   D8(16),  D8(24),  D8(32),  D8(40),  D8(48),  D8(56),  D8(64),  D8(72),  D8(80),
    D8(88),  D8(96),  D8(104), D8(112), D8(120), D8(128), D8(136), D8(144), D8(152), D8(160), D8(168),
    D8(176), D8(184), D8(192), D8(200), D8(208), D8(216), D8(224), D8(232), D8(240), D8(248),
#undef D8
#undef D
};

// The weights apply to the next three steps and are added to the running value. At phase 64, three
// steps of 100 add 97 + 50 + 2 = 149. Row 127 nearly meets row 0 of the next address, where the
// first step is already in the running value.
const int16_t kCm32pInterpolation[128][4] = {
    {3385, 710, 0, 0}, {3401, 726, 0, 0}, {3417, 742, 0, 0}, {3432, 758, 1, 0},
    {3448, 775, 1, 0}, {3463, 792, 1, 0}, {3478, 809, 2, 0}, {3492, 826, 2, 0},
    {3506, 844, 3, 0}, {3521, 861, 3, 0}, {3535, 879, 3, 0}, {3548, 897, 4, 0},
    {3562, 915, 4, 0}, {3575, 933, 5, 0}, {3588, 952, 5, 0}, {3601, 971, 6, 0},
    {3614, 990, 6, 0}, {3626, 1009, 7, 0}, {3638, 1028, 8, 0}, {3650, 1047, 8, 0},
    {3662, 1067, 9, 0}, {3673, 1087, 10, 0}, {3685, 1106, 10, 0}, {3696, 1126, 11, 0},
    {3707, 1147, 12, 0}, {3718, 1167, 13, 0}, {3728, 1188, 14, 0}, {3739, 1208, 15, 0},
    {3749, 1229, 16, 0}, {3759, 1250, 17, 0}, {3768, 1271, 18, 0}, {3778, 1292, 19, 0},
    {3787, 1314, 20, 0}, {3796, 1335, 22, 0}, {3805, 1357, 23, 0}, {3814, 1379, 24, 0},
    {3823, 1400, 26, 0}, {3831, 1423, 27, 0}, {3839, 1445, 29, 0}, {3847, 1467, 30, 0},
    {3855, 1489, 32, 0}, {3863, 1512, 34, 0}, {3870, 1534, 36, 0}, {3878, 1557, 38, 0},
    {3885, 1580, 40, 0}, {3892, 1602, 42, 0}, {3899, 1625, 44, 0}, {3905, 1648, 46, 0},
    {3912, 1671, 49, 0}, {3918, 1695, 51, 0}, {3924, 1718, 53, 0}, {3930, 1741, 56, 0},
    {3936, 1764, 59, 0}, {3942, 1788, 62, 0}, {3948, 1811, 65, 0}, {3953, 1835, 68, 0},
    {3958, 1858, 71, 0}, {3963, 1882, 74, 0}, {3968, 1906, 77, 0}, {3973, 1929, 81, 0},
    {3978, 1953, 84, 0}, {3983, 1977, 88, 0}, {3987, 2000, 92, 0}, {3991, 2024, 96, 0},
    {3995, 2048, 100, 0}, {4000, 2071, 104, 0}, {4004, 2095, 109, 0}, {4007, 2119, 113, 0},
    {4011, 2143, 118, 0}, {4015, 2166, 122, 0}, {4018, 2190, 127, 0}, {4022, 2214, 132, 0},
    {4025, 2237, 137, 0}, {4028, 2261, 143, 0}, {4031, 2284, 148, 0}, {4034, 2308, 154, 0},
    {4037, 2331, 160, 0}, {4040, 2355, 165, 0}, {4042, 2378, 171, 0}, {4045, 2401, 178, 0},
    {4047, 2425, 184, 0}, {4050, 2448, 191, 0}, {4052, 2471, 197, 0}, {4054, 2494, 204, 0},
    {4057, 2517, 211, 0}, {4059, 2539, 219, 0}, {4061, 2562, 226, 0}, {4063, 2585, 234, 0},
    {4064, 2607, 241, 0}, {4066, 2630, 249, 0}, {4068, 2652, 257, 0}, {4070, 2674, 266, 0},
    {4071, 2696, 274, 0}, {4073, 2718, 283, 0}, {4074, 2740, 292, 0}, {4076, 2762, 301, 0},
    {4077, 2783, 310, 0}, {4078, 2805, 319, 0}, {4079, 2826, 329, 0}, {4081, 2847, 339, 0},
    {4082, 2868, 349, 0}, {4083, 2889, 359, 0}, {4084, 2910, 369, 0}, {4085, 2931, 380, 0},
    {4086, 2951, 391, 0}, {4086, 2971, 402, 0}, {4087, 2991, 413, 0}, {4088, 3011, 424, 0},
    {4089, 3031, 436, 0}, {4089, 3051, 448, 0}, {4090, 3070, 460, 0}, {4091, 3089, 472, 0},
    {4091, 3108, 484, 0}, {4092, 3127, 497, 0}, {4092, 3146, 510, 0}, {4093, 3164, 523, 0},
    {4093, 3182, 536, 0}, {4094, 3200, 549, 0}, {4094, 3218, 563, 0}, {4094, 3236, 577, 0},
    {4094, 3253, 591, 0}, {4095, 3271, 605, 0}, {4095, 3288, 619, 0}, {4095, 3304, 634, 0},
    {4095, 3321, 648, 0}, {4095, 3338, 663, 0}, {4095, 3354, 679, 0}, {4095, 3370, 694, 0},
};

void recomputeVoice(Cm32pVoiceGenerator &g, int v)
{
    const uint8_t mode = g.mode[v];
    g.bank[v] = g.waveSpace ? g.waveSpace + uint32_t(mode & 15) * 0x40000u : nullptr;
    const uint32_t end = uint32_t(g.endRegister[v]) * 4;
    // Adding 0x3FFFF and masking to 18 bits moves one address back, so the same sums serve both
    // directions.
    const uint32_t step = (mode & 0x10) ? kAddressMask : 1u;
    const uint32_t loopReg = uint32_t(g.loopRegister[v]) * 4;
    // The loop restarts one address past its register, or on the end itself when both are equal.
    // Loop register 5 and end register 10, playing forward, give addresses 21 to 40 and a span of
    // 19.
    const uint32_t loop = loopReg == end ? end : (loopReg + step) & kAddressMask;
    g.endAddress[v] = int32_t(end);
    g.step[v] = int32_t(step);
    g.loopAddress[v] = int32_t(loop);
    g.alternating[v] = (mode >> 5) & 1;
    const uint32_t span = (step * (end - loop)) & kAddressMask;
    g.loopSpan[v] = int32_t(span);
    // An alternating loop plays both end addresses twice, once each way, so its period doubles: a
    // span of 19 gives 40 entries instead of 20. Periods over 64 are not cached.
    const uint32_t n = (span + 1) * (g.alternating[v] ? 2u : 1u);
    g.cacheLength[v] = n <= 64 ? int32_t(n) : 0;
    if (g.cacheLength[v] == 0 || !g.bank[v])
        return;
    for (uint32_t i = 0; i < n; ++i) {
        // The first half runs from loop to end; the second starts on the end again and runs back
        // to loop.
        const uint32_t at = i <= span ? loop + step * i : end - step * (i - span - 1);
        g.loopCache[v][i] = kCm32pDeltaTable[g.bank[v][at & kAddressMask]];
    }
}

void cm32p_voice_generator_reset(Cm32pVoiceGenerator &g)
{
    const uint8_t *wave = g.waveSpace;
    const Cm32pKernels *kernels = g.kernels;
    std::memset(static_cast<void *>(&g), 0, sizeof g);
    g.waveSpace = wave;
    g.kernels = kernels;
    for (int v = 0; v < 32; ++v) {
        // A timer left at 0 would fire in the voice's first run.
        g.eventTimer[v] = kCm32pNoEvent;
        recomputeVoice(g, v);
    }
}

uint32_t cm32p_render_voices(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32])
{
#if VONTA_X86
    if (g.kernels->voiceLanes)
        return cm32p_render_voices_sse2(g, count, block);
#endif
    return cm32p_render_voices_plain(g, count, block);
}

uint32_t cm32p_render_voices_plain(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32])
{
    // Cleared before the early return, so a call without active voices reports no written columns.
    g.outputMask = 0;
    if (count <= 0 || g.active == 0)
        return 0;
    uint32_t events = 0;
    for (uint32_t act = g.active; act; act &= act - 1) {
        const int v = __builtin_ctz(act);
        int32_t silentFrom = -1;
        bool wrote = false;
        for (int32_t at = 0; at < count; at += 64) {
            const int32_t n = count - at < 64 ? count - at : 64;
            if (renderVoicePlain(g, v, n, block + at, events)) {
                // The voice was silent until now and its earlier rows still hold old data, so they
                // are zeroed once it sounds. With 192 samples that are silent, sounding, silent,
                // rows 0 to 63 are cleared here and 128 to 191 below.
                if (silentFrom >= 0)
                    for (int32_t k = silentFrom; k < at; ++k)
                        block[k][v] = 0;
                silentFrom = -1;
                wrote = true;
            } else if (wrote) {
                for (int32_t k = at; k < at + n; ++k)
                    block[k][v] = 0;
            } else if (silentFrom < 0) {
                // The start of the silence is only noted: if the voice stays silent throughout,
                // its column is left alone and its outputMask bit stays clear.
                silentFrom = at;
            }
        }
    }
    return events;
}

} // namespace cm64
