// The voice steps on the firmware's grids: filter envelope and filter LFO every 441 samples,
// pitch-envelope stages, LFO delay and fade and sample-and-hold pitch every 882, portamento.
#include <algorithm>
#include <cstdlib>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/voices/vibrato_curves.h"

namespace zez2000 {

namespace {

// Level x in 0..127 is centred on 64 and pulled toward zero by a velocity factor k in 256ths;
// E[46] = 64 gives k = 0. With x = 96, E[46] = 48 and a curve value c of 32, d starts at 64, k =
// 16 * 32 * 9 >> 5 = 144, d loses 36 and the result is 28 * 64 = 1792.
int scale_level(const flash_view &f, const uint8_t *E, int soft, int x)
{
    const int c = f.u8(flash_map::kFilterVelocityCurves + (E[8] ? 128 : 0) + (soft & 0x7F));
    int d = 2 * x - 128;
    const int k = ((std::abs(E[46] - 64) * (E[46] < 64 ? c : 128 - c) * 9) >> 5) & 0xFF;
    d -= k * d / 256;
    return d * 64;
}

int key_scaling_note(const voice_record &r) { return r.drum ? 64 : r.note; }

// Key scaling of the envelope rates, zero at E[48] = 64 or at note E[49]. Note 72 with E[49] = 60
// and E[48] = 80 adds 12 * 16 / 16 = 12; drums count as note 64 whatever key was struck.
int feg_ks(const voice_record &r)
{
    const uint8_t *E = r.element;
    return E[48] == 64 ? 0 : ((key_scaling_note(r) - E[49]) * (E[48] - 64)) / 16;
}

// Signed change per 441-sample tick. 0x8000 is not an amount but a mark that filter_tick reads as
// "finish this stage at the next tick"; it replaces the table once the sum reaches 63, and sums
// below 0 use entry 0.
int step_toward(const flash_view &f, int rate, int offset, int current, int target)
{
    if (rate + offset >= 63)
        return 0x8000;
    const int m = f.u16(flash_map::kFilterStepSizes + 2u * uint32_t(std::max(rate + offset, 0)));
    return target < current ? -m : m;
}

// Triangle over a 15-bit phase: 0 at phase 0, 8192 at 8192, 0 at 16384, -8192 at 24576. saw15
// spans nearly the same range, so both shapes share one depth scaling.
int triangle15(int p)
{
    const int h = p & 0x7FFF;
    if (h < 8192)
        return h;
    if (h < 24576)
        return 16384 - h;
    return h - 32768;
}

// The xor and subtraction sign-extend the 15-bit phase: 0x3FFF gives 8191 after halving and 0x4000
// wraps to -8192.
int saw15(int p) { return ((((p & 0x7FFF) ^ 0x4000) - 0x4000)) / 2; }

} // namespace

// First time at or after x on the 441-sample grid of the voice's group of 32. With tick_phase_b =
// 0, voice 40 has phase (441 + 2) >> 2 = 110, so x = 1000 tries 882 + 110 = 992, which is past,
// and returns 1433.
uint64_t voice_manager::group_grid(int v, uint64_t x) const
{
    const uint64_t ph = ((441ull * uint64_t(v / 32) + tick_phase_b + 2) >> 2) % 441;
    uint64_t t = (x / 441) * 441 + ph;
    if (t < x)
        t += 441;
    return t;
}

void voice_manager::feg_attack_step(int v)
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const int pa = params[kPartRecord * (r.part & 63) + 0x1A];
    int rate = E[50];
    // 64 is neutral. Above it the mapped rate can only lower the element's rate, below it only
    // raise it, and the raise applies only when the attack does not fall (E[55] >= E[54]).
    if ((pa >= 64 && pa != 64) || (pa < 64 && E[55] >= E[54])) {
        const int w = flash.u8(flash_map::kFilterRateMap + pa);
        rate = pa > 64 ? std::min(w, rate) : std::max(w, rate);
    }
    // Only key scaling takes part in the test for an immediate attack. The velocity share of
    // feg_rate_offset affects the table index alone, which is clamped to 62, so velocity by itself
    // does not make the attack jump.
    const int ks = feg_ks(r);
    if (rate > 62 || rate + ks >= 63) {
        r.feg_step = 0x8000;
        return;
    }
    const int m =
        flash.u16(flash_map::kFilterStepSizes + 2u * uint32_t(std::min(std::max(rate + r.feg_rate_offset, 0), 62)));
    r.feg_step = r.feg_target < r.feg_current ? -m : m;
}

