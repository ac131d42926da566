// The steps of one CM-32P voice over a run of at most 64 samples, shared by the plain render and
// the lane render: the level plan, the wave decode across loop ends and turns, the 4-point
// interpolation and the state the voice keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "modules/cm64/cm32p/generator/voice_generator.h"

namespace cm64::cm32p_voice {

constexpr uint32_t kAddressMask = 0x3FFFF;

inline int32_t wrap12(int32_t v) { return int32_t(uint32_t(v) << 20) >> 20; }
inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Steps of bytes at[0..m-1] into delta, sixteen at a time in AVX2 lanes (by the table's form
// (mantissa + a) x p, both from the high nibble); returns how many it wrote.
int32_t cm32p_decode_run_avx2(const uint8_t *at, int32_t m, int16_t *delta);

// The cached loop's steps from index 'at' on, wrapping at 'len', one by one.
template <class Dec>
inline void putCachedSteps(Dec &dec, const int16_t *cache, uint32_t at, uint32_t len, int32_t m)
{
    for (int32_t k = 0; k < m; ++k) {
        dec.putDelta(cache[at]);
        if (++at == len)
            at = 0;
    }
}

// Writes each decoded step and the running value before it.
struct Decoder {
    int16_t *delta;
    int16_t *value;
    int32_t acc;
    int i = 0;
    void put(uint8_t byte) { putDelta(kCm32pDeltaTable[byte]); }
    void putDelta(int16_t d)
    {
        delta[i] = d;
        value[i] = int16_t(acc);
        acc = wrap12(acc + d);
        ++i;
    }
    void putRun(const uint8_t *at, int32_t m)
    {
        for (int32_t k = 0; k < m; ++k)
            put(at[k]);
    }
    void putCached(const int16_t *cache, uint32_t at, uint32_t len, int32_t m)
    {
        putCachedSteps(*this, cache, at, len, m);
    }
};

// Writes the steps only; the running values are summed afterwards. Runs of bytes decode in
// lanes where 'wide' and cached steps are copied in pieces between the loop's wraps.
struct DeltaDecoder {
    int16_t *delta;
    bool wide;
    int i = 0;
    void put(uint8_t byte) { delta[i++] = kCm32pDeltaTable[byte]; }
    void putDelta(int16_t d) { delta[i++] = d; }
    void putRun(const uint8_t *at, int32_t m)
    {
#if VONTA_X86
        const int32_t k0 = wide ? cm32p_decode_run_avx2(at, m, delta + i) : 0;
#else
        const int32_t k0 = 0;
#endif
        i += k0;
        for (int32_t k = k0; k < m; ++k)
            put(at[k]);
    }
    void putCached(const int16_t *cache, uint32_t at, uint32_t len, int32_t m)
    {
        if (at >= len) {
            putCachedSteps(*this, cache, at, len, m);
            return;
        }
        while (m > 0) {
            const int32_t piece = int32_t(len - at) < m ? int32_t(len - at) : m;
            std::memcpy(delta + i, cache + at, size_t(piece) * sizeof(int16_t));
            i += piece;
            m -= piece;
            at = 0;
        }
    }
};

// Decodes m samples across loop ends and turns; returns the address and direction of sample l.
template <class Dec>
void decodeAcrossBoundary(const Cm32pVoiceGenerator &g, int v, uint32_t a, uint8_t d, int32_t m, int32_t l, Dec &dec,
                          uint32_t &outAddress, uint8_t &outDirection)
{
    const uint8_t *bank = g.bank[v];
    const uint32_t step = uint32_t(g.step[v]);
    const uint32_t loop = uint32_t(g.loopAddress[v]), end = uint32_t(g.endAddress[v]);
    // Every pass decodes at least one sample, so m passes always finish.
    for (int guard = 0; dec.i < m && guard <= m; ++guard) {
        const int32_t i = dec.i;
        if (d == 1 && !g.alternating[v]) {
            if (i == l) {
                outAddress = a;
                outDirection = d;
            }
            dec.put(bank[a]);
            if (dec.i >= m)
                break;
            if (a != loop)
                a = (a - step) & kAddressMask;
            d = 0;
            continue;
        }
        const uint32_t s = d ? (step == 1 ? kAddressMask : 1u) : step;
        const uint32_t boundary = d ? loop : end;
        const int32_t run = int32_t(((s == 1 ? boundary - a : a - boundary) & kAddressMask) + 1);
        const int32_t k = run < m - i ? run : m - i;
        if (l >= i && l < i + k) {
            outAddress = (a + uint32_t(l - i) * s) & kAddressMask;
            outDirection = d;
        }
        uint32_t at = a;
        for (int32_t j = 0; j < k; ++j) {
            dec.put(bank[at]);
            at = (at + s) & kAddressMask;
        }
        if (dec.i >= m)
            break;
        if (g.alternating[v]) {
            a = boundary;
            d ^= 1;
        } else {
            a = loop;
            d = 0;
        }
    }
}

// What one voice does over n samples: its level ramp, and the samples to decode.
struct VoicePlan {
    int32_t n;
    int32_t cur, tgt, r, h, lo, hi, last;
    bool silent;
    uint32_t f, a, pitch, kpos;
    int32_t l; // the sample the voice stands on after the run
    int32_t m; // samples decoded
    int kind;  // 0 flat, 1 ramp, 2 ramp to target
};

inline VoicePlan planVoice(const Cm32pVoiceGenerator &g, int v, int32_t n)
{
    VoicePlan p;
    p.n = n;
    p.cur = g.level[v];
    p.tgt = g.levelTarget[v];
    p.r = g.levelRate[v];
    if (g.rateRegister[v] == 255) {
        p.r = 0;
        p.cur = p.tgt;
    } else if (g.rateRegister[v] == 0) {
        p.r = 0;
    }
    const int32_t cur = p.cur, tgt = p.tgt;
    p.h = tgt > cur ? p.r : (tgt < cur ? -p.r : 0);
    p.lo = tgt - cur < 0 ? tgt - cur : 0;
    p.hi = tgt - cur > 0 ? tgt - cur : 0;
    const int32_t first = cur + clamp(p.h, p.lo, p.hi);
    p.last = cur + clamp(n * p.h, p.lo, p.hi);
    p.silent = uint32_t(first) <= 1023 && uint32_t(p.last) <= 1023;
    p.kind = p.h == 0 ? 0 : (p.last == tgt ? 2 : 1);

    p.f = g.position[v] & 0x3FFF;
    p.a = g.position[v] >> 14;
    p.pitch = g.pitch[v];
    p.kpos = p.f + uint32_t(n) * p.pitch;
    p.l = int32_t(p.kpos >> 14);
    p.m = p.l + 1;
    if (!p.silent) {
        const int32_t need = int32_t((p.f + p.pitch * uint32_t(n - 1)) >> 14) + 3;
        if (need > p.m)
            p.m = need;
    }
    return p;
}

// Decodes the plan's m samples into the decoder; gives the address and direction after the run.
template <class Dec>
void decodeVoice(const Cm32pVoiceGenerator &g, int v, const VoicePlan &p, Dec &dec, uint32_t &newAddress,
                 uint8_t &newDir)
{
    const uint32_t a = p.a;
    const int32_t m = p.m, l = p.l;
    const uint32_t step = uint32_t(g.step[v]);
    const uint8_t dir = g.direction[v];
    const uint32_t s = dir ? (step == 1 ? kAddressMask : 1u) : step;
    const uint32_t boundary = dir ? uint32_t(g.loopAddress[v]) : uint32_t(g.endAddress[v]);
    const uint32_t dist = (s == 1 ? boundary - a : a - boundary) & kAddressMask;
    newAddress = a;
    newDir = dir;
    const bool inBank = s == 1 ? a + uint32_t(m) <= 0x40000u : a + 1 >= uint32_t(m);
    if (!(dir == 1 && !g.alternating[v]) && dist >= uint32_t(m - 1) && inBank) {
        const uint8_t *at = g.bank[v] + a;
        if (s == 1)
            dec.putRun(at, m);
        else
            for (int32_t k = 0; k < m; ++k)
                dec.put(at[-k]);
        newAddress = (a + uint32_t(l) * s) & kAddressMask;
        return;
    }
    const uint32_t loop = uint32_t(g.loopAddress[v]), end = uint32_t(g.endAddress[v]);
    const uint32_t span = uint32_t(g.loopSpan[v]);
    const int32_t len = g.cacheLength[v];
    bool cached = false;
    uint32_t gi = 0;
    if (len != 0) {
        if (dir == 0) {
            gi = ((a - loop) * step) & kAddressMask;
            cached = gi <= span;
        } else if (g.alternating[v]) {
            const uint32_t back = ((end - a) * step) & kAddressMask;
            cached = back <= span;
            gi = span + back + 1;
        }
    }
    if (!cached) {
        decodeAcrossBoundary(g, v, a, dir, m, l, dec, newAddress, newDir);
        return;
    }
    dec.putCached(g.loopCache[v], gi, uint32_t(len), m);
    const uint32_t c = (uint32_t(l) + gi) % uint32_t(len);
    if (c > span) {
        newAddress = (end - step * (c - span - 1)) & kAddressMask;
        newDir = 1;
    } else {
        newAddress = (loop + step * c) & kAddressMask;
        newDir = 0;
    }
}

// The 4-point interpolation of n samples at the plan's level, one output every 'stride' words.
template <int Kind>
void interpolate(const int16_t *value, const int16_t *delta, const VoicePlan &p, int32_t *out, ptrdiff_t stride)
{
    uint32_t at = p.f;
    for (int32_t k = 0; k < p.n; ++k) {
        const uint32_t i = at >> 14, q = (at >> 7) & 127;
        const int16_t *c = kCm32pInterpolation[q];
        const int32_t sample = value[i] + ((c[0] * delta[i]) >> 12) + ((c[1] * delta[i + 1]) >> 12) +
                               ((c[2] * delta[i + 2]) >> 12);
        int32_t lvl;
        if constexpr (Kind == 0)
            lvl = p.cur;
        else if constexpr (Kind == 1)
            lvl = p.cur + (k + 1) * p.h;
        else
            lvl = p.cur + clamp((k + 1) * p.h, p.lo, p.hi);
        // The product wraps at 32 bits, as the lanes' does, for levels outside their range too.
        out[k * stride] = int32_t(uint32_t(sample) * uint32_t(lvl >> 10)) >> 10;
        at += p.pitch;
    }
}

inline void interpolateAny(const int16_t *value, const int16_t *delta, const VoicePlan &p, int32_t *out,
                           ptrdiff_t stride)
{
    if (p.kind == 0)
        interpolate<0>(value, delta, p, out, stride);
    else if (p.kind == 2)
        interpolate<2>(value, delta, p, out, stride);
    else
        interpolate<1>(value, delta, p, out, stride);
}

// The state the voice keeps after the run; its timer's expiry lands in 'events'.
inline void finishVoice(Cm32pVoiceGenerator &g, int v, const VoicePlan &p, uint32_t newAddress, uint8_t newDir,
                        uint32_t &events)
{
    if (!p.silent)
        g.outputMask |= 1u << v;
    g.position[v] = (newAddress << 14) | (p.kpos & 0x3FFF);
    g.direction[v] = newDir;
    g.level[v] = p.last;
    g.rampActive[v] = (p.r != 0 && p.last != p.tgt) ? 1 : 0;
    int32_t &t = g.eventTimer[v];
    if (t <= p.n) {
        events |= 1u << v;
        t = kCm32pNoEvent;
    } else if (t != kCm32pNoEvent) {
        t -= p.n;
    }
}

} // namespace cm64::cm32p_voice
