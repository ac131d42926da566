// The firmware model's voice envelopes: the attack a note-on starts, the voice event service
// that steps through decay and sustain, the release, and the envelope register write.
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

struct Tables {
    int32_t target[256];
    int32_t rate[256];
};

// Expands the 8-bit target and rate codes into the generator's level units. It is constexpr, so
// the tables are ready before any code runs.
constexpr Tables makeTables()
{
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        const int e = i >> 4, m = i & 15;
        // High nibble is an exponent, low nibble a mantissa: code 96 gives 16 << 12 = 65536.
        // Clearing the low 13 bits makes all codes below 48 come out as level 0, which is why the
        // event service compares targets with 48.
        t.target[i] = int32_t((uint32_t(16 + m) << (e + 6)) & ~0x1FFFu);
    }
    // Codes 1 to 127 are the rising rates and grow with the code; eight codes double the rate.
    for (int i = 1; i < 128; ++i)
        t.rate[i] = int32_t(uint32_t(8 + (i & 7)) << ((i >> 3) + 3));
    // From 128 up the codes are falling rates and run the other way: 128 is the fastest, 262144,
    // and adding 8 halves the rate. Codes 0 and 255 give no movement.
    for (int i = 128; i < 248; ++i) {
        const int e = (i - 128) >> 3, m = (i - 128) & 7;
        t.rate[i] = int32_t(uint32_t(16 - m) << (14 - e));
    }
    for (int i = 248; i < 255; ++i)
        t.rate[i] = 8 - (i - 248);
    t.rate[0] = 0;
    t.rate[255] = 0;
    return t;
}
constexpr Tables kTables = makeTables();

// A read-only view of one voice and its part that holds the envelope arithmetic. It keeps
// references, so it sees changes made to the voice after construction and must not outlive either
// object.
struct Shape {
    const Cm32pFirmwareState &fw;
    const Cm32pVoiceState &v;
    int partByte(int j) const { return fw.part[v.part][j]; }
    int32_t attenuation() const { return partByte(9) * (255 - int32_t(v.velocityLevel)); }
    int32_t levelRaw(int x) const
    {
        // With no attenuation the added term is (3825 >> 4) - 239 = 0, so the table value passes
        // through. Part byte 9 at 15 and velocity level 155 give attenuation 1500, which lowers
        // the result by 94; it can go negative.
        return rom8(fw, cm32p_rom::kLevelTable + uint32_t(x & 0x7F)) + ((3825 - attenuation()) >> 4) - 239;
    }
    int32_t level(int x) const
    {
        const int32_t u = levelRaw(x);
        return u > 0 ? u : 0;
    }
    int32_t keyQ(int key) const
    {
        // Signed distance from key 69 times the upper bits of env[8], halved below that key: with
        // weight 4, key 81 gives 48 and key 57 gives -24.
        int32_t q = (v.env[8] >> 4) * int32_t(int8_t(uint8_t(key - 69)));
        if (q < 0)
            q >>= 1;
        return q;
    }
    int32_t keyfollow(int b) const
    {
        const int32_t k = (b & 0x7F) + (keyQ(v.sampleKey) >> 4);
        // The clamp to 1..127 keeps the scaling factor positive and within seven bits.
        return k < 1 ? 1 : (k > 127 ? 127 : k);
    }
    int32_t speed(int t) const { return rom8(fw, cm32p_rom::kSpeedTable + uint32_t(t & 0xFF)); }
};

// Steps a falling target down toward s: by 16, 8 or 4 by the size of the distance.
uint8_t fall(int t, int distance)
{
    const int d = distance & 0xFF;
    // Large distances take large steps, so the fall flattens out near its goal. The smallest step
    // is 4, so the result may pass the goal; it stops at 0.
    int n = (d & 0xE0) ? t - 16 : (d & 0xF0) ? t - 8 : t - 4;
    return uint8_t(n > 0 ? n : 0);
}

// Steps a rising target up toward s.
uint8_t rise(int s, int t)
{
    const int d = (s - t) & 0xFF;
    // The new target is placed relative to the goal, not to the current value, so the first step
    // covers most of the way: from 100 toward 200 it goes 184, 192, 196, 198, 199, 200.
    const int n = d > 31 ? s - 16 : d > 15 ? s - 8 : d > 7 ? s - 4 : d > 3 ? s - 2 : d > 1 ? s - 1 : s;
    return uint8_t(n);
}

