// The voice loop in 64-bit vector lanes, one voice per lane, each lane doing run_voice's
// integer arithmetic exactly. Included by one translation unit per instruction set, inside an
// anonymous namespace, after that unit defines:
//   kLanes, i64v and u64v;                          // the lane count and the vector types
//   i64v mul32(i64v a, i64v b);                     // products of sign-extended 32-bit lanes
//   i64v gather_wave(const i64v &base, i64v index); // 32-bit wave words at base + 4 * index
//   i64v gather_row(const int32_t *rows, i64v index); // rows[index], sign-extended
// Shifts right of signed values go through an offset that makes them non-negative, so that
// only logical 64-bit shifts are needed.

#include "modules/sc55/voicegen/voice_lanes_slots.h"

inline i64v splat(int64_t x) { return i64v{} + x; }

// x >> c for non-negative x.
template <int c> inline i64v shr(i64v x) { return i64v(u64v(x) >> c); }

// x >> c (arithmetic) for |x| < 2^62.
template <int c> inline i64v sra(i64v x)
{
    constexpr int64_t bias = int64_t(1) << 62;
    return i64v(u64v(x + bias) >> c) - splat(bias >> c);
}

// x >> s (arithmetic) per lane for x in 32-bit range and s below 32.
inline i64v sra32(i64v x, i64v s)
{
    constexpr int64_t bias = int64_t(1) << 31;
    return i64v(u64v(x + bias) >> u64v(s)) - i64v(u64v(splat(bias)) >> u64v(s));
}

inline i64v low20(i64v x) { return ((x + 0x80000) & 0xFFFFF) - 0x80000; }
inline i64v low32(i64v x) { return ((x + 0x80000000LL) & 0xFFFFFFFFLL) - 0x80000000LL; }
inline i64v pick(i64v mask, i64v yes, i64v no) { return (mask & yes) | (~mask & no); }

// A ramp register in lanes.
struct RampLanes {
    i64v current, target, rate, shift, step_mask, linear;
};

inline void stepRampLanes(RampLanes &r, i64v due)
{
    const i64v rising = r.target >= r.current;
    const i64v step = sra32(pick(rising, r.rate, r.rate ^ splat(-64)), r.shift);
    const i64v next = r.current + step;
    const i64v past = pick(rising, next > r.target, next < r.target);
    const i64v linear = low32(pick(past, r.target, next));
    const i64v exponential = low32(r.current + sra32(low32(r.target - r.current), r.shift));
    r.current = pick(due, pick(r.linear, linear, exponential), r.current);
}

// The slots' lane state, loaded from and stored back to one slot per lane.
struct VoiceLanes {
    i64v wave, mask, address, loop_start, end, alternate, reverse, direction, phase, step;
    i64v accumulator, low, band, resonance, highpass;
    RampLanes ramp[3];
    i64v gain[4];

    void load(voice_slot *const *s, const uint16_t *steps)
    {
        for (int l = 0; l < kLanes; ++l)
            wave[l] = int64_t(reinterpret_cast<uintptr_t>(s[l]->wave));
        loadLaneSlots(*this, s, steps);
    }

    void store(voice_slot *const *s) const { storeLaneSlots(*this, s, kLanes); }
};

// Whether every lane's ramp r holds for the block (rampHolds).
inline bool rampsHold(voice_slot *const *group, int r)
{
    for (int l = 0; l < kLanes; ++l)
        if (!rampHolds(group[l]->ramp[r]))
            return false;
    return true;
}

// The walk's step for lanes that meet no boundary (their direction then stays as it is).
inline i64v walkStep(const VoiceLanes &s)
{
    return pick(s.reverse ^ (s.direction != 0), splat(-1), splat(1));
}

// Whether no lane meets its boundary within n samples: each sample moves a lane by at most
// four words and reads three beyond, in the direction it keeps while it meets none.
inline bool boundaryFar(const VoiceLanes &s, uint32_t n)
{
    const i64v delta = walkStep(s);
    for (int l = 0; l < kLanes; ++l) {
        const bool back = s.direction[l] != 0;
        const int64_t address = s.address[l], boundary = back ? s.loop_start[l] : s.end[l];
        if (back && !s.alternate[l])
            return false;
        if (address > 0xFFFFF || boundary > 0xFFFFF)
            return false;
        const int64_t distance = (delta[l] > 0 ? boundary - address : address - boundary) & 0xFFFFF;
        if (distance <= int64_t(4) * n)
            return false;
    }
    return true;
}

