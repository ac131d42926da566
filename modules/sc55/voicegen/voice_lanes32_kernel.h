// The voice loop in 32-bit vector lanes for voices whose values keep every product and sum
// of run_voice inside 32 bits (narrowFits): products of a 15-bit level and a 20-bit value are
// split at bit 14 so that each part fits. Included after voice_lanes_kernel.h, inside the
// same anonymous namespace, after the unit defines:
//   kNarrowLanes, i32v and u32v;   // the lane count (4 or 8) and the vector types
//   i32v madd16(i32v a, i32v b);   // per lane, the sum of the products of the 16-bit halves
//   void transposeWords(const int32_t *const p[kNarrowLanes], i32v out[4]);
//                                  // four words at each lane's pointer, as four vectors of
//                                  // one word of every lane
//   u32x4 foldLanes(u32v x);       // four lanes whose total is that of x's lanes
//   uint32_t laneSigns(i32v x);    // the lanes' sign bits, lane l at bit l

inline i32v splat32(int32_t x) { return i32v{} + x; }
inline i32v low20(i32v x) { return i32v(u32v(x) << 12) >> 12; }
inline i32v pick32(i32v mask, i32v yes, i32v no) { return mask ? yes : no; }

// A factor f in [0, 2^15) as mulShift14 uses it: f, and f with the rounding term above it.
struct Factor {
    i32v f, rounded;
};

inline Factor factor(i32v f) { return {f, f | (8192 << 16)}; }

// (f * x + 8192) >> 14 for x in 20-bit range: f * (x >> 14) plus the rounded product with the
// low 14 bits, each a sum of 16-bit products ([x >> 14, sign] with [f, 0]; [x & 0x3FFF, 1]
// with [f, 8192]).
inline i32v mulShift14(const Factor &f, i32v x)
{
    return madd16(x >> 14, f.f) + (madd16((x & 0x3FFF) | 0x10000, f.rounded) >> 14);
}

struct NarrowRamp {
    i32v current, target, rate, shift, step_mask, linear;
};

// Ramp values stay between their current value and target, so that a step cannot overflow.
inline bool rampFits(const RampRegister &r)
{
    return r.rate >= 0 && r.rate <= (1 << 14) && r.target >= 0 && r.target <= (1 << 20) &&
           r.current >= -(1 << 24) && r.current <= (1 << 24);
}

// Whether a running slot's arithmetic fits 32-bit lanes (its wave words are narrow when
// 'waves_narrow' holds).
inline bool narrowFits(const voice_slot &s, bool waves_narrow)
{
    if (!waves_narrow || s.resonance < 0 || s.resonance >= (1 << 12))
        return false;
    for (int32_t g : s.gain)
        if (g <= -(1 << 11) || g >= (1 << 11))
            return false;
    for (const RampRegister &r : s.ramp)
        if (!rampFits(r))
            return false;
    return true;
}

inline void stepNarrowRamp(NarrowRamp &r, i32v due)
{
    const i32v rising = r.target >= r.current;
    const i32v step = pick32(rising, r.rate, r.rate ^ -64) >> r.shift;
    const i32v next = r.current + step;
    const i32v past = pick32(rising, next > r.target, next < r.target);
    const i32v linear = pick32(past, r.target, next);
    const i32v exponential = r.current + ((r.target - r.current) >> r.shift);
    r.current = pick32(due, pick32(r.linear, linear, exponential), r.current);
}

// The factor a ramp's value gives: bits 4-18 of the cutoff, bits 5-18 of a level.
inline Factor rampFactor(const NarrowRamp &r, int index)
{
    return factor((r.current >> 4) & (index == CUTOFF_RAMP ? 0x7FFF : 0x7FFE));
}

struct NarrowLanes {
    const int32_t *wave[kNarrowLanes];
    const int32_t *tail[kNarrowLanes]; // forward loops: the words around the loop's end (loopTail)
    i32v mask, address, loop_start, end, alternate, reverse, direction, phase, step;
    i32v accumulator, low, band, resonance, highpass;
    NarrowRamp ramp[3];
    i32v gain[4];
    Factor held[3]; // each ramp's factor (rampFactor) while it holds over the block
    i32v flat_offset; // where the filter stands still: low + the resonance's share of band
    bool paired[2];   // every lane's gains 0 and 1 (or 2 and 3) are equal

    void load(voice_slot *const *s, const uint16_t *steps)
    {
        for (int l = 0; l < kNarrowLanes; ++l)
            wave[l] = s[l]->wave;
        loadLaneSlots(*this, s, steps);
    }

    void store(voice_slot *const *s) const { storeLaneSlots(*this, s, kNarrowLanes); }
};