// The register pair to write next, plus the state and sustain level that the voice event stores
// with it.
struct Step {
    uint8_t rate, target, state, sustain;
};

// Chooses the first move from the current target toward the sustain level taken from env[4]. If
// the target is already there, the registers are kept and the voice goes to state 4; otherwise
// state 3 continues the approach.
Step cm32p_decay_step(const Shape &sh)
{
    const Cm32pVoiceState &v = sh.v;
    const int32_t u = sh.levelRaw(v.env[4]);
    const int32_t s = u > 0 ? u : 0;
    const int32_t kf = sh.keyfollow(v.env[5]);
    const int t = v.envTarget;
    if (s == t)
        return {v.envRate, v.envTarget, 4, uint8_t(s)};
    if (u > t) {
        const uint8_t t2 = rise(s, t);
        // The result is narrowed to a signed byte, so anything of 128 or more turns negative and,
        // like zero, ends as rate 1. The rate thus stays in the rising half.
        const int32_t c = int8_t(uint8_t(((kf * sh.speed(t2)) >> 7) -
                                          (((((kf * (255 - int32_t(v.velocityLevel))) >> 4) & 0xFF) * sh.partByte(9)) >> 8)));
        return {uint8_t(c > 0 ? c : 1), t2, 3, uint8_t(s)};
    }
    const uint8_t t2 = fall(t, t - s);
    // The negative factor wraps as unsigned and only the low byte counts, which yields a falling
    // code: speed 100 with kf 63 and no attenuation gives -50, that is 206. Results outside the
    // falling half become 255.
    const uint32_t m = ((uint32_t(sh.speed(t2)) * uint32_t(-kf - 1)) >> 7) +
                       ((uint32_t(sh.attenuation()) * uint32_t(127 - kf) * 5u) >> 14);
    const uint8_t rate = uint8_t(m & 0xFF) >= 128 ? uint8_t(m & 0xFF) : 255;
    return {rate, t2, 3, uint8_t(s)};
}

// Turns the current level back into a target code, then picks the first release target below it
// and a falling rate. A zero level, or one too small to have a code, keeps the defaults of target
// 0 and rate 144.
void cm32p_release_step(const Shape &sh, uint32_t level, uint8_t &target, uint8_t &rate)
{
    target = 0;
    rate = 144;
    if (level == 0)
        return;
    int exponent = 0, mantissa;
    int bit = 25;
    while (bit >= 12 && !((level >> bit) & 1))
        --bit;
    if (bit >= 12) {
        // Inverse of the target table, whose top bit sits at exponent + 10: level 65536 has bit 16
        // set and gives code 96.
        exponent = (bit - 10) * 16;
        mantissa = (level >> (bit - 4)) & 15;
    } else if ((level >> 11) & 1) {
        exponent = 16;
        mantissa = (level >> 7) & 15;
    } else {
        mantissa = (level >> 6) & 15;
    }
    const int idx = exponent + mantissa;
    if (idx == 0)
        return;
    // The first drop is 4, 8 or 16 codes, larger for louder levels.
    int g = exponent == 0 ? idx - 4 : (exponent > 31 ? idx - 16 : idx - 8);
    target = uint8_t(g > 0 ? g : 0);
    int32_t kf = ((sh.v.env[7] & 0x7F) + (sh.keyQ(sh.v.key) >> 5)) & 0xFF;
    if (kf > 127)
        kf = 127;
    int32_t m = int8_t(uint8_t(((sh.speed(idx) * kf) >> 7) - ((15 * (255 - int32_t(sh.v.velocityLevel))) >> 7)));
    if (m < 1)
        m = 1;
    int32_t o = m + sh.partByte(11);
    // Limiting o to 64..191 makes the rate 255 down to 128, so a release gets a falling code
    // whatever part byte 11 adds.
    o = o < 64 ? 64 : (o > 191 ? 191 : o);
    rate = uint8_t(319 - o);
}

} // namespace

// A row of kTables spelled out as a plain array's 256 initialisers.
#define ROW8(row, i)                                                                                                   \
    kTables.row[i], kTables.row[i + 1], kTables.row[i + 2], kTables.row[i + 3], kTables.row[i + 4],                    \
        kTables.row[i + 5], kTables.row[i + 6], kTables.row[i + 7]
