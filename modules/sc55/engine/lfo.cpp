// The two LFOs of a voice.
#include <cstdlib>

#include "modules/sc55/engine/voice_dsp.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

// Entry 129 is a small negative number stored in an unsigned byte, while entries up to 128 use the
// full range to 255 and must stay unsigned.
int sineEntry(const uint8_t *sine, int j) { return j < 129 ? sine[j] : int(int8_t(sine[j])); }

// Scales the magnitude so both signs round towards zero. A fade of 0xFFFF falls just short of the
// full depth (256 gives 255), which is why step_lfo copies the depths once the fade is complete.
int16_t faded(int16_t depth, uint16_t fade)
{
    return int16_t(depth < 0 ? -((fade * -int32_t(depth)) >> 16) : (fade * int32_t(depth)) >> 16);
}

// Advances the phase by s and writes the output. Returns 1 when a value was produced and 0 for a
// waveform it does not know.
int lfo_wave(LfoBlock &o, uint32_t s, const uint8_t *sine, voice_generator &g)
{
    switch (o.waveform) {
    case 0: {
        uint16_t p = uint16_t(o.phase + s);
        o.phase = p;
        // Folds the phase onto the half period in the table: the first half reads it backwards as
        // positive, the second forwards as negative. Phase 0x4000 reads entry 64 and gives 32640;
        // 0xC000 gives -32640.
        uint32_t c = p >= 0x8000 ? p & 0x7FFF : 0x8000 - p;
        int i = int(c >> 8), f = int(c & 255);
        int v = ((sineEntry(sine, i + 1) - sineEntry(sine, i)) * f + sineEntry(sine, i) * 256) >> 1;
        o.output = int16_t(p > 0x8000 ? -v : v);
        return 1;
    }
    case 1:
        o.phase = uint16_t(o.phase + s);
        o.output = o.phase < 0x8000 ? 32767 : -32767;
        return 1;
    case 2:
        o.phase = uint16_t(o.phase + s);
        // Rises from -32768 at phase 0 through 0 at 0x8000.
        o.output = int16_t(uint16_t(o.phase - 32768));
        return 1;
    case 3: {
        uint16_t p = uint16_t(o.phase + s);
        o.phase = p;
        if (p == 0x8000) {
            o.output = 0;
        } else if (p < 0x8000) {
            // The formula below would give 0x8000 at this point, which turns into -32768 in 16
            // bits, so the peak is set by hand.
            if (p == 0x4000) {
                o.output = 32767;
            } else {
                int d = 0x8000 - p;
                o.output = int16_t(uint16_t(0x8000 - 2 * std::abs(d - 0x4000)));
            }
        } else {
            int d = p - 0x8000;
            o.output = int16_t(2 * std::abs(d - 0x4000));
        }
        return 1;
    }
    case 4:
    case 5:
    case 6: {
        // The random waveforms run at double speed. A step of 0x8000 or more covers a full doubled
        // cycle, so it draws a new target even when the masked sum shows no carry.
        uint32_t sum = uint32_t(o.phase) + 2 * (s & 0x7FFF);
        o.phase = uint16_t(sum);
        if (sum > 0xFFFF || s >= 0x8000)
            o.random_target = int16_t(g.noise);
        if (o.waveform == 4) {
            o.output = o.random_target;
        } else {
            int d = o.random_target - o.smoothed;
            // The output follows the target by at most 80 per call, whatever the number of ticks,
            // so a jump of 8000 takes 100 calls.
            d = d > 80 ? 80 : d < -80 ? -80 : d;
            o.smoothed = int16_t(o.smoothed + d);
            o.output = o.smoothed;
        }
        return 1;
    }
    }
    return 0;
}

} // namespace

// Works on the low four bits: 0 to 3 stand for themselves, 8 to 10 become 4 to 6, and the rest
// fall back to 0. The upper bits carry the start phase and the follow flag, so 0x59 gives 5.
int lfoWaveformCode(uint8_t w)
{
    if ((w & 0x0C) == 0)
        return w & 15;
    int n = w & 15;
    return n == 8 ? 4 : n == 9 ? 5 : n == 10 ? 6 : 0;
}

// Bit 7 of h is the sign and b is an offset centred on 64, counted double. With b = 74, a depth of
// 20 reads entry 40, but -20 reads entry 0: the offset moves the signed depth upwards, and the
// clamp keeps the sign from flipping.
int signedDepth(uint8_t h, uint8_t b, const uint16_t *table, int base)
{
    int offset = 2 * b - 128;
    int o = (h & 0x80) ? (h & 127) - offset : (h & 127) + offset;
    o = o < 0 ? 0 : o > 127 ? 127 : o;
    int d = table[base + o];
    return (h & 0x80) ? -d : d;
}

