// One generator half for one block: events, group smoothers, audibility, partial kernels,
// ring modulation and panning into eight channels.
#include <algorithm>
#include <cstring>

#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

namespace {

// Renders up to 32 samples of one half into eight channels. cm32l_render_half first collects the
// ramp and wave ends that fall in the block, then moves the group offsets on, then prepares each
// candidate partial and drops the inaudible ones. The rest are rendered in ascending order,
// optionally multiplied by the partial before them, and panned into four stereo buses. Ramps and
// phases are worked out from their stored start and the half's time, which therefore advances only
// at the very end. Single samples carry over to the next block for the output delay and for
// partial 31 modulating partial 0.
constexpr int32_t kResonanceDecay[8] = {127, 64, 48, 32, 20, 12, 8, 4};

inline bool isActive(const Cm32lHalf &h, uint32_t p) { return h.active >> p & 1; }
// Sign-extends the low 14 bits: 0x3FFF becomes -1 and 0x2000 becomes -8192.
inline int32_t s14(int32_t x) { return int32_t(uint32_t(x) << 18) >> 18; }
inline int16_t sat16(int32_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Describes a ramp over the block as a straight line followed by its target, without changing the
// ramp itself. The line starts from the stored value moved on by the samples since r.last.
RampSegment segmentOf(const Cm32lHalf &h, const Ramp &r, uint32_t p, uint32_t n, bool rampB)
{
    RampSegment s;
    const uint64_t now = h.time;
    const uint32_t d = uint32_t(now - r.last);
    s.target = uint32_t(r.target) << 18;
    if (!isActive(h, p)) {
        // An inactive partial runs freely in its low 16 bits, which leaves 0-15 after the final
        // shift by 12. For ramp B the test nibble sits above them: nibble 3 adds 3072.
        uint32_t orMask = rampB ? uint32_t(h.testNibble) << 22 : 0;
        s.start = d ? (orMask | ((r.value + uint32_t(r.freeStep) * d) & 0xFFFF)) : r.value;
        s.step = uint32_t(r.freeStep);
        s.andMask = 0xFFFF;
        s.orMask = orMask;
        s.count = int32_t(n);
    } else if (r.due < now) {
        s.start = s.target;
        s.step = uint32_t(r.targetStep);
        s.andMask = 0xFFFFFFFFu;
        s.orMask = 0;
        s.count = 0;
    } else {
        s.start = r.value + uint32_t(r.targetStep) * d;
        s.step = uint32_t(r.targetStep);
        s.andMask = 0xFFFFFFFFu;
        s.orMask = 0;
        // Samples before the due time follow the line and later ones hold the target: with due at
        // now + 5, samples 0-4 move and sample 5 is on target. A due of kNever keeps the line for
        // the whole block.
        s.count = r.due == kNever ? int32_t(n) : int32_t(std::min<uint64_t>(r.due - now, n));
    }
    return s;
}

// Whether levels G (ramp A) and H (ramp B) can be heard.
bool audible(const Cm32lHalf &h, uint32_t p, uint32_t G, uint32_t H, uint32_t *S)
{
    const uint8_t kind = h.kind[p];
    if (kind & 0x80) {
        // From kind 0xC0 up only the first ramp sets the level of a PCM partial; below that the
        // louder of the two decides.
        uint32_t J = kind >= 0xC0 ? G : std::max(G, H);
        return J >= 2049;
    }
    const GroupOffsets &o = h.offsets[p >> 3];
    // This is the same fixed offset that cm32l_render_partial passes to the kernel for such a
    // partial, so the two conditions have to stay alike.
    uint32_t Lo = ((p & 1) && (kind & 0x20)) ? 0x3FFE : o.maxima[2];
    int32_t Co = int32_t(o.maxima[1]) + int32_t(h.byteA[p]) * 64;
    int32_t Cc = (Co >> 13) > 2 ? 0x3FFF : std::max(Co - 8192, 0);
    // Sums the block's highest values in the log domain. With the other two terms at their tops of
    // 16382 each, H still has to be at least 2050 to reach 34814.
    uint32_t s = H + Lo + 2 * uint32_t(std::min(int32_t(G) + Cc, 8191));
    if (S)
        *S = s;
    return s >= 34814;
}

void renderInto(Cm32lHalf &h, uint32_t p, uint32_t n, int32_t *out) { cm32l_render_partial(h, p, n, out); }

} // namespace

// Finds the earliest of ramp A's end, ramp B's end and, for PCM, the end of a wave that does not
// loop. The strict comparisons settle ties in that order. An end already past is moved up to now,
// so it is found again in later blocks until the partial's state changes.
EventEntry cm32l_next_event(const Cm32lHalf &h, uint32_t p)
{
    if (!isActive(h, p))
        return {kNever, 0};
    const uint64_t now = h.time;
    uint64_t t = kNever;
    uint8_t code = 0;
    if (h.rampA[p].rateByte) {
        uint64_t tA = std::max(h.rampA[p].due, now);
        if (tA != kNever) {
            t = tA;
            code = uint8_t(0xC0 | p);
        }
    }
    if (h.rampB[p].rateByte) {
        uint64_t tB = std::max(h.rampB[p].due, now);
        if (tB < t) {
            t = tB;
            code = uint8_t(0xE0 | p);
        }
    }
    if (h.kind[p] & 0x80) {
        const uint8_t mode = h.mode[p];
        uint64_t wA = h.endedA[p] ? now : std::max(h.endA[p], now);
        uint64_t wB = h.endedB[p] ? now : std::max(h.endB[p], now);
        // In single-wave kinds bit 0x80 of the mode rules out both ends; otherwise 0x80 covers
        // wave A and 0x08 wave B.
        if (h.kind[p] >= 0xC0) {
            if (mode & 0x80)
                wA = wB = kNever;
        } else {
            if (mode & 0x80)
                wA = kNever;
            if (mode & 0x08)
                wB = kNever;
        }
        uint64_t m = std::min(wA, wB);
        if (m < t) {
            t = m;
            // Unlike the ramp codes, a wave code carries the next partial's number, so partial 31
            // gives 0. Bit 0x20 tells that wave B ended first.
            code = uint8_t(0x40 | (wA > wB ? 0x20 : 0) | ((p + 1) & 31));
        }
    }
    if (t == kNever)
        return {kNever, code};
    // The key orders by sample first and partial second: sample 100 of partial 7 gives 3207.
    return {t * 32 + p, code};
}

void cm32l_collect_events(Cm32lHalf &h, uint64_t end)
{
    const uint64_t nowKey = h.time * 32;
    // The cached keys hold as long as no partial is dirty and the earliest one is not in the past.
    // A change to a partial's ramps or wave ends must therefore set its dirty bit, or a stale key
    // stays in use.
    if (!(h.dirty == 0 && h.cacheValid && h.earliestKey >= nowKey)) {
        for (uint32_t p = 0; p < 32; ++p)
            if ((h.dirty >> p & 1) || h.events[p].key < nowKey)
                h.events[p] = cm32l_next_event(h, p);
        h.earliestKey = kNever;
        h.earliestCode = 0;
        for (uint32_t p = 0; p < 32; ++p)
            if (h.events[p].key < h.earliestKey) {
                h.earliestKey = h.events[p].key;
                h.earliestCode = h.events[p].code;
            }
        h.dirty = 0;
        h.cacheValid = 1;
    }
    if (h.earliestKey >= end)
        return;
    // end is exclusive: a block of 32 samples from time 64 takes keys 2048 to 3071. The first
    // event recorded for a partial stays until its finished bit is cleared.
    for (uint32_t p = 0; p < 32; ++p)
        if (h.events[p].key < end && !(h.finished >> p & 1)) {
            h.finished |= 1u << p;
            h.finishedCode[p] = h.events[p].code;
            h.finishedKey[p] = h.events[p].key;
        }
}

void cm32l_smooth_groups(Cm32lHalf &h, uint32_t n)
{
    for (uint32_t g = 0; g < 4; ++g) {
        GroupControl &gc = h.group[g];
        GroupOffsets &o = h.offsets[g];
        uint16_t *arrays[3] = {o.pw, o.cutoff, o.level};
        if (gc.settled) {
            // A settled group is written out once, over all 32 entries whatever n is, because
            // later blocks reuse the arrays as they are.
            if (!o.constant) {
                for (int j = 0; j < 3; ++j) {
                    uint16_t v = uint16_t((gc.current[j] >> 1) & 0x3FFE);
                    std::fill(arrays[j], arrays[j] + 32, v);
                    o.maxima[j] = v;
                }
                o.constant = 1;
            }
            continue;
        }
        o.constant = 0;
        for (int j = 0; j < 3; ++j) {
            uint16_t c = gc.current[j], max = 0;
            for (uint32_t i = 0; i < n; ++i) {
                // Each sample takes the value before the step; the 16-bit state becomes an even
                // offset, so 0x7FFF gives 0x3FFE.
                uint16_t v = uint16_t((c >> 1) & 0x3FFE);
                arrays[j][i] = v;
                max = std::max(max, v);
                c = smoothStep(c, gc.target[j]);
            }
            gc.current[j] = c;
            o.maxima[j] = max;
        }
        gc.time = h.time + n;
        bool settled = true;
        for (int j = 0; j < 3; ++j) {
            uint16_t c = gc.current[j];
            // Two steps are tried instead of one, so a value that alternates between two
            // neighbours counts as settled as well as one that stands still.
            settled = settled && smoothStep(smoothStep(c, gc.target[j]), gc.target[j]) == c;
        }
        gc.settled = settled ? 1 : 0;
    }
}

// Works out both ramp segments, which cm32l_render_partial reads later, and returns 1 if the
// partial can be heard in this block. It relies on the group maxima, so the smoothers have to run
// first.
int cm32l_prepare_partial(Cm32lHalf &h, uint32_t p, uint32_t n)
{
    PartialSegments &seg = h.segments[p];
    seg.a = segmentOf(h, h.rampA[p], p, n, false);
    seg.b = segmentOf(h, h.rampB[p], p, n, true);
    seg.resonanceOn = 0;
    seg.moving = 0;
    const bool active = isActive(h, p);
    uint32_t G, H;
    if (active) {
        G = std::max(seg.a.value(0), seg.a.value(n - 1));
        H = std::max(seg.b.value(0), seg.b.value(n - 1));
    } else {
        // The highest values a free-running ramp can give under the masks set in segmentOf.
        G = 15;
        H = uint32_t(h.testNibble) * 1024 + 15;
    }
    uint32_t S = 0;
    if (audible(h, p, G, H, &S)) {
        if (!(h.kind[p] & 0x80)) {
            uint32_t r = h.mode[p] & 0x1F;
            seg.resonanceOn = (r != 0 && S + 256 * r > 43004) ? 1 : 0;
            // Moving means that the wave parameters must be worked out per sample. An inactive
            // partial always counts, since its masked ramp may wrap between two equal end values.
            seg.moving = (!h.offsets[p >> 3].constant || !active || seg.a.value(0) != seg.a.value(n - 1)) ? 1 : 0;
        }
        return 1;
    }
    // Silence in this block is not enough to set the silent bit: moving offsets may still bring
    // the partial up.
    if (!h.offsets[p >> 3].constant)
        return 0;
    if (!active) {
        h.silent |= 1u << p;
        return 0;
    }
    // The level a running ramp is heading for also counts, on the scale of the segment values:
    // target 200 gives 12800. Once set, the silent bit keeps the partial out of later blocks, so a
    // change that could make it audible has to clear it.
    uint32_t G2 = h.rampA[p].rateByte ? std::max(G, uint32_t(h.rampA[p].target) << 6) : G;
    uint32_t H2 = h.rampB[p].rateByte ? std::max(H, uint32_t(h.rampB[p].target) << 6) : H;
    if (!audible(h, p, G2, H2, nullptr))
        h.silent |= 1u << p;
    return 0;
}

// Renders from stored state without changing it, so a second call in the same block gives the same
// samples. The render of partial 31 ahead of partial 0 depends on this.
void cm32l_render_partial(Cm32lHalf &h, uint32_t p, uint32_t n, int32_t *out)
{
    const bool active = isActive(h, p);
    const uint64_t now = h.time;
    const PartialSegments &seg = h.segments[p];
    uint32_t phase = 0, step = 0;
    if (active) {
        // Unsigned wrap-around does no harm here, since only the low 26 bits of the phase are
        // kept.
        phase = (h.phase[p] + h.phase_step[p] * uint32_t(now - h.phaseTime[p])) & 0x3FFFFFF;
        step = h.phase_step[p];
    }
    const uint32_t invert = (p >> 2) & 1;
    const uint8_t kind = h.kind[p], mode = h.mode[p];
    int32_t rampA[32], rampB[32];
    for (uint32_t i = 0; i < n; ++i)
        rampA[i] = int32_t(seg.a.value(i));
    if (kind < 0xC0) // the single-wave PCM kernel reads only the first ramp
        for (uint32_t i = 0; i < n; ++i)
            rampB[i] = int32_t(seg.b.value(i));
    if (kind & 0x80) {
        PcmParams pp;
        pp.phase = phase;
        pp.phase_step = step;
        uint32_t codeA = (mode >> 4) & 7, codeB = mode & 7;
        // The size code doubles the wave region and clears as many low bits of the base to align
        // it. Code 0 gives 2048 samples and code 2 gives 8192, with byte 0x55 read as 0x54.
        pp.base_a = (uint32_t(h.byteA[p]) & ((0x7Fu << codeA) | 0x80)) << 11;
        pp.offset_mask_a = ((0x3F800u << codeA) & 0x3F800) ^ 0x3FFFF;
        pp.base_b = (uint32_t(h.byteB[p]) & ((0x7Fu << codeB) | 0x80)) << 11;
        pp.offset_mask_b = ((0x3F800u << codeB) & 0x3F800) ^ 0x3FFFF;
        pp.invert = invert;
        // Counts how many samples of a wave still sound in this block: a wave ending at now + 10
        // gives 10, one that has ended gives 0, and a looping one gives n.
        auto sounding = [&](bool loop, uint8_t ended, uint64_t end) -> int32_t {
            if (!active || loop)
                return int32_t(n);
            if (ended || end < now)
                return 0;
            if (end != kNever && end - now < n)
                return int32_t(end - now);
            return int32_t(n);
        };
        bool single = kind >= 0xC0;
        pp.sounding_a = sounding(mode & 0x80, h.endedA[p], h.endA[p]);
        pp.sounding_b = sounding(single ? (mode & 0x80) : (mode & 0x08), h.endedB[p], h.endB[p]);
        pp.level_a = rampA;
        pp.level_b = rampB;
        if (single) {
            // The lane kernel may be absent, or refuse and write nothing; the plain loop then does
            // the work.
            if (!h.kernels->pcm_interp_lanes || !h.kernels->pcm_interp_lanes(h, pp, n, out))
                cm32l_pcm_interp_kernel(h, pp, n, out);
        }
        else {
            cm32l_pcm_dual_kernel(h, pp, n, out);
        }
        return;
    }
    const GroupOffsets &o = h.offsets[p >> 3];
    SynthParams sp{};
    sp.phase = phase;
    sp.phase_step = step;
    sp.invert = invert;
    sp.level_ramp = rampB;
    sp.cutoff_base = h.byteA[p];
    sp.pulse_width_base = h.byteB[p];
    sp.resonance_decay = kResonanceDecay[mode >> 5];
    uint32_t r = mode & 0x1F;
    sp.resonance_base = r ? int32_t(r * 256 + 8192) : 0;
    sp.fixed_level_offset = ((p & 1) && (kind & 0x20)) ? 16382 : -1;
    sp.pw_offsets = o.pw;
    sp.cutoff_offsets = o.cutoff;
    sp.level_offsets = o.level;
    sp.run_fill = 0;
    if (seg.moving == 1) {
        sp.cutoff_ramp = rampA;
        if (active && o.constant) {
            uint32_t runs = 1;
            for (uint32_t i = 1; i < n; ++i)
                runs += rampA[i] != rampA[i - 1];
            // Set when equal cutoff values come in runs averaging two samples or more, so at most
            // 16 runs in 32 samples. Counting the ramp alone is enough because the group offsets
            // are constant here.
            sp.run_fill = 2 * runs <= n ? 1 : 0;
        }
    } else {
        sp.cutoff_ramp = rampA;
        // One set of parameters from sample 0 serves the whole block, as preparation found neither
        // the cutoff ramp nor the offsets moving.
        WaveParams w = waveParams(*h.tables, sp, rampA[0], o.cutoff[0], o.pw[0], o.level[0]);
        sp.pw_threshold = w.pw_threshold;
        sp.coef_lo = w.coef_lo;
        sp.coef_hi = w.coef_hi;
        sp.resonance_level = w.resonance_level;
        sp.level_bias = w.level_bias;
    }
    // Bit 2 comes from the kind, bit 1 selects resonance and bit 0 per-sample parameters.
    uint32_t type = ((kind & 0x40) ? 4 : 0) | (seg.resonanceOn ? 2 : 0) | (seg.moving == 1 ? 1 : 0);
    cm32l_select_synth_kernel(h, type, sp, n, out);
}

void cm32l_render_half(Cm32lHalf &h, uint32_t n, int16_t (*channels)[8])
{
    // The work buffers hold 32 samples.
    n = std::min<uint32_t>(n, 32);
    cm32l_collect_events(h, (h.time + n) * 32);
    cm32l_smooth_groups(h, n);
    // A nonzero test nibble makes inactive partials candidates too.
    uint32_t candidates = (h.active | (h.testNibble ? 0xFFFFFFFFu : 0)) & ~h.silent;
    uint32_t R = 0;
    for (uint32_t p = 0; p < 32; ++p)
        if ((candidates >> p & 1) && cm32l_prepare_partial(h, p, n))
            R |= 1u << p;
    // M marks partials multiplied by the one before them. S marks even partials that serve only as
    // the modulator of the next one: they are rendered but not panned.
    uint32_t M = 0, S = 0;
    for (uint32_t p = 0; p < 32; ++p) {
        if (!(R >> p & 1))
            continue;
        if (h.kind[p] < 0xC0 && (h.kind[p] & 0x20))
            M |= 1u << p;
        if (h.pair_option && !(p & 1) && (h.kind[p] & 0x20))
            S |= 1u << p;
    }
    M &= ~S;
    // A modulator whose partner is not being modulated has no output of its own and is dropped. If
    // partial 4 is in S and partial 5 is inaudible, neither is rendered.
    for (uint32_t p = 0; p < 32; p += 2)
        if ((S >> p & 1) && !(M >> ((p + 1) & 31) & 1)) {
            R &= ~(1u << p);
            S &= ~(1u << p);
        }
    h.rendered = R;
    if (R == 0) {
        for (int c = 0; c < 8; ++c) {
            // Even a silent block has to put out the last samples of the block before, because the
            // channels run one sample late.
            channels[0][c] = sat16(h.channelCarry[c]);
            h.channelCarry[c] = 0;
        }
        if (n > 1)
            std::memset(channels[1], 0, (n - 1) * sizeof channels[0]);
        h.partnerCarry = 0;
        h.time += n;
        return;
    }
    std::memset(h.accumulators, 0, sizeof h.accumulators);
    int32_t *U = h.buffers[0], *V = h.buffers[1], *X = h.buffers[2], *P = h.buffers[3];
    int32_t last = -1;
    bool have31 = false;
    int32_t carry31 = 0;
    for (uint32_t p = 0; p < 32; ++p) {
        if (!(R >> p & 1))
            continue;
        renderInto(h, p, n, U);
        const int32_t *x = U;
        if (M >> p & 1) {
            if (p == 0) {
                // Partial 31 modulates partial 0 one sample late: the first value comes from the
                // previous block, the others from rendering 31 ahead of its turn.
                P[0] = h.partnerCarry;
                if (R >> 31 & 1) {
                    int32_t own31[32];
                    renderInto(h, 31, n, own31);
                    for (uint32_t i = 1; i < n; ++i)
                        P[i] = own31[i - 1];
                } else {
                    for (uint32_t i = 1; i < n; ++i)
                        P[i] = 0;
                }
            } else if (last == int32_t(p) - 1) {
                // V holds the previous partial's output before any modulation. It is used only if
                // that partial is the direct neighbour; otherwise the modulator is zero and so is
                // the product.
                std::memcpy(P, V, n * sizeof(int32_t));
            } else {
                std::memset(P, 0, n * sizeof(int32_t));
            }
            for (uint32_t i = 0; i < n; ++i) {
                // Computes roughly m * U / 8192 in two parts, each rounded down on its own, so the
                // sum can fall one below a single shift. With m = 4096 and U = 385, hi is 3 and lo
                // is 1, giving 192 + 0.
                int32_t m = s14(P[i]);
                int32_t hi = int32_t(uint32_t(U[i]) << 18) >> 25; // bits 7-13, signed
                int32_t lo = U[i] & 0x7F;
                X[i] = ((m * hi) >> 6) + ((m * lo) >> 13);
            }
            x = X;
        }
        if (!(S >> p & 1)) {
            const uint8_t k = h.kind[p];
            const uint32_t bus = (k >> 3) & 3;
            // Left goes to channel bus and right to bus + 4.
            h.kernels->pan_into(h.accumulators[bus], h.accumulators[bus + 4], x, n, k & 7);
        }
        if (p == 31) {
            have31 = true;
            // Taken from the unmodulated output, and before the swap below moves it to V.
            carry31 = U[n - 1];
        }
        std::swap(U, V);
        last = int32_t(p);
    }
    // Without partial 31 in this block, the next block's partial 0 starts with a zero modulator.
    h.partnerCarry = have31 ? carry31 : 0;
    h.kernels->channels_out(h.accumulators, h.channelCarry, n, channels);
    h.time += n;
}

} // namespace cm64
