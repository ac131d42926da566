// The firmware model's pitch, vibrato, mix levels and voice routing.
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

// The index is cut to a byte, so a negative one reads the table's upper half: -1 takes entry 255.
int16_t offsetOf(const Cm32pFirmwareState &fw, int index)
{
    return int16_t(rom16(fw, cm32p_rom::kPitchOffset + 2 * uint32_t(uint8_t(index))));
}

int32_t tunings(const Cm32pFirmwareState &fw, int part)
{
    return offsetOf(fw, int(fw.system[0]) - 64) + offsetOf(fw, int(fw.part[part][3]) - 50);
}

// Pitches count 256 units to a key step; a part byte 2 of 12 means no shift, and 13 gives +256.
int32_t rhythmShift(const Cm32pFirmwareState &fw, int part) { return (int32_t(fw.part[part][2]) - 12) * 256; }

int32_t detuneOf(const Cm32pFirmwareState &fw, int part) { return rom8(fw, cm32p_rom::kDetune + fw.part[part][18]); }

// One step of a 16-bit DSP shadow word and its write to the voice's engine.
void writeWord(Cm32pFirmwareState &fw, Cm32pClock &clock, int engine, int step, uint32_t word)
{
    // The shadow must match what was sent, because the level and routing code changes single
    // fields of it and writes the whole word back.
    fw.controller[engine].words[step] = word;
    cm32p_apply_write(*fw.generator, clock.time, {2, uint8_t(step), word}, engine);
}

// The part LFO as an 8.8 value.
int32_t lfoOf(const Cm32pPartState &p) { return int32_t(p.lfoValue) * 256 + (p.lfoPhase >> 8); }

// A vibrato depth rising to 'full': the counter runs down by n ticks to 0, and while it runs the
// depth is the part of 'full' that 'rise' ticks have reached.
int32_t rising(uint16_t &counter, int32_t n, int32_t rise, int32_t full)
{
    if (counter == 0)
        return full;
    // With the counter at 100, n 10, rise 200 and full 64, k is 90 and the result is 64 * 110 /
    // 200 = 35. full may be negative, as the tone vibrato passes the LFO value itself.
    const int32_t k = int32_t(counter) - n;
    if (k < 1) {
        counter = 0;
        return full;
    }
    counter = uint16_t(k);
    return rise == 0 ? 0 : full * (rise - k) / rise;
}

// Each call moves the voice's two vibrato counters on by accumulatedTicks, so an extra call would
// speed up both rises.
int32_t cm32p_vibrato_pitch(Cm32pFirmwareState &fw, int v)
{
    Cm32pVoiceState &s = fw.voice[v];
    const int part = s.part;
    const Cm32pPartState &p = fw.parts[part];
    const int32_t n = fw.accumulatedTicks;
    const int32_t l = lfoOf(p);
    int32_t t = s.basePitch + (s.rhythm ? rhythmShift(fw, part) : 0) + tunings(fw, part) + s.detuneSign * detuneOf(fw, part);
    // Modulation vibrato.
    int32_t modTerm = 0;
    const int32_t rise = fw.part[part][16] * 64, depth = fw.part[part][17] * p.modulation;
    if (p.modulation == 0) {
        // 0xFFFF marks a rise that has not started, so the depth builds up from the beginning when
        // modulation returns.
        s.modCounter = 0xFFFF;
    } else {
        if (s.modCounter == 0xFFFF)
            s.modCounter = uint16_t(rise);
        modTerm = (rising(s.modCounter, n, rise, depth) * l) >> 17;
    }
    // Tone vibrato: a delay marked by bit 14, then a rise.
    int32_t toneTerm = 0;
    const int32_t delayRise = fw.part[part][14] * 64;
    // A counter with bit 15 set has not started yet. Part byte 13 at 1 gives 0x4040, which at 10
    // ticks a call stays quiet for six calls and loses bit 14 on the seventh, at 0x3FFA; that same
    // call begins the rise.
    if (int16_t(s.vibCounter) < 0)
        s.vibCounter = uint16_t(0x4000 + fw.part[part][13] * 64);
    bool quiet = false;
    if (s.vibCounter & 0x4000) {
        s.vibCounter = uint16_t(s.vibCounter - n);
        if (s.vibCounter & 0x4000)
            quiet = true;
        else
            s.vibCounter = uint16_t(delayRise);
    }
    if (!quiet) {
        toneTerm = (fw.part[part][15] * rising(s.vibCounter, n, delayRise, l)) >> 10;
    }
    return int16_t(t + bendTerm(p) + modTerm + toneTerm);
}

