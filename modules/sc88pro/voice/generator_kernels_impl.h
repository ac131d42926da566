// The body of the generator's kernels, included once per instruction set inside that set's
// namespace after its vector primitives: VD (kLanes doubles), load (kLanes int32 to doubles),
// store (doubles to int32), truncate (toward zero), set1, vmin, vmax, vand, vor, equal.
// Every value is an integer below 2^53 in magnitude, so the double arithmetic is exact and a
// truncation gives what the integer shifts give. Only this file's own functions are used, so no
// inline function compiled for one set can stand in for another's.

constexpr int kVectors = kGroupLanes / kLanes;

inline VD clampTo(VD x, VD lo, VD hi) { return vmin(vmax(x, lo), hi); }

// The filter and amplitude state of kLanes lanes, with the masks of their filter modes.
struct FilterLanes {
    VD low, band, filterOut, output;
    VD m0, m1, m2, m3;

    void read(const FilterGroup &g, int at)
    {
        low = load(g.low + at);
        band = load(g.band + at);
        filterOut = load(g.filterOut + at);
        output = load(g.output + at);
        const VD mode = load(g.mode + at);
        m0 = equal(mode, set1(0.0));
        m1 = equal(mode, set1(1.0));
        m2 = equal(mode, set1(2.0));
        m3 = vor(vor(m0, m1), m2);
    }

    // The output is the caller's to write.
    void write(FilterGroup &g, int at) const
    {
        store(g.low + at, low);
        store(g.band + at, band);
        store(g.filterOut + at, filterOut);
    }

    // One sample: the wave output, the cutoff and resonance coefficients and the level. Mode is
    // the filter mode of every lane, or -1 for the mode of each lane.
    template <int Mode>
    void step(VD w, VD cutoff, VD resonance, VD level)
    {
        const VD scale = set1(1.0 / 524288.0);       // trunc19 of a product
        const VD levelScale = set1(16.0 / 524288.0); // the level enters as level << 4
        const VD lo24 = set1(-8388608.0), hi24 = set1(8388607.0), loHigh = set1(-8388607.0);
        const VD f = cutoff * scale, q = resonance * scale;
        const VD b = band;
        const VD l = clampTo(low + truncate(b * f), lo24, hi24);
        const VD h = clampTo(w - l - truncate(b * q), loHigh, hi24);
        const VD nb = clampTo(b + truncate(h * f), lo24, hi24);
        VD fo;
        if constexpr (Mode == 0)
            fo = l;
        else if constexpr (Mode == 1)
            fo = nb;
        else if constexpr (Mode == 2)
            fo = h;
        else if constexpr (Mode == 3)
            fo = clampTo(h - l, lo24, hi24);
        else
            fo = vor(vor(vand(m0, l), vand(m1, nb)), vor(vand(m2, h), vandnot(m3, clampTo(h - l, lo24, hi24))));
        low = l;
        band = nb;
        filterOut = fo;
        output = clampTo(truncate(fo * (level * levelScale)), lo24, hi24);
    }
};

// G groups at once: their chains of dependent steps interleave. The outputs go to the slots'
// buffers eight samples at a time, so that the loop keeps only the filter state in registers.
template <int G, int Mode>
void filterGroups(FilterGroup *const *groups, const FilterInputRow *const *inputs, int n)
{
    constexpr int V = G * kVectors;
    constexpr int kBatch = 8;
    FilterLanes lanes[V];
    for (int v = 0; v < V; ++v)
        lanes[v].read(*groups[v / kVectors], v % kVectors * kLanes);
    // outputs[t]: the output before sample t of the batch, by group and lane.
    alignas(32) int32_t outputs[kBatch + 1][G][kGroupLanes];
    for (int k = 0; k < G; ++k)
        std::memcpy(outputs[0][k], groups[k]->output, sizeof outputs[0][k]);
    for (int from = 0; from < n; from += kBatch) {
        const int m = std::min(kBatch, n - from);
        for (int t = 0; t < m; ++t) {
            for (int v = 0; v < V; ++v) {
                const FilterInputRow &r = inputs[v / kVectors][from + t];
                const int at = v % kVectors * kLanes;
                lanes[v].template step<Mode>(load(r.wave + at), load(r.cutoff + at), load(r.resonance + at), load(r.level + at));
                store(outputs[t + 1][v / kVectors] + at, lanes[v].output);
            }
        }
        auto spread = [&](auto count) {
            for (int k = 0; k < G; ++k) {
                for (int j = 0; j < kGroupLanes; ++j) {
                    int32_t *out = groups[k]->out[j] + from;
                    for (int t = 0; t < int(count); ++t)
                        out[t] = outputs[t][k][j];
                }
            }
        };
        if (m == kBatch)
            spread(std::integral_constant<int, kBatch>());
        else
            spread(m);
        std::memcpy(outputs[0], outputs[m], sizeof outputs[0]);
    }
    for (int v = 0; v < V; ++v)
        lanes[v].write(*groups[v / kVectors], v % kVectors * kLanes);
    for (int k = 0; k < G; ++k)
        std::memcpy(groups[k]->output, outputs[0][k], sizeof outputs[0][k]);
}

// The filter mode every lane of the groups shares (modes above 3 act as 3), or -1.
inline int sharedMode(FilterGroup *const *groups, int count)
{
    const int32_t first = std::min<uint32_t>(uint32_t(groups[0]->mode[0]), 3);
    for (int k = 0; k < count; ++k)
        for (int j = 0; j < kGroupLanes; ++j)
            if (int32_t(std::min<uint32_t>(uint32_t(groups[k]->mode[j]), 3)) != first)
                return -1;
    return first;
}

template <int G>
void filterGroupsOfMode(FilterGroup *const *groups, const FilterInputRow *const *inputs, int n)
{
    switch (sharedMode(groups, G)) {
    case 0: filterGroups<G, 0>(groups, inputs, n); break;
    case 1: filterGroups<G, 1>(groups, inputs, n); break;
    case 2: filterGroups<G, 2>(groups, inputs, n); break;
    case 3: filterGroups<G, 3>(groups, inputs, n); break;
    default: filterGroups<G, -1>(groups, inputs, n); break;
    }
}

void filterKernel(FilterGroup *const *groups, const FilterInputRow *const *inputs, int count, int n)
{
    int k = 0;
    for (; k + 2 <= count; k += 2)
        filterGroupsOfMode<2>(groups + k, inputs + k, n);
    if (k < count)
        filterGroupsOfMode<1>(groups + k, inputs + k, n);
}
