// Voice pitch: base pitch, pitch envelope, portamento, mixing and the step for the voice
// generator.
#include <cstdlib>

#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

// Keeps pitches, at 1000 units a key, in 24 bits. A negative term stops at 0 instead of wrapping
// to a huge pitch: 100 with -300 gives 0xFFFF38, whose bit 23 is set, so 0. A sum raised by a
// positive term has no such stop.
int32_t add24(int32_t x, int32_t term)
{
    int32_t r = int32_t(uint32_t(x + term) & 0xFFFFFF);
    if (term < 0 && (r & 0x800000))
        r = 0;
    return r;
}

// Returns a time factor where 256 means unchanged. Amounts below 64 mirror the curve around 128,
// with 256 cut to 255 to stay in the table. The distance from 128 is then scaled by k / 128:
// amount 74 gives k 64, half the distance, and 84 gives 128, all of it.
uint16_t keyFollowFactor(const uint8_t *curve, int key, int amount, const uint16_t *table)
{
    if (amount == 64)
        return 256;
    int x = curve[key & 127];
    if (amount < 64) {
        x = 256 - x;
        if (x > 255)
            x = 255;
    }
    if (x == 128)
        return 256;
    int k = (std::abs(amount - 64) * 128 + 8) / 20;
    int m = (std::abs(x - 128) * k) >> 7;
    return x > 128 ? table[128 + m] : table[128 - m];
}

// Same scale as keyFollowFactor. For s 44 the multiplier is 128: velocity 127 gives l 0 and factor
// 255, velocity 64 gives l 8064 and the floor of 4.
uint16_t velocityTimeFactor(int s, int v)
{
    if (s == 64)
        return 256;
    int32_t l = ((std::abs(s - 64) * 128 + 8) / 20) * (127 - v);
    if (s < 64)
        return l > 8000 ? 4 : uint16_t(((8128 - l) * 129) >> 12);
    uint16_t d = uint16_t(8128 - l);
    // Below 32 the quotient would no longer fit 16 bits.
    return d < 32 ? 0xFFFF : uint16_t(0x1FC000 / d);
}

// Applies both factors as 8.8 fixed point and saturates after each one, so a long time becomes
// 0xFFFF instead of wrapping to a short one.
uint16_t durationOf(uint16_t time, uint16_t key_factor, uint16_t vel_factor)
{
    uint32_t p = uint32_t(time) * key_factor;
    uint32_t d = p >= 0xFF0000 ? 0xFFFF : p >> 8;
    uint32_t q = d * vel_factor;
    return uint16_t(q > 0xFEFFFF ? 0xFFFF : q >> 8);
}

// The rate is added to a 16-bit position each tick, so a segment lasts about d / 8 ticks: d 800
// gives 655, about 100 ticks. At 8 the quotient would be 0x10000, and 0 would divide by zero; both
// take the fastest rate.
uint16_t rateOf(uint16_t d) { return d > 8 ? uint16_t(0x80000 / d) : 0xFFFF; }

int32_t mix_pitch(int32_t e, const PitchModulation &m)
{
    if (m.control >= 0) {
        e = int32_t(uint32_t(e + m.control) & 0xFFFFFF);
        // The ceiling is key 127 and holds for the control term alone; the terms added below may
        // still pass it.
        if (e > 127000)
            e = 127000;
    } else {
        e = add24(e, m.control);
    }
    e = add24(e, lfoTerm(m.lfo1_depth, m.lfo1_control, m.lfo1_output, 6000));
    e = add24(e, lfoTerm(m.lfo2_depth, m.lfo2_control, m.lfo2_output, 6000));
    e = add24(e, m.master_tune - 1024);
    e = add24(e, m.fine_offset);
    return e;
}

uint16_t stepOfDifference(int32_t r, const ExpTables &x)
{
    if (r > 11999)
        return 0xFFFF;
    if (r >= 0)
        return uint16_t(x.coarse[r >> 8] + ((uint64_t(x.fine[r & 255]) * x.coarse[r >> 8]) >> 22));
    // Splits a negative difference into whole octaves down and a remainder upward, since the
    // tables cover one octave. For r -13000, rem is 1000, shift 2 and g 11000: 11000 above the
    // point two octaves down, so the step is halved twice.
    int32_t n = -r, q = n / 12000, rem = n % 12000;
    int32_t shift = q + (rem > 0 ? 1 : 0);
    if (shift > 15)
        return 0;
    int32_t g = rem == 0 ? 0 : 12000 - rem;
    uint32_t step = uint32_t(x.coarse[g >> 8] + ((uint64_t(x.fine[g & 255]) * x.coarse[g >> 8]) >> 22)) & 0xFFFF;
    return uint16_t(step >> shift);
}

