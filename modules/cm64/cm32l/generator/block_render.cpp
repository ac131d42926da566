// The block render: due writes, both halves, the mix with the reverb into the output ring, and
// the report of partials whose ramps or waves finished in the block.
#include <algorithm>
#include <bit>
#include <cmath>

#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

namespace {

// Renders one 32-sample block from both halves and appends it as float samples to the output ring.
// cm32l_render_block applies the due writes, renders each half into its int16 channels, moves the
// time on and mixes. It then applies the writes that have now fallen due and sorts the finished
// partials into the report. The mix adds the halves with saturation, feeds the reverb and applies
// a gain that glides towards levelTarget. The pending mask has to be read before rendering,
// because the second round of writes rebuilds it.
const float kLevelOffset = std::bit_cast<float>(0xBC57E21Fu);
const float kLevelScale = std::bit_cast<float>(0x3F81B588u);
const float kLevelCoefficient = std::bit_cast<float>(0x3B7947E2u);
const float kLevelSnap = std::bit_cast<float>(0x37800000u);
const float kReverbReturn = std::bit_cast<float>(0x3F2E147Bu);

// Rotates the low 15 bits left by one and leaves the sign bit in place: 0x4001 becomes 0x0003.
inline int16_t rotate(int16_t v)
{
    uint16_t u = uint16_t(v);
    return int16_t((u & 0x8000) | ((u << 1) & 0x7FFE) | ((u >> 14) & 1));
}

inline int16_t addSat(int32_t a, int32_t b)
{
    int32_t s = a + b;
    return int16_t(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
}

inline float gainOf(float c)
{
    float g = (c + kLevelOffset) * kLevelScale;
    return g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
}

} // namespace

void applyDueWrites(Cm32lGenerator &g)
{
    g.pending = 0;
    // The queue is compacted in place. kept is never ahead of i, so no unread entry is overwritten
    // and the remaining writes keep their order.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < g.queued; ++i) {
        QueuedWrite q = g.queue[i];
        if (q.due > g.time) {
            if (q.pending) {
                int32_t t = cm32l_write_target(q.write.kind, q.write);
                if (t >= 0)
                    g.pending |= uint64_t(1) << t;
            }
            g.queue[kept++] = q;
        } else {
            cm32l_apply_write(g, q.write);
        }
    }
    g.queued = kept;
}

namespace {

// The mix, built plain and fused from this one body.
inline void mixBlock(Cm32lGenerator &g)
{
    float left[32], right[32];
    // The shortcut skips the reverb and the gain glide, so it needs an idle reverb and a level
    // exactly at its target, besides four silent channels in both halves.
    bool quiet = g.reverb.idle && g.levelTarget == g.level;
    for (int h = 0; h < 2 && quiet; ++h)
        for (int i = 0; i < 32 && quiet; ++i)
            quiet = !(g.channels[h][i][2] | g.channels[h][i][3] | g.channels[h][i][6] | g.channels[h][i][7]);
    if (quiet) {
        std::fill(left, left + 32, 0.0f);
        std::fill(right, right + 32, 0.0f);
    } else {
        ReverbInput input[32];
        // Left and right of bus 2, then left and right of bus 3, as the halves pan them; channels
        // 0, 1, 4 and 5 do not reach the mix.
        static constexpr int kOrder[4] = {2, 6, 3, 7};
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 4; ++k)
                input[i].v[k] = addSat(rotate(g.channels[0][i][kOrder[k]]), rotate(g.channels[1][i][kOrder[k]]));
        float first[32], second[32];
        if (!g.reverb.programs.empty()) {
            cm32l_reverb_run(g.reverb, input, first, second, 32);
        } else {
            std::fill(first, first + 32, 0.0f);
            std::fill(second, second + 32, 0.0f);
        }
        float gain[32];
        const float T = g.levelTarget;
        float C = g.level;
        if (T == C) {
            std::fill(gain, gain + 32, gainOf(C));
        } else {
            for (int i = 0; i < 32; ++i) {
                // The snap makes the level reach the target exactly; the constant-gain branch and
                // the quiet shortcut both test for equality.
                if (std::fabs(T - C) < kLevelSnap)
                    C = T;
                else
                    C = C + (T - C) * kLevelCoefficient;
                gain[i] = gainOf(C);
            }
            g.level = C;
        }
        const bool wet = !g.reverb.idle;
        for (int i = 0; i < 32; ++i) {
            float dryL = float(int32_t(input[i].v[0]) + int32_t(input[i].v[2]));
            float dryR = float(int32_t(input[i].v[1]) + int32_t(input[i].v[3]));
            if (wet) {
                left[i] = gain[i] * std::fma(kReverbReturn, first[i], dryL);
                right[i] = gain[i] * std::fma(kReverbReturn, second[i], dryR);
            } else {
                left[i] = gain[i] * dryL;
                right[i] = gain[i] * dryR;
            }
        }
    }
    // A ring without room gives up its oldest 32 frames: a count of 8192 drops to 8160 and the
    // loop below fills it again.
    if (g.ring_count > kRingSize - 32) {
        g.ring_count -= 32;
        g.ring_read = (g.ring_read + 32) & (kRingSize - 1);
    }
    for (int i = 0; i < 32; ++i) {
        uint64_t slot = (g.ring_read + g.ring_count) & (kRingSize - 1);
        g.ring_left[slot] = left[i];
        g.ring_right[slot] = right[i];
        ++g.ring_count;
    }
}

} // namespace

MODULES_PLAIN_KERNEL void cm32l_mix_block_plain(Cm32lGenerator &g) { mixBlock(g); }

#if VONTA_X86
MODULES_FMA_KERNEL void cm32l_mix_block_avx2(Cm32lGenerator &g) { mixBlock(g); }
#endif

void cm32l_mix_block(Cm32lGenerator &g) { g.kernels->mix_block(g); }

uint32_t cm32l_render_block(Cm32lGenerator &g)
{
    applyDueWrites(g);
    const uint64_t X = ~g.pending;
    // Event collection skips a partial whose finished bit is already set, so the bits are cleared
    // before each render.
    g.half[0].finished = 0;
    cm32l_render_half(g.half[0], 32, g.channels[0]);
    g.half[1].finished = 0;
    cm32l_render_half(g.half[1], 32, g.channels[1]);
    g.time += 32;
    cm32l_mix_block(g);
    applyDueWrites(g);
    const uint64_t F = (uint64_t(g.half[1].finished) << 32 | g.half[0].finished) & X;
    g.reportCount = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        if (!(F >> i & 1))
            continue;
        const Cm32lHalf &h = g.half[i >> 5];
        const uint8_t c = h.finishedCode[i & 31];
        const uint64_t k = h.finishedKey[i & 31];
        // A key is sample * 32 + partial, so rampWriteTime counts 125 per sample. A ramp end of
        // partial 0 at sample 100 (key 3200) is dropped when that ramp's write time is above
        // 12500.
        if ((c & 0x80) && k * 125 < g.rampWriteTime[(c >> 5) & 1][i] * 32)
            continue;
        uint32_t at = g.reportCount;
        // Insertion keeps the report in key order; on equal keys the partial of half 0 stays
        // first.
        while (at > 0 && g.report[at - 1].key > k) {
            g.report[at] = g.report[at - 1];
            --at;
        }
        g.report[at] = {k, c, uint8_t(i)};
        ++g.reportCount;
    }
    return g.reportCount;
}

} // namespace cm64
