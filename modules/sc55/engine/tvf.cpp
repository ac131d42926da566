// The voice filter: key follow, envelope, cutoff and the cutoff register form.
#include <cstdlib>

#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

namespace {

// Starting argument for rateCode, indexed by segment length. Entries 1 to 8 are the ones read,
// because n == 0 takes its own branch in encode_cutoff_register.
constexpr uint8_t kShortStart[9] = {10, 10, 9, 9, 8, 8, 8, 7, 7};

bool inRange(int x) { return x >= 44 && x <= 84; }

int32_t clamp15(int64_t x) { return int32_t(x < 0 ? 0 : x > 0x7FFF ? 0x7FFF : x); }
int32_t clamp16s(int64_t x) { return int32_t(x < -32767 ? -32767 : x > 32767 ? 32767 : x); }

// The current offset one position into a segment from start toward target.
int16_t segmentOffset(int16_t start, int16_t target, uint32_t position)
{
    int32_t diff = std::abs(int32_t(target) - start);
    // Offsets of opposite sign can lie more than 0x7FFF apart, and the distance is then capped.
    // From -20000 to 20000 at position 0x8000 the move is 16383, which gives -3617 and not 0;
    // step_filter_env sets the exact target when the segment ends.
    if ((start < 0) != (target < 0) && diff > 0x7FFF)
        diff = 0x7FFF;
    int32_t move = int32_t((int64_t(diff) * position) >> 16);
    return int16_t(clamp16s(target >= start ? int64_t(start) + move : int64_t(start) - move));
}

} // namespace

// Clamps to 0..0x7FFF after each added term, so the order matters: a negative term after
// saturation counts down from 0x7FFF, not from the larger sum. On false, out is left unwritten.
bool compute_cutoff(int32_t a, const FilterModulation &m, uint16_t &out)
{
    int c = m.cutoff, o = m.cutoff_offset;
    if (c >= 128 || o >= 128)
        return false;
    int e;
    if (o < 64) {
        e = c + o - 64;
        if (e < 0)
            e = 0;
    } else {
        // An offset above 64 raises by at most 16 steps, and not at all with no_raise; lowering
        // has no such cap. With c = 100, o = 90 gives 116 and o = 40 gives 76.
        e = m.no_raise ? c : c + (o - 64 < 16 ? o - 64 : 16);
        if (e > 127)
            e = 127;
    }
    int32_t g = clamp15(int64_t(a) + e * 256);
    g = clamp15(int64_t(g) + m.control);
    g = clamp15(int64_t(g) + lfoTerm(m.lfo1_depth, m.lfo1_control, m.lfo1_output, 6144));
    g = clamp15(int64_t(g) + lfoTerm(m.lfo2_depth, m.lfo2_control, m.lfo2_output, 6144));
    out = uint16_t(g);
    return true;
}

// Works on locals and writes fs at the end, so a false return leaves the previous state whole. L
// caps the resonance, and n is the segment length, where 0 asks for an immediate jump.
bool encode_cutoff_register(FilterState &fs, int32_t target, const FilterModulation &m, int L, int n,
                            const native_sound_data &sound)
{
    uint16_t l;
    if (!compute_cutoff(target, m, l))
        return false;
    int p = m.resonance, q = m.resonance_offset, e = fs.resonance;
    if (p >= 128 || q >= 128 || L >= 128 || e >= 128 || l >= 0x8000 || n > 8 || n < 0)
        return false;
    const Section9 &s9 = sound.s9;
    uint32_t g = fs.reg_level;
    int h = p - 2 * q < -127 ? 0 : p - 2 * q + 128;
    if (h > L)
        h = L;
    if (e != h) {
        // Resonance moves one unit per call. Its limit is looked up from the previous register
        // level, rounded up to a high byte; levels from 65025 are pinned to entry 255 so that the
        // rounding cannot reach index 256.
        e += e < h ? 1 : -1;
        int limit = g >= 65025 ? s9.resonance_limit[255] : s9.resonance_limit[(g + 255) >> 8];
        if (e > limit)
            e = limit;
    }
    int hi = l >> 8;
    // Interpolates between neighbouring curve entries by the low byte: 0x4080 lies halfway between
    // entries 64 and 65.
    int32_t o =
        (int32_t(s9.cutoff[hi]) + int32_t(((l & 255) * (int32_t(s9.cutoff[hi + 1]) - s9.cutoff[hi])) >> 8)) & 0x7FFF;
    o *= 2;
    int32_t highest = s9.highest_cutoff[e < 8 ? 8 : e] * 256;
    if (o > highest)
        o = highest;
    if (o > 58880)
        o = 58880;
    uint16_t word;
    if (uint32_t(o) == g) {
        word = 0xFF00;
    } else {
        int32_t u = o & 0xFF00;
        // The word carries just the high byte of its target. A rise within one high byte would aim
        // at or below the present level, so the target goes up a step: from 0x4010 to 0x4080, u
        // becomes 0x4100. Both limits must then be applied again.
        if (uint32_t(o) > g && (uint32_t(o) >> 8) == (g >> 8)) {
            u += 256;
            if (u > highest)
                u = highest;
            if (u > 58880)
                u = 58880;
        }
        if (n == 0) {
            word = uint16_t((u & 0xFF00) | 0xAF);
        } else {
            uint8_t code = rateCode(uint32_t(std::abs(int64_t(o) - int64_t(g))), kShortStart[n]);
            word = code == 0 ? 0xFF00 : uint16_t((u & 0xFF00) | code);
        }
    }
    fs.resonance = uint8_t(e < 8 ? 8 : e);
    fs.cutoff = l;
    fs.reg_level = uint16_t(o);
    fs.reg_word = word;
    return true;
}