uint16_t pitch_to_step(PitchEnvelope &p, int32_t ref, uint8_t c, const ExpTables &x)
{
    int32_t total = int32_t(uint32_t(p.mixed + p.porta_offset) & 0xFFFFFF);
    // The extra octave taken off here makes a voice at its reference pitch read the tables at
    // -12000, half the step found at 0.
    int32_t r = sext24(total - ref - 12000);
    int32_t step = stepOfDifference(r, x);
    // The compensation word is cached and recomputed when the byte changes; a new ref alone keeps
    // the old word. Byte 128 gives 0, and byte 138 with l 16384 gives 40.
    if (c != p.comp_byte) {
        p.comp_byte = c;
        int32_t l = stepOfDifference(sext24(ref - 81000), x);
        // Keeps the division below from dividing by zero.
        if (l <= 1)
            l = 1;
        int32_t w = (std::abs(int(c) - 128) * 65536) / l;
        if (w > 0x7FFF)
            w = 0x7FFF;
        p.comp_word = int16_t(c < 128 ? -w : w);
    }
    step += p.comp_word;
    return uint16_t(step < 0 ? 0 : step > 0xFFFF ? 0xFFFF : step);
}

namespace {

// The portamento offset moves toward 0 by 'amount' without passing it.
void glide(PitchEnvelope &p, int32_t amount)
{
    int32_t o = p.porta_offset;
    if (o > 0)
        p.porta_offset = o > amount ? o - amount : 0;
    else if (o < 0)
        p.porta_offset = -o > amount ? o + amount : 0;
}

int32_t segmentPitch(const PitchEnvelope &p)
{
    // The distance is taken in 16 bits. Position 0xFFFF falls just short of the target (a distance
    // of 1000 moves 999), so the hold stages take the target itself.
    int32_t diff = std::abs(p.target - p.start) & 0xFFFF;
    int32_t move = int32_t((int64_t(diff) * p.position) >> 16);
    return p.target < p.start ? add24(p.start, -move) : add24(p.start, move);
}

// Leaves the position alone: a stage change must have zeroed it before, while a running voice set
// up again keeps its place in the segment.
void loadSegment(PitchEnvelope &p, int32_t start, int32_t target, uint16_t rate)
{
    p.start = start;
    p.target = target;
    p.rate = rate;
    p.direction = target < start ? 2 : 0;
}

// Stage 4 starts from the target of the segment before it, so the first segment must be loaded by
// then. Stages from 12 up start at the sustain pitch, wherever the envelope stood.
void enterStage(PitchEnvelope &p)
{
    switch (p.stage) {
    case 4: loadSegment(p, p.target, p.level2, p.rate2); break;
    case 6: loadSegment(p, p.level2, p.level3, p.rate3); break;
    case 8:
    case 10: loadSegment(p, p.level3, p.sustain, p.rate4); break;
    case 0:
    case 2: break;
    default: loadSegment(p, p.sustain, p.level4, p.rate5); break;
    }
}

// Fails before touching the carry. On success the carry holds the new base pitch, the portamento
// offset that leads to it and the sample's reference pitches.
bool compute_base_pitch(PitchCarry &c, const instrument_record &r, const uint8_t *partial, const sample_record &sample,
                        const PitchInputs &in, const native_sound_data &sound, uint16_t h)
{
    int32_t p = int32_t(uint32_t(in.pitch_key * 1000 + in.fine_offset) & 0xFFFFFF);
    int e = r.common[7];
    if (e != 0) {
        if (e > 39 || !sound.present(7))
            return false;
        p = add24(p, int32_t(sound.s7.pitch_offset[e][in.pitch_key & 0xFF]) - 0x8000);
    }
    int g = partial[29], q = partial[30];
    p = add24(p, g * 10 - 640);
    // The high byte of h serves as a signed amount. With h 0xC000, m is 64; q 20 then gives 5, so
    // the pitch drops by 50.
    int m = h < 0x8000 ? h >> 8 : 256 - (h >> 8);
    int32_t t = ((m * q + 128) >> 8) * 10;
    p = add24(p, h >= 0x8000 ? -t : t);
    int32_t diff = sext24(c.base_pitch - p);
    if (in.flags & 0x20) {
        // With a source key the glide starts there: source 60 and a new base of 64000 give -4000,
        // which glide() brings back to 0. Without one it starts from the previous base pitch,
        // unless flag 0x80 drops it.
        if (in.glide_source != 255)
            c.porta_offset = sext24(in.glide_source * 1000 - p);
        else if (!(in.flags & 0x80)) {
            c.carried_pitch = add24(c.carried_pitch, -diff);
            c.porta_offset = diff;
        } else {
            c.porta_offset = 0;
        }
    } else {
        if (!(in.flags & 0x80))
            c.carried_pitch = add24(c.carried_pitch, -diff);
        // Adding the base change to the offset keeps base plus offset where it was, so a glide
        // under way doesn't jump.
        c.porta_offset = sext24(c.porta_offset + diff);
    }
    c.base_pitch = p;
    int root = sample.bytes[11];
    int fine = sample.bytes[12] << 8 | sample.bytes[13];
    int limit = sample.bytes[14] << 8 | sample.bytes[15];
    c.ref_pitch = sext24(root * 1000 - fine + 1024);
    c.loop_ref_pitch = sext24(root * 1000 - fine - limit + 2048);
    // Kept so that setup_voice_pitch shifts the envelope's first level by the same draw.
    c.random_byte = uint8_t(h >> 8);
    return true;
}

} // namespace