#define ROW256(row)                                                                                                    \
    ROW8(row, 0), ROW8(row, 8), ROW8(row, 16), ROW8(row, 24), ROW8(row, 32), ROW8(row, 40), ROW8(row, 48),             \
        ROW8(row, 56), ROW8(row, 64), ROW8(row, 72), ROW8(row, 80), ROW8(row, 88), ROW8(row, 96), ROW8(row, 104),      \
        ROW8(row, 112), ROW8(row, 120), ROW8(row, 128), ROW8(row, 136), ROW8(row, 144), ROW8(row, 152),                \
        ROW8(row, 160), ROW8(row, 168), ROW8(row, 176), ROW8(row, 184), ROW8(row, 192), ROW8(row, 200),                \
        ROW8(row, 208), ROW8(row, 216), ROW8(row, 224), ROW8(row, 232), ROW8(row, 240), ROW8(row, 248)

const int32_t kCm32pTargetTable[256] = {ROW256(target)};
const int32_t kCm32pRateTable[256] = {ROW256(rate)};

#undef ROW256
#undef ROW8

// Makes a new target and rate take effect at the current clock time, in both the voice state and
// the generator.
void cm32p_write_envelope(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, uint8_t target, uint8_t rate)
{
    // The random state advances on each envelope write, even when the bit goes unused, so the
    // sequence depends on the number of writes.
    fw.random = fw.random * 1103515245u + 12345u;
    const bool randomBit = ((fw.random / 65536u) % 65536u) % 125u > 85u;
    fw.voice[v].envTarget = target;
    fw.voice[v].envRate = rate;
    Cm32pSoundGenerator &gen = *fw.generator;
    // The generator must first run up to now, so that time already elapsed is rendered with the
    // old ramp.
    cm32p_catch_up(gen, clock.time);
    Cm32pVoiceGenerator &g = gen.voices[v / 32];
    const int i = v % 32;
    g.targetRegister[i] = target;
    g.rateRegister[i] = rate;
    g.levelTarget[i] = kCm32pTargetTable[target];
    g.levelRate[i] = kCm32pRateTable[rate];
    g.rampActive[i] = rate != 0 && ((g.active >> i) & 1) ? 1 : 0;
    recomputeSteps(g, i);
    const uint64_t bit = 1ull << v;
    // Events raised by the previous ramp no longer apply and must not be served for the new one.
    gen.pendingEvents &= ~bit;
    gen.lastEvents &= ~bit;
    // A ramp that starts on its own target has no distance to cover; such a voice is put under
    // watch only when the random bit is set, for 39 of 125 remainders.
    if (randomBit && g.rampActive[i] && rate != 255 && g.level[i] == g.levelTarget[i])
        gen.watchedVoices |= bit;
}

// Starts the envelope at the level from env[0], with a rate built from env[1], velocity and part
// byte 10. State 1 makes the next voice event go on to the decay.
void startAttack(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    Cm32pVoiceState &s = fw.voice[v];
    const Shape sh{fw, s};
    const int32_t n = sh.level(s.env[0]);
    const uint32_t index = uint32_t(((((s.env[8] & 15) * (255 - int32_t(s.velocityLevel))) >> 4) * sh.partByte(9) + 64) >> 6);
    const int16_t a = int16_t(rom8(fw, cm32p_rom::kAttackTime + index) - 143);
    const int16_t product = int16_t(((s.env[1] & 0x7F) - a) * n);
    // Keeps the signed high byte of the product: 80 times 128 is 10240 and gives 40. Part byte 10
    // is neutral at 64, since 2 * 64 cancels the 128 below.
    const int32_t sv = int8_t(uint8_t(uint16_t(product) >> 8));
    int32_t o = 2 * sh.partByte(10) + sv - 128;
    o = o < 1 ? 1 : (o > 127 ? 127 : o);
    const uint8_t limit = rom8(fw, cm32p_rom::kAttackLimit + uint32_t(n & 0xFF));
    // The table caps the rate for this target level. The result lies in 1..127, so the attack
    // never gets rate 0, which would leave the ramp inactive.
    const uint8_t rate = limit == 0 ? 1 : uint8_t(o < limit ? o : limit);
    cm32p_write_envelope(fw, clock, v, uint8_t(n), rate);
    s.state = 1;
}

void cm32p_release_start(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    cm32p_spend(clock, 816, kSyncFull);
    // The level read next must be the one at the current time, after the cost has been charged.
    cm32p_catch_up(*fw.generator, clock.time);
    const uint32_t level = uint32_t(fw.generator->voices[v / 32].level[v % 32]) & 0x3FFFFFFu;
    uint8_t target, rate;
    cm32p_release_step(Shape{fw, fw.voice[v]}, level, target, rate);
    cm32p_write_envelope(fw, clock, v, target, rate);
}