bool step_filter_env(FilterEnvelope &fe, int source, const FilterTimeFactors &tf, const uint16_t *times, int ticks)
{
    uint16_t kf = tf.kf[source == 2 ? 1 : 0];
    uint16_t vel = tf.vel[source == 0 ? 0 : 1];
    int c = source == 0 ? (tf.enable ? tf.offset[0] : 64) : tf.offset[source];
    int b = fe.time_byte;
    if (b >= 128 || c >= 128)
        return false;
    // An offset of 64 is neutral, and each unit away from it moves the table index by two: b = 50
    // with c = 70 reads entry 62.
    int i = b + 2 * c - 128;
    i = i < 0 ? 0 : i > 127 ? 127 : i;
    uint16_t d = durationOf(times[i], kf, vel);
    if (d > 8) {
        // One tick covers 8 duration units. For d = 80 the rate is 6553, so ten ticks reach 65530
        // and the eleventh ends the segment. With d above 8 the rate is at most 58254, which keeps
        // pos within 32 bits.
        uint32_t rate = 0x80000 / d;
        fe.short_length = 8;
        uint32_t pos = fe.position + uint32_t(uint16_t(ticks + fe.carry)) * rate;
        fe.carry = 0;
        if (pos < 0x10000) {
            fe.position = uint16_t(pos);
            fe.current = segmentOffset(fe.start, fe.target, pos);
        } else {
            // Whole ticks left over go to the next segment: with rate 6553, position 65530 and 3
            // ticks, pos is 85189 and the carry is 2. The position 0xFFFF then tells
            // step_voice_filter that the segment is finished.
            fe.carry = int16_t((pos - 0xFFFF) / rate);
            fe.position = 0xFFFF;
            fe.current = fe.target;
        }
    } else {
        fe.position = 0xFFFF;
        fe.current = fe.target;
        fe.short_length = d;
    }
    return true;
}