// Works on a copy. Returns 0 on failure with the block unchanged, 1 for a stage that computes no
// pitch, and 2 when a new pitch step is stored.
int step_pitch_env(PitchEnvelope &block, int ticks, bool enter, const PitchModulation &m, uint8_t porta_byte,
                   const uint16_t *porta_rates, int32_t ref, uint8_t pitch_offset, const ExpTables &x)
{
    PitchEnvelope p = block;
    if (p.stage > 22 || (p.stage & 1))
        return 0;
    if (enter) {
        enterStage(p);
    } else if (p.position == 0xFFFF) {
        // The hold stages 10 and 22 don't move the position, so after this reset they stay until
        // the stage is changed from outside.
        p.position = 0;
        p.stage = uint16_t(p.stage >= 12 ? 22 : p.stage + 2);
        if (p.stage == 4 || p.stage == 6 || p.stage == 8)
            enterStage(p);
    }
    switch (p.stage) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 12: {
        uint32_t steps = uint32_t(uint16_t(ticks + p.carry));
        uint32_t pos = uint32_t(p.position) + steps * p.rate;
        p.carry = 0;
        if (pos >= 0x10000) {
            // Ticks left over at the end of a segment go to the next one: position 65000, rate
            // 1000 and 3 ticks reach 68000, which leaves 2.
            p.carry = int16_t(p.rate ? (pos - 0xFFFF) / p.rate : 0);
            pos = 0xFFFF;
        }
        p.position = uint16_t(pos);
        p.env_pitch = segmentPitch(p);
        break;
    }
    case 10:
    case 22:
        p.carry = 0;
        p.env_pitch = p.target;
        break;
    default: block = p; return 1;
    }
    if ((porta_byte & 0x80) && p.porta_offset != 0)
        return 0;
    int32_t mixed = mix_pitch(p.env_pitch, m);
    if (!(porta_byte & 0x80))
        glide(p, ticks * porta_rates[porta_byte]);
    // The mixed pitch is stored without the portamento offset, which pitch_to_step adds.
    p.mixed = mixed;
    p.pitch_step = pitch_to_step(p, ref, pitch_offset, x);
    block = p;
    return 2;
}