int32_t cm32p_voice_pitch(Cm32pFirmwareState &fw, Cm32pClock &clock, int v)
{
    cm32p_catch_up(*fw.generator, clock.time);
    Cm32pVoiceState &s = fw.voice[v];
    const uint32_t word = fw.generator->voices[v / 32].position[v % 32] >> 16;
    if (word >= s.loopStart) {
        if (s.oneShot) {
            cutVoice(fw, clock, v);
            return kCm32pTopPitch;
        }
        // The loop offset is folded into the base once and zeroed, so later passes that still find
        // the position beyond loopStart add nothing.
        s.basePitch = uint16_t(s.basePitch + s.loopPitchOffset);
        s.loopPitchOffset = 0;
        // Tells cm32p_tick_work to pass over this voice if its loop comes to it later in the same
        // pass.
        s.loopEntry = 1;
    }
    fw.parts[s.part].bendRange = fw.part[s.part][4];
    return cm32p_vibrato_pitch(fw, v);
}

} // namespace

int32_t bendTerm(const Cm32pPartState &p)
{
    // The extra 1 above centre makes both ends equal: 0 gives -8192 and 16383 gives 8192, so a
    // range of 2 swings from -512 to 512, two key steps each way.
    const int32_t b = int32_t(p.bend) - 8192 + (p.bend > 8192 ? 1 : 0);
    return b * p.bendRange / 32;
}

void cm32p_write_pitch(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, int32_t pitch)
{
    // Pitches are signed 16-bit; the generator's table spans 0 to 4,868.
    if (pitch < 0)
        pitch = 0;
    if (pitch > kCm32pTopPitch)
        pitch = kCm32pTopPitch;
    // The high byte picks a table segment, 0 to 19, and the low byte interpolates in it: pitch 300
    // is the base of segment 1 plus 44/4096 of its slope.
    const uint32_t s = uint32_t(pitch) >> 8, f = uint32_t(pitch) & 255;
    const uint32_t base = rom16(fw, cm32p_rom::kPitchBase + 2 * s), slope = rom16(fw, cm32p_rom::kPitchSlope + 2 * s);
    writeVoiceRegister(fw, clock, v, 2, uint16_t(base + f * slope / 4096));
}

// Sets a new note's pitches, and the bases and loop offsets that later ticks build on. count must
// be 1 or 2, since any other value takes the two-voice path.
void cm32p_note_pitch(const Cm32pFirmwareState &fw, int part, int count, const int *voices, const Cm32pNoteSample *samples,
                      int32_t *pitches, uint16_t *bases, uint16_t *loopOffsets)
{
    const Cm32pPartState &ps = fw.parts[part];
    const int32_t tune = tunings(fw, part), q = detuneOf(fw, part);
    int32_t shift[2] = {0, 0};
    for (int j = 0; j < count; ++j) {
        const Cm32pVoiceState &s = fw.voice[voices[j]];
        const Cm32pNoteSample &smp = samples[j];
        const int32_t rshift = s.rhythm ? rhythmShift(fw, part) : 0;
        const int16_t u = int16_t(rom16(fw, cm32p_rom::kKeyPitch + 2 * uint32_t(s.sampleKey)) - offsetOf(fw, smp.fine) -
                                  256 * smp.root);
        const int16_t p = int16_t(u + rshift + tune + s.detuneSign * q);
        const int16_t loop = offsetOf(fw, smp.loopOffset);
        const int16_t h = int16_t(loop + (s.detuneSign != 0 ? q : 0) + u + rshift + tune);
        // Whole octaves of 12 steps, 3072 units, bring h down to 4868 or less: 4869 to 7940 gives
        // 12, and 7941 gives 24.
        shift[j] = h >= 4869 ? 12 * ((h - 4868 + 3071) / 3072) : 0;
        pitches[j] = int16_t(p - 256 * shift[j]);
        // Rhythm shift, tuning and detune are left out of the base because cm32p_vibrato_pitch
        // adds them again on each call.
        bases[j] = uint16_t(u - 256 * shift[j]);
        loopOffsets[j] = uint16_t(loop);
    }
    const int32_t bend = bendTerm(ps);
    if (count == 1) {
        const int32_t p = int16_t(pitches[0] + bend);
        pitches[0] = p < kCm32pTopPitch ? p : kCm32pTopPitch;
        return;
    }
    // Both voices take the larger octave shift, so the pair keeps its interval: shifts of 0 and 12
    // lower voice 0 by 3072.
    const int32_t common = shift[0] > shift[1] ? shift[0] : shift[1];
    for (int j = 0; j < 2; ++j) {
        pitches[j] = int16_t(pitches[j] - 256 * (common - shift[j]) + bend);
        bases[j] = uint16_t(bases[j] - 256 * (common - shift[j]));
    }
    // An excess left after the bend comes off both voices, again to keep the interval. The bases
    // stay as they are, since ticks apply the bend and this limit anew.
    const int32_t top = pitches[0] > pitches[1] ? pitches[0] : pitches[1];
    if (top > kCm32pTopPitch)
        for (int j = 0; j < 2; ++j)
            pitches[j] = int16_t(pitches[j] - (top - kCm32pTopPitch));
}