// Derives the envelope levels, time factors and resonance limit, then encodes twice, for the start
// jump and for the first segment. A false return can leave m, fe and tf partly written.
bool setup_voice_filter(FilterModulation &m, const uint8_t *P, int key, int velocity, FilterEnvelope &fe,
                        FilterState &fs, FilterTimeFactors &tf, const native_sound_data &sound)
{
    if (P[57] > 1) {
        fs = FilterState{64, 0, 0, 0};
        m.mode_word = 0x301;
        return true;
    }
    if (!sound.present(8) || !sound.present(9) || !sound.present(10))
        return false;
    m.mode_word = uint16_t(256 + 512 * P[57]);
    const Section10 &s10 = sound.s10;
    int l = s10.key_follow[P[58] & 15][key & 127];
    int md = s10.depth[std::abs(P[59] - 64)];
    int32_t k = (md * std::abs(l - 0x4000)) >> 8;
    // The product is taken on magnitudes, so the shift rounds toward zero. The result is negative
    // when the curve value and P[59] lie on opposite sides of their centres.
    if ((l < 0x4000) != (P[59] < 64))
        k = -k;
    int32_t v;
    if (P[79] == 64) {
        v = 0x7FFF;
    } else {
        int32_t t = (127 - velocity) * s10.depth[192 + std::abs(P[79] - 64)];
        v = int16_t(uint16_t(P[79] < 64 ? t - 0x7FFF : t ^ 0x7FFF));
    }
    int32_t d = int32_t((int64_t(s10.depth[384 + P[62]]) * std::abs(v)) / 0x8000);
    int32_t level[5];
    for (int i = 0; i < 5; ++i) {
        int b = P[63 + i];
        int32_t term = int32_t((int64_t(d) * sound.s8.level_curve[std::abs(b - 64)]) >> 7);
        bool add = (v < 0) == (b < 64);
        level[i] = clamp16s(add ? int64_t(k) + term : int64_t(k) - term);
    }
    fe = FilterEnvelope{};
    fe.stage = 0;
    fe.start = int16_t(clamp16s(k));
    fe.target = int16_t(level[0]);
    fe.levels[0] = int16_t(level[1]);
    fe.levels[1] = int16_t(level[2]);
    fe.levels[2] = int16_t(level[3]);
    fe.level4 = int16_t(level[4]);
    fe.time_byte = P[68] & 127;
    fe.times[0] = P[69] & 127;
    fe.times[1] = P[70] & 127;
    fe.times[2] = P[71] & 127;
    fe.time5 = P[72] & 127;
    if (P[56] >= 128 || m.resonance_offset >= 128)
        return false;
    // The resonance limit is taken at the highest cutoff the envelope can ask for, so the start
    // offset and the five levels are compared first.
    int32_t highest = k;
    for (int i = 0; i < 5; ++i)
        if (level[i] > highest)
            highest = level[i];
    uint16_t x;
    if (!compute_cutoff(highest, m, x))
        return false;
    if (P[75] > 15 || P[76] > 15 || !inRange(P[77]) || !inRange(P[78]) || !inRange(P[80]) || !inRange(P[81]))
        return false;
    const uint16_t *kft = sound.s4.key_follow;
    tf.kf[0] = keyFollowFactor(s10.time_curves[0][P[75]], key, P[77], kft);
    tf.kf[1] = keyFollowFactor(s10.time_curves[1][P[76]], key, P[78], kft);
    tf.vel[0] = velocityTimeFactor(P[80], velocity);
    tf.vel[1] = velocityTimeFactor(P[81], velocity);
    tf.offset[0] = tf.offset[1] = tf.offset[2] = 64;
    tf.enable = 0;
    const Section9 &s9 = sound.s9;
    int xi = (int(x < 0x7F00 ? x : 0x7F00) + 255) >> 8;
    int c = ((s9.cutoff[xi] & 0x7FFF) * 2 + 255) >> 8;
    if (c > 255)
        c = 255;
    int r = s9.resonance_limit[c];
    int want = P[56] - 2 * m.resonance_offset + 128;
    // Both fields must be set before the encode calls, which read m.resonance and refuse a ceiling
    // of 128 or more.
    m.resonance = P[56];
    m.resonance_limit = uint8_t(r > 127 ? 127 : r);
    fs.resonance = uint8_t(want < 0 ? 0 : want < r ? want : r);
    // The envelope's start: a jump to the key-follow offset, then its first segment.
    fs.reg_level = 0;
    if (!encode_cutoff_register(fs, fe.start, m, m.resonance_limit, 0, sound))
        return false;
    // The second encode overwrites fs, so the jump is saved here and fs ends up holding the first
    // segment's word.
    uint16_t jump_level = fs.reg_level, jump_word = fs.reg_word;
    int i1 = fe.time_byte + 2 * (tf.enable ? tf.offset[0] : 64) - 128;
    i1 = i1 < 0 ? 0 : i1 > 127 ? 127 : i1;
    uint16_t D = durationOf(sound.s2.envelope_time[i1], tf.kf[0], tf.vel[0]);
    if (D > 8) {
        uint32_t rate = 0x80000 / D;
        fe.position = uint16_t(rate > 0xFFFF ? 0xFFFF : rate);
        fe.current = segmentOffset(fe.start, fe.target, fe.position);
        fe.short_length = 8;
    } else {
        fe.position = 0xFFFF;
        fe.current = fe.target;
        fe.short_length = D;
    }
    if (!encode_cutoff_register(fs, fe.current, m, m.resonance_limit, fe.short_length, sound))
        return false;
    m.start_words[0] = jump_level;
    m.start_words[1] = (jump_word & 0xFF) == 0xAF ? uint16_t((jump_word & 0xFF00) | 0xBA) : jump_word;
    return true;
}

} // namespace sc55
