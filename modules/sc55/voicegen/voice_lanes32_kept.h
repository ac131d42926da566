// The 32-bit lane groups kept from one block to the next (kept_lanes). Included after
// voice_lanes32_kernel.h, inside the same anonymous namespace.
//
// A group runs on from its kept lanes when each of its lanes holds the slot it held, byte for
// byte as the last block stored it (or padding where it had padding): the lanes' state then is
// what setting the group up from its slots would give. The kernel form it keeps is one whose
// conditions still hold: a ramp that holds goes on holding, a forward loop stays one, and a
// cutoff that holds keeps its factor; a ramp that moved is looked at again. A slot that fits
// 32-bit lanes goes on fitting them (its ramps stay between their values and targets).

// A kept group: its lanes, their loop words, its kernel form and whether every lane's cutoff
// gave a factor of zero when the group was set up or its cutoff last moved.
struct KeptGroup {
    NarrowLanes s;
    int32_t tails[kNarrowLanes][8];
    int kind;
    bool zero_cutoff;
};

static_assert(sizeof(KeptGroup) * (128 / kNarrowLanes) <= sizeof(kept_lanes::state));
static_assert(alignof(KeptGroup) <= alignof(kept_lanes));
static_assert(sizeof(voice_slot) % sizeof(uint64_t) == 0);

// Whether two slots are the same byte for byte (read in place, in words).
inline bool sameSlot(const voice_slot &a, const voice_slot &b)
{
    const unsigned char *x = reinterpret_cast<const unsigned char *>(&a);
    const unsigned char *y = reinterpret_cast<const unsigned char *>(&b);
    uint64_t differ = 0;
    for (size_t k = 0; k < sizeof(voice_slot); k += sizeof(uint64_t)) {
        uint64_t u, v;
        std::memcpy(&u, x + k, sizeof u);
        std::memcpy(&v, y + k, sizeof v);
        differ |= u ^ v;
    }
    return differ == 0;
}

// Whether every lane's ramp r holds for the block (rampHolds).
inline bool rampsHoldNarrow(voice_slot *const *group, int r)
{
    for (int l = 0; l < kNarrowLanes; ++l)
        if (!rampHolds(group[l]->ramp[r]))
            return false;
    return true;
}

// A kept group made ready for the next block: its steps, the ramps that moved and now hold,
// and the factors of the ramps that hold.
inline void refreshKeptGroup(KeptGroup &k, voice_slot *const *group, const uint16_t *group_steps)
{
    NarrowLanes &s = k.s;
    for (int l = 0; l < kNarrowLanes; ++l) {
        s.step[l] = group_steps[l];
        s.tail[l] = k.tails[l];
    }
    const int moved = k.kind & 7;
    for (int r = 0; r < 3; ++r)
        if (((moved >> r) & 1) && rampsHoldNarrow(group, r))
            k.kind &= ~(1 << r);
    if ((moved >> CUTOFF_RAMP) & 1)
        k.zero_cutoff = cutoffsZero(group);
    k.kind = (k.kind & ~16) | (k.zero_cutoff && !((k.kind >> CUTOFF_RAMP) & 1) ? 16 : 0);
    for (int r = 0; r < 3; ++r)
        s.held[r] = rampFactor(s.ramp[r], r);
}

// runNarrowLanes with the groups kept in 'kept'; same[p]: narrow lane p holds the slot kept
// there, as the last block left it.
void runNarrowLanesKept(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, const bool *same,
                        uint32_t count, const uint16_t *phases, uint32_t n, int32_t bus[4][128])
{
    KeptGroup *groups = reinterpret_cast<KeptGroup *>(kept.state);
    const uint32_t group_count = n ? (count + kNarrowLanes - 1) / kNarrowLanes : 0;
    if (group_count == 0) {
        kept.groups = kept.ran_on = 0;
        return;
    }
    u32v sums[128][4];
    for (uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            sums[i][k] = u32v{};
    voice_slot padding[kNarrowLanes];
    paddingSlots(padding);
    uint32_t ran_on = 0;
    for (uint32_t g = 0; g < group_count; ++g) {
        const uint32_t first = g * kNarrowLanes;
        voice_slot *group[kNarrowLanes];
        uint16_t group_steps[kNarrowLanes];
        narrowGroup(slots, steps, count, first, padding, group, group_steps);
        bool hit = g < kept.groups;
        for (uint32_t l = 0; l < kNarrowLanes; ++l)
            hit = hit && (first + l < count ? same[first + l] : kept.slot[first + l] == nullptr);
        KeptGroup &k = groups[g];
        if (hit) {
            refreshKeptGroup(k, group, group_steps);
            ++ran_on;
        } else {
            k.kind = setupNarrowGroup(group, group_steps, k.s, k.tails);
            k.zero_cutoff = cutoffsZero(group);
        }
        kNarrowRuns[size_t(k.kind)](k.s, phases, n, sums);
        k.s.store(group);
        for (uint32_t l = 0; l < kNarrowLanes; ++l) {
            const bool real = first + l < count;
            kept.slot[first + l] = real ? group[l] : nullptr;
            if (real)
                std::memcpy(static_cast<void *>(&kept.seen[first + l]), group[l], sizeof(voice_slot));
        }
    }
    kept.groups = group_count;
    kept.ran_on = ran_on;
    addLaneSums(sums, n, bus);
}

// runAllLanes with the 32-bit lane groups kept in 'kept'.
void runAllLanesKept(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                     const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    voice_slot *narrow[128], *wide[128];
    uint16_t narrow_steps[128], wide_steps[128];
    bool same[128];
    uint32_t narrow_count = 0, wide_count = 0;
    const uint32_t lanes_kept = waves_narrow ? kept.groups * kNarrowLanes : 0;
    for (uint32_t k = 0; k < count && k < 128; ++k) {
        voice_slot *v = slots[k];
        const uint32_t p = narrow_count;
        const bool here = p < lanes_kept && kept.slot[p] == v && sameSlot(*v, kept.seen[p]);
        if (here || narrowFits(*v, waves_narrow)) {
            same[p] = here;
            narrow[p] = v;
            narrow_steps[narrow_count++] = steps[k];
        } else {
            wide[wide_count] = v;
            wide_steps[wide_count++] = steps[k];
        }
    }
    runNarrowLanesKept(kept, narrow, narrow_steps, same, narrow_count, phases, n, bus);
    runVoiceLanes(wide, wide_steps, wide_count, phases, n, bus);
}