// Moves the part LFOs first, then the pitches of the sounding voices, which read those LFOs. The
// tick count must stay in place until the end, since the vibrato counters use it too.
void cm32p_tick_work(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    const uint32_t n = fw.accumulatedTicks;
    for (int p = 0; p < kCm32pParts; ++p) {
        Cm32pPartState &ps = fw.parts[p];
        if (ps.voiceCount == 0)
            continue;
        cm32p_spend(clock, 162, kSyncFull);
        ps.bendRange = fw.part[p][4];
        // A 16.16 step: the high half moves lfoValue, the low half lfoPhase. Speed 1000 with 2
        // ticks gives 0x1F400, so 1 and 0xF400. The step is a multiple of 64, which leaves bit 0
        // of the phase free for the direction, 0 up and 1 down.
        const uint32_t s = uint32_t(rom16(fw, cm32p_rom::kLfoSpeed + 2 * uint32_t(fw.part[p][12]))) * n * 64;
        if (!(ps.lfoPhase & 1)) {
            const uint32_t sum = uint32_t(ps.lfoPhase) + (s & 0xFFC0u);
            ps.lfoPhase = uint16_t(sum);
            ps.lfoValue = int16_t(ps.lfoValue + int32_t(s >> 16) + int32_t(sum >> 16));
            if (ps.lfoValue >= 96) {
                // Mirrors the overshoot at 96 and sets bit 0: 96 with phase 0x4000 becomes 95 with
                // 0xC001, that is 96.25 turned to 95.75.
                ps.lfoPhase = uint16_t(1 - ps.lfoPhase);
                ps.lfoValue = 95;
            }
        } else {
            const uint32_t sub = s & 0xFFC0u;
            const uint32_t borrow = sub > ps.lfoPhase ? 1 : 0;
            ps.lfoPhase = uint16_t(ps.lfoPhase - sub);
            ps.lfoValue = int16_t(ps.lfoValue - int32_t(s >> 16) - int32_t(borrow));
            if (ps.lfoValue <= -96) {
                // Mirrors at the low end and clears bit 0 to rise again: -97 with 0xC001 becomes
                // -96 with 0x3FFE.
                ps.lfoPhase = uint16_t(-ps.lfoPhase & ~1);
                ps.lfoValue = -96;
            }
        }
    }
    for (int v = kCm32pVoices - 1; v >= 0; --v) {
        Cm32pVoiceState &s = fw.voice[v];
        if (s.state == 0 || s.loopEntry)
            continue;
        cm32p_spend(clock, 58, kSyncFull);
        int32_t p = cm32p_voice_pitch(fw, clock, v);
        const bool mod = fw.parts[s.part].modulation != 0;
        if (s.partner == 255) {
            // The charge is split so that no voice event is serviced in the last 26 units before
            // the register write.
            cm32p_spend(clock, (mod ? 1043 : 954) - 26, kSyncFull);
            cm32p_spend(clock, 26, kSyncNoteOn);
            cm32p_write_pitch(fw, clock, v, p < kCm32pTopPitch ? p : kCm32pTopPitch);
        } else {
            const int w = s.partner;
            cm32p_spend(clock, 58, kSyncFull);
            int32_t q = cm32p_voice_pitch(fw, clock, w);
            const int32_t top = p > q ? p : q;
            if (top > kCm32pTopPitch) {
                p -= top - kCm32pTopPitch;
                q -= top - kCm32pTopPitch;
            }
            cm32p_spend(clock, (mod ? 1999 : 1787) - 26, kSyncFull);
            cm32p_spend(clock, 26, kSyncNoteOn);
            cm32p_write_pitch(fw, clock, v, p);
            cm32p_write_pitch(fw, clock, w, q);
        }
    }
    // Ticks that cm32p_sync counts during this work go to pendingTicks, so clearing here loses
    // none.
    fw.accumulatedTicks = 0;
    for (Cm32pVoiceState &s : fw.voice)
        s.loopEntry = 0;
}