// Ends the current stage: the level snaps to its target, removing any overshoot, and the next
// stage with a different level is loaded. Stages run 0, 1, 2, then 3 as hold; stage 9, set by
// feg_release, matches no branch and just stops with a step of 0.
void voice_manager::feg_advance(int v)
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const int pd = params[kPartRecord * (r.part & 63) + 0x1B];
    r.feg_current = r.feg_target;
    int stage = r.feg_stage;
    if (stage == 0) {
        // Equal element levels mean there is nothing to travel, so stage 1 is passed over in the
        // same call instead of costing a tick.
        if (E[55] != E[56]) {
            r.feg_stage = 1;
            r.feg_target = scale_level(flash, E, r.feg_velocity_soft, E[56]);
            r.feg_step = step_toward(flash, E[51], r.feg_rate_offset, r.feg_current, r.feg_target);
            return;
        }
        stage = 1;
    }
    if (stage == 1) {
        if (E[56] != E[57]) {
            int rate = E[52];
            if (pd != 64) {
                const int w = flash.u8(flash_map::kFilterRateMap + pd);
                rate = pd > 64 ? std::min(w, rate) : std::max(w, rate);
            }
            r.feg_stage = 2;
            r.feg_target = scale_level(flash, E, r.feg_velocity_soft, E[57]);
            r.feg_step = step_toward(flash, rate, r.feg_rate_offset, r.feg_current, r.feg_target);
            return;
        }
        r.feg_stage = 3;
        r.feg_step = 0;
        return;
    }
    if (stage == 2)
        r.feg_stage = 3;
    r.feg_step = 0;
}

// Sets up the envelope for a new note. The softened velocity and feg_rate_offset must be stored
// before feg_advance or feg_attack_step runs, since both read them from the record.
void voice_manager::feg_start(int v)
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const int part = r.part & 63;
    const int vel = r.feg_velocity;
    r.feg_velocity_soft = part_channels[part].soft ? std::max(vel - 32, 0) : vel;
    const int ks = feg_ks(r);
    // Above 64 the velocity term grows from zero at velocity 0; below 64 it is measured from 128.
    // At velocity 100, E[47] = 80 gives 1600 * 16 / 256 = 100, and E[47] = 48 gives -448 * -16 /
    // 256 = 28.
    const int vr = E[47] == 64 ? 0 : (16 * vel - (E[47] <= 64 ? 2048 : 0)) * (E[47] - 64) / 256;
    r.feg_rate_offset = ks + vr;
    r.feg_target = scale_level(flash, E, r.feg_velocity_soft, E[55]);
    const int pa = params[kPartRecord * part + 0x1A];
    int rate = E[50];
    if ((pa >= 64 && pa != 64) || (pa < 64 && E[55] >= E[54])) {
        const int w = flash.u8(flash_map::kFilterRateMap + pa);
        rate = pa > 64 ? std::min(w, rate) : std::max(w, rate);
    }
    // An immediate attack starts at the attack's end level, so current equals target below and the
    // envelope moves straight on to its next stage.
    const int start_level = (rate < 63 && rate + ks <= 62) ? E[54] : E[55];
    r.feg_current = scale_level(flash, E, r.feg_velocity_soft, start_level);
    r.feg_stage = 0;
    if (r.feg_current == r.feg_target) {
        feg_advance(v);
        r.feg_first_delay = 441;
    } else {
        feg_attack_step(v);
        r.feg_first_delay = 0;
    }
    const uint64_t s = r.allocated_at + (E[72] ? uint64_t(r.element_delay) : 0);
    // The clamp at 3 keeps the unsigned subtraction from wrapping. Without resync the first tick
    // falls at s - 3 + 441, hence the 438, rather than on the group's grid.
    if (tick_resync == 1)
        r.feg_next_tick = group_grid(v, s > 3 ? s - 3 : 0) + uint64_t(r.feg_first_delay);
    else
        r.feg_next_tick = s + uint64_t(r.feg_first_delay) + 438;
}

