// Included by voice_lanes_kernel.h inside the kernels' anonymous namespace.
// Whether a step leaves the ramp as it stands (at its target, or a step that rounds to
// nothing); it then holds for good.
inline bool rampHolds(const RampRegister &r)
{
    if (r.current == r.target)
        return true;
    if (r.shift > 31)
        return false;
    if (r.linear) {
        const bool rising = r.target >= r.current;
        return ((rising ? r.rate : int32_t(uint32_t(r.rate) ^ 0xFFFFFFC0u)) >> r.shift) == 0;
    }
    return ((int64_t(r.target) - r.current) >> r.shift) == 0;
}

// A vector of one value per lane, each taken from that lane's slot (built in registers, so
// that the kernels' whole-vector loads of it need no scalar stores forwarded).
template <class V, class F, size_t... L> inline V slotLanes(voice_slot *const *s, F f, std::index_sequence<L...>)
{
    return V{f(*s[L], L)...};
}

// Moving slots into lanes (one slot per lane) and back, for either lane width: the members
// the lane structures share.
template <class Lanes> void loadLaneSlots(Lanes &x, voice_slot *const *s, const uint16_t *steps)
{
    using V = decltype(x.address);
    using E = std::remove_reference_t<decltype(x.address[0])>;
    constexpr auto lanes = std::make_index_sequence<sizeof(V) / sizeof(E)>{};
    auto from = [&](auto f) { return slotLanes<V>(s, [&](const voice_slot &v, size_t l) { return E(f(v, l)); }, lanes); };
    x.mask = from([](const voice_slot &v, size_t) { return int64_t(uint32_t(v.address_mask)); });
    x.address = from([](const voice_slot &v, size_t) { return v.address; });
    x.loop_start = from([](const voice_slot &v, size_t) { return v.loop_start; });
    x.end = from([](const voice_slot &v, size_t) { return v.end; });
    x.alternate = from([](const voice_slot &v, size_t) { return v.alternate ? -1 : 0; });
    x.reverse = from([](const voice_slot &v, size_t) { return v.reverse ? -1 : 0; });
    x.direction = from([](const voice_slot &v, size_t) { return v.direction; });
    x.phase = from([](const voice_slot &v, size_t) { return v.phase; });
    x.step = from([&](const voice_slot &, size_t l) { return steps[l]; });
    x.accumulator = from([](const voice_slot &v, size_t) { return v.accumulator; });
    x.low = from([](const voice_slot &v, size_t) { return v.low; });
    x.band = from([](const voice_slot &v, size_t) { return v.band; });
    x.resonance = from([](const voice_slot &v, size_t) { return v.resonance; });
    x.highpass = from([](const voice_slot &v, size_t) { return v.highpass ? -1 : 0; });
    for (int r = 0; r < 3; ++r) {
        x.ramp[r].current = from([r](const voice_slot &v, size_t) { return v.ramp[r].current; });
        x.ramp[r].target = from([r](const voice_slot &v, size_t) { return v.ramp[r].target; });
        x.ramp[r].rate = from([r](const voice_slot &v, size_t) { return v.ramp[r].rate; });
        x.ramp[r].shift = from([r](const voice_slot &v, size_t) { return v.ramp[r].shift; });
        x.ramp[r].step_mask = from([r](const voice_slot &v, size_t) { return v.ramp[r].step_mask; });
        x.ramp[r].linear = from([r](const voice_slot &v, size_t) { return v.ramp[r].linear ? -1 : 0; });
    }
    for (int k = 0; k < 4; ++k)
        x.gain[k] = from([k](const voice_slot &v, size_t) { return v.gain[k]; });
}

template <class Lanes> void storeLaneSlots(const Lanes &x, voice_slot *const *s, int lanes)
{
    for (int l = 0; l < lanes; ++l) {
        voice_slot &v = *s[l];
        v.address = uint32_t(x.address[l]);
        v.direction = uint8_t(x.direction[l]);
        v.phase = uint16_t(x.phase[l]);
        v.accumulator = int32_t(x.accumulator[l]);
        v.low = int32_t(x.low[l]);
        v.band = int32_t(x.band[l]);
        for (int r = 0; r < 3; ++r)
            v.ramp[r].current = int32_t(x.ramp[r].current[l]);
    }
}