void mixLevels(const Cm32pFirmwareState &fw, int part, uint8_t &a, uint8_t &b, bool roundB)
{
    const int t1 = rom8(fw, cm32p_rom::kLevelT1 + fw.part[part][20]) + rom8(fw, cm32p_rom::kLevelT1 + fw.parts[part].expression);
    const int index = 255 - t1 > 0 ? 255 - t1 : 0;
    const uint32_t f = rom8(fw, cm32p_rom::kLevelT2 + uint32_t(index));
    const uint8_t pan = fw.part[part][19];
    a = uint8_t((rom8(fw, cm32p_rom::kLevelT3 + pan) * f + 128) / 256);
    b = uint8_t((rom8(fw, cm32p_rom::kLevelT4 + pan) * f + (roundB ? 128 : 0)) / 256);
}

void cm32p_level_glides(Cm32pFirmwareState &fw, Cm32pClock &clock)
{
    for (int v = kCm32pVoices - 1; v >= 0; --v) {
        Cm32pVoiceState &s = fw.voice[v];
        if (s.state == 0)
            continue;
        cm32p_spend(clock, 50, kSyncFull);
        const int engine = v / 32, lane = v % 32;
        for (int which = 0; which < 2; ++which) {
            uint8_t &level = which == 0 ? s.level_a : s.level_b;
            const uint8_t target = which == 0 ? s.targetA : s.targetB;
            if (level == target)
                continue;
            // One step a call, so a level 10 away from its target needs ten main passes;
            // cm32p_is_idle keeps real passes running until then.
            level = uint8_t(level < target ? level + 1 : level - 1);
            cm32p_spend(clock, 107, kSyncFull);
            const int step = rom8(fw, (which == 0 ? cm32p_rom::kMixStepA : cm32p_rom::kMixStepB) + uint32_t(lane));
            const uint32_t word = (fw.controller[engine].words[step] & 0xFFFF00u) | level;
            writeWord(fw, clock, engine, step, word);
        }
    }
}

namespace {

int stepOf(const Cm32pFirmwareState &fw, uint32_t table, int lane) { return int(rom8(fw, table + uint32_t(lane))); }

// The destination writes that connect voice v to its engine's effect network (reverb on) or
// output chains.
void cm32p_routing_writes(Cm32pFirmwareState &fw, Cm32pClock &clock, int v, bool reverb)
{
    const int engine = v / 32, lane = v % 32;
    auto setDest = [&](int step, uint32_t reg) {
        const uint32_t word = (fw.controller[engine].words[step] & ~(31u << 9)) | reg << 9;
        writeWord(fw, clock, engine, step, word);
    };
    const int r3 = stepOf(fw, cm32p_rom::kRouteR3, lane), r4 = stepOf(fw, cm32p_rom::kRouteR4, lane);
    const int r5 = stepOf(fw, cm32p_rom::kRouteR5, lane), r6 = stepOf(fw, cm32p_rom::kRouteR6, lane);
    // r5 and r6 are parked on 0 before r3 and r4 change, and get their new destination last.
    setDest(r5, 0);
    setDest(r6, 0);
    setDest(r3, reverb ? 5 : 18);
    setDest(r4, reverb ? 6 : 16);
    setDest(r5, reverb ? 5 : 18);
    setDest(r6, reverb ? 6 : 16);
}

} // namespace

void cm32p_route_voices(Cm32pFirmwareState &fw, Cm32pClock &clock, int part, const int *voices, int count)
{
    const bool reverb = fw.part[part][8] != 0;
    for (int j = 0; j < count; ++j)
        cm32p_routing_writes(fw, clock, voices[j], reverb);
    // The levels go out directly, without a glide, once the routing of all the voices is written;
    // level_a and level_b must be set before the call.
    for (int j = 0; j < count; ++j) {
        const int engine = voices[j] / 32, lane = voices[j] % 32;
        const Cm32pVoiceState &s = fw.voice[voices[j]];
        const int a = stepOf(fw, cm32p_rom::kMixStepA, lane), b = stepOf(fw, cm32p_rom::kMixStepB, lane);
        writeWord(fw, clock, engine, a, (fw.controller[engine].words[a] & ~0xFFu) | s.level_a);
        writeWord(fw, clock, engine, b, (fw.controller[engine].words[b] & ~0xFFu) | s.level_b);
    }
}

} // namespace cm64
