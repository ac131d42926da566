// The amplitude envelope and the envelope register form.
#include <cstdlib>

#include "modules/sc55/engine/voice_dsp.h"

namespace sc55 {

// The 257th entry lets the interpolation read entry i + 1 when i is 255.
const uint16_t kEnvelopeCurve[257] = {
    1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,
    1,     1,     1,     1,     1,     1,     2,     2,     2,     2,     2,     2,     2,     3,     3,     3,
    3,     3,     3,     4,     4,     4,     4,     4,     5,     5,     5,     5,     6,     6,     6,     7,
    7,     7,     8,     8,     9,     9,     9,     10,    10,    11,    11,    12,    13,    13,    14,    14,
    15,    16,    17,    17,    18,    19,    20,    21,    22,    23,    24,    25,    26,    27,    29,    30,
    31,    33,    34,    36,    38,    39,    41,    43,    45,    47,    49,    51,    54,    56,    59,    61,
    64,    67,    70,    73,    76,    80,    83,    87,    91,    95,    99,    104,   109,   114,   119,   124,
    129,   135,   141,   148,   154,   161,   168,   176,   184,   192,   201,   209,   219,   229,   239,   249,
    261,   272,   284,   297,   310,   324,   339,   354,   370,   386,   403,   421,   440,   460,   480,   501,
    524,   547,   571,   597,   623,   651,   680,   710,   742,   775,   810,   846,   883,   923,   964,   1006,
    1051,  1098,  1147,  1198,  1251,  1307,  1365,  1426,  1489,  1555,  1624,  1697,  1772,  1851,  1933,  2019,
    2109,  2203,  2301,  2403,  2510,  2622,  2738,  2860,  2987,  3120,  3259,  3404,  3555,  3713,  3878,  4051,
    4231,  4419,  4615,  4821,  5035,  5259,  5493,  5737,  5992,  6258,  6536,  6827,  7131,  7448,  7779,  8124,
    8486,  8863,  9257,  9668,  10098, 10547, 11016, 11506, 12017, 12551, 13109, 13692, 14301, 14937, 15601, 16294,
    17019, 17775, 18565, 19391, 20252, 21153, 22093, 23075, 24101, 25172, 26291, 27460, 28681, 29956, 31287, 32678,
    34131, 35648, 37233, 38888, 40616, 42422, 44307, 46277, 48334, 50483, 52727, 55071, 57519, 60075, 62746, 65535,
    65535};

namespace {

constexpr uint8_t kExponents[12] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 255};
// Indexed by durations of 0 to 8; shorter ones start from a higher exponent, which gives a higher
// rate code for the same difference.
constexpr uint8_t kShortStart[9] = {10, 10, 9, 9, 8, 8, 8, 7, 7};

// Accepts 64 plus or minus 20, the range the signed parameters must keep.
bool inRange(int x) { return x >= 44 && x <= 84; }

} // namespace

// Shifts the difference left until bit 15 is set, lowering the exponent each time, then rounds the
// five bits below it to a mantissa. 0x1000 from start 7 takes three shifts, leaving exponent 4 and
// mantissa 0: code 0x40. Small differences run out of shifts and get a code of 0 to 8 without an
// exponent.
uint8_t rateCode(uint32_t difference, int start)
{
    uint32_t v = difference & 0xFFFF;
    int e = start;
    for (int i = 0; i < start && !(v & 0x8000); ++i) {
        v = (v << 1) & 0xFFFF;
        --e;
    }
    if (v & 0x8000)
        return uint8_t(kExponents[e] | ((((v >> 10) & 31) + 1) >> 1));
    return uint8_t((((v >> 11) & 15) + 1) >> 1);
}

