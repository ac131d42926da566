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

// Moving slots into lanes (one slot per lane) and back, for either lane width: the members
// the lane structures share.
template <class Lanes> void loadLaneSlots(Lanes &x, voice_slot *const *s, const uint16_t *steps, int lanes)
{
    for (int l = 0; l < lanes; ++l) {
        const voice_slot &v = *s[l];
        x.mask[l] = int64_t(uint32_t(v.address_mask));
        x.address[l] = v.address;
        x.loop_start[l] = v.loop_start;
        x.end[l] = v.end;
        x.alternate[l] = v.alternate ? -1 : 0;
        x.reverse[l] = v.reverse ? -1 : 0;
        x.direction[l] = v.direction;
        x.phase[l] = v.phase;
        x.step[l] = steps[l];
        x.accumulator[l] = v.accumulator;
        x.low[l] = v.low;
        x.band[l] = v.band;
        x.resonance[l] = v.resonance;
        x.highpass[l] = v.highpass ? -1 : 0;
        for (int r = 0; r < 3; ++r) {
            const RampRegister &g = v.ramp[r];
            x.ramp[r].current[l] = g.current;
            x.ramp[r].target[l] = g.target;
            x.ramp[r].rate[l] = g.rate;
            x.ramp[r].shift[l] = g.shift;
            x.ramp[r].step_mask[l] = g.step_mask;
            x.ramp[r].linear[l] = g.linear ? -1 : 0;
        }
        for (int k = 0; k < 4; ++k)
            x.gain[k][l] = v.gain[k];
    }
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