// Runs delay, then fade-in, then the wave, for n ticks at once. The wave keeps moving during the
// delay; only the faded depths wait.
int step_lfo(LfoBlock &o, int n, const uint16_t *rates, const uint8_t *sine, voice_generator &g)
{
    if (o.waveform > 6)
        return 0;
    uint32_t delay = uint32_t(o.delay_position) + uint32_t(o.delay_step) * uint32_t(n);
    o.delay_position = uint16_t(delay > 0xFFFF ? 0xFFFF : delay);
    // The fade starts in the same call that completes the delay. With a delay step of 0 this point
    // is not reached from a fresh start, and the faded depths stay 0.
    if (o.delay_position == 0xFFFF) {
        if (o.fade_level == 0xFFFF) {
            o.faded_amp = o.amp_depth;
            o.faded_filter = o.filter_depth;
            o.faded_pitch = o.pitch_depth;
        } else {
            uint32_t fade = uint32_t(o.fade_level) + uint32_t(o.fade_step) * uint32_t(n);
            o.fade_level = uint16_t(fade > 0xFFFF ? 0xFFFF : fade);
            o.faded_amp = faded(o.amp_depth, o.fade_level);
            o.faded_filter = faded(o.filter_depth, o.fade_level);
            o.faded_pitch = faded(o.pitch_depth, o.fade_level);
        }
    }
    uint32_t r = uint16_t(rates[o.rate & 0xFF] + o.rate_control);
    // A negative sum wraps to a large 16-bit number, so the sign of the control tells the two
    // cases apart: 100 - 300 gives 65336 and becomes 0, while a real excess becomes 10486.
    if (r > 10486)
        r = o.rate_control < 0 ? 0 : 10486;
    return lfo_wave(o, r * uint32_t(n), sine, g);
}

// Sets the pitch depth but not the amp and filter depths, which load_lfo_depths must supply
// beforehand.
void start_lfo1(LfoBlock &o, const Lfo1Params &set, const native_sound_data &sound, const uint8_t *sine,
                voice_generator &g)
{
    const uint16_t *t = sound.s12.lfo_time;
    const uint8_t *b = set.b;
    o.faded_amp = o.faded_filter = o.faded_pitch = 0;
    o.delay_position = 0;
    o.fade_level = 0;
    o.waveform = uint8_t(lfoWaveformCode(b[0]));
    // The top two bits choose the starting quarter of the cycle: 0x40 gives phase 0x4000.
    o.phase = uint16_t((b[0] << 8) & 0xC000);
    int d = b[2] + 2 * b[7] - 128;
    d = d < 0 ? 0 : d > 127 ? 127 : d;
    // Bit 7 of the delay byte gives a step of 0, which holds the delay without end.
    o.delay_step = (b[2] & 0x80) ? 0 : t[d];
    o.fade_step = t[b[3]];
    o.pitch_depth = int16_t(signedDepth(b[4], b[6], t, 384));
    int rate = b[1] + b[5] - 64;
    o.rate = uint8_t(rate < 0 ? 0 : rate > 127 ? 127 : rate);
    o.random_target = o.smoothed = int16_t(g.noise);
    // One tick is run at once so that the voice has an output before the first regular step.
    step_lfo(o, 1, sound.s11.lfo_rate, sine, g);
}

// Takes over the source's motion, delay and fade but applies them to this voice's own depths, so
// the two stay in step without sounding equally strong.
bool followLfo1(Lfo1Record &dst, const Lfo1Record &src, const Lfo1Params &set, const uint16_t *lfo_time)
{
    if (set.b[6] & 0x80 || src.sync_source > 128)
        return false;
    LfoBlock &o = dst.osc;
    const LfoBlock &s = src.osc;
    followLfoMotion(o, s);
    o.waveform = s.waveform;
    o.delay_step = s.delay_step;
    dst.sync_source = src.sync_source;
    dst.rate_copy = src.rate_copy;
    dst.after_rate = src.after_rate;
    if (s.delay_position == 0xFFFF) {
        // At full fade the depth is used as it is, since faded would lose up to one unit.
        uint16_t fade = s.fade_level;
        o.faded_amp = fade == 0xFFFF ? o.amp_depth : faded(o.amp_depth, fade);
        o.faded_filter = fade == 0xFFFF ? o.filter_depth : faded(o.filter_depth, fade);
        o.pitch_depth = int16_t(signedDepth(set.b[4], set.b[6], lfo_time, 384));
        o.faded_pitch = faded(o.pitch_depth, fade);
    } else {
        o.faded_amp = o.faded_filter = o.faded_pitch = 0;
    }
    return true;
}