// Advances a segment from level s to level e over duration h and builds the register word that
// moves the ramp there from the current level o. carry_word holds the position in its low half and
// leftover steps in its high half.
SegmentState encode_env_segment(uint16_t h, uint16_t n, uint32_t carry_word, uint8_t s, uint8_t e, bool curved,
                                uint16_t o)
{
    SegmentState r;
    uint16_t position = uint16_t(carry_word), carried = uint16_t(carry_word >> 16);
    const int32_t T = e * 256, S = s * 256;
    if (h > 8) {
        // With h = 64 a step is 0x2000, so from position 0 the eighth single step reaches 0x10000
        // and ends the segment. Steps beyond the end go into carry, and the next segment adds them
        // to n.
        uint32_t step = 0x80000 / h;
        uint32_t p = step * uint16_t(n + carried) + position;
        int32_t level;
        if (p > 0xFFFF) {
            r.position = 0xFFFF;
            r.carry = uint16_t((p - 0xFFFF) / step);
            level = T;
        } else {
            r.position = uint16_t(p);
            r.carry = 0;
            if (p == 0xFFFF) {
                level = T;
            } else if (!curved) {
                level = T >= S ? S + int32_t((int64_t(p) * (T - S)) >> 16) : S - int32_t((int64_t(p) * (S - T)) >> 16);
            } else {
                uint32_t q = 0xFFFF - p, i = q >> 8;
                // The curve is read backwards, so g falls from near 65535 to 1 as the position
                // grows. Rising and falling segments both move fastest at their start.
                int32_t g = kEnvelopeCurve[i] + int32_t(((q & 255) * (kEnvelopeCurve[i + 1] - kEnvelopeCurve[i])) >> 8);
                level = T >= S ? S + int32_t((int64_t(0xFFFF - g) * (T - S)) >> 16)
                               : T + int32_t((int64_t(g) * (S - T)) >> 16);
            }
        }
        r.level = uint16_t(level);
        if (r.level == o) {
            // An unchanged level gives 0xFF00, the value of kFreezeWord, as does a difference too
            // small for a nonzero rate code.
            r.word = 0xFF00;
            return r;
        }
        bool rising = r.level > o;
        uint32_t target = r.level >> 8;
        // The word holds only the high byte of the target, so a small rise would aim at or below
        // the current level. Going from 0x4010 to 0x4080 raises the byte to 0x41, and the word
        // becomes 0x4104.
        if (rising && (r.level >> 8) == (o >> 8) && target != 0xFF)
            ++target;
        uint8_t code = rateCode(uint32_t(std::abs(int32_t(r.level) - int32_t(o))), 7);
        r.word = code == 0 ? 0xFF00 : uint16_t(target << 8 | code);
        return r;
    }
    // Durations of 8 or less finish in one call: the level jumps to the end and the carried steps
    // pass on untouched.
    r.position = 0xFFFF;
    r.carry = carried;
    r.level = uint16_t(T);
    if (h == 0) {
        r.word = uint16_t(T | 0xAF);
        return r;
    }
    if (T == o) {
        r.word = 0xFF00;
        return r;
    }
    bool rising = T > o;
    uint32_t target = e;
    if (rising && (T >> 8) == (o >> 8))
        target = e == 255 ? 0xFF : e + 1;
    uint8_t code = rateCode(uint32_t(std::abs(T - int32_t(o))), kShortStart[h]);
    r.word = code == 0 ? 0xFF00 : uint16_t(target << 8 | code);
    return r;
}

// Chooses the second address set for a new voice and the first otherwise. On false, neither out
// nor wave_flag has been written.
bool lookup_wave_entry(const WaveBlock &w, const sample_bank &bank, int voice, bool new_voice, uint8_t descriptor,
                       WaveDescriptor &out, uint8_t &wave_flag)
{
    if (voice < 0 || voice > 127 || w.sample_id < 0)
        return false;
    const sample_record *s = findSample(bank, uint16_t(w.sample_id));
    if (!s)
        return false;
    const uint32_t *set = new_voice ? w.second_set : w.first_set;
    if (!(new_voice ? w.second_found : w.first_found))
        return false;
    out.start = set[0];
    out.loop_start = set[1];
    out.end = set[2];
    uint8_t flags = s->bytes[10];
    wave_flag = (flags >> 1) & 1;
    // Bits 5 and 7, which load_slot_wave reads as running and reverse, stay 0. Voice 37 with flag
    // bit 0 set, loop start 0x234567 and descriptor 0xB gives 0xB245.
    out.desc = uint16_t((voice & 31) | ((flags & 1) << 6) | (((set[1] >> 20) & 15) << 8) | ((descriptor & 15) << 12));
    return true;
}

