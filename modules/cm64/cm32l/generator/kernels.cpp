// The partial kernels: synth waves with their parameters, and the two PCM forms.
#include <algorithm>

#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

namespace {

// Renders up to 32 samples of one partial, either as a computed wave or from ROM words. The loops
// add and subtract levels first, and a table read then turns each clamped result into an amplitude
// with a sign bit. The selector picks a wave kernel whose template bits settle the per-sample,
// resonance and saw choices at compile time; waveParams supplies edge slopes, pulse threshold and
// levels when these vary within the block. Each loop works out its phase from the block's start
// and stores nothing back, so the caller must advance the phase between blocks.
inline int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline uint32_t levelIndex(int32_t x) { return uint32_t(clampI(x, 0, 16383)); }
// A level-table amplitude, one's-complement negated when the sign is set.
inline int32_t signedLevel(const uint16_t *table, int32_t x, uint32_t sign)
{
    int32_t y = table[levelIndex(x)];
    return sign ? -y - 1 : y;
}

template <uint32_t Type>
void cm32l_synth_kernel(const Cm32lHalf &h, const SynthParams &p, uint32_t count, int32_t *out)
{
    constexpr bool perSample = Type & 1, resonance = Type & 2, saw = Type & 4;
    const Cm32lTableBlock &t = *h.tables;
    const uint16_t *H = t.halfSine, *T = t.level14;
    int32_t thrA[32], kloA[32], khiA[32], rlA[32], lbA[32];
    if constexpr (perSample) {
        // Equal neighbouring cutoff_ramp values share one waveParams result. Only entry 0 of each
        // offset array is used here, so run_fill may be 1 only when the offsets hold still for the
        // whole block.
        if (p.run_fill == 1) {
            uint32_t i = 0;
            while (i < count) {
                uint32_t j = i + 1;
                while (j < count && p.cutoff_ramp[j] == p.cutoff_ramp[i])
                    ++j;
                WaveParams w = waveParams(t, p, p.cutoff_ramp[i], p.cutoff_offsets[0], p.pw_offsets[0],
                                                 p.level_offsets[0]);
                for (uint32_t k = i; k < j; ++k) {
                    thrA[k] = w.pw_threshold;
                    kloA[k] = w.coef_lo;
                    khiA[k] = w.coef_hi;
                    rlA[k] = w.resonance_level;
                    lbA[k] = w.level_bias;
                }
                i = j;
            }
        } else {
            cm32l_synth_params_per_sample(h, p, count, thrA, kloA, khiA, rlA, lbA);
        }
    }
    const uint32_t invert = p.invert & 1;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t thr = perSample ? thrA[i] : p.pw_threshold;
        const int32_t klo = perSample ? kloA[i] : p.coef_lo;
        const int32_t khi = perSample ? khiA[i] : p.coef_hi;
        const int32_t lb = perSample ? lbA[i] : p.level_bias;
        // The stored phase belongs to the sample before the block, so sample 0 is already one step
        // on.
        const uint32_t ph = p.phase + p.phase_step * (i + 1);
        const int32_t P = int32_t((ph >> 3) & 0xFFFF);
        const int32_t S = int32_t(ph << 13) >> 19;
        // The slope is (128 * khi + klo) / 256, with each part floored separately: klo 0 and khi 2
        // give a slope of 1.
        const int32_t rise = ((klo * S) >> 8) + ((khi * S) >> 1);
        const int32_t D = (thr - P) >> 3;
        const int32_t fall = ((klo * D) >> 8) + ((khi * D) >> 1);
        const bool past = thr < P;
        const int32_t off = past ? 1024 : 0;
        // One unsigned compare tests both bounds: rise must lie in 0..1023 before the threshold
        // and in -1024..-1 past it.
        const bool inR = uint32_t(rise + off) < 1024u;
        const bool inF = uint32_t(fall + off) < 1024u;
        const int32_t hr = H[(rise >> 1) & 0x3FF], hf = H[(fall >> 1) & 0x3FF];
        // 8191 is all ones in 13 bits, so ANDing with it leaves the other edge's table value
        // unchanged; outside both edges nothing is subtracted from the level.
        const int32_t edge = (!inR && !inF) ? 0 : ((inR ? hr : 8191) & (inF ? hf : 8191));
        int32_t lvl = std::max(lb + p.level_ramp[i], 0);
        uint32_t csign = 0;
        if constexpr (saw) {
            int32_t c = H[((ph >> 8) & 0x3FF) ^ 0x200];
            lvl = std::max(lvl - c, 0);
            // Set in the middle two quarters of the 2^19 phase cycle, where a cosine is negative.
            csign = ((ph >> 17) ^ (ph >> 18)) & 1;
        }
        const int32_t xm = std::max(lvl - edge, 0);
        const uint32_t sm = invert ^ (past ? 1u : 0u) ^ csign;
        const int32_t ym = signedLevel(T, xm, sm);
        // Adding 1 undoes the complement's offset, so both signs halve alike: 5 gives 3, and its
        // negated form -6 gives -3.
        int32_t value = (ym + 1) >> 1;
        if constexpr (resonance) {
            const int32_t rl = perSample ? rlA[i] : p.resonance_level;
            int32_t rterm = inR ? 16382 - 2 * hr : (past ? 16383 : 16383 - hr);
            int32_t fterm = inF ? 16382 - 2 * hf : (past ? 16383 - hf : 16383);
            int32_t g;
            if (past) {
                int32_t m = fall < -262144 ? 511 : 8191;
                g = (-2 * ((fall >> 5) & m)) & 0x3FFF;
            } else {
                g = (rise >> 4) & ~1;
            }
            int64_t d = int64_t(p.resonance_decay + (past ? 1 : 0)) * g;
            // With decay 10 and rise 640 before the threshold, g is 40, d is 400 and the term is
            // 16383 - 100 = 16283.
            int32_t dterm = d <= 65535 ? int32_t(16383 - (d >> 2)) : int32_t(((d >> 2) & 0x3FF) ^ 0x3FF);
            int32_t sum = lvl + rl + rterm + fterm + dterm;
            // 65532 is four times 16383: three full terms cancel three of them, leaving lvl + rl -
            // 16383.
            int32_t xr = std::max(sum - 65532, 0);
            // Low positions stay positive, because a zero amplitude with its sign set would come
            // out as -1.
            uint32_t sr = xr <= 2047 ? 0 : ((uint32_t((past ? fall : rise) >> 11) & 1) ^ invert ^ csign);
            value += signedLevel(T, xr, sr);
        }
        out[i] = value;
    }
}

} // namespace