// Returns 0 on bad input, 1 for a fresh start and 2 when following another voice. The record's
// part, match and instrument must be set before the call, as they decide which voice fits.
int init_lfo1(VoiceSection &vs, int voice, const Lfo1Params &set, const native_sound_data &sound, const uint8_t *sine,
              voice_generator &g)
{
    if (voice < 0 || voice > 127 || (set.b[5] & 0x80) || (set.b[6] & 0x80) || (set.b[7] & 0x80))
        return 0;
    Lfo1Record &l = vs.lfo1[voice];
    if (set.b[0] & 0x10) {
        // The search runs from voice 127 down, and the first match decides: if it cannot be
        // followed, the call fails without trying another.
        for (int v = 127; v >= 0; --v) {
            if (v == voice)
                continue;
            const Lfo1Record &s = vs.lfo1[v];
            if (s.phase_code > 12 || s.part != l.part || s.match != l.match || s.instrument != l.instrument)
                continue;
            if (!followLfo1(l, s, set, sound.s12.lfo_time))
                return 0;
            return 2;
        }
    }
    l.sync_source = 128;
    l.after_rate = 0;
    start_lfo1(l.osc, set, sound, sine, g);
    l.rate_copy = set.b[1];
    return 1;
}

int init_lfo2(VoiceSection &vs, int voice, const uint8_t *partial, const native_sound_data &sound, const uint8_t *sine,
              voice_generator &g)
{
    if (voice < 0 || voice > 127)
        return 0;
    Lfo2Record &l = vs.lfo2[voice];
    const uint16_t *t = sound.s12.lfo_time;
    uint8_t w = partial[22];
    if (w & 0x10) {
        for (int v = 127; v >= 0; --v) {
            if (v == voice)
                continue;
            const Lfo2Record &s = vs.lfo2[v];
            if (s.phase_code > 12 || s.part != l.part || s.partial != l.partial || s.instrument != l.instrument)
                continue;
            // The whole oscillator is copied, which would also replace this voice's depths, so
            // they are saved and put back. The faded values remain the source's until the next
            // step.
            LfoBlock own = l.osc;
            l.osc = s.osc;
            l.osc.amp_depth = own.amp_depth;
            l.osc.filter_depth = own.filter_depth;
            l.osc.pitch_depth = own.pitch_depth;
            l.synced = 255;
            // Records the voice being followed; 128 stands for none.
            vs.lfo2_sync[voice] = uint8_t(v);
            return 2;
        }
    }
    LfoBlock &o = l.osc;
    l.synced = 0;
    o.faded_amp = o.faded_filter = o.faded_pitch = 0;
    o.delay_position = 0;
    o.fade_level = 0;
    o.output = 0;
    o.waveform = uint8_t(lfoWaveformCode(w));
    o.phase = uint16_t((w << 8) & 0xC000);
    o.delay_step = (partial[24] & 0x80) ? 0 : t[partial[24]];
    o.fade_step = t[partial[25]];
    o.rate = partial[23];
    o.random_target = o.smoothed = int16_t(g.noise);
    step_lfo(o, 1, sound.s11.lfo_rate, sine, g);
    vs.lfo2_sync[voice] = 128;
    return 1;
}

// Depth bytes hold a sign in bit 7 and a magnitude below it. Amp depth is linear, so 0x81 gives
// -256, while filter and pitch go through the table from 256 and 384. LFO 1's pitch byte is
// returned raw, because start_lfo1 and followLfo1 add the part's offset first.
uint8_t load_lfo_depths(const uint8_t *p, Lfo1Record &l1, Lfo2Record &l2, const uint16_t *t)
{
    auto sign = [](uint8_t b, int v) { return int16_t((b & 0x80) ? -v : v); };
    l1.osc.amp_depth = sign(p[90], (p[90] & 127) * 256);
    l2.osc.amp_depth = sign(p[91], (p[91] & 127) * 256);
    l1.osc.filter_depth = sign(p[60], t[256 + (p[60] & 127)]);
    l2.osc.filter_depth = sign(p[61], t[256 + (p[61] & 127)]);
    l2.osc.pitch_depth = sign(p[33], t[384 + (p[33] & 127)]);
    return p[32];
}

} // namespace sc55