inline i32v waveWords(const NarrowLanes &s, i32v a)
{
    const u32v index = u32v(a & s.mask);
    i32v r = splat32(0);
    for (int l = 0; l < kNarrowLanes; ++l)
        r[l] = s.wave[l][index[l]];
    return r;
}

// The loop's words a forward-loop lane reads within three words of its end: the last three,
// then the first three.
inline void loopTail(const voice_slot &v, int32_t tail[8])
{
    for (int k = 0; k < 3; ++k) {
        tail[k] = v.wave[v.end - 2 + uint32_t(k)];
        tail[3 + k] = v.wave[v.loop_start + uint32_t(k)];
    }
    tail[6] = tail[7] = 0;
}

// Whether a running slot walks a forward loop of four words or more that its address stays
// within (up to the end) for good: each tap then follows the one before, or the loop's start
// follows its end.
inline bool forwardLoop(const voice_slot &v)
{
    return !v.reverse && !v.alternate && !v.direction && uint32_t(v.address_mask) == 0xFFFFF && v.end <= 0xFFFFF &&
           v.loop_start + 3 <= v.end && v.address <= v.end;
}

// The interpolation rows, four words each (the fourth zero), for loads of whole rows.
struct WideRows {
    int32_t rows[128][4];
    WideRows()
    {
        for (uint32_t r = 0; r < 128; ++r) {
            const int32_t *c = interpolationRow(r);
            rows[r][0] = c[0];
            rows[r][1] = c[1];
            rows[r][2] = c[2];
            rows[r][3] = 0;
        }
    }
};

// The rows, built at their first use (one table for every group kernel).
inline const WideRows &wideRows()
{
    MODULES_STARTUP_CONST(wide) static const WideRows wide;
    return wide;
}

// Loop: every lane walks a forward loop (forwardLoop).
// Flat: every lane's cutoff holds at a factor of zero and its filter has run one sample, so
// that its low and band values stand still and the high-pass output is the input less
// 'flat_offset'.
template <bool Loop, int Ramps, bool Flat>
inline void stepNarrowLanes(NarrowLanes &s, i32v t, const int32_t *rows, u32v out[4])
{
    i32v d[4], c[4];
    // Each lane's row offset (four words a row), unsigned so that it needs no sign extension.
    const u32v r = u32v(s.phase >> 7) << 2;
    const int32_t *row[kNarrowLanes];
    for (int l = 0; l < kNarrowLanes; ++l)
        row[l] = rows + r[l];
    transposeWords(row, c);
    i32v a[5], g[4];
    if constexpr (Loop) {
        // The lanes within three words of the end as bits, tested without extracting j.
        const i32v j = s.end - s.address;
        const uint32_t near = laneSigns(j < 3);
        const int32_t *tap[kNarrowLanes];
        for (int l = 0; l < kNarrowLanes; ++l)
            tap[l] = (near >> l) & 1 ? s.tail[l] + (2 - j[l]) : s.wave[l] + uint32_t(s.address[l]);
        transposeWords(tap, d);
    } else {
        a[0] = s.address;
        g[0] = s.direction;
        for (int k = 0; k < 4; ++k) {
            const i32v back = g[k] != 0;
            const i32v at = a[k] == pick32(back, s.loop_start, s.end);
            const i32v d = pick32(s.reverse ^ back, splat32(-1), splat32(1));
            a[k + 1] = pick32(at, pick32(s.alternate, a[k], s.loop_start), i32v(u32v(a[k]) + u32v(d)) & 0xFFFFF);
            if (k < 3)
                g[k + 1] = s.alternate & (g[k] ^ (at & 1));
        }
        for (int k = 0; k < 4; ++k)
            d[k] = waveWords(s, a[k]);
    }
    const i32v sample = s.accumulator + ((c[0] * d[0] + c[1] * d[1] + c[2] * d[2] + 2048) >> 12);

    const i32v l = s.phase + s.step;
    const i32v n = l >> 14;
    i32v acc = s.accumulator;
    for (int k = 0; k < 4; ++k)
        acc += (n > k) & d[k];
    s.accumulator = low20(acc);
    s.phase = l & 0x3FFF;
    if constexpr (Loop) {
        const i32v j = s.end - s.address;
        s.address = pick32(n > j, s.loop_start + (n - j - 1), s.address + n);
    } else {
        i32v address = a[0], direction = g[0];
        for (int k = 1; k < 5; ++k) {
            const i32v here = n == k;
            address = pick32(here, a[k], address);
            direction = pick32(here, g[k < 4 ? k : 3], direction);
        }
        s.address = address;
        s.direction = direction;
    }

    i32v y;
    if constexpr (Flat) {
        y = pick32(s.highpass, low20(sample - s.flat_offset), s.low);
    } else {
        const Factor f = (Ramps >> CUTOFF_RAMP) & 1 ? rampFactor(s.ramp[CUTOFF_RAMP], CUTOFF_RAMP) : s.held[CUTOFF_RAMP];
        s.low = low20(s.low + mulShift14(f, s.band));
        const i32v high = low20(sample - s.low - ((s.band * s.resonance + 32) >> 6));
        s.band = low20(s.band + mulShift14(f, high));
        y = pick32(s.highpass, high, s.low);
    }

    for (int r = 0; r < 3; ++r)
        if ((Ramps >> r) & 1)
            stepNarrowRamp(s.ramp[r], (s.ramp[r].step_mask & t) == 0);

    const i32v m = low20(mulShift14((Ramps >> LEVEL_RAMP_1) & 1 ? rampFactor(s.ramp[LEVEL_RAMP_1], LEVEL_RAMP_1)
                                                                : s.held[LEVEL_RAMP_1],
                                    y));
    const i32v v = low20(mulShift14((Ramps >> LEVEL_RAMP_2) & 1 ? rampFactor(s.ramp[LEVEL_RAMP_2], LEVEL_RAMP_2)
                                                                : s.held[LEVEL_RAMP_2],
                                    m));
    // Buses in pairs of equal gains take one product for both.
    for (int k = 0; k < 4; k += 2) {
        out[k] = u32v((s.gain[k] * v + 32) >> 6);
        out[k + 1] = s.paired[k >> 1] ? out[k] : u32v((s.gain[k + 1] * v + 32) >> 6);
    }
}