WaveParams waveParams(const Cm32lTableBlock &t, const SynthParams &p, int32_t r, uint32_t co, uint32_t po,
                             uint32_t lo)
{
    WaveParams w;
    int32_t cut = r + clampI(p.cutoff_base * 64 + int32_t(co) - 8192, 0, 16383);
    // Every cut up to 8192 lands on table entry 0; below that, the cutoff acts through level_bias
    // instead.
    int32_t ci = clampI(cut - 8192, 0, 7167);
    int32_t pi = clampI(p.pulse_width_base * 64 + int32_t(po) - 8192, 0, 16383) >> 2;
    // The smaller index wins, so a low cutoff limits how far the pulse width can move the
    // threshold.
    w.pw_threshold = t.pw_threshold[std::min(pi, ci)];
    uint32_t e = t.cutoff[ci];
    w.coef_lo = int32_t((e >> 4) & 0x7F);
    w.coef_hi = int32_t((e >> 11) & 0x7F);
    w.resonance_level = std::max(p.resonance_base - int32_t(t.quarterSine[std::min(ci >> 1, 511)]), 0);
    int32_t L = p.fixed_level_offset < 0 ? int32_t(lo) : p.fixed_level_offset;
    // From cut 8191 upwards the bias is L - 16384. Each unit below takes off 2 more, so cut 7191
    // gives L - 18384.
    w.level_bias = L + 2 * std::min(cut, 8191) - 32766;
    return w;
}

void cm32l_synth_params_per_sample(const Cm32lHalf &h, const SynthParams &p, uint32_t count, int32_t *thr,
                                   int32_t *klo, int32_t *khi, int32_t *rl, int32_t *lb)
{
    for (uint32_t i = 0; i < count; ++i) {
        // A fixed offset of zero or more replaces the per-sample one, and level_offsets is then
        // not read.
        uint32_t lo = p.fixed_level_offset < 0 ? p.level_offsets[i] : 0;
        WaveParams w = waveParams(*h.tables, p, p.cutoff_ramp[i], p.cutoff_offsets[i], p.pw_offsets[i], lo);
        thr[i] = w.pw_threshold;
        klo[i] = w.coef_lo;
        khi[i] = w.coef_hi;
        rl[i] = w.resonance_level;
        lb[i] = w.level_bias;
    }
}