// Works out the levels, time factors and first segment of one partial. The envelope is filled in
// along the way, so after a false return it may be half written and must not be used.
bool setup_amp_env(const instrument_record &r, int partial, const WaveBlock &wave, const sample_bank &bank, int k,
                   int v, int t, const native_sound_data &sound, AmpEnvelope &a)
{
    if (partial < 0 || partial > 1 || wave.sample_id < 0)
        return false;
    const uint8_t *P = r.partial[partial];
    if (P[partial_byte::kPresent] != 1)
        return false;
    const sample_record *s = findSample(bank, uint16_t(wave.sample_id));
    if (!s)
        return false;
    if (!sound.present(2) || !sound.present(3) || !sound.present(4) || !sound.present(5))
        return false;
    const uint8_t *att = sound.s3.attenuation, *curve = sound.s3.level_curve;
    // Level from the level parameters.
    if (P[87] >= 128 || P[88] > 15 || !inRange(P[89]))
        return false;
    int x = att[P[87]];
    int base = x == 255 ? 1 : 255 - x;
    int c = sound.s5.key_curves[P[88]][k & 127];
    int m = (std::abs(c - 128) * ((std::abs(P[89] - 64) * 128 + 8) / 20)) >> 7;
    int f = sound.s5.scale[m > 128 ? 128 : m];
    // The key moves the level up when parameter and curve lie on the same side of their centres,
    // 64 and 128, and down otherwise; the result is then held to 1 to 255.
    int d = ((P[89] < 64) == (c < 128)) ? base + f : base - f;
    d = d < 1 ? 1 : d > 255 ? 255 : d;
    // Time key follow.
    if (P[103] > 15 || P[104] > 15 || !inRange(P[105]) || !inRange(P[106]))
        return false;
    a.kf_factor[0] = keyFollowFactor(sound.s4.time_curves[0][P[103]], k, P[105], sound.s4.key_follow);
    a.kf_factor[1] = keyFollowFactor(sound.s4.time_curves[1][P[104]], k, P[106], sound.s4.key_follow);
    // Levels.
    if (v >= 128 || s->bytes[0] >= 128 || r.common[0] >= 128)
        return false;
    int L = d;
    for (int index : {v, int(s->bytes[0]), int(r.common[0])}) {
        int at = att[index];
        // Velocity, sample and common level each take off their attenuation in turn, and the level
        // stops at 1 instead of reaching 0.
        L = at >= L ? 1 : L - at;
    }
    if (!inRange(P[107]) || !inRange(P[108]))
        return false;
    a.vel_factor[0] = velocityTimeFactor(P[107], v);
    a.vel_factor[1] = velocityTimeFactor(P[108], v);
    for (int i = 0; i < 5; ++i)
        a.time[i] = uint16_t((P[96 + i] & 127) + ((P[96 + i] & 0x80) ? 0 : 0x400));
    for (int i = 0; i < 4; ++i) {
        if (P[92 + i] >= 128)
            return false;
        int idx = L - att[P[92 + i]];
        a.level[i] = curve[idx < 0 ? 0 : idx];
    }
    // The first segment.
    if ((a.time[0] & 0xFF) >= 128 || t < 0 || t >= 128)
        return false;
    // A t of 64 leaves the time index alone and each step moves it by two: index 60 with t = 70
    // gives 60 + 140 - 128 = 72.
    int i1 = (a.time[0] & 0xFF) + 2 * t - 128;
    i1 = i1 < 0 ? 0 : i1 > 127 ? 127 : i1;
    uint16_t D = durationOf(sound.s2.envelope_time[i1], a.kf_factor[0], a.vel_factor[0]);
    a.sustain_rate = 0;
    a.decay_flag = 0;
    if (P[18] < 128) {
        uint32_t st = uint32_t(sound.s2.envelope_time[P[18]]) + 4;
        if (st >= 8) {
            a.sustain_rate = uint16_t(0xFFFF / (st >> 3));
            a.level[3] = 0;
        } else {
            a.decay_flag = 0xFFFF;
        }
    } else {
        a.level[3] = 0;
    }
    SegmentState seg = encode_env_segment(D, 1, 0, 0, a.level[0], (a.time[0] >> 8) != 0, 0);
    a.stage = 1;
    a.position = seg.position;
    a.carry = seg.carry;
    a.time_word = a.time[0];
    a.start_level = 0;
    a.target = a.level[0];
    a.current = seg.level;
    // A low byte of 0xAF, as a zero duration gives, becomes 0xBA for this first segment only;
    // step_amp_envelope stores its words unchanged.
    a.segment_word = (seg.word & 0xFF) == 0xAF ? uint16_t((seg.word & 0xFF00) | 0xBA) : seg.word;
    return true;
}

