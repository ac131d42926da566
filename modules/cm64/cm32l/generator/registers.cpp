// The timed register writes: ramps, pitch and phase, setup bytes, group smoothers, chip
// configuration, reverb program and output level; and the generator reset.
#include <cstring>

#include "modules/cm64/cm32l/generator/generator_internal.h"

namespace cm64 {

namespace {

// Applies register writes to state that is advanced lazily: ramps and phases keep the time they
// were last brought up to date, and a write first carries them forward to the half's current time
// under the old settings. Only then does it change a register and work out again the steps, ramp
// due times and sample end times that follow from it. The active mask decides which rule a
// catch-up uses, so whatever changes the mask must catch up the affected partials beforehand.
// cm32l_apply_write picks the half, and cm32l_dispatch_write unpacks the bytes for the handlers.
inline bool isActive(const Cm32lHalf &h, uint32_t p) { return h.active >> p & 1; }

void catchUpRamp(Cm32lHalf &h, int r, uint32_t p)
{
    Ramp &ramp = r == 0 ? h.rampA[p] : h.rampB[p];
    const uint64_t now = h.time;
    if (ramp.last == now)
        return;
    uint32_t d = uint32_t(now - ramp.last);
    if (isActive(h, p)) {
        // Strictly past the due time the ramp sits on its target. Moving due up to now makes later
        // catch-ups take this branch again.
        if (ramp.due < now) {
            ramp.value = uint32_t(ramp.target) << 18;
            ramp.due = now;
        } else {
            ramp.value = ramp.value + uint32_t(ramp.targetStep) * d;
        }
    } else {
        // An inactive partial's ramp runs freely in 16 bits, ignoring its target.
        ramp.value = (ramp.value + uint32_t(ramp.freeStep) * d) & 0xFFFF;
        if (r == 1)
            ramp.value |= uint32_t(h.testNibble) << 22;
    }
    ramp.last = now;
}

void catchUpPhase(Cm32lHalf &h, uint32_t p)
{
    const uint64_t now = h.time;
    if (h.phaseTime[p] == now)
        return;
    if (isActive(h, p)) {
        h.phase[p] = (h.phase[p] + h.phase_step[p] * uint32_t(now - h.phaseTime[p])) & 0x3FFFFFF;
        // The end flags stay set until a catch-up finds the partial inactive.
        h.endedA[p] = h.endedA[p] || h.endA[p] < now;
        h.endedB[p] = h.endedB[p] || h.endB[p] < now;
    } else {
        h.phase[p] = 0;
        h.endedA[p] = h.endedB[p] = 0;
    }
    h.phaseTime[p] = now;
}

// Due time of an active ramp with a nonzero rate byte.
uint64_t dueTime(const Cm32lHalf &h, const Ramp &r)
{
    uint32_t t = r.value, f = uint32_t(r.target) << 18;
    uint64_t k = 0;
    if (r.direction & 1) {
        if (t >= f)
            k = (t - f) / (uint32_t(r.rate) + 1);
    } else if (t < f) {
        uint32_t d = f - t, rate = uint32_t(r.rate);
        k = (d + rate - 1) / rate - 1;
    }
    return h.time + k;
}

void rebuildActive(Cm32lHalf &h)
{
    uint32_t mask = 0;
    for (uint32_t j = 0; j < 32; ++j) {
        uint32_t c = h.groupSize[j >> 3] & 3;
        // Clearing the low c bits finds the group's first partial, whose pitch alone decides for
        // the group: with c = 2, partial 13 follows partial 12.
        uint32_t leader = j & ~((1u << c) - 1);
        if (h.pitch[leader] < 0xF000)
            mask |= 1u << j;
    }
    h.active = mask;
}

// First n >= 1 with (phase + n x step) mod 2^26 inside [lo, hi).
uint64_t stepsToWindow(uint32_t phase, uint32_t step, uint32_t lo, uint32_t hi)
{
    const uint32_t wrap = 1u << 26;
    uint64_t n = 1;
    uint32_t pos = (phase + step) & (wrap - 1);
    for (int guard = 0; guard < 16 && !(pos >= lo && pos < hi); ++guard) {
        uint64_t distance = uint64_t(lo) - pos + (pos >= lo ? wrap : 0);
        uint64_t k = (distance + step - 1) / step;
        n += k;
        pos = uint32_t((pos + k * step) & (wrap - 1));
    }
    return n;
}

} // namespace

// Never comes to rest: with target 400, T is 100 and the value swings between 201 and 202.
uint16_t smoothStep(uint16_t current, uint16_t target)
{
    int32_t T = (target >> 2) & 0x3FFE;
    int32_t half = current >> 1;
    int32_t diff = T - half;
    return uint16_t((int32_t(current) + (diff >> 6) + (T >= half ? 1 : 0)) & 0x7FFF);
}

void cm32l_catch_up_partial(Cm32lHalf &h, uint32_t p)
{
    catchUpRamp(h, 0, p);
    catchUpRamp(h, 1, p);
    catchUpPhase(h, p);
}

// Counts from the stored phase as if it were current, so callers run catchUpPhase first.
void cm32l_update_phase_step(Cm32lHalf &h, uint32_t p)
{
    const uint64_t now = h.time;
    h.phase_step[p] = exp16(*h.tables, h.pitch[p]) >> 9;
    h.endA[p] = h.endB[p] = kNever;
    h.dirty |= 1u << p;
    h.silent &= ~(1u << p);
    if (!isActive(h, p) || !(h.kind[p] & 0x80))
        return;
    const uint8_t mode = h.mode[p];
    const uint32_t step = h.phase_step[p];
    uint32_t codeA = (mode >> 4) & 7;
    // The end is the last tick before the window, matching the strict compare in catchUpPhase.
    // From phase 0 with step 0x100 and code 0, the window is reached after 2048 steps, so endA is
    // now + 2047.
    if (codeA != 7 && !(mode & 0x80))
        h.endA[p] = now + stepsToWindow(h.phase[p], step, 0x80000u << codeA, 1u << 26) - 1;
    uint32_t code, lo, hi;
    bool loop;
    if (h.kind[p] >= 0xC0) {
        code = codeA;
        loop = mode & 0x80;
        // This window starts and stops one word (256 phase units) before window A's, as fits a
        // read of the word at position + 1.
        lo = ((2048u << code) - 1) << 8;
        hi = 0x3FFFF00;
    } else {
        code = mode & 7;
        loop = mode & 0x08;
        lo = 0x80000u << code;
        hi = 1u << 26;
    }
    if (code != 7 && !loop)
        h.endB[p] = now + stepsToWindow(h.phase[p], step, lo, hi) - 1;
}

// Both ramp values must already be caught up, because dueTime measures from the stored value at
// the current time.
void cm32l_recompute_due(Cm32lHalf &h, uint32_t p)
{
    for (Ramp *r : {&h.rampA[p], &h.rampB[p]}) {
        r->due = kNever;
        if (isActive(h, p) && r->rateByte)
            r->due = dueTime(h, *r);
    }
    h.dirty |= 1u << p;
    h.silent &= ~(1u << p);
    cm32l_update_phase_step(h, p);
}

void cm32l_write_ramp(Cm32lHalf &h, int r, uint32_t p, uint32_t v)
{
    catchUpRamp(h, r, p);
    Ramp &ramp = r == 0 ? h.rampA[p] : h.rampB[p];
    ramp.target = uint8_t(v & 0xFF);
    ramp.direction = uint8_t((v >> 8) & 1);
    ramp.rateByte = uint8_t((v >> 16) & 0x7F);
    const uint32_t rb = ramp.rateByte;
    // The upper bits of the rate byte shift, so adding 8 doubles the rate, apart from rounding;
    // the low three bits choose a table entry between doublings.
    ramp.rate = int32_t((uint32_t(h.tables->expBase[64 * (rb & 7)]) << (rb >> 3)) >> 9);
    if (rb) {
        ramp.freeStep = ramp.direction ? int32_t(uint32_t(ramp.rate) ^ 0x3FFFFFF) : ramp.rate;
        ramp.targetStep = ramp.direction ? ~ramp.rate : ramp.rate;
    } else {
        // A zero rate byte holds the value where it is, and with due at kNever it does not snap to
        // the target.
        ramp.freeStep = ramp.targetStep = 0;
    }
    ramp.due = kNever;
    h.dirty |= 1u << p;
    h.silent &= ~(1u << p);
    if (rb && isActive(h, p))
        ramp.due = dueTime(h, ramp);
}

void cm32l_write_pitch(Cm32lHalf &h, uint32_t p, uint16_t word)
{
    uint32_t c = h.groupSize[p >> 3] & 3, n = 1u << c;
    bool wasOff = h.pitch[p] >= 0xF000, isOff = word >= 0xF000;
    // A partial that is not its group's first, or a pitch that stays on the same side of 0xF000,
    // cannot change the active mask, so one partial's update is enough.
    if ((p & (n - 1)) != 0 || wasOff == isOff) {
        catchUpPhase(h, p);
        h.pitch[p] = word;
        cm32l_update_phase_step(h, p);
        return;
    }
    // The whole group is caught up while the old mask still holds, since its members switch
    // together.
    for (uint32_t q = p; q < p + n; ++q)
        cm32l_catch_up_partial(h, q);
    h.pitch[p] = word;
    rebuildActive(h);
    for (uint32_t q = p; q < p + n; ++q)
        cm32l_recompute_due(h, q);
}

void cm32l_write_setup(Cm32lHalf &h, uint32_t p, uint64_t f, uint8_t mode)
{
    catchUpPhase(h, p);
    h.mode[p] = mode;
    // Gathers fields spread over five bytes into one: bit 0 goes to bit 7, bit 8 to 6, bit 16 to
    // 5, bits 24-25 to 3-4, and bits 32-34 to 0-2.
    h.kind[p] = uint8_t((f & 1) << 7 | ((f >> 8) & 1) << 6 | ((f >> 16) & 1) << 5 | ((f >> 24) & 3) << 3 |
                        ((f >> 32) & 7));
    cm32l_update_phase_step(h, p);
}

void cm32l_write_group(Cm32lHalf &h, uint32_t g, uint32_t index, uint16_t x)
{
    g &= 3;
    GroupControl &gc = h.group[g];
    h.silent &= ~(0xFFu << (8 * g));
    const uint64_t now = h.time;
    if (gc.settled && gc.time != now) {
        // Settled smoothers alternate between two values, so an even gap changes nothing and an
        // odd gap needs a single step.
        if ((now - gc.time) & 1)
            for (int j = 0; j < 3; ++j)
                gc.current[j] = smoothStep(gc.current[j], gc.target[j]);
        gc.time = now;
    }
    uint32_t i = index & 7;
    if (i <= 2) {
        gc.target[i] = x;
        gc.settled = 0;
    } else if (i >= 5 && g != 0) {
        gc.current[i - 5] = uint16_t(x & 0x7FFF);
        gc.settled = 0;
    }
}

void cm32l_write_config(Cm32lHalf &h, uint32_t selector, uint8_t x)
{
    switch (selector & 3) {
    case 0:
        for (uint32_t p = 0; p < 32; ++p)
            cm32l_catch_up_partial(h, p);
        for (uint32_t g = 0; g < 4; ++g)
            h.groupSize[g] = uint8_t((x >> (2 * g)) & 3);
        rebuildActive(h);
        for (uint32_t p = 0; p < 32; ++p)
            cm32l_recompute_due(h, p);
        break;
    case 3:
        // Inactive B ramps carry the nibble in their value, so the time up to now is settled with
        // the old one first.
        for (uint32_t p = 0; p < 32; ++p)
            if (!isActive(h, p))
                catchUpRamp(h, 1, p);
        h.silent = 0;
        h.testNibble = uint8_t((x >> 4) & 15);
        break;
    default:
        break;
    }
}

int32_t cm32l_write_target(uint8_t kind, const Cm32lWrite &w) { return kind <= 6 ? int32_t(w.b[0] & 63) : -1; }

void cm32l_dispatch_write(uint8_t kind, Cm32lHalf &h, const Cm32lWrite &w)
{
    const uint8_t *b = w.b;
    uint32_t p = b[0] & 31;
    switch (kind) {
    case kWriteRampA:
    case kWriteRampB:
        // The kind itself is passed as the ramp number, so kWriteRampA has to be 0 to select ramp
        // A.
        cm32l_write_ramp(h, kind, p, uint32_t(b[1]) | uint32_t(b[2]) << 8 | uint32_t(b[3]) << 16);
        break;
    case kWriteBytes2:
    case kWriteBytes3:
        h.byteA[p] = b[1];
        h.byteB[p] = b[2];
        h.silent &= ~(1u << p);
        break;
    case kWritePitch: cm32l_write_pitch(h, p, uint16_t(b[2] | b[3] << 8)); break;
    case kWriteSetup5:
    case kWriteSetup6: {
        uint64_t f = uint64_t(b[1]) | uint64_t(b[2]) << 8 | uint64_t(b[3]) << 16 | uint64_t(b[4]) << 24 |
                     uint64_t(b[5]) << 32;
        // The two setup kinds differ only in how bytes 6 and 7 form the mode: 5 + 3 bits or 4 + 4.
        uint8_t mode = kind == kWriteSetup5 ? uint8_t((b[6] & 31) | (b[7] & 7) << 5)
                                            : uint8_t((b[7] & 15) | (b[6] & 15) << 4);
        cm32l_write_setup(h, p, f, mode);
        break;
    }
    case kWriteGroup: cm32l_write_group(h, b[0] & 3, b[1], uint16_t(b[2] | b[3] << 8)); break;
    case kWriteConfig: cm32l_write_config(h, b[0], b[1]); break;
    default: break;
    }
}

void cm32l_apply_write(Cm32lGenerator &g, const Cm32lWrite &w)
{
    const uint8_t *b = w.b;
    switch (w.kind) {
    // Groups 0 to 3 belong to the first half; the dispatcher masks the number, so 5 becomes group
    // 1 of the second.
    case kWriteGroup: cm32l_dispatch_write(w.kind, g.half[b[0] < 4 ? 0 : 1], w); break;
    case kWriteConfig:
        cm32l_dispatch_write(w.kind, g.half[0], w);
        cm32l_dispatch_write(w.kind, g.half[1], w);
        break;
    // Builds an index from 0 to 255: bytes 2, 3 and 1 give 128 + 8 + 3 = 139.
    case kWriteReverb: g.reverb.current = uint64_t((b[0] & 3) << 6 | (b[2] & 7) << 3 | (b[1] & 7)); break;
    // The byte works as an attenuation: 0 gives 1.0 and 255 gives 0.0.
    case kWriteLevel: g.levelTarget = float(b[0]) / -255.0f + 1.0f; break;
    default:
        // Bit 5 picks the half, so 37 means partial 5 of the second.
        if (w.kind <= 6)
            cm32l_dispatch_write(w.kind, g.half[(b[0] >> 5) & 1], w);
        break;
    }
}

void cm32l_sound_generator_reset(Cm32lGenerator &g)
{
    cm32l_half_reset(g.half[0]);
    cm32l_half_reset(g.half[1]);
    // These go through the normal write functions so that the mask and end times follow, and they
    // must come after the half resets.
    for (uint32_t p = 0; p < 32; ++p)
        cm32l_write_pitch(g.half[1], p, 0xFFFF);
    for (uint32_t grp = 0; grp < 4; ++grp) {
        cm32l_write_group(g.half[1], grp, 0, 0);
        cm32l_write_group(g.half[1], grp, 1, 0x8000);
        cm32l_write_group(g.half[1], grp, 2, 0xFFFF);
    }
    std::fill(g.reverb.memory.begin(), g.reverb.memory.end(), 0.0f);
    g.reverb.writePosition = 0;
    g.reverb.idle = 1;
    g.reverb.quiet = 32768;
    g.reverb.current = kReverbResetIndex;
    g.level = g.levelTarget = 1.0f;
    g.time = 0;
    g.queued = 0;
    g.dropped = 0;
    g.pending = 0;
    std::memset(g.latestDue, 0, sizeof g.latestDue);
    std::memset(g.holdOff, 0, sizeof g.holdOff);
    std::memset(g.rampWriteTime, 0, sizeof g.rampWriteTime);
    g.ring_read = g.ring_count = 0;
    g.reportCount = 0;
}

} // namespace cm64