void cm32l_select_synth_kernel(const Cm32lHalf &h, uint32_t type, const SynthParams &p, uint32_t count, int32_t *out)
{
    // The kernels' parameter arrays hold 32 entries; samples past that are left unwritten.
    count = std::min<uint32_t>(count, 32);
    switch (type) {
    case 0: cm32l_synth_kernel<0>(h, p, count, out); break;
    case 1: cm32l_synth_kernel<1>(h, p, count, out); break;
    case 2: cm32l_synth_kernel<2>(h, p, count, out); break;
    case 3: cm32l_synth_kernel<3>(h, p, count, out); break;
    case 4: cm32l_synth_kernel<4>(h, p, count, out); break;
    case 5: cm32l_synth_kernel<5>(h, p, count, out); break;
    case 6: cm32l_synth_kernel<6>(h, p, count, out); break;
    default: cm32l_synth_kernel<7>(h, p, count, out); break;
    }
}

void cm32l_pcm_dual_kernel(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out)
{
    const uint16_t *T = h.tables->level14;
    const uint16_t *rom = h.pcm.data();
    const uint32_t mask = h.pcmMask, invert = p.invert & 1;
    count = std::min<uint32_t>(count, 32);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ph = p.phase + p.phase_step * (i + 1);
        const uint32_t o = (ph >> 8) & 0x3FFFF;
        // Both words are read at the same phase offset, each through its own base and mask.
        const uint32_t wa = rom[mask & (p.base_a | (o & p.offset_mask_a))];
        const uint32_t wb = rom[mask & (p.base_b | (o & p.offset_mask_b))];
        const int32_t ma = int32_t(i) < p.sounding_a ? int32_t(wa & 0x3FFF) : 0;
        const int32_t mb = int32_t(i) < p.sounding_b ? int32_t(wb & 0x3FFF) : 0;
        const int32_t xa = std::max(0, std::max(p.level_a[i], 1) + ma - 16384);
        const int32_t xb = std::max(0, std::max(p.level_b[i], 1) + mb - 16384);
        const uint32_t sa = invert ^ ((wa >> 14) & 1);
        // B is added at full size, so a negated zero would leak in as -1 and low positions need
        // the sign gate. A needs none: its halving turns -1 into 0.
        const uint32_t sb = xb > 2047 ? invert ^ ((wb >> 14) & 1) : 0;
        const int32_t ya = signedLevel(T, xa, sa);
        const int32_t yb = signedLevel(T, xb, sb);
        out[i] = yb + ((ya + 1) >> 1);
    }
}

void cm32l_pcm_interp_kernel(const Cm32lHalf &h, const PcmParams &p, uint32_t count, int32_t *out)
{
    const uint16_t *U = h.tables->level13;
    const uint16_t *rom = h.pcm.data();
    const uint32_t mask = h.pcmMask, invert = p.invert & 1;
    count = std::min<uint32_t>(count, 32);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t ph = p.phase + p.phase_step * (i + 1);
        const uint32_t pos = ph >> 8;
        // The top seven bits of the fraction: phase 0x12380 gives position 0x123 and weight 64.
        const int32_t w = int32_t((ph & 0xFF) >> 1);
        const uint32_t cur = rom[mask & (p.base_a | (pos & p.offset_mask_a))];
        // The mask applies after the +1, so with offset mask 0x7FF the word after offset 0x7FF is
        // offset 0 again.
        const uint32_t next = rom[mask & (p.base_a | ((pos + 1) & p.offset_mask_a))];
        const int32_t l = std::max(p.level_a[i], 1);
        const int32_t mc = int32_t(i) < p.sounding_a ? int32_t(cur & 0x3FFF) : 0;
        // In this form sounding_b gates the following word of the same sound, not a second sound.
        const int32_t mn = int32_t(i) < p.sounding_b ? int32_t(next & 0x3FFF) : 0;
        const int32_t xc = std::max(0, l + mc - 16384);
        const int32_t xn = std::max(0, l + mn - 16384);
        const uint32_t sc = xc > 2047 ? invert ^ ((cur >> 14) & 1) : 0;
        const uint32_t sn = xn > 2047 ? invert ^ ((next >> 14) & 1) : 0;
        const int32_t yc = signedLevel(U, xc, sc);
        const int32_t yn = signedLevel(U, xn, sn);
        // The weights sum to 127, not 128, so a steady 1280 at weight 64 gives 640 + 630 = 1270.
        out[i] = ((yn * w) >> 7) + ((yc * (127 - w)) >> 7);
    }
}

} // namespace cm64
