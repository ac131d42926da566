// The body of the generator's kernels, included once per instruction set inside that set's
// namespace after its vector primitives: VD (kLanes doubles), load (kLanes int32 to doubles),
// store (doubles to int32), truncate (toward zero), set1, vmin, vmax, vand, vor, equal.
// Every value is an integer below 2^53 in magnitude, so the double arithmetic is exact and a
// truncation gives what the integer shifts give. Only this file's own functions are used, so no
// inline function compiled for one set can stand in for another's.

constexpr int kVectors = kGroupLanes / kLanes;

inline VD clampTo(VD x, VD lo, VD hi) { return vmin(vmax(x, lo), hi); }

void filterKernel(FilterGroup &g, const FilterInputRow *in, int n)
{
    const VD scale = set1(1.0 / 524288.0);        // trunc19 of a product
    const VD levelScale = set1(16.0 / 524288.0);  // the level enters as level << 4
    const VD lo24 = set1(-8388608.0), hi24 = set1(8388607.0), loHigh = set1(-8388607.0);
    VD low[kVectors], band[kVectors], filterOut[kVectors], output[kVectors];
    VD m0[kVectors], m1[kVectors], m2[kVectors], m3[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        low[v] = load(g.low + v * kLanes);
        band[v] = load(g.band + v * kLanes);
        filterOut[v] = load(g.filterOut + v * kLanes);
        output[v] = load(g.output + v * kLanes);
        const VD mode = load(g.mode + v * kLanes);
        m0[v] = equal(mode, set1(0.0));
        m1[v] = equal(mode, set1(1.0));
        m2[v] = equal(mode, set1(2.0));
        m3[v] = vor(vor(m0[v], m1[v]), m2[v]);
    }
    for (int i = 0; i < n; ++i) {
        alignas(32) int32_t before[kGroupLanes];
        const FilterInputRow &r = in[i];
        for (int v = 0; v < kVectors; ++v) {
            store(before + v * kLanes, output[v]);
            const VD w = load(r.wave + v * kLanes);
            const VD f = load(r.cutoff + v * kLanes) * scale;
            const VD q = load(r.resonance + v * kLanes) * scale;
            const VD level = load(r.level + v * kLanes) * levelScale;
            const VD b = band[v];
            const VD l = clampTo(low[v] + truncate(b * f), lo24, hi24);
            const VD h = clampTo(w - l - truncate(b * q), loHigh, hi24);
            const VD nb = clampTo(b + truncate(h * f), lo24, hi24);
            const VD notch = clampTo(h - l, lo24, hi24);
            const VD fo = vor(vor(vand(m0[v], l), vand(m1[v], nb)), vor(vand(m2[v], h), vandnot(m3[v], notch)));
            low[v] = l;
            band[v] = nb;
            filterOut[v] = fo;
            output[v] = clampTo(truncate(fo * level), lo24, hi24);
        }
        for (int k = 0; k < kGroupLanes; ++k)
            g.out[k][i] = before[k];
    }
    for (int v = 0; v < kVectors; ++v) {
        store(g.low + v * kLanes, low[v]);
        store(g.band + v * kLanes, band[v]);
        store(g.filterOut + v * kLanes, filterOut[v]);
        store(g.output + v * kLanes, output[v]);
    }
}

void mixKernel(int32_t *bus, const int32_t *x, int32_t level, int n)
{
    // trunc(x * level / 512) exactly in 32 bits: x = hi x 512 + lo with 0 <= lo < 512.
    for (int i = 0; i < n; ++i) {
        const int32_t s = x[i];
        const int32_t m = (s & 511) * level;
        const int32_t q = (s >> 9) * level + (m >> 9) + ((s >> 31) & (((m & 511) + 511) >> 9));
        const int32_t t = bus[i] + q;
        bus[i] = t < -0x800000 ? -0x800000 : t > 0x7FFFFF ? 0x7FFFFF : t;
    }
}