// Heads for the release level from wherever the envelope stands, even in mid-stage. It uses the
// rate offset and softened velocity kept since feg_start, so that must have run for this note.
void voice_manager::feg_release(int v)
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const int pr = params[kPartRecord * (r.part & 63) + 0x1C];
    r.feg_stage = 9;
    r.feg_target = scale_level(flash, E, r.feg_velocity_soft, E[58]);
    int rate = E[53];
    if (pr != 64) {
        const int w = flash.u8(flash_map::kFilterRateMap + pr);
        rate = pr > 64 ? std::min(w, rate) : std::max(w, rate);
    }
    r.feg_step = step_toward(flash, rate, r.feg_rate_offset, r.feg_current, r.feg_target);
}

uint16_t voice_manager::cutoff_code(int v) const
{
    const voice_record &r = voices[v];
    const uint8_t *E = r.element;
    int32_t ks_cutoff = flash.u16(flash_map::kCutoffCodes + 2u * E[37]);
    // The key-scaling table is picked by E[44] and E[45] and indexed by key; an address beyond the
    // flash image counts as 0 instead of being read.
    if (E[38] == 255) {
        const uint64_t at =
            flash_map::kKeyScaling + uint64_t(E[44]) * 32768 + uint64_t(E[45]) * 128 + uint64_t(r.key & 0x7F);
        ks_cutoff += 32 * (at < flash.size ? flash.s8(at) : 0);
    }
    const int32_t c = (r.feg_current >> 2) + std::clamp(ks_cutoff, 0, 4095);
    // The sum is held to 2049..4095 and its low 11 bits go under bit 12: 3000 becomes 952 | 0x1000
    // = 5048, and anything under 2049 becomes 4097.
    return uint16_t(c < 2049 ? 4097 : ((std::min(c, 4095) & 0x7FF) | 0x1000));
}

// Keeps the code without the LFO in cutoff_register, so lfo_fade_step can write the cutoff again
// with a new LFO offset without recomputing it.
void voice_manager::write_cutoff_from_lfo(int v)
{
    voice_record &r = voices[v];
    r.cutoff_register = cutoff_code(v);
    wg->write_register(v, voice_register::cutoff,
                       cutoff_register_of(v, r.cutoff_register, r.lfo_offset + controller_filter_offset(v)));
}

// Runs the envelope and filter LFO up to the clock and returns when it next wants to be called. In
// active mode the work waits for busy_until, and the loop then makes up the missed ticks with a
// single cutoff write.
uint64_t voice_manager::filter_tick(int v, bool active_mode)
{
    voice_record &r = voices[v];
    if (clock < r.feg_next_tick)
        return r.feg_next_tick;
    if (active_mode && clock < busy_until)
        return busy_until;
    while (r.feg_next_tick <= clock) {
        if (r.feg_step) {
            if (r.feg_step == 0x8000) {
                feg_advance(v);
            } else {
                r.feg_current += r.feg_step;
                if ((r.feg_step > 0 && r.feg_current >= r.feg_target) ||
                    (r.feg_step < 0 && r.feg_current <= r.feg_target))
                    feg_advance(v);
            }
        }
        if (r.lfo_step) {
            const int w = r.lfo_triangle ? triangle15(r.lfo_phase) : saw15(r.lfo_phase);
            // Scaling the magnitude and restoring the sign keeps both halves of the wave
            // symmetric, as shifting a negative value would round down. Depth 32 at w = -8192
            // gives -(262144 >> 9) = -512.
            const int mag = (r.lfo_depth * std::abs(w)) >> 9;
            r.lfo_offset = w < 0 ? -mag : mag;
            // The phase stands still while the depth is 0, so an LFO held back by a delay starts
            // from its original phase.
            if (r.lfo_depth)
                r.lfo_phase = (r.lfo_phase + r.lfo_step) & 0x7FFF;
        }
        r.feg_next_tick += 441;
    }
    write_cutoff_from_lfo(v);
    if (r.lfo_refresh && r.wave) {
        r.lfo_refresh = 0;
        wg->write_register(v, voice_register::pitch, pitch_register(v));
    }
    return r.feg_next_tick;
}