// Runs when a voice needs its next envelope segment: the state selects the move, the registers are
// rewritten, and the cost of the state found on entry is charged.
void cm32p_voice_event(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    static const uint16_t kCost[7] = {397, 898, 1094, 699, 427, 676, 706};
    Cm32pVoiceState &s = fw.voice[v];
    const uint8_t entry = s.state;
    const Shape sh{fw, s};
    const int t = s.envTarget, r = s.envRate;
    const uint64_t bit = 1ull << v;
    switch (entry) {
    case 0: {
        const Cm32pVoiceGenerator &g = fw.generator->voices[v / 32];
        // Writes the registers back unchanged, which restarts the ramp and clears the voice's
        // event bits.
        cm32p_write_envelope(fw, clock, v, g.targetRegister[v % 32], g.rateRegister[v % 32]);
        break;
    }
    case 1: {
        const int32_t t2 = sh.level(s.env[2]);
        int32_t sp = (((sh.speed(t) * sh.keyfollow(s.env[3])) >> 7) - (sh.attenuation() >> 7)) & 0xFF;
        if (sp >= 128)
            sp = 0;
        // The same speed is coded for either direction: sp 20 gives 21 going up and 234 going
        // down.
        const uint8_t r2 = t2 > t ? uint8_t(sp + 1) : uint8_t((254 - sp) & 0xFF);
        cm32p_write_envelope(fw, clock, v, uint8_t(t2), r2);
        s.state = 2;
        fw.active_set |= bit;
        break;
    }
    case 2: {
        const Step st = cm32p_decay_step(sh);
        cm32p_write_envelope(fw, clock, v, st.target, st.rate);
        s.sustain = st.sustain;
        s.state = st.state;
        if (st.state != 0)
            fw.active_set |= bit;
        break;
    }
    case 3: {
        const int sus = s.sustain;
        const bool rising = r < 128;
        // The sustain level has been reached or passed. Below code 48 the level is zero, so the
        // voice is freed; otherwise rate 0 holds it in state 4.
        if ((rising && sus <= t) || (!rising && sus >= t)) {
            if (t < 48) {
                cm32p_free_voice(fw, clock, v);
            } else {
                cm32p_write_envelope(fw, clock, v, uint8_t(t), 0);
                s.state = 4;
            }
        } else if (rising) {
            // Drops the rate by one exponent and most of its mantissa as the steps shrink: 45
            // becomes 33, slowing the rise from 3328 to 1152.
            const uint8_t u = (r & 7) <= 1 ? 1 : uint8_t((r & 7) / 4);
            const uint8_t r2 = r < 8 ? uint8_t(r) : uint8_t(((r & 0x78) - 8) | u);
            cm32p_write_envelope(fw, clock, v, rise(sus, t), r2);
            s.state = 3;
        } else if (t < 48) {
            cm32p_free_voice(fw, clock, v);
        } else if (t >= 97) {
            // Adding 8 halves the falling rate along with the shrinking steps; the cap at 252
            // stays clear of 255, which would stop the ramp.
            cm32p_write_envelope(fw, clock, v, fall(t, t - sus), uint8_t(r + 8 < 252 ? r + 8 : 252));
            s.state = 3;
        } else {
            // From 48 to 96 the tail goes to zero in one move. The next event finds target 0 and
            // frees the voice.
            cm32p_write_envelope(fw, clock, v, 0, 144);
            s.state = 3;
        }
        break;
    }
    case 4:
        cm32p_write_envelope(fw, clock, v, uint8_t(t), 0);
        break;
    case 5:
        if (t < 48) {
            cm32p_free_voice(fw, clock, v);
        } else if (t >= 97) {
            int r2;
            if (r >= 128 && r <= 247)
                r2 = r + 8;
            else
                r2 = (r >> 1) | (r & 0x80);
            // Release aims at 47, the highest code whose level is zero.
            cm32p_write_envelope(fw, clock, v, fall(t, t - 47), uint8_t(r2 < 252 ? r2 : 252));
        } else {
            cm32p_write_envelope(fw, clock, v, 0, 144);
        }
        break;
    default:
        cm32p_free_voice(fw, clock, v);
        break;
    }
    cm32p_spend(clock, kCost[entry < 6 ? entry : 6], kSyncEventService);
}

} // namespace cm64
