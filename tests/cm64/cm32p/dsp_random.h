// Random template-shaped microprograms and inputs for the DSP path tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "modules/cm64/cm32p/dsp/engine_internal.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#include "tests/cm64/cm32p/dsp_program.h"

namespace cm32p_test {

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }
    int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(below(uint32_t(hi - lo + 1))); }
};

constexpr int kRouteRegs[4] = {5, 6, 16, 18};

// Steps whose coefficient a template leaves free beside the lane sends.
constexpr int kFreeCoefSteps[] = {7, 20, 26, 27, 40, 44, 46, 56};

struct ShapeOptions {
    int mode = 0;
    bool kernelFriendly = true; // delay offsets far apart, left-out writes on slot 53's word
    bool noTaps = false;        // every delay RAM tap coefficient 0
    int oddLanesPercent = 4;   // lanes sent to a register outside 5, 6, 16, 18
};

inline int randomCoef(Rng &r) { return r.chance(15) ? (r.chance(50) ? 127 : -128) : r.range(-128, 127); }

inline Program templateShaped(Rng &r, const ShapeOptions &o)
{
    using namespace cm64;
    Program p;
    const DspTemplate &t = kDspTemplates[o.mode];
    for (int k = 0; k < 256; ++k) {
        if (t.reg[k] != 0xFF)
            p.reg(k, t.reg[k]);
        if (t.code[k] == 0xFF)
            p.coef(k, -128, true);
        else if (t.code[k] == 1)
            p.coef(k, 8, false);
        else if (!t.zero[k] && t.shift[k] != 0xFF && !r.chance(20))
            p.coef(k, randomCoef(r), t.shift[k] == 4);
    }
    for (int k : kFreeCoefSteps)
        if (!r.chance(15))
            p.coef(k, randomCoef(r), r.chance(70));
    if (o.noTaps)
        for (int k : kDspTapSteps)
            p.coef(k, 0, t.shift[k] == 4);
    for (int u = 0; u < 32; ++u) {
        if (!dspLaneHasMacs(u))
            continue;
        int first = -1;
        for (int m = 0; m < 2; ++m) {
            const DspLaneMac &mac = kDspLaneMacs[u][m];
            int x = kRouteRegs[r.below(4)];
            // Overlapping sends of one lane into one register are not supported by the
            // template paths; keep them rare.
            const DspLaneMac &m0 = kDspLaneMacs[u][0];
            if (m == 1 && x == first && m0.readOrder < mac.writeOrder && mac.readOrder < m0.writeOrder &&
                !r.chance(5))
                x = x == 5 ? 6 : 5;
            if (u == 9 && m == 0 && x == 18 && !r.chance(10))
                x = 16; // lane 9's first send may not use register 18: that blocks the mode
            if (r.chance(uint32_t(o.oddLanesPercent)))
                x = r.range(7, 15);
            p.reg(mac.base, x).reg(mac.dest, x);
            p.coef(mac.coef, r.chance(30) ? 0 : randomCoef(r), r.chance(60));
            first = x;
        }
    }
    const uint32_t ia = r.below(4), ib = (ia + 1 + r.below(3)) % 4;
    const int a = kRouteRegs[ia], b = kRouteRegs[ib];
    p.reg(254, a).reg(0, a).reg(255, b).reg(1, b);
    p.coef(254, r.chance(40) ? 0 : randomCoef(r), r.chance(50));
    p.coef(255, r.chance(40) ? 0 : randomCoef(r), r.chance(50));
    // Delay offsets.
    uint16_t o53 = uint16_t(r.below(16384));
    for (int j = 0; j < 64; ++j) {
        uint16_t v = uint16_t(r.below(65536));
        if (o.kernelFriendly)
            v = uint16_t((v & 0xC000u) | ((uint32_t(j) * 211u + r.below(40) * 5u + uint32_t(o53) + 40u) & 0x3FFFu));
        p.offset(j, v);
    }
    if (o.kernelFriendly) {
        p.offset(53, o53);
        for (int j : {13, 28, 43, 44})
            p.offset(j, uint16_t(o53 | (r.below(4) << 14)));
        if (o.noTaps)
            for (int j : {20, 21, 24, 31, 36, 37, 38, 39})
                p.offset(j, o53);
    }
    return p;
}

// One block of inputs: some lanes active with two's-complement samples, the rest silent.
inline void randomInputs(Rng &r, int32_t (*in)[32], int n, uint32_t active, int loudness)
{
    std::memset(in, 0, sizeof(int32_t) * 32 * size_t(n));
    const int32_t span = loudness == 0 ? 3 : loudness == 1 ? 2000 : 131071;
    for (uint32_t a = active; a; a &= a - 1) {
        const int i = __builtin_ctz(a);
        for (int t = 0; t < n; ++t) {
            int32_t v = r.range(-span, span);
            if (loudness == 2 && (r.next() & 31) == 0)
                v = (r.next() & 1) ? 131071 : -131072;
            in[t][i] = v & 0x3FFFF;
        }
    }
}

} // namespace cm32p_test