// Feeds the generator its next pitch-envelope target once the last one has settled; stage 3 or
// more means no steps remain and returns kNever.
uint64_t voice_manager::peg_steps(int v)
{
    voice_record &r = voices[v];
    if (r.peg_stage >= 3)
        return kNever;
    if (clock < r.peg_next_tick)
        return r.peg_next_tick;
    if (clock < busy_until)
        return busy_until;
    const uint8_t *E = r.element;
    const int pd = params[kPartRecord * (r.part & 63) + 0x1B];
    while (r.peg_stage <= 2 && r.peg_next_tick <= clock) {
        if (wg->pitch_eg_settled(v)) {
            const int i = r.peg_stage;
            int j = -1;
            // Looks for the next level that differs from the one before it, so a flat stage is
            // skipped: from stage 0 with E[32] equal to E[31], the search goes on to stage 2.
            if (i < 2)
                for (int k = i + 1; k <= 2; ++k)
                    if (E[31 + k] != E[31 + k - 1]) {
                        j = k;
                        break;
                    }
            if (j < 0) {
                r.peg_stage = 3;
            } else {
                // The part's decay offset applies only when going from stage 1 to 2, not when
                // stage 1 was skipped. A pd of 96 takes 8 off the rate.
                int rate = E[26 + j] + (j == 2 && i == 1 ? (64 - pd) >> 2 : 0);
                rate = peg_adjust_rate(E, rate, key_scaling_note(r), r.peg_velocity);
                wg->write_register(v, voice_register::pitch_eg_rate,
                                   uint16_t(flash.u8(flash_map::kPitchEnvelopeRates + 1 + 2u * uint32_t(rate)) << 8));
                wg->write_register(
                    v, voice_register::pitch_eg_target,
                    uint16_t((E[10] ? 0x4000 : 0) | (peg_code(flash, E, E[31 + j], r.peg_velocity) & 0x3FFF)));
                r.peg_stage = j;
            }
        }
        r.peg_next_tick += 441;
    }
    return r.peg_stage < 3 ? r.peg_next_tick : kNever;
}

void voice_manager::peg_release(int v)
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    // With the envelope finished, equal levels and a neutral part offset, release has no pitch
    // distance to cover. An unfinished envelope still needs the writes, because its pitch is
    // elsewhere.
    if (E[34] == E[33] && pr[0x6B] == 64 && r.peg_stage >= 3)
        return;
    // Stage 3 stops peg_steps from overwriting the release target.
    r.peg_stage = 3;
    const int prt = pr[0x6C];
    // Up to 64 the part value shifts the rate: 0 adds 32, 64 adds nothing, capped at 63. From 65
    // on, the map can only lower the element's rate.
    int rate = prt < 65 ? std::min(E[29] - prt / 2 + 32, 63)
                        : std::min<int>(flash.u8(flash_map::kReleaseTimeMap - 64 + prt), E[29]);
    rate += (64 - pr[0x1C]) >> 2;
    rate = peg_adjust_rate(E, rate, key_scaling_note(r), r.peg_velocity);
    wg->write_register(v, voice_register::pitch_eg_rate,
                       uint16_t(flash.u8(flash_map::kPitchEnvelopeRates + 1 + 2u * uint32_t(rate)) << 8));
    const int level = std::clamp(pr[0x6B] + E[34] - 64, 0, 127);
    wg->write_register(v, voice_register::pitch_eg_target,
                       uint16_t((E[10] ? 0x4000 : 0) | (peg_code(flash, E, level, r.peg_velocity) & 0x3FFF)));
}

