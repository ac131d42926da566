// The body of the generator's kernels, included once per instruction set inside that set's
// namespace after its vector primitives: VD (kLanes doubles), load (kLanes int32 to doubles),
// store (doubles to int32), truncate (toward zero), set1, vmin, vmax, vand, vor, equal.
// Every value is an integer below 2^53 in magnitude, so the double arithmetic is exact and a
// truncation gives what the integer shifts give. Only this file's own functions are used, so no
// inline function compiled for one set can stand in for another's.

constexpr int kVectors = kGroupLanes / kLanes;

inline VD clampTo(VD x, VD lo, VD hi) { return vmin(vmax(x, lo), hi); }

// G groups at once: their chains of dependent steps interleave.
template <int G>
void filterGroups(FilterGroup *const *groups, const FilterInputRow *const *inputs, int n)
{
    constexpr int V = G * kVectors;
    const VD scale = set1(1.0 / 524288.0);       // trunc19 of a product
    const VD levelScale = set1(16.0 / 524288.0); // the level enters as level << 4
    const VD lo24 = set1(-8388608.0), hi24 = set1(8388607.0), loHigh = set1(-8388607.0);
    VD low[V], band[V], filterOut[V], output[V];
    VD m0[V], m1[V], m2[V], m3[V];
    for (int v = 0; v < V; ++v) {
        FilterGroup &g = *groups[v / kVectors];
        const int at = v % kVectors * kLanes;
        low[v] = load(g.low + at);
        band[v] = load(g.band + at);
        filterOut[v] = load(g.filterOut + at);
        output[v] = load(g.output + at);
        const VD mode = load(g.mode + at);
        m0[v] = equal(mode, set1(0.0));
        m1[v] = equal(mode, set1(1.0));
        m2[v] = equal(mode, set1(2.0));
        m3[v] = vor(vor(m0[v], m1[v]), m2[v]);
    }
    for (int i = 0; i < n; ++i) {
        alignas(32) int32_t before[G][kGroupLanes];
        for (int v = 0; v < V; ++v) {
            const FilterInputRow &r = inputs[v / kVectors][i];
            const int at = v % kVectors * kLanes;
            store(before[v / kVectors] + at, output[v]);
            const VD w = load(r.wave + at);
            const VD f = load(r.cutoff + at) * scale;
            const VD q = load(r.resonance + at) * scale;
            const VD level = load(r.level + at) * levelScale;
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
        for (int k = 0; k < G; ++k)
            for (int j = 0; j < kGroupLanes; ++j)
                groups[k]->out[j][i] = before[k][j];
    }
    for (int v = 0; v < V; ++v) {
        FilterGroup &g = *groups[v / kVectors];
        const int at = v % kVectors * kLanes;
        store(g.low + at, low[v]);
        store(g.band + at, band[v]);
        store(g.filterOut + at, filterOut[v]);
        store(g.output + at, output[v]);
    }
}

void filterKernel(FilterGroup *const *groups, const FilterInputRow *const *inputs, int count, int n)
{
    int k = 0;
    for (; k + 2 <= count; k += 2)
        filterGroups<2>(groups + k, inputs + k, n);
    if (k < count)
        filterGroups<1>(groups + k, inputs + k, n);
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