// Flat: every lane's cutoff holds at a factor of zero (the first sample then runs the whole
// filter, which leaves it standing still).
template <bool Loop, int Ramps, bool Flat>
void runNarrowGroup(NarrowLanes &s, const uint16_t *phases, uint32_t n, u32v (*sums)[4])
{
    const int32_t *rows = &wideRows().rows[0][0];
    constexpr bool flat = Flat && !((Ramps >> CUTOFF_RAMP) & 1);
    if (flat && n) {
        u32v out[4];
        stepNarrowLanes<Loop, Ramps, false>(s, splat32(phases[0]), rows, out);
        for (int k = 0; k < 4; ++k)
            sums[0][k] += out[k];
        s.flat_offset = s.low + ((s.band * s.resonance + 32) >> 6);
    }
    for (uint32_t i = flat ? 1 : 0; i < n; ++i) {
        u32v out[4];
        stepNarrowLanes<Loop, Ramps, flat>(s, splat32(phases[i]), rows, out);
        for (int k = 0; k < 4; ++k)
            sums[i][k] += out[k];
    }
}

using NarrowRun = void (*)(NarrowLanes &, const uint16_t *, uint32_t, u32v (*)[4]);

// runNarrowGroup by (flat ? 16 : 0) + (forward loops ? 8 : 0) + the ramps that step.
template <int... I> constexpr std::array<NarrowRun, sizeof...(I)> narrowRuns(std::integer_sequence<int, I...>)
{
    return {&runNarrowGroup<(I & 8) != 0, I & 7, (I & 16) != 0>...};
}

// Adds each sample's lane sums to the buses, four samples of a bus at a time: a transpose
// by pairs turns the four samples' folded lane vectors into one vector of their totals.
inline void addLaneSums(const u32v (*sums)[4], uint32_t n, int32_t bus[4][128])
{
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) {
            const u32x4 a = foldLanes(sums[i][k]), b = foldLanes(sums[i + 1][k]);
            const u32x4 c = foldLanes(sums[i + 2][k]), d = foldLanes(sums[i + 3][k]);
            const u32x4 ab = __builtin_shufflevector(a, b, 0, 4, 1, 5) + __builtin_shufflevector(a, b, 2, 6, 3, 7);
            const u32x4 cd = __builtin_shufflevector(c, d, 0, 4, 1, 5) + __builtin_shufflevector(c, d, 2, 6, 3, 7);
            const u32x4 total =
                __builtin_shufflevector(ab, cd, 0, 1, 4, 5) + __builtin_shufflevector(ab, cd, 2, 3, 6, 7);
            u32x4 here;
            std::memcpy(&here, &bus[k][i], sizeof here);
            here += total;
            std::memcpy(&bus[k][i], &here, sizeof here);
        }
    for (; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            const u32x4 x = foldLanes(sums[i][k]);
            bus[k][i] = int32_t(uint32_t(bus[k][i]) + (x[0] + x[1] + x[2] + x[3]));
        }
}

constexpr std::array<NarrowRun, 32> kNarrowRuns = narrowRuns(std::make_integer_sequence<int, 32>{});