// Writes 'out' on success alone, but updates 'carry' on the way, so a failed setup can leave the
// carry changed.
bool setup_voice_pitch(const instrument_record &r, int partial, const WaveBlock &wave, const PitchInputs &in,
                       const PitchModulation &mod, PitchCarry &carry, const native_sound_data &sound,
                       const ExpTables &x, uint16_t noise, const PitchEnvelope *running, int ticks, PitchEnvelope &out)
{
    if (!sound.present(2) || !sound.present(4) || !sound.present(6) || !sound.present(8) || !sound.present(14))
        return false;
    if ((in.porta_byte & 0x80) || partial < 0 || partial > 1)
        return false;
    const uint8_t *P = r.partial[partial];
    if (P[partial_byte::kPresent] != 1 || wave.sample_id < 0)
        return false;
    const sample_record *s = findSample(sound.bank, uint16_t(wave.sample_id));
    if (!s)
        return false;
    // Rates.
    if (P[49] >= 16 || P[50] < 44 || P[50] > 84 || P[51] < 44 || P[51] > 84 || P[53] < 44 || P[53] > 84)
        return false;
    const uint16_t *kf = sound.s4.key_follow;
    uint16_t fa = keyFollowFactor(sound.s14.curves[0][P[48] & 15], in.kf_key, P[50], kf);
    uint16_t fb = keyFollowFactor(sound.s14.curves[1][P[49]], in.kf_key, P[51], kf);
    uint16_t fv = velocityTimeFactor(P[53], in.velocity);
    const uint16_t *times = sound.s2.envelope_time;
    uint16_t rates[5];
    for (int i = 0; i < 4; ++i)
        rates[i] = rateOf(durationOf(times[P[41 + i] & 127], fa, fv));
    // The last rate, used from stage 12 on, has its own key follow curve and amount but shares the
    // velocity factor.
    rates[4] = rateOf(durationOf(times[P[45] & 127], fb, fv));

    PitchEnvelope p{};
    if (running) {
        if (running->stage > 22 || (running->stage & 1))
            return false;
        // A running voice keeps its stage, position and leftover ticks, so its envelope goes on
        // from the same place with new levels.
        p.stage = running->stage;
        p.position = running->position;
        p.carry = running->carry;
        carry.carried_pitch = running->mixed;
        carry.carried_comp_byte = running->comp_byte;
        carry.porta_offset = running->porta_offset;
    } else {
        p.stage = 2;
    }
    if (!compute_base_pitch(carry, r, P, *s, in, sound, noise))
        return false;
    // Levels.
    const uint16_t *depth = sound.s8.depth;
    int32_t g = depth[384 + P[34]];
    int f = P[52];
    if (f != 64) {
        int a = std::abs(f - 64);
        // Scales the depth by a 16-bit fraction that depends on velocity, rounded to nearest.
        // Values of f below 64 also turn the levels upside down in the loop below.
        g = int32_t((int64_t(uint16_t(depth[a] + depth[192 + a] * in.velocity)) * g + 0x8000) >> 16);
    }
    int32_t level[5];
    for (int i = 0; i < 5; ++i) {
        int d = P[36 + i] - 64;
        if (f < 64)
            d = -d;
        int32_t offset = int32_t((int64_t(sound.s8.level_curve[std::abs(d)]) * g) >> 7) & 0xFFFF;
        level[i] = add24(carry.base_pitch, d < 0 ? -offset : offset);
    }
    int rb = carry.random_byte;
    int m = rb < 128 ? rb : 256 - rb;
    int32_t term = ((m * P[35] + 128) >> 8) * 10;
    level[0] = add24(level[0], rb >= 128 ? -term : term);

    p.start = level[0];
    p.target = level[1];
    p.rate = rates[0];
    p.direction = level[0] >= level[1] ? 2 : 0;
    p.level2 = level[2];
    p.level3 = level[3];
    // The envelope settles on the base pitch itself; the five levels are offsets around it.
    p.sustain = carry.base_pitch;
    p.rate2 = rates[1];
    p.rate3 = rates[2];
    p.rate4 = rates[3];
    p.level4 = level[4];
    p.rate5 = rates[4];
    p.env_pitch = level[0];
    p.mixed = level[0];
    p.comp_byte = carry.carried_comp_byte;
    p.comp_word = carry.carried_comp_word;
    p.porta_offset = carry.porta_offset;

    const uint16_t *porta_rates = sound.s6.portamento_rate;
    if (!running) {
        if ((in.porta_byte & 0x80) && p.porta_offset != 0)
            return false;
        p.comp_byte = 0;
        p.carry = 0;
        // A new voice starts one tick into its first segment, and its glide below is moved by one
        // tick as well.
        p.position = p.rate;
        p.env_pitch = segmentPitch(p);
        p.mixed = mix_pitch(p.env_pitch, mod);
        glide(p, porta_rates[in.porta_byte]);
        p.pitch_step = pitch_to_step(p, carry.ref_pitch, in.pitch_fine, x);
        out = p;
        return true;
    }
    // Entering reloads the segment of the kept stage from the new levels; stage 2 relies on the
    // start, target and rate set above.
    if (step_pitch_env(p, ticks, true, mod, in.porta_byte, porta_rates, carry.ref_pitch, in.pitch_fine, x) == 0)
        return false;
    out = p;
    return true;
}

} // namespace sc55