// Stages 1 to 4 are the timed segments, 5 holds, 6 is the release and 7 is finished. Stage 5 keeps
// its position at 0 and so does not move on by itself; the release must be set up from outside,
// with its own start level and target.
bool step_amp_envelope(AmpEnvelope &a, int n, const uint8_t f[3], const uint16_t *times)
{
    if ((f[0] | f[1] | f[2]) & 0x80)
        return false;
    if (a.stage == 7)
        return true;
    if (a.position == 0xFFFF) {
        ++a.stage;
        a.position = 0;
        if (a.stage >= 2 && a.stage <= 4) {
            a.time_word = a.time[a.stage - 1];
            a.start_level = a.target;
            a.target = a.level[a.stage - 1];
        }
    }
    switch (a.stage) {
    case 0: {
        // The 16-bit overflow serves as a timer: a sustain_rate of 655 starting from 0 passes
        // 0xFFFF on the 101st call, and stage 1 begins.
        uint32_t sum = uint32_t(a.decay_flag) + a.sustain_rate;
        a.decay_flag = uint16_t(sum);
        if (sum >= 0x10000)
            a.stage = 1;
        return true;
    }
    case 5:
        a.carry = 0;
        a.segment_word = 0xFF00;
        // A sustain level of 0 goes straight to stage 7, so a silent hold does not keep the
        // envelope alive.
        a.current = uint16_t(a.target * 256);
        if (a.current == 0)
            a.stage = 7;
        return true;
    case 6:
        if (a.current == 0) {
            a.stage = 7;
            return true;
        }
        break;
    case 7: return true;
    }
    if (a.stage > 7)
        return false;
    int factor = a.stage <= 2 ? f[0] : a.stage <= 4 ? f[1] : f[2];
    int low = a.time_word & 0xFF;
    if (low >= 128)
        return false;
    int i = 2 * factor + low - 128;
    i = i < 0 ? 0 : i > 127 ? 127 : i;
    bool release = a.stage == 6;
    // The second key factor applies to the release alone, while the second velocity factor already
    // applies from stage 3.
    uint16_t h = durationOf(times[i], a.kf_factor[release ? 1 : 0], a.vel_factor[a.stage <= 2 ? 0 : 1]);
    SegmentState seg = encode_env_segment(h, uint16_t(n), uint32_t(a.position) | uint32_t(a.carry) << 16, a.start_level,
                                          a.target, (a.time_word >> 8) != 0, a.current);
    a.position = seg.position;
    a.carry = seg.carry;
    a.current = seg.level;
    a.segment_word = seg.word;
    return true;
}

} // namespace sc55