// Silent padding lanes that stand still in a forward loop over zeros.
inline void paddingSlots(voice_slot (&padding)[kNarrowLanes])
{
    static const int32_t kPaddingWave[8] = {};
    for (voice_slot &p : padding) {
        defaultSlot(p);
        p.wave = kPaddingWave;
        p.address_mask = 0xFFFFF;
        p.end = 4;
        p.running = 1;
    }
}

// The group of slots first to first + kNarrowLanes - 1 of 'count' (padding lanes past the end).
inline void narrowGroup(voice_slot *const *slots, const uint16_t *steps, uint32_t count, uint32_t first,
                        voice_slot (&padding)[kNarrowLanes], voice_slot *group[kNarrowLanes],
                        uint16_t group_steps[kNarrowLanes])
{
    for (uint32_t l = 0; l < kNarrowLanes; ++l) {
        const bool real = first + l < count;
        group[l] = real ? slots[first + l] : &padding[l];
        group_steps[l] = real ? steps[first + l] : 0;
    }
}

// Whether every lane's cutoff gives a factor of zero.
inline bool cutoffsZero(voice_slot *const *group)
{
    for (int l = 0; l < kNarrowLanes; ++l)
        if ((group[l]->ramp[CUTOFF_RAMP].current >> 4) & 0x7FFF)
            return false;
    return true;
}

// Sets a group's lanes up from its slots ('tails' holds their loop words); the kernel form
// it takes (kNarrowRuns' index).
inline int setupNarrowGroup(voice_slot *const *group, const uint16_t *group_steps, NarrowLanes &s,
                            int32_t (*tails)[8])
{
    int kind = 8 + 16;
    for (uint32_t l = 0; l < kNarrowLanes; ++l) {
        for (int r = 0; r < 3; ++r)
            kind |= rampHolds(group[l]->ramp[r]) ? 0 : 1 << r;
        if (!forwardLoop(*group[l]))
            kind &= ~8;
        if ((group[l]->ramp[CUTOFF_RAMP].current >> 4) & 0x7FFF)
            kind &= ~16;
    }
    if (kind & (1 << CUTOFF_RAMP))
        kind &= ~16;
    s.load(group, group_steps);
    for (int r = 0; r < 3; ++r)
        s.held[r] = rampFactor(s.ramp[r], r);
    for (int k = 0; k < 2; ++k) {
        const i32v same = s.gain[2 * k] == s.gain[2 * k + 1];
        int32_t all = -1;
        for (int l = 0; l < kNarrowLanes; ++l)
            all &= same[l];
        s.paired[k] = all != 0;
    }
    if (kind & 8)
        for (int l = 0; l < kNarrowLanes; ++l) {
            loopTail(*group[l], tails[l]);
            s.tail[l] = tails[l];
        }
    return kind;
}

// Runs 'count' voices that fit 32-bit lanes, kNarrowLanes at a time (the last group padded
// with silent lanes), and adds their sum to the buses.
void runNarrowLanes(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                    uint32_t n, int32_t bus[4][128])
{
    if (count == 0 || n == 0)
        return;
    u32v sums[128][4];
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            sums[i][k] = u32v{};
    voice_slot padding[kNarrowLanes];
    paddingSlots(padding);
    for (uint32_t first = 0; first < count; first += kNarrowLanes) {
        voice_slot *group[kNarrowLanes];
        uint16_t group_steps[kNarrowLanes];
        narrowGroup(slots, steps, count, first, padding, group, group_steps);
        NarrowLanes s;
        int32_t tails[kNarrowLanes][8];
        const int kind = setupNarrowGroup(group, group_steps, s, tails);
        kNarrowRuns[size_t(kind)](s, phases, n, sums);
        s.store(group);
    }
    addLaneSums(sums, n, bus);
}

// Voices that fit 32-bit lanes there, the others in 64-bit lanes.
void runAllLanes(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases, uint32_t n,
                 int32_t bus[4][128], bool waves_narrow)
{
    voice_slot *narrow[128], *wide[128];
    uint16_t narrow_steps[128], wide_steps[128];
    uint32_t narrow_count = 0, wide_count = 0;
    for (uint32_t k = 0; k < count && k < 128; ++k) {
        if (narrowFits(*slots[k], waves_narrow)) {
            narrow[narrow_count] = slots[k];
            narrow_steps[narrow_count++] = steps[k];
        } else {
            wide[wide_count] = slots[k];
            wide_steps[wide_count++] = steps[k];
        }
    }
    runNarrowLanes(narrow, narrow_steps, narrow_count, phases, n, bus);
    runVoiceLanes(wide, wide_steps, wide_count, phases, n, bus);
}