// Prepares LFO delay and fade, and edits the caller's register image so that the note starts
// without LFO depth while a delay runs. Call it after feg_start, whose feg_next_tick is the base
// for the first LFO tick.
void voice_manager::lfo_fade_start(int v, uint16_t reg[30])
{
    voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    const bool xg = params[kSystemBlock + kSysXgMode] != 0;
    // Delay in 882-sample ticks: E[12] = 20 gives (60 >> 2) + 3 = 18, while 0 means none.
    int d = E[12] ? ((3 * E[12]) >> 2) + 3 : 0;
    const int vdl = pr[0x17];
    if (vdl != 64) {
        uint32_t table = flash_map::kVibratoDelayMaps;
        if (!xg) {
            const int sel = flash.u8(flash_map::kProgramVibratoMap + (pr[0x03] & 0x7F));
            table = sel == 64    ? flash_map::kVibratoDelayMaps + 128
                    : sel == 128 ? flash_map::kVibratoDelayMaps + 256
                                 : flash_map::kVibratoDelayMaps;
        }
        const int t = flash.u8(table + std::min(vdl, 127));
        d = vdl < 64 ? std::min(t, d) : std::max(t, d);
    }
    if (d == 0 && (E[9] >= 2 || (E[12] == 0 && E[13] == 0) || (E[14] == 0 && E[16] == 0)))
        return;
    r.fade_target = E[14];
    // Steps to reach the target in roughly E[13] ticks: 41 over 10 gives 4. The floor of 1 keeps a
    // small target with a long fade from stalling forever.
    r.fade_step = std::max(E[13] ? (E[14] - 1) / E[13] : int(E[14]), 1);
    r.delay_counter = d;
    if (d > 0) {
        r.lfo_depth = 0;
        r.lfo_depth_live = 0;
        reg[8] &= 0xFF00;
        reg[3] &= 0xFF00;
    }
    r.lfo_speed_word = reg[8] & 0xFF00;
    r.amp_depth = (E[16] << 1) & 0x7E;
    r.amp_depth_pending = r.amp_depth != 0;
    r.amp_fade_level = 0;
    r.vibrato_depth = pr[0x16];
    const int m = vibrato_maps[xg ? 0 : 1][std::min(r.vibrato_depth, 127)];
    r.amp_fade_step = std::clamp((m + 1) / (E[13] + 1), 1, 5);
    r.amp_fade_on = 1;
    r.lfo_next_tick = r.feg_next_tick;
    if (tick_resync == 1) {
        const int64_t ph = ((441 * int64_t(v / 32) + tick_phase_b + 2) >> 2) % 441;
        // Ticks here are 882 apart but feg_next_tick lies on a 441 grid, so one extra 441 may be
        // needed. Odd voices land on the group's phase and even ones 441 later, which spreads the
        // work.
        if ((int64_t(r.lfo_next_tick) + ((v & 1) ? 882 : 441) - ph) % 882 != 0)
            r.lfo_next_tick += 441;
    }
    timers_active = 1;
    next_timer_time = 0;
}

bool voice_manager::lfo_fade_unfinished(int v) const
{
    const voice_record &r = voices[v];
    return r.delay_counter > 0 || r.fade_level < r.fade_target || (r.amp_fade_on && r.amp_fade_level < 127);
}

