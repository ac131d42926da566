// Partial set-up from the timbre's partial parameters, and the three envelopes: amplitude and
// filter on the generator's ramp events, pitch with its LFO in the background loop.
#include <algorithm>
#include <cstdlib>

#include "modules/cm64/cm32l/firmware/routines.h"

namespace cm64 {

using namespace cm32l_partial;

namespace {

// Wraps to the low eight bits and sign-extends instead of clamping, so 200 becomes -56.
inline int8_t s8(int32_t v) { return int8_t(uint8_t(v)); }
inline int16_t s16(int32_t v) { return int16_t(uint16_t(v)); }

// Levels above 100 share the entry for 100, so no parameter byte can index past that entry.
uint8_t levelAtt(const Cm32lTables &t, uint32_t level) { return t.levelAttenuation[std::min<uint32_t>(level, 100)]; }

// The amplitude envelope write: ramp B for a synth partial, ramp A for a PCM partial.
void ampWrite(Cm32lFirmware &fw, uint32_t p, uint8_t level, uint8_t rate)
{
    const PartialEntry &e = fw.state->partials[p];
    // Bit 7 of the rate byte travels apart from the lower seven bits; segmentRate sets it for a
    // falling ramp.
    fw.queue->push((e.flags & 1) ? kWriteRampA : kWriteRampB,
                   {uint8_t(p), level, uint8_t(rate >> 7), uint8_t(rate & 0x7F)});
}

// Ramp A is free for the filter only on a synth partial, whose amplitude runs on ramp B;
// filterStart returns before this call for a PCM partial.
void filterWrite(Cm32lFirmware &fw, uint32_t p, uint8_t level, uint8_t rate)
{
    fw.queue->push(kWriteRampA, {uint8_t(p), level, uint8_t(rate >> 7), uint8_t(rate & 0x7F)});
}

// Both ramps to zero at once: the partial's amplitude envelope has ended.
void zeroRamps(Cm32lFirmware &fw, uint32_t p)
{
    fw.queue->push(kWriteRampB, {uint8_t(p), 0, 0, 0});
    fw.queue->push(kWriteRampA, {uint8_t(p), 0, 0, 0});
}

// A longer time gives a smaller rate: time 1 gives 255, and time 100 gives 156, which is 0x80 |
// 28. Time 0 is handled apart because 256 does not fit in a byte. Bit 7, the falling flag, stays
// set only for times from 1 to 128.
uint8_t releaseRate(uint8_t time) { return uint8_t(time == 0 ? 1 : 256 - time); }

// Rate of a segment from 'current' to 'target' with remaining time D (> 0); the target may be
// moved by one so that the generator always reports the segment's end.
uint8_t segmentRate(const Cm32lTables &t, uint8_t current, uint8_t &target, int32_t D)
{
    // The table entry for the distance, less the time, is the speed. The floor of 1 keeps a long
    // time from producing rate 0, which the envelopes use for holding. From 100 to 160 the entry
    // is envelopeRate[60] and bit 7 stays clear.
    if (target != current) {
        int32_t r = std::max(int32_t(t.envelopeRate[std::abs(int32_t(target) - int32_t(current))]) - D, 1);
        return uint8_t(r | (target <= current ? 0x80 : 0));
    }
    // Level 0 cannot move down, so the flat segment rises to 1 instead. The target is a reference,
    // so the caller must store its level after this call, not before.
    if (current == 0) {
        target = 1;
        return uint8_t(std::max(int32_t(t.envelopeRate[255]) - D, 1));
    }
    target = uint8_t(current - 1);
    return uint8_t(std::max(int32_t(t.envelopeRate[1]) - D, 1) | 0x80);
}

int16_t velocityScale(const uint8_t *b, uint8_t velocity)
{
    // Without sensitivity the scale is 0x5555, the same value that velocity 127 gives with any
    // sensitivity, since 0x8000 * 0xAAAA >> 16 is 0x5555.
    if (!b[kPitchEnvVelocity])
        return 0x5555;
    // Sensitivity 3 uses the full velocity distance and 1 a quarter of it. For sensitivity 3 and
    // velocity 64, 63 * 256 = 16128 leaves 16640, and the result is 11093, about half of 0x5555.
    uint32_t x = (0x8000u - ((uint32_t(127 - velocity) * 256) >> (3 - std::min<uint8_t>(b[kPitchEnvVelocity], 3)))) & 0xFFFF;
    return s16(int32_t((x * 0xAAAAu) >> 16));
}

int16_t pitchLevel(const uint8_t *b, uint8_t level, int16_t scale)
{
    if (level == 50)
        return 0;
    // Level 50 is the neutral point, and each depth step doubles the offset. Level 100 with scale
    // 0x5555 and depth 10 gives 50 * 21845 >> 6 = 17066. Depth 0 still leaves a small offset, here
    // 16.
    return s16((int32_t(level) - 50) * scale >> (16 - std::min<uint8_t>(b[kPitchEnvDepth], 16)));
}

// Each row holds the path bits returned by cm32l_pitch_step, the number of skipped segments and
// two costs that differ by 36. For example 460 is 0x100 + 0x80 + 0x40 + 8 + 4: bender, master
// tune, new segment, LFO and target reached. A new path bit there needs matching rows here.
constexpr uint32_t kPitchCost[26][4] = {
    {388, 0, 475, 439},  {386, 0, 547, 511},  {132, 0, 475, 439},  {258, 0, 540, 504},  {130, 0, 541, 505},
    {468, 0, 947, 911},  {460, 0, 879, 843},  {436, 1, 681, 645},  {2, 0, 541, 505},    {508, 3, 1836, 1800},
    {332, 0, 890, 854},  {380, 3, 1828, 1792}, {372, 1, 1384, 1348}, {464, 0, 844, 808}, {260, 0, 475, 439},
    {500, 2, 1539, 1503}, {500, 1, 1286, 1250}, {212, 0, 1003, 967}, {340, 0, 986, 950}, {508, 1, 1180, 1144},
    {180, 1, 681, 645},  {252, 3, 1828, 1792}, {204, 0, 873, 837},  {208, 0, 829, 793},  {308, 1, 681, 645},
    {84, 0, 993, 957},
};

} // namespace

// Starts at 155 and subtracts attenuations. It runs again at amplitude steps and sustain updates,
// so a changed volume or expression reaches a sounding partial at the next such call. The entry's
// kind, ampBias and ampVelocity must be set before it is called.
uint8_t levelSum(const Cm32lFirmware &fw, uint32_t p)
{
    const Cm32lState &s = *fw.state;
    const Cm32lTables &t = *fw.tables;
    const PartialEntry &e = s.partials[p];
    const uint8_t *b = e.params;
    const uint32_t part = std::min<uint8_t>(e.part, 8);
    const uint8_t *patch = s.memory.patch_temp[part];
    const PartRuntime &r = s.parts[part];
    int32_t level = 155;
    bool zero = false;
    // Once the running level has dropped below zero, the flag forces the sum to zero whatever
    // follows.
    auto sub = [&](int32_t v) {
        level -= v;
        zero = zero || level < 0;
    };
    // The odd partial of a pair skips the master, part and rhythm key attenuations and keeps only
    // those of its own parameters.
    const bool pairedOdd = (p & 1) && (e.kind & 0x20);
    if (!pairedOdd) {
        sub(t.masterVolumeAttenuation[std::min<uint8_t>(s.masterVolume, 100)]);
        sub(levelAtt(t, patch[kPatchOutputLevel]));
        sub(levelAtt(t, r.volume));
        sub(levelAtt(t, r.expression));
        // A negative rhythmKey marks a partial without a rhythm record, so it must be tested
        // before it is used as an index.
        if (e.rhythmKey >= 0)
            sub(levelAtt(t, s.memory.rhythmSetup[e.rhythmKey][1]));
    }
    sub(e.ampBias);
    sub(levelAtt(t, b[kTvaLevel]));
    sub(e.ampVelocity);
    if (zero)
        level = 0;
    level = std::min(level, 155);
    // Resonance is taken off after the clamp, so resonance 30 lowers a full 155 to 140, and a
    // level already at zero is held there by the last max.
    level -= b[kResonance] / 2;
    return uint8_t(std::max(level, 0));
}

namespace {

// The kind byte: PCM or synth, the pair flags, and the reverb and pan routing of the part or of
// the rhythm key record R.
uint8_t partialKind(const Cm32lTables &t, const uint8_t *patch, const uint8_t *R, uint8_t flags, const uint8_t *b)
{
    const bool pcm = flags & 1;
    uint8_t r = t.reverbRouting[(R ? R[3] : patch[kPatchReverbSwitch]) & 7];
    // Bit 7 of the routing entry asks for pan bits to be merged in. The flags pick one of four
    // 4-bit groups of the pan word: flags & 0x0C equal to 4 shifts by 4, and the low three bits of
    // that group are used.
    if (r & 0x80) {
        uint32_t pan = std::min<uint8_t>(R ? R[2] : patch[kPatchPanpot], 14);
        r = uint8_t((pcm ? r : (r & 0x1F)) | ((t.panRouting[pan] >> (flags & 0x0C)) & 7));
    }
    // A synth partial's kind has bit 7 clear on both routes, and cm32l_partial_event relies on
    // this to send ramp A events to the filter step.
    const uint8_t flagBits = pcm ? uint8_t(flags & 0xE0) : uint8_t((flags & 0x20) | (b[kWaveform] & 1) << 6);
    return uint8_t(flagBits | r);
}

// The setup write of the kind and mode (a PCM partial's wave record gives its mode, start byte
// and pitch offset); returns the pitch offset.
uint32_t setupWrites(Cm32lFirmware &fw, uint32_t p, PartialEntry &e, const uint8_t *b)
{
    const Cm32lTables &t = *fw.tables;
    PendingQueue &q = *fw.queue;
    const uint8_t kind = e.kind;
    // The kind byte is split into bits 7, 6, 5, 4-3 and 2-0; cm32l_partial_event repeats the same
    // split when it rewrites the set-up.
    const uint8_t k7 = kind >> 7, k6 = (kind >> 6) & 1, k5 = (kind >> 5) & 1, k34 = (kind >> 3) & 3, k02 = kind & 7;
    if (!(e.flags & 1)) {
        uint8_t u = uint8_t(b[kResonance] + 1);
        // Bits 2 to 4 of u are copied into the top three bits. Resonance 9 gives u = 10 and mode
        // 0x4A, and the queue gets the same two fields as 10 and 2.
        e.mode = uint8_t(((u << 3) & 0xE0) | u);
        q.push(kWriteSetup5, {uint8_t(p), k7, k6, k5, k34, k02, uint8_t(u & 0x1F), uint8_t((u >> 2) & 7)});
        // The two offsets differ by 0x1000, which is one octave in basePitch's units, so a set
        // waveform bit starts an octave lower.
        return (b[kWaveform] & 1) ? 0x810D : 0x910D;
    }
    uint32_t m = b[kPcmWave] + 128u * ((b[kWaveform] >> 1) & 3);
    // The mask wraps the wave number into the table and works as a modulo only if the wave count
    // is a power of two. Records are four bytes: start byte, mode byte, then the pitch offset
    // word.
    uint64_t at = uint64_t(t.map[kMapPcmWaves]) + 4 * (m & (t.map[kMapPcmWaveCount] - 1));
    uint8_t rec1 = t.byte(at + 1);
    // Bit 3 is forced on in the stored mode as well as in the queued write, so a later rewrite
    // from e.mode agrees with the first one.
    e.mode = uint8_t(rec1 | 8);
    q.push(kWriteSetup6, {uint8_t(p), k7, k6, k5, k34, k02, uint8_t(rec1 >> 4), uint8_t((rec1 & 0x0F) | 8)});
    e.startByte = t.byte(at);
    q.push(kWriteBytes3, {uint8_t(p), e.startByte, kind});
    return t.word(at + 2);
}

// The base pitch: coarse and fine pitch, the part's fine tune, the key through the key follow.
uint16_t basePitch(const Cm32lTables &t, const uint8_t *b, const uint8_t *patch, uint8_t key, uint32_t pitchOffset)
{
    const uint8_t k12 = uint8_t(key + 12);
    const uint32_t o = k12 / 12, sidx = k12 % 12;
    // An octave is 4096 units. Key 60 gives octave 6, and 4096 * 6 cancels 0x6000, so key follow
    // pivots around that key.
    int32_t keyPitch = s16(int32_t(t.semitonePitch[sidx]) + 4096 * int32_t(o) + t.semitonePitch[0] - 0x6000);
    // The key follow factor has 13 fraction bits, so an entry of 8192 follows the keyboard one to
    // one.
    int32_t pitch = t.finePitch[std::min<uint8_t>(b[kPitchFine], 100)] + t.coarsePitch[std::min<uint8_t>(b[kPitchCoarse], 96)] +
                    t.finePitch[std::min<uint8_t>(patch[kPatchFineTune], 100)] +
                    ((keyPitch * t.pitchKeyFollow[std::min<uint8_t>(b[kPitchKeyFollow], 16)]) >> 13) + int32_t(pitchOffset);
    return uint16_t(std::clamp(pitch, 0, 0xE800));
}

// A synth partial's cutoff and pulse width, and the start of its filter envelope; a PCM
// partial's ramp B at rest.
void filterStart(Cm32lFirmware &fw, uint32_t p, PartialEntry &e, const uint8_t *b, int32_t d, int32_t v)
{
    const Cm32lTables &t = *fw.tables;
    PendingQueue &q = *fw.queue;
    // Phase 6 is the filter's resting state, so a filter step on this partial would only write a
    // zero ramp.
    if (e.flags & 1) {
        q.push(kWriteRampB, {uint8_t(p), 0, 0, 0});
        e.filterPhase = 6;
        e.filterLevel = 0;
        return;
    }
    const uint8_t key = e.key, velocity = e.velocity;
    const int32_t biasPoint = b[kTvfBiasPoint];
    const int32_t eb = biasPoint - key;
    // The pitch key follow entry is subtracted, so the cutoff shifts with the key only where the
    // two settings differ.
    int32_t f = s8(int32_t(t.tvfKeyFollow[std::min<uint8_t>(b[kTvfKeyFollow], 16)]) -
                   t.tvfKeyFollow[std::min<uint8_t>(b[kPitchKeyFollow], 16)]) * d;
    const int32_t slope = t.tvfBiasSlope[std::min<uint8_t>(b[kTvfBiasLevel], 14)];
    // A bias point below 64 acts on keys under point + 33, and one from 64 up on keys over point -
    // 31. Both multiply the slope by a negative distance: point 30 with key 50 gives -13, point 90
    // with key 70 gives -11.
    if (biasPoint < 64 && s8(eb + 33) > 0)
        f += s8(-eb - 33) * slope;
    else if (biasPoint >= 64 && eb < 31)
        f += s8(eb - 31) * slope;
    int32_t c = f + 16 * (int32_t(b[kCutoff]) - 50);
    // A non-negative cutoff gives back whatever its sum with basePitch / 16 has above 3584, so
    // high notes are limited. With basePitch 0xC000 and c = 800, 3872 is 288 over and c becomes
    // 512. The base pitch must therefore be set before this function runs.
    if (c < 0)
        c = std::max(c, -2048);
    else
        c -= std::max(0, int32_t(s16(c + e.basePitch / 16 - 3584)));
    // Adds 2048 to centre the range and 8 to round: c = 0 becomes 128, c = -2048 becomes 0, and
    // large values stop at 255.
    uint8_t cutoff = uint8_t(std::min(((c + 2056) >> 4) & 0xFFF, 255));
    e.startByte = cutoff;
    // A velocity setting of 7 is neutral; others move the pulse width with the distance of the
    // velocity from 64.
    int32_t pw = std::clamp(int32_t(t.pulseWidth[std::min<uint8_t>(b[kPulseWidth], 100)]) + s8(int32_t(b[kPwVelocity]) - 7) * v, 0, 255);
    q.push(kWriteBytes2, {uint8_t(p), cutoff, uint8_t(pw)});

    // At velocity 64 the sensitivity cancels out and leaves 109. With key 60 and envelope depth
    // 100 that gives 10900 / 64 = 170. From 0x4000 up the quotient would exceed a byte, so 255 is
    // used.
    int32_t depth = (d >> (4 - std::min<uint8_t>(b[kTvfDepthKf], 4))) + ((((int32_t(b[kTvfEnvVelocity]) * velocity) >> 6) - b[kTvfEnvVelocity] + 109) & 0xFF);
    depth = depth > 0 ? depth * b[kTvfEnvDepth] : 0;
    e.filterDepth = uint8_t(depth >= 0x4000 ? 255 : depth / 64);
    // Setting 0 turns key follow off, and 5 or more uses the whole key distance. Setting 3 at key
    // 84 gives 24 >> 2 = 6, which shortens later segments by 6.
    e.filterTimeKf = int16_t(b[kTvfTimeKf] ? d >> (5 - std::min<uint8_t>(b[kTvfTimeKf], 5)) : 0);
    uint8_t level = uint8_t((e.filterDepth * b[kTvfLevels]) >> 8);
    int32_t time = int32_t(b[kTvfTimes]) - e.filterTimeKf;
    // The filter ramp starts from zero, so the first level is itself the distance to look up.
    uint8_t rate = time <= 0 ? 255 : uint8_t(std::max(int32_t(t.envelopeRate[level]) - time, 1));
    filterWrite(fw, p, level, rate);
    e.filterPhase = 1;
    e.filterLevel = level;
}

// The amplitude's key bias and velocity sensitivity, and the start of its envelope.
void amplitudeStart(Cm32lFirmware &fw, uint32_t p, PartialEntry &e, const uint8_t *b, int32_t d, int32_t v)
{
    const Cm32lTables &t = *fw.tables;
    uint32_t bias = 0;
    for (int k = 0; k < 2; ++k) {
        const int32_t point = b[kTvaBiasPoint1 + 2 * k];
        const int32_t slope = t.tvaBiasSlope[std::min<uint8_t>(b[kTvaBiasLevel1 + 2 * k], 12)];
        const int32_t eb = point - e.key;
        int32_t product = 0;
        // Uses the same key ranges as the filter bias, but the products are positive because they
        // add up to an attenuation.
        if (point >= 64 && eb < 31)
            product = (31 - eb) * slope;
        else if (point < 64 && s8(eb + 33) > 0)
            product = (eb + 33) * slope;
        // A product of 8192 would divide to 256, so it is capped at 255 before the two points are
        // summed.
        bias += product >= 8192 ? 255 : uint32_t(product / 32);
    }
    e.ampBias = uint8_t(std::min<uint32_t>(bias, 255));
    const int32_t j = s8(int32_t(b[kTvaVelocity]) - 50);
    // A setting of 50 gives no velocity effect. At 100, velocity 127 costs 50 - 49 = 1 and
    // velocity 0 costs 50 + 50 = 100; below 50 the direction turns round.
    e.ampVelocity = uint8_t(std::clamp(std::abs(j) - ((j * v) >> 6), 0, 255));

    // levelSum reads ampBias and ampVelocity, so both have to be stored first.
    e.ampBase = levelSum(fw, p);
    uint8_t level = e.ampBase;
    // With a zero first time the envelope begins at its first level in phase 1. Otherwise it goes
    // to the bare base level in phase 0, and the end of that ramp starts the timed attack.
    if (b[kTvaTimes] == 0) {
        level = uint8_t(std::min(255, e.ampBase + b[kTvaLevels]));
        e.ampPhase = 1;
    } else {
        e.ampPhase = 0;
    }
    ampWrite(fw, p, level, 0xFF);
    e.ampLevel = level;
    e.ampTimeKf = int16_t(b[kTvaTimeKf] ? d >> (5 - std::min<uint8_t>(b[kTvaTimeKf], 5)) : 0);
}

} // namespace

void cm32l_partial_setup(Cm32lFirmware &fw, uint32_t p, uint8_t flags, const uint8_t *b, uint32_t part, uint8_t key,
                         uint8_t velocity, int32_t rhythm)
{
    Cm32lState &s = *fw.state;
    PartialEntry &e = s.partials[p];
    // Resets the whole entry, so nothing of the previous note remains. The entry then keeps the
    // pointer b, and the parameters must stay valid for as long as the partial is stepped.
    e = PartialEntry{};
    e.flags = flags;
    e.params = b;
    e.key = key;
    e.part = uint8_t(part);
    e.velocity = velocity;
    e.rhythmKey = int16_t(rhythm);
    e.note = kEnd;
    const int32_t d = s8(int32_t(key) - 60), v = s8(int32_t(velocity) - 64);
    const uint8_t *patch = s.memory.patch_temp[std::min<uint32_t>(part, 8)];
    const uint8_t *R = rhythm >= 0 ? s.memory.rhythmSetup[rhythm] : nullptr;
    // 0xFFFF lies above the 0xE800 limit of normal pitch writes. It is queued before the other
    // set-up writes, as cm32l_partial_event also does.
    fw.queue->push(kWritePitch, {uint8_t(p), 0x00, 0xFF, 0xFF});
    // The kind has to exist before setupWrites queues it and before amplitudeStart reaches
    // levelSum, which tests its pair bit.
    e.kind = partialKind(*fw.tables, patch, R, flags, b);
    e.basePitch = basePitch(*fw.tables, b, patch, key, setupWrites(fw, p, e, b));
    filterStart(fw, p, e, b, d, v);
    amplitudeStart(fw, p, e, b, d, v);

    e.pitchVelocityScale = velocityScale(b, velocity);
    // The pitch starts on its first level without a ramp, and phase 0 makes the first
    // cm32l_pitch_step begin a segment at once.
    e.pitchCurrent = e.pitchTarget = pitchLevel(b, b[kPitchEnvLevels], e.pitchVelocityScale);
    e.pitchPhase = 0;
    e.lfoOffset = 0;
    e.pitchTimeKf = int16_t(b[kPitchEnvTimeKf] ? d >> (5 - std::min<uint8_t>(b[kPitchEnvTimeKf], 5)) : 0);
}

// Called when a ramp has ended: moves to the next phase and queues its ramp. A true result means
// both ramps were zeroed, and the caller then has to free the partial.
bool cm32l_amplitude_step(Cm32lFirmware &fw, uint32_t p)
{
    const Cm32lTables &t = *fw.tables;
    PartialEntry &e = fw.state->partials[p];
    const uint8_t *b = e.params;
    const uint32_t old = e.ampPhase;
    if (old >= 6) {
        zeroRamps(fw, p);
        return true;
    }
    const uint32_t next = old + 1;
    e.ampPhase = uint8_t(next);
    uint8_t target;
    int32_t time;
    const uint8_t sustain = b[kTvaLevels + 3];
    // True when all levels from the coming phase on are zero. The target must then be 0 outright,
    // because the normal sum would stop at the base level Q and stay audible.
    const bool silentRest = sustain == 0 && (next == 4 || (b[kTvaLevels + 2] == 0 && next == 3) ||
                                             (b[kTvaLevels + 2] == 0 && b[kTvaLevels + 1] == 0 && next == 2) ||
                                             (b[kTvaLevels + 2] == 0 && b[kTvaLevels + 1] == 0 && b[kTvaLevels] == 0));
    if (silentRest) {
        target = 0;
        time = b[kTvaTimes + old];
    } else {
        const uint8_t Q = levelSum(fw, p);
        e.ampBase = Q;
        // From phase 4 or 5 the envelope holds at the sustain level with rate 0, or, if the low
        // bit of envelopeMode is set, releases to zero. Release sets phase 6, so the end of that
        // ramp finishes the partial.
        if (old == 4 || old == 5) {
            if (sustain == 0) {
                zeroRamps(fw, p);
                return true;
            }
            uint8_t rate;
            if (!(e.envelopeMode & 1)) {
                target = uint8_t(std::min(255, Q + sustain));
                rate = 0;
            } else {
                e.ampPhase = 6;
                target = 0;
                rate = releaseRate(b[kTvaTimes + 4]);
            }
            e.ampLevel = target;
            e.ampRate = rate;
            ampWrite(fw, p, target, rate);
            return false;
        }
        target = uint8_t(std::min(255, Q + b[kTvaLevels + old]));
        time = b[kTvaTimes + old];
    }
    // The first segment is shortened by velocity, later ones by key follow. Time velocity 4 at
    // velocity 127 gives 63 >> 2 = 15.
    const int32_t lower = old == 0 ? (s8(int32_t(e.velocity) - 64) >> (6 - std::min<uint8_t>(b[kTvaTimeVelocity], 6))) : e.ampTimeKf;
    uint8_t rate;
    // A time used up by the adjustment jumps to the target. A first segment with a non-zero time
    // is exempt and runs with D = 1. Bit 7 of these jump rates is opposite to segmentRate's: clear
    // for falling, set for rising.
    if (time <= lower && !(old == 0 && b[kTvaTimes] != 0)) {
        rate = target < e.ampLevel ? 0x7F : 0xFF;
    } else {
        int32_t D = time > lower ? time - lower : 1;
        rate = segmentRate(t, e.ampLevel, target, D);
    }
    // Stored after segmentRate, which may have moved the target by one; the next distance is
    // measured from this value.
    e.ampLevel = target;
    e.ampRate = rate;
    ampWrite(fw, p, target, rate);
    return false;
}

// Follows the amplitude's phases but does not end the partial: after release it just keeps ramp A
// at zero. Levels are scaled by filterDepth instead of being added to a base.
void cm32l_filter_step(Cm32lFirmware &fw, uint32_t p)
{
    const Cm32lTables &t = *fw.tables;
    PartialEntry &e = fw.state->partials[p];
    const uint8_t *b = e.params;
    const uint32_t old = e.filterPhase;
    if (old >= 6) {
        fw.queue->push(kWriteRampA, {uint8_t(p), 0, 0, 0});
        return;
    }
    e.filterPhase = uint8_t(old + 1);
    uint8_t target, rate;
    if (old == 4 || old == 5) {
        if (e.envelopeMode & 1) {
            e.filterPhase = 6;
            target = 0;
            rate = releaseRate(b[kTvfTimes + 4]);
        } else {
            target = uint8_t((b[kTvfLevels + 3] * e.filterDepth) >> 8);
            rate = 0;
        }
    } else {
        target = uint8_t((b[kTvfLevels + std::min<uint32_t>(old, 3)] * e.filterDepth) >> 8);
        const int32_t time = b[kTvfTimes + std::min<uint32_t>(old, 4)];
        if (time <= e.filterTimeKf)
            rate = target < e.filterLevel ? 0x7F : 0xFF;
        else
            rate = segmentRate(t, e.filterLevel, target, time - e.filterTimeKf);
    }
    e.filterLevel = target;
    filterWrite(fw, p, target, rate);
}

void cm32l_sustain_update(Cm32lFirmware &fw, uint32_t p)
{
    const Cm32lTables &t = *fw.tables;
    PartialEntry &e = fw.state->partials[p];
    const uint8_t f = uint8_t(std::min(255, levelSum(fw, p) + e.params[57]));
    const uint8_t cur = e.ampLevel;
    // Both directions use the table entry minus 2. Adding 126 also brings in the falling bit: an
    // entry of 100 gives 226, which is 0x80 | 98.
    uint8_t rate = f < cur ? uint8_t((t.envelopeRate[cur - f] + 126) | 0x80) : uint8_t(t.envelopeRate[f - cur] - 2);
    e.ampLevel = f;
    // Phase 4 makes the end of this ramp enter the hold or release branch of cm32l_amplitude_step.
    e.ampPhase = 4;
    ampWrite(fw, p, f, rate);
}

// The result is a path class, not a status: 0 for an unused partial, 2 for a filter step, 4 for an
// amplitude step and 28 for a freed partial. cm32l_answer_partial_event turns it into elapsed
// time.
uint32_t cm32l_partial_event(Cm32lFirmware &fw, uint8_t code, uint32_t half)
{
    Cm32lState &s = *fw.state;
    // Codes without bit 7 carry the index plus one, modulo 32: 1 means index 0, and 0 means index
    // 31.
    const uint32_t index = (code & 0x80) ? (code & 31) : ((code & 31) + 31) & 31;
    const uint32_t p = half * 32 + index;
    const uint8_t c = codeOf(p);
    PartialEntry &e = s.partials[p];
    if (s.pool.state[c] == kSlotFree || !e.params) {
        fw.queue->push(kWritePitch, {uint8_t(p), 0x00, 0x80, 0xFF});
        return 0;
    }
    auto freeIt = [&](uint8_t oddX) {
        if (p & 1) {
            cm32l_free_partial(fw, c, oddX);
            return;
        }
        const uint8_t partner = uint8_t(c + 2);
        if (s.pool.chain[c] == partner) {
            // The partner's kind copy is read before the first free; its 0x20 bit decides whether
            // the partner is freed too, and the first call's result is handed to the second.
            const uint8_t copy = s.pool.kindCopy[partner];
            const uint8_t x = cm32l_free_partial(fw, c, copy);
            if (copy & 0x20)
                cm32l_free_partial(fw, partner, x);
        } else {
            cm32l_free_partial(fw, c, partner);
        }
    };
    if (code & 0x80) {
        if (!(code & 0x20) && !(e.kind & 0x80)) {
            cm32l_filter_step(fw, p);
            return 2;
        }
        // Saved first because the step advances ampPhase, while an odd partial's free takes the
        // old phase plus one.
        const uint8_t oldPhase = e.ampPhase;
        if (!cm32l_amplitude_step(fw, p))
            return 4;
        freeIt(uint8_t(oldPhase + 1));
        return 28;
    }
    const uint8_t k7 = e.kind >> 7, k6 = (e.kind >> 6) & 1, k5 = (e.kind >> 5) & 1, k34 = (e.kind >> 3) & 3,
                  k02 = e.kind & 7;
    fw.queue->push(kWritePitch, {uint8_t(p), 0x00, 0xFF, 0xFF});
    for (int i = 0; i < 2; ++i)
        fw.queue->push(kWriteSetup6, {uint8_t(p), k7, k6, k5, k34, k02, uint8_t(((e.mode >> 4) & 7) | 8),
                                      uint8_t(e.mode & 0x0F)});
    // Forcing phase 6 makes the step zero both ramps and report the end, so its result need not be
    // tested.
    e.ampPhase = 6;
    cm32l_amplitude_step(fw, p);
    freeIt(7);
    return 28;
}

uint64_t cm32l_answer_partial_event(Cm32lRuntime &rt, uint64_t t, uint64_t, uint8_t code, uint32_t half)
{
    Cm32lFirmware &fw = *rt.firmware;
    Cm32lGenerator &g = *rt.generator;
    PendingQueue &q = *fw.queue;
    for (int round = 0; round < 8; ++round) {
        const uint64_t before = q.count;
        const uint32_t answer = cm32l_partial_event(fw, code, half);
        const uint64_t n = q.count - before;
        switch (answer) {
        case 0: t += 147; break;
        case 2: t += 382; break;
        case 4: t += 603; break;
        // A freed partial's time depends on how many writes this event queued, counted from before
        // the call so that older records are left out.
        default: t += n <= 3 ? 634 : n == 4 ? 970 : 673; break;
        }
        // Applies the whole queue at the advanced time, including records that were waiting before
        // this event.
        for (uint64_t i = 0; i < q.count; ++i)
            cm32l_apply_write_now(g, t, q.records[i]);
        q.count = 0;
        const uint32_t index = (code & 0x80) ? (code & 31) : ((code & 31) + 31) & 31;
        const uint32_t p = half * 32 + index;
        // Stops while the generator still has this partial pending; otherwise an event that is
        // already due is answered in the same call, up to eight rounds.
        if (n == 0 || (g.pending >> p & 1))
            break;
        EventEntry next = cm32l_next_event(g.half[half], index);
        // Keys are in 1/32 of a time step, so this leaves events later than the generator's
        // current step for another call.
        if (next.key >= (g.time + 1) * 32)
            break;
        code = next.code;
    }
    return t;
}

// Measures elapsed time against t1 but schedules the next end tick from t2. The result holds path
// bits in the low half and the count of zero-time segments above them, for cm32l_pitch_step_cost.
uint32_t cm32l_pitch_step(Cm32lFirmware &fw, uint32_t p, uint16_t t1, uint16_t t2)
{
    Cm32lState &s = *fw.state;
    const Cm32lTables &t = *fw.tables;
    PartialEntry &e = s.partials[p];
    const uint8_t *b = e.params;
    uint32_t code = 0, skipped = 0;
    auto exitWith = [&](int32_t value) {
        int32_t reg = int32_t(e.basePitch) + value;
        // Master tune is left out for a partial whose kind has bit 7 and whose mode has bit 0 set.
        if (!((e.kind & 0x80) && (e.mode & 1))) {
            reg += s.masterTuneOffset;
            code |= 0x80;
        }
        if (b[kBenderSwitch] & 1) {
            reg += s.parts[std::min<uint8_t>(e.part, 8)].bend;
            code |= 0x100;
        }
        reg = std::clamp(reg, 0, 0xE800);
        fw.queue->push(kWritePitch, {uint8_t(p), 0, uint8_t(reg), uint8_t(reg >> 8)});
        return code | skipped << 16;
    };
    if (!b)
        return exitWith(0);
    const uint32_t phase = e.pitchPhase;
    if (phase != 5 && phase != 0) {
        // The signed 16-bit difference survives a wrap of the tick counter: end 0x0010 and now
        // 0xFFF0 give -32, still running. This needs segments of at most 0x7FFF ticks, which the
        // end tick calculation ensures.
        const int16_t elapsed = s16(int32_t(t1) - int32_t(e.pitchEndTick));
        if (elapsed < 0) {
            const uint32_t k = e.pitchShift;
            // A flat segment's shift reaches 35; past 31 the signed value is all sign bits.
            const uint32_t s1 = k >= 14 ? std::min<uint32_t>(k - 13, 31) : 0, s2 = std::min<uint32_t>(k, 13);
            // Works backwards from the end: elapsed is negative and shrinks to zero, so the pitch
            // closes in on the target without accumulated error. A shift of 17 is taken as 4
            // before the multiply and 13 after it.
            const int32_t value =
                e.lfoOffset + e.pitchTarget + (((int32_t(elapsed) >> s1) * e.pitchIncrement) >> s2);
            e.pitchCurrent = s16(value);
            code |= 2;
            return exitWith(e.pitchCurrent);
        }
    }
    // Phase 5 moves on from the current pitch at once, without first jumping to the old target.
    bool envelopeFirst = phase == 5;
    for (int pass = 0; pass < 16; ++pass) {
        int32_t rampTarget, tau;
        if (!envelopeFirst) {
            e.pitchCurrent = s16(e.lfoOffset + e.pitchTarget);
            code |= 4;
            if (e.pitchPhase == 6)
                return exitWith(e.pitchCurrent);
        }
        envelopeFirst = false;
        // Phases 3 and 4 do not advance here; each finished segment starts another LFO swing.
        if (e.pitchPhase == 3 || e.pitchPhase == 4) {
            int32_t L = (int32_t(b[kLfoModulation]) * s.parts[std::min<uint8_t>(e.part, 8)].modulation) >> 7;
            // The sum wraps in eight bits while bit 8 of the modulation part is kept. Sensitivity
            // 100 with modulation 64 gives 50, and depth 20 makes it 70, a swing of 140 either
            // way.
            L = (L & 0x100) | ((b[kLfoDepth] + L) & 0xFF);
            // The sign of the last increment picks the opposite direction, which makes the LFO
            // alternate around the envelope target.
            e.lfoOffset = s16(e.pitchIncrement < 0 ? 2 * L : -2 * L);
            rampTarget = e.pitchTarget + e.lfoOffset;
            tau = 100 - int32_t(b[kLfoRate]);
            code |= 8;
        } else {
            const uint32_t o = e.pitchPhase;
            const uint32_t next = o + 1;
            e.pitchPhase = uint8_t(next);
            // Phases 0 to 2 lead to levels 1 to 3, while phase 5 leads to level 4 with the time
            // just before it.
            const uint32_t i = next == 6 ? o - 1 : o + 1;
            e.pitchTarget = pitchLevel(b, b[kPitchEnvLevels + std::min<uint32_t>(i, 4)], e.pitchVelocityScale);
            const int32_t tp = std::max(int32_t(b[kPitchEnvTimes - 1 + std::min<uint32_t>(i, 4)]) - e.pitchTimeKf, 0);
            code |= 0x10;
            // A segment without time is skipped in the same call: the next pass jumps to its
            // target and goes on to the following phase.
            if (tp == 0) {
                code |= 0x20;
                ++skipped;
                continue;
            }
            tau = tp - 1;
            rampTarget = e.pitchTarget + e.lfoOffset;
        }
        code |= 0x40;
        int32_t diff = rampTarget - e.pitchCurrent;
        diff = std::clamp(diff, -0x7FFF, 0x7FFF);
        const uint32_t magnitude = uint32_t(std::abs(diff)) << 16;
        uint32_t n = 0;
        // Normalises the distance so the division keeps its precision, and n is undone later
        // through pitchShift. A distance of 0x100 becomes 0x01000000 and needs n = 7.
        while (n < 31 && magnitude && !((magnitude << n) & 0x80000000u))
            ++n;
        if (!magnitude)
            n = 31;
        const uint32_t tq = uint32_t(std::max(tau, 0));
        e.pitchShift = uint8_t(n + ((tq / 8) & 0x0F) + 2);
        // The time splits into a table entry from its low three bits and a power of two from the
        // rest, so eight steps more double the length until the cap of 12.
        const int32_t divisor = t.envelopeTime[tq & 7];
        int32_t increment = 0;
        if (divisor > 0) {
            uint32_t top = ((magnitude << n) >> 1) & 0x7FFF0000u;
            increment = s16(int32_t((top / uint32_t(divisor)) >> 1));
            if (diff < 0)
                increment = -increment;
        }
        e.pitchIncrement = s16(increment);
        const uint32_t q8 = std::min<uint32_t>(tq / 8, 12);
        e.pitchEndTick = uint16_t(t2 + std::min<uint32_t>(uint32_t(std::max(divisor, 0)) >> (12 - q8), 0x7FFF));
        return exitWith(e.pitchCurrent);
    }
    return exitWith(e.pitchCurrent);
}

PitchCost cm32l_pitch_step_cost(uint32_t path)
{
    const uint32_t codeBits = path & 0xFFFF, count = (path >> 16) & 0xFF;
    // An exact match of bits and skip count wins. Other paths borrow a typical row, tested in
    // order: running segment, LFO, envelope, then target held.
    for (const auto &row : kPitchCost)
        if (row[0] == codeBits && row[1] == count)
            return {row[2], row[3]};
    auto rowOf = [](uint32_t c) {
        for (const auto &row : kPitchCost)
            if (row[0] == c && row[1] == 0)
                return PitchCost{row[2], row[3]};
        return PitchCost{475, 439};
    };
    if (codeBits & 2)
        return rowOf(386);
    if (codeBits & 8)
        return rowOf(460);
    if (codeBits & 0x10)
        return rowOf(468);
    return rowOf(388);
}

} // namespace cm64