// One sample of the lanes' voices; their four bus contributions (low 32 bits count). Near:
// some lane may meet its boundary. Ramp r steps only when Ramps bit r is set (a settled
// ramp's step changes nothing: rampHolds).
template <bool Near, int Ramps>
inline void stepVoiceLanes(VoiceLanes &s, const i64v &delta, i64v t, const int32_t *rows, i64v out[4])
{
    // Address walk over the four interpolation taps.
    i64v a[5], g[4];
    a[0] = s.address;
    g[0] = s.direction;
    if constexpr (Near) {
        for (int k = 0; k < 4; ++k) {
            const i64v back = g[k] != 0;
            const i64v at = a[k] == pick(back, s.loop_start, s.end);
            const i64v d = pick(s.reverse ^ back, splat(-1), splat(1));
            a[k + 1] = pick(at, pick(s.alternate, a[k], s.loop_start), (a[k] + d) & 0xFFFFF);
            if (k < 3)
                g[k + 1] = s.alternate & (g[k] ^ (at & 1));
        }
    } else {
        for (int k = 1; k < 4; ++k)
            a[k] = (a[k - 1] + delta) & 0xFFFFF;
    }
    i64v d[4];
    for (int k = 0; k < 4; ++k)
        d[k] = gather_wave(s.wave, a[k] & s.mask);
    const i64v row = shr<7>(s.phase) * 3;
    const i64v sum = mul32(gather_row(rows, row), d[0]) + mul32(gather_row(rows, row + 1), d[1]) +
                     mul32(gather_row(rows, row + 2), d[2]);
    const i64v sample = low32(s.accumulator + sra<12>(sum + 2048));

    const i64v l = s.phase + s.step;
    const i64v n = shr<14>(l);
    i64v acc = s.accumulator;
    for (int k = 0; k < 4; ++k)
        acc += (n > k) & d[k];
    s.accumulator = low20(acc);
    s.phase = l & 0x3FFF;
    if constexpr (Near) {
        i64v address = a[0], direction = g[0];
        for (int k = 1; k < 5; ++k) {
            const i64v here = n == k;
            address = pick(here, a[k], address);
            direction = pick(here, g[k < 4 ? k : 3], direction);
        }
        s.address = address;
        s.direction = direction;
    } else {
        s.address = (a[0] + pick(delta < 0, -n, n)) & 0xFFFFF;
    }

    const i64v f = shr<4>(s.ramp[CUTOFF_RAMP].current) & 0x7FFF;
    s.low = low20(s.low + sra<14>(mul32(f, s.band) + 8192));
    const i64v high = low20(sample - s.low - sra<6>(mul32(s.band, s.resonance) + 32));
    s.band = low20(s.band + sra<14>(mul32(high, f) + 8192));
    const i64v y = pick(s.highpass, high, s.low);

    for (int r = 0; r < 3; ++r)
        if ((Ramps >> r) & 1)
            stepRampLanes(s.ramp[r], (s.ramp[r].step_mask & t) == 0);

    const i64v m = low20(sra<14>(mul32(shr<4>(s.ramp[LEVEL_RAMP_1].current) & 0x7FFE, y) + 8192));
    const i64v v = low20(sra<14>(mul32(shr<4>(s.ramp[LEVEL_RAMP_2].current) & 0x7FFE, m) + 8192));
    for (int k = 0; k < 4; ++k)
        out[k] = sra<6>(mul32(s.gain[k], v) + 32);
}

template <bool Near, int Ramps>
void runGroup(VoiceLanes &s, const uint16_t *phases, uint32_t n, const int32_t *rows, i64v (*sums)[4])
{
    const i64v delta = walkStep(s);
    for (uint32_t i = 0; i < n; ++i) {
        i64v out[4];
        stepVoiceLanes<Near, Ramps>(s, delta, splat(phases[i]), rows, out);
        for (int k = 0; k < 4; ++k)
            sums[i][k] += out[k];
    }
}

using GroupRun = void (*)(VoiceLanes &, const uint16_t *, uint32_t, const int32_t *, i64v (*)[4]);

// runGroup by (near ? 8 : 0) + the ramps that step.
template <int... I> constexpr std::array<GroupRun, sizeof...(I)> groupRuns(std::integer_sequence<int, I...>)
{
    return {&runGroup<(I & 8) != 0, I & 7>...};
}

// Runs 'count' running voices over n samples, kLanes at a time (the last group padded with
// silent lanes), and adds their sum to the buses.
void runVoiceLanes(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                   uint32_t n, int32_t bus[4][128])
{
    if (count == 0 || n == 0)
        return;
    const int32_t *rows = interpolationRow(0);
    i64v sums[128][4];
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            sums[i][k] = splat(0);
    voice_slot padding[kLanes];
    for (voice_slot &p : padding) {
        defaultSlot(p);
        p.running = 1;
    }
    for (uint32_t first = 0; first < count; first += kLanes) {
        voice_slot *group[kLanes];
        uint16_t group_steps[kLanes];
        for (uint32_t l = 0; l < kLanes; ++l) {
            const bool real = first + l < count;
            group[l] = real ? slots[first + l] : &padding[l];
            group_steps[l] = real ? steps[first + l] : 0;
        }
        VoiceLanes s;
        s.load(group, group_steps);
        int kind = boundaryFar(s, n) ? 0 : 8;
        for (int r = 0; r < 3; ++r)
            kind |= rampsHold(group, r) ? 0 : 1 << r;
        static constexpr std::array<GroupRun, 16> runs = groupRuns(std::make_integer_sequence<int, 16>{});
        runs[size_t(kind)](s, phases, n, rows, sums);
        s.store(group);
    }
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            uint64_t total = 0;
            for (int l = 0; l < kLanes; ++l)
                total += uint64_t(sums[i][k][l]);
            bus[k][i] = int32_t(uint32_t(bus[k][i]) + uint32_t(total));
        }
}