// Counts down the delay, then raises the pitch and amplitude fades, writing registers once after
// all due ticks. It returns kNever when nothing is left to change.
uint64_t voice_manager::lfo_fade_step(int v)
{
    voice_record &r = voices[v];
    if (!lfo_fade_unfinished(v) || !r.element)
        return kNever;
    if (clock < r.lfo_next_tick)
        return r.lfo_next_tick;
    bool amp_mark = false, pitch_mark = false;
    const int old_fade = r.fade_level;
    while (r.lfo_next_tick <= clock && lfo_fade_unfinished(v)) {
        if (r.delay_counter > 0) {
            const int before = r.delay_counter--;
            // When the delay ends with both fades already complete, the loop stops before the
            // branch below can run, so the pending amplitude depth has to be released here.
            if (before == 1 && r.amp_depth_pending && r.fade_level >= r.fade_target &&
                !(r.amp_fade_on && r.amp_fade_level < 127)) {
                r.amp_depth_pending = 0;
                amp_mark = true;
            }
        } else {
            if (r.amp_depth_pending) {
                r.amp_depth_pending = 0;
                amp_mark = true;
            }
            r.lfo_depth_live = 1;
            // Restoring the depth also sets the filter LFO's phase moving in filter_tick.
            r.lfo_depth = r.lfo_target_depth;
            r.fade_level = std::min(r.fade_level + r.fade_step, r.fade_target);
            r.amp_fade_level = std::min(r.amp_fade_level + r.amp_fade_step, 127);
            pitch_mark = true;
        }
        r.lfo_next_tick += 882;
    }
    if (amp_mark) {
        const int c = std::clamp(controller_amod(v), 0, 15);
        wg->write_register(v, voice_register::lfo_amplitude_depth,
                           uint16_t(0xAA00 + 2 * (std::max(r.amp_depth / 2, c) & 0x3F)));
    }
    if (pitch_mark) {
        const bool xg = params[kSystemBlock + kSysXgMode] != 0;
        int t = flash.u8(flash_map::kLfoDepthCodes +
                         flash.u8(flash_map::kLfoDepthIndex + std::clamp(r.fade_level, 0, 127)));
        int l = std::min(r.vibrato_depth, 127);
        if (l < 0 || (!xg && l < 65))
            l = 64;
        // Below 64 each step takes 14 off the decoded depth: l = 60 turns 100 into 44. Results of
        // 128 or more are packed again in eighths with the top bit set, so 200 becomes 25 | 0x80.
        if (l <= 63) {
            const int w = 14 * l + decoded_depth(t) - 896;
            t = w < 1 ? 0 : w < 128 ? w : ((w >> 3) | 0x80);
        }
        const int A = kVibratoCurves[xg ? 0 : 1][l];
        int B = 0;
        if (A) {
            // The second ramp follows amp_fade_level until it meets the curve's value A, which is
            // its ceiling.
            const int c = flash.u8(flash_map::kLfoDepthCodes +
                                   flash.u8(flash_map::kLfoDepthIndex + std::clamp(r.amp_fade_level, 0, 127)));
            B = decoded_depth(c) < decoded_depth(A) ? c : A;
        }
        // Codes are compared by decoded depth, and the deeper of the two ramps wins.
        const int pick = decoded_depth(t) >= decoded_depth(B) ? t : B;
        const uint16_t value = uint16_t((pick & 0xFF) | r.lfo_speed_word);
        if (value != r.lfo_register || r.fade_level != old_fade) {
            r.lfo_register = value;
            wg->write_register(v, voice_register::lfo_control, lfo_register_of(v, value));
            // The depth may just have left 0, so the filter offset is worked out again now instead
            // of waiting for the next filter tick.
            if (r.lfo_step && r.element) {
                const int w = r.lfo_triangle ? triangle15(r.lfo_phase) : saw15(r.lfo_phase);
                const int mag = (r.lfo_depth * std::abs(w)) >> 9;
                r.lfo_offset = w < 0 ? -mag : mag;
                wg->write_register(
                    v, voice_register::cutoff,
                    cutoff_register_of(v, r.cutoff_register, r.lfo_offset + controller_filter_offset(v)));
            }
        }
    }
    return lfo_fade_unfinished(v) ? r.lfo_next_tick : kNever;
}

// Draws a new held pitch each time the counter runs out; a counter of 0 on entry means the voice
// does not use it. The reload is at least 1, so it keeps running once started.
uint64_t voice_manager::random_step(int v)
{
    voice_record &r = voices[v];
    if (!r.random_counter || !r.element)
        return kNever;
    if (clock < r.random_next_time)
        return r.random_next_time;
    bool fresh = false;
    while (r.random_next_time <= clock) {
        const int before = r.random_counter--;
        if (before <= 1) {
            // The generator state belongs to the engine, so voices draw from one sequence and the
            // order of their steps matters. From 17 the next byte is 244, or -12 signed; with
            // element[14] = 10 the pitch is (-6 * 10) >> 2 = -15.
            engine->random_byte = uint8_t(17 - 77 * engine->random_byte);
            r.random_pitch = ((int8_t(engine->random_byte) >> 1) * r.element[14]) >> 2;
            r.random_counter = r.element[11] < 63 ? 64 - r.element[11] : 1;
            fresh = true;
        }
        r.random_next_time += 882;
    }
    if (fresh && r.wave)
        wg->write_register(v, voice_register::pitch, pitch_register(v));
    return r.random_next_time;
}

uint64_t voice_manager::portamento_step(int v)
{
    voice_record &r = voices[v];
    if (!r.portamento_offset)
        return kNever;
    if (clock < r.portamento_next_tick)
        return r.portamento_next_tick;
    while (r.portamento_next_tick <= clock && r.portamento_offset) {
        // The glide closes in on zero from either side and the floor stops it crossing over: -250
        // at a rate of 100 goes -150, -50, 0. Reaching 0 ends the loop and the timer.
        const int mag = std::max(std::abs(r.portamento_offset) - r.portamento_rate, 0);
        r.portamento_offset = r.portamento_offset < 0 ? -mag : mag;
        r.portamento_next_tick += 441;
    }
    wg->write_register(v, voice_register::pitch, pitch_register(v));
    return r.portamento_offset ? r.portamento_next_tick : kNever;
}

} // namespace zez2000
