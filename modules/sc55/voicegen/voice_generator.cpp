/*
 * Renders blocks of stereo samples from up to 128 wave voices. Voices add into four buses; the
 * first two go to the outputs and the other two feed the effects network, whose returns are mixed
 * back into both the outputs and the network's next inputs. A block can come out shorter than
 * asked, because a voice's loop report ends it, so callers must go by the returned count. Ramps
 * and the network share one phase that counts down per sample. Voices run singly or in lanes, the
 * network sample by sample or in runs, and the state carried between blocks has to agree whichever
 * path was taken.
 */
#include "modules/sc55/voicegen/voice_generator.h"
#include "modules/sc55/voicegen/effects_lanes.h"
#include "modules/sc55/voicegen/voice_lanes.h"
#include "modules/common/startup_const.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sc55 {

// An idle slot reads this word: defaultSlot leaves the address mask zero, so any address lands on
// index 0.
const int32_t kZeroWaveWord = 0;

namespace {

// Interpolation weights in 4096ths for 128 fractions of a sample. Each row blends a cubic B-spline
// (0.8) with a normalised Gaussian (0.2), rearranged to multiply the differences between
// neighbouring points, which is what the wave words hold. Since the four point weights sum to one,
// the first point needs no multiplier. Row 0 comes to 3392, 709 and 5.
struct kernelTable {
    int32_t rows[128][3];
    kernelTable()
    {
        for (int r = 0; r < 128; ++r) {
            double x = r / 128.0;
            double bm1 = (1 - x) * (1 - x) * (1 - x) / 6.0;
            double bp1 = (-3 * x * x * x + 3 * x * x + 3 * x + 1) / 6.0;
            double bp2 = x * x * x / 6.0;
            double g[4];
            const double d[4] = {1 + x, x, 1 - x, 2 - x};
            double s = 0;
            for (int k = 0; k < 4; ++k) {
                g[k] = std::exp(-d[k] * d[k] / 0.8712);
                s += g[k];
            }
            double wm1 = 0.8 * bm1 + 0.2 * g[0] / s;
            double wp1 = 0.8 * bp1 + 0.2 * g[2] / s;
            double wp2 = 0.8 * bp2 + 0.2 * g[3] / s;
            rows[r][0] = int32_t(std::round(4096 * (1 - wm1)));
            rows[r][1] = int32_t(std::round(4096 * (wp1 + wp2)));
            rows[r][2] = int32_t(std::round(4096 * wp2));
        }
    }
};

const kernelTable &kernel()
{
    MODULES_STARTUP_CONST(table) static const kernelTable table;
    return table;
}

inline void stepRamp(RampRegister &r)
{
    if (r.linear) {
        bool rising = r.target >= r.current;
        // Flipping all but the low six bits makes a falling step 64 larger than the rate when
        // those bits are zero: 640 gives -704 before the shift.
        int32_t step = (rising ? r.rate : int32_t(uint32_t(r.rate) ^ 0xFFFFFFC0u)) >> r.shift;
        int64_t next = int64_t(r.current) + step;
        // The sum is 64 bits wide so it cannot overflow before being held at the target.
        if (rising ? next > r.target : next < r.target)
            next = r.target;
        r.current = int32_t(next);
    } else {
        // The arithmetic shift rounds down, so a rising ramp stops short once the gap is below
        // 2^shift while a falling one arrives: with shift 4, a gap of 15 moves 0 and a gap of -15
        // moves -1.
        r.current += (r.target - r.current) >> r.shift;
    }
}

// Leaves the address, the cutoff ramp and the running flag alone; render_voices applies it to
// inactive slots in each primed block.
inline void clearRunningState(voice_slot &s)
{
    s.phase = 0;
    s.accumulator = 0;
    s.low = 0;
    s.band = 0;
    s.direction = 0;
    s.ramp[LEVEL_RAMP_1].current = 0;
    s.ramp[LEVEL_RAMP_2].current = 0;
    s.reported = 0;
}

// Starting takes up one sample in run_voice, during which the voice adds nothing to the buses.
inline void resetFresh(voice_slot &s)
{
    clearRunningState(s);
    s.ramp[CUTOFF_RAMP].current = firstCutoffStep(s.ramp[CUTOFF_RAMP]);
    s.running = 1;
}

// One voice, one sample at bus position i; true when the loop report flag is set.
inline bool stepVoice(voice_slot &s, uint16_t step, uint16_t t, int32_t bus[4][128], uint32_t i)
{
    const uint32_t mask = uint32_t(s.address_mask);
    const int32_t *wave = s.wave;
    // Address walk.
    uint32_t a[5];
    uint8_t g[4];
    a[0] = s.address;
    g[0] = s.direction;
    for (int k = 0; k < 4; ++k) {
        uint32_t boundary = g[k] ? s.loop_start : s.end;
        bool at = a[k] == boundary;
        int32_t delta = s.reverse ? -1 : 1;
        if (g[k])
            delta = -delta;
        // An alternating loop repeats the boundary address and turns round, while a plain loop
        // jumps to loop_start. With loop 10 to 12, going forward from 11, the walk is 11, 12, 12,
        // 11, 10 when alternating and 11, 12, 10, 11, 12 otherwise.
        a[k + 1] = at ? (s.alternate ? a[k] : s.loop_start) : (a[k] + uint32_t(delta)) & 0xFFFFF;
        if (k < 3)
            g[k + 1] = s.alternate ? uint8_t(g[k] ^ (at ? 1 : 0)) : 0;
    }
    int64_t d[4];
    for (int k = 0; k < 4; ++k)
        d[k] = wave[a[k] & mask];
    const int32_t *row = kernel().rows[s.phase >> 7];
    // The accumulator is the wave's value before the four fetched differences; the weighted
    // differences move it to the fractional position, with 2048 rounding the shift.
    int32_t sample = s.accumulator + int32_t((row[0] * d[0] + row[1] * d[1] + row[2] * d[2] + 2048) >> 12);

    uint32_t l = uint32_t(s.phase) + step;
    // A 14-bit phase plus a 16-bit step passes at most four whole samples, so a[4] is the furthest
    // address needed. Phase 16000 with step 20000 gives 36000: two samples on, phase 3232.
    uint32_t n = l >> 14;
    int64_t acc = s.accumulator;
    for (uint32_t k = 0; k < n; ++k)
        acc += d[k];
    s.accumulator = sext20(acc);
    s.phase = uint16_t(l & 0x3FFF);
    s.address = a[n];
    // The direction is worked out for four positions only, so an advance of four takes that of the
    // last.
    s.direction = g[n < 4 ? n : 3];

    int64_t f = (s.ramp[CUTOFF_RAMP].current >> 4) & 0x7FFF;
    // State-variable filter with 16384 as a coefficient of one. The order matters: low takes the
    // old band, high takes the new low and the old band, and band then takes the new high.
    s.low = sext20(s.low + ((f * s.band + 8192) >> 14));
    int32_t high = sext20(int64_t(sample) - s.low - ((int64_t(s.band) * s.resonance + 32) >> 6));
    s.band = sext20(s.band + ((int64_t(high) * f + 8192) >> 14));
    int32_t y = s.highpass ? high : s.low;

    // Stepping here means the filter used the cutoff from before this sample's step, while the
    // levels below use theirs from after it. A ramp moves only when its masked phase bits are
    // zero: mask 0 moves it every sample, mask 3 every fourth.
    for (int r = 0; r < 3; ++r)
        if ((s.ramp[r].step_mask & t) == 0)
            stepRamp(s.ramp[r]);

    int32_t m = sext20(((int64_t((s.ramp[LEVEL_RAMP_1].current >> 4) & 0x7FFE) * y) + 8192) >> 14);
    int32_t v = sext20(((int64_t((s.ramp[LEVEL_RAMP_2].current >> 4) & 0x7FFE) * m) + 8192) >> 14);
    // The buses wrap at 32 bits.
    for (int k = 0; k < 4; ++k)
        bus[k][i] = int32_t(uint32_t(bus[k][i]) + uint32_t((int64_t(s.gain[k]) * v + 32) >> 6));

    // Adding the 20-bit negative of loop_start carries into bit 20 once the address reaches it:
    // for 0x100, address 0x100 gives 1 and 0xFF gives 0. A forward voice therefore reports from
    // loop_start on, a reversed one below it. The address tested is the one before this sample's
    // advance.
    uint32_t in_loop = ((a[0] + ((0u - s.loop_start) & 0xFFFFF)) >> 20) & 1;
    return s.report_request == 1 && s.reported == 0 && ((s.reverse ^ in_loop) & 1);
}

// Whether the block is silent: primed and settled, no bus carries signal and the effects
// network sleeps with zero inputs. Each of its samples then gives the outputs before it (zero
// after the first) and only the noise and the network's modulator move.
bool quietBlock(const voice_generator &g, uint32_t n)
{
    if (!g.primed || !g.settled || !g.effects->asleep || g.input_a != 0 || g.input_b != 0)
        return false;
    int32_t any = 0;
    for (int k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < n; ++i)
            any |= g.bus[k][i];
    return any == 0;
}

// The noise register stepped n samples. Its next four bits depend on its present bits only:
// four steps at once.
inline void advanceNoise(voice_generator &g, uint32_t n)
{
    // The highest tap is bit 12, so four steps look no further than bit 15; a fifth would need a
    // bit not yet made. From 0xFFFF the four new bits are zero, giving 0x0FFF as single steps do.
    uint32_t x = g.noise, i = 0;
    for (; i + 4 <= n; i += 4)
        x = (x >> 4) | (((x ^ (x >> 1) ^ (x >> 7) ^ (x >> 12)) & 15) << 12);
    for (; i < n; ++i)
        x = (x >> 1) | (((x ^ (x >> 1) ^ (x >> 7) ^ (x >> 12)) & 1) << 15);
    g.noise = uint16_t(x);
}

void renderQuietBlock(voice_generator &g, const uint16_t *phases, int32_t *pairs, uint32_t n)
{
    // Outputs lag the mix by one sample, so the first pair still carries the previous block's last
    // mix. n must be at least 1, or the length cleared below would wrap.
    pairs[0] = int32_t(uint32_t(g.out_left) << 12);
    pairs[1] = int32_t(uint32_t(g.out_right) << 12);
    std::memset(pairs + 2, 0, 2 * (n - 1) * sizeof *pairs);
    g.out_left = g.out_right = 0;
    g.effects->unfed = std::min(g.effects->unfed + n, kEffectsUnfedMax);
    advanceNoise(g, n);
    effects_idle_steps(*g.effects, phases, n, true);
    g.sample_count += n;
}

// Halves with odd values rounded up: 3 gives 2 and -3 gives -1.
inline int32_t half(int32_t x) { return (x & 1) + (x >> 1); }
inline int32_t towardZero(int32_t x) { return x > 0 ? x - 1 : x < 0 ? x + 1 : 0; }
inline int32_t half20(int32_t x) { return (x & 1) + sext20(x >> 1); }

} // namespace

const int32_t *interpolationRow(uint32_t r) { return kernel().rows[r & 127]; }

void defaultSlot(voice_slot &slot)
{
    std::memset(&slot, 0, sizeof slot);
    // Must follow the memset, which clears the pointer too.
    slot.wave = &kZeroWaveWord;
}

wave_bank waveBankFromRom(const uint8_t *image, size_t size)
{
    wave_bank bank(kWaveBankSamples, 0);
    size_t n = size < kWaveBankSamples ? size : kWaveBankSamples;
    for (size_t i = 0; i < n; ++i) {
        // The image's own first bytes hold the exponents: one byte per 32 samples, low nibble for
        // the first 16 and high nibble for the rest. The mask on the shift drops the unused
        // nibble.
        uint32_t e = image[i >> 5];
        if (i & 16)
            e >>= 4;
        uint32_t shift = (10 - e) & 15;
        // With exponent 10 the shift is 0 and byte 1 becomes 2048, then 1024 after the rounded
        // halving; with exponent 0 the shift is 10 and it becomes 1.
        int32_t x = (int32_t(int8_t(image[i])) * 2048) >> shift;
        bank[i] = (x & 1) + (x >> 1);
    }
    return bank;
}

std::unique_ptr<voice_generator> construct_voice_generator(const uint8_t *const waves[3], const size_t sizes[3],
                                                           uint32_t voice_limit, const Kernels &kernels)
{
    auto v = std::make_unique<voice_generator>();
    for (int k = 0; k < 3; ++k) {
        v->banks.push_back(waveBankFromRom(waves[k], sizes[k]));
        std::memset(v->rom_heads[k], 0, 256);
        // A ROM shorter than 256 bytes leaves the rest of its head zero.
        std::memcpy(v->rom_heads[k], waves[k], sizes[k] < 256 ? sizes[k] : 256);
    }
    for (voice_slot &s : v->slots)
        defaultSlot(s);
    std::memset(v->pitch_step, 0, sizeof v->pitch_step);
    v->voice_limit = voice_limit < 128 ? voice_limit : 128;
    std::memset(v->active, 0, sizeof v->active);
    v->effects = std::make_unique<effects_state>();
    initEffectsState(*v->effects);
    v->effects->kernels = kernels.effects;
    v->kept = std::make_unique<kept_lanes>();
    v->kept->groups = v->kept->ran_on = 0;
    v->kept->path = VoicePath::plain;
    v->settled = 0;
    v->primed = 0;
    // Only the address is kept, so the kernels must outlive the generator.
    v->kernels = &kernels;
    v->voice_path = kernels.voices;
    v->waves_narrow = wavesNarrow(v->banks);
    v->effects_sleep = 1;
    v->out_left = v->out_right = 0;
    v->input_a = v->input_b = 0;
    v->sample_phase = 0;
    // The register must not start at zero: its feedback is an exclusive or of its own bits, so it
    // would stay there.
    v->noise = 0xFFFF;
    v->sample_count = 0;
    v->loop_report_voice = -1;
    v->max_block = 128;
    std::memset(v->bus, 0, sizeof v->bus);
    return v;
}

void add_soundfont_banks(voice_generator &voices, std::vector<wave_bank> banks)
{
    for (wave_bank &b : banks) {
        // Every bank gets the same length, padded with zeros or cut.
        b.resize(kWaveBankSamples, 0);
        voices.banks.push_back(std::move(b));
    }
    banks.clear();
    // New samples may be wider than the ROM's, so the 32-bit bound is worked out again, and the
    // kept lane groups are dropped.
    voices.waves_narrow = wavesNarrow(voices.banks);
    voices.kept->groups = 0;
}

// Counts the active bits whatever the voice limit, so it can exceed the number of voices rendered.
int32_t active_voice_count(const voice_generator &voices)
{
    int32_t n = 0;
    for (uint32_t w : voices.active)
        n += __builtin_popcount(w);
    return n;
}

// Steps a copy of the slot and stores it back at the end. Returns the first sample at which the
// report condition held, or -1; marking the voice as reported is left to the caller.
int32_t run_voice(voice_slot &slot, uint16_t step, const uint16_t *phases, uint32_t n, int32_t bus[4][128])
{
    voice_slot s = slot;
    uint32_t i = 0;
    if (!s.running) {
        resetFresh(s);
        i = 1;
    }
    int32_t first = -1;
    for (; i < n; ++i)
        if (stepVoice(s, step, phases[i], bus, i) && first < 0)
            first = int32_t(i);
    slot = s;
    return first;
}

bool voicePathAvailable(VoicePath path)
{
    return vonta::processor_runs(path == VoicePath::avx2   ? vonta::CpuLevel::avx2
                                 : path == VoicePath::sse2 ? vonta::CpuLevel::sse2
                                                           : vonta::CpuLevel::plain);
}

bool wavesNarrow(const std::vector<wave_bank> &banks)
{
    int64_t rows = 0;
    for (uint32_t r = 0; r < 128; ++r) {
        const int32_t *c = interpolationRow(r);
        rows = std::max<int64_t>(rows, std::abs(int64_t(c[0])) + std::abs(int64_t(c[1])) + std::abs(int64_t(c[2])));
    }
    int64_t widest = 0;
    for (const wave_bank &b : banks)
        for (int32_t x : b)
            widest = std::max<int64_t>(widest, std::abs(int64_t(x)));
    // True when no interpolation sum, rounding included, can pass 32 bits. Converted ROM samples
    // reach at most 131072 in size and a row's weights total at most 3 * 4096, about 1.6 billion
    // together, so ROM banks alone meet it.
    return rows * widest + 2048 < (int64_t(1) << 31);
}

void run_voices(VoicePath path, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    switch (path) {
#if VONTA_X86
    case VoicePath::avx2:
        run_voice_lanes_avx2(slots, steps, count, phases, n, bus, waves_narrow);
        break;
    case VoicePath::sse2:
        run_voice_lanes_sse2(slots, steps, count, phases, n, bus, waves_narrow);
        break;
#else
    case VoicePath::avx2:
    case VoicePath::sse2:
        (void)waves_narrow;
        [[fallthrough]];
#endif
    default:
        for (uint32_t k = 0; k < count; ++k)
            run_voice(*slots[k], steps[k], phases, n, bus);
        break;
    }
}

void run_voices_kept(VoicePath path, kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps,
                     uint32_t count, const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow)
{
    kept.ran_on = 0;
    // Groups kept by one path are not carried over to another.
    if (kept.path != path) {
        kept.groups = 0;
        kept.path = path;
    }
    switch (path) {
#if VONTA_X86
    case VoicePath::avx2:
        run_voice_lanes_kept_avx2(kept, slots, steps, count, phases, n, bus, waves_narrow);
        break;
    case VoicePath::sse2:
        run_voice_lanes_kept_sse2(kept, slots, steps, count, phases, n, bus, waves_narrow);
        break;
#endif
    default:
        run_voices(path, slots, steps, count, phases, n, bus, waves_narrow);
        break;
    }
}

uint32_t render_voices(voice_generator &g, int32_t *pairs, uint32_t count)
{
    if (count > g.max_block)
        count = g.max_block;
    if (count == 0)
        return 0;
    // Until the first sample is done, and while a loop report is still posted, blocks are one
    // sample long. max_block must not exceed 128, the size of the phase and bus arrays.
    uint32_t n = g.primed && g.loop_report_voice < 0 ? count : 1;
    uint16_t phases[128];
    // The phase counts down and wraps at 14 bits: from sample_phase 0 the block sees 0x3FFF,
    // 0x3FFE and so on.
    for (uint32_t i = 0; i < n; ++i)
        phases[i] = uint16_t((g.sample_phase - 1 - i) & 0x3FFF);
    const uint32_t limit = g.voice_limit < 128 ? g.voice_limit : 128;
    int32_t winner = -1;

    if (!g.primed) {
        for (int k = 0; k < 4; ++k)
            std::memset(g.bus[k], 0, n * sizeof(int32_t));
    } else {
        // Voices that want a loop report render first; the earliest report cuts the block.
        uint8_t candidates[128];
        uint32_t candidate_count = 0;
        for (uint32_t v = 0; v < limit; ++v)
            if (g.is_active(v) && g.slots[v].report_request == 1 && g.slots[v].reported == 0)
                candidates[candidate_count++] = uint8_t(v);
        // Copies from before rendering, so the candidates can be run again if a report shortens
        // the block.
        voice_slot saved[128];
        for (uint32_t c = 0; c < candidate_count; ++c)
            saved[c] = g.slots[candidates[c]];
        for (int k = 0; k < 4; ++k)
            std::memset(g.bus[k], 0, n * sizeof(int32_t));
        int32_t best = -1;
        const bool may_report = g.loop_report_voice < 0;
        for (uint32_t c = 0; c < candidate_count; ++c) {
            uint32_t v = candidates[c];
            int32_t r = run_voice(g.slots[v], g.pitch_step[g.slots[v].pitch_source & 127], phases, n, g.bus);
            // The strict comparison gives a tie to the lowest voice number.
            if (may_report && r >= 0 && (best < 0 || r < best)) {
                best = r;
                winner = int32_t(v);
            }
        }
        // Reports at samples 20 and 9 of a 64-sample block cut it to 10: the buses are cleared and
        // every candidate is restored and rerun for 10 samples. The voice that would have reported
        // at 20 stays unreported and remains a candidate. A report on the last sample needs no
        // rerun.
        if (winner >= 0 && uint32_t(best) + 1 < n) {
            n = uint32_t(best) + 1;
            for (int k = 0; k < 4; ++k)
                std::memset(g.bus[k], 0, n * sizeof(int32_t));
            for (uint32_t c = 0; c < candidate_count; ++c) {
                uint32_t v = candidates[c];
                g.slots[v] = saved[c];
                run_voice(g.slots[v], g.pitch_step[g.slots[v].pitch_source & 127], phases, n, g.bus);
            }
        }
        if (winner >= 0)
            g.slots[winner].reported = 1;

        voice_slot *running[128];
        uint16_t steps[128];
        uint32_t lanes = 0;
        for (uint32_t v = 0; v < limit; ++v) {
            voice_slot &s = g.slots[v];
            if (!g.is_active(v)) {
                clearRunningState(s);
                continue;
            }
            bool candidate = s.report_request == 1 && s.reported != 1;
            // Candidates are already on the buses. The winner has just been marked reported and no
            // longer counts as one, so it needs its own test or it would be added twice.
            if (candidate || int32_t(v) == winner)
                continue;
            uint16_t step = g.pitch_step[s.pitch_source & 127];
            // A starting voice skips its first sample, so it goes through run_voice; the lanes
            // receive only voices already running.
            if (!s.running) {
                run_voice(s, step, phases, n, g.bus);
                continue;
            }
            running[lanes] = &s;
            steps[lanes++] = step;
        }
        run_voices_kept(g.voice_path, *g.kept, running, steps, lanes, phases, n, g.bus, g.waves_narrow != 0);
    }

    effects_state &fx = *g.effects;
    const bool quiet = quietBlock(g, n);
    if (quiet)
        renderQuietBlock(g, phases, pairs, n);
    // One sample's noise step and output, then its returns mixed into the outputs and inputs.
    auto mix = [&g, &fx, pairs](uint32_t i, const int32_t *c, const int32_t *d) {
        advanceNoise(g, 1);
        // Written before the new mix, so each pair is the previous sample's result.
        pairs[2 * i] = int32_t(uint32_t(g.out_left) << 12);
        pairs[2 * i + 1] = int32_t(uint32_t(g.out_right) << 12);
        int32_t b0 = sext20(g.bus[0][i]), b1 = sext20(g.bus[1][i]), b2 = sext20(g.bus[2][i]), b3 = sext20(g.bus[3][i]);
        g.out_left = sext20(int64_t(b0) + half(c[0]) + half(c[2])) + half20(c[4]);
        g.out_right = sext20(int64_t(b1) + half(c[1]) + half(c[3])) + half20(c[5]);
        g.input_a = sext20(int64_t(b2) + half(d[2])) + half20(d[4]);
        g.input_b = sext20(int64_t(b3) + half(d[0]) + half(d[1]) + half(d[3])) + half20(d[5]);
        // Counts samples since either effects bus last carried signal; the returns fed back into
        // the inputs do not reset it.
        fx.unfed = (b2 | b3) != 0 ? 0 : std::min(fx.unfed + 1, kEffectsUnfedMax);
        // half(1) is 1, so rounding alone could keep a small residue circulating. After the quiet
        // time each input also moves one step toward zero.
        if (fx.unfed >= kEffectsQuietTime) {
            g.input_a = towardZero(g.input_a);
            g.input_b = towardZero(g.input_b);
        }
    };
    EffectsRun run;
    for (uint32_t i = 0; i < (quiet ? 0 : n);) {
        // An awake network takes runs of samples that end before its next look for silence and
        // before its quiet time can pass.
        uint32_t length = 0;
        if (g.primed && g.settled && !fx.asleep && fx.unfed + 1 < kEffectsQuietTime)
            length = effects_run_returns(
                fx, phases + i,
                std::min({n - i, kEffectsLineLength - 1 - fx.quiet, kEffectsQuietTime - 1 - fx.unfed}), run);
        // A length of zero falls through to the single-sample path, for instance when the next
        // zero input is the one that triggers the look at the line.
        if (length) {
            int32_t out[4] = {g.out_left, g.out_right, g.input_a, g.input_b}, last = -1, fed = -1;
            const int32_t *const bus[4] = {g.bus[0] + i, g.bus[1] + i, g.bus[2] + i, g.bus[3] + i};
            // Without a lane kernel nothing is mixed here and the loop below takes the whole run;
            // otherwise it takes the samples left over from groups of four.
            const uint32_t mixed = fx.kernels->mix_run_lanes
                                       ? fx.kernels->mix_run_lanes(run, bus, length, pairs + 2 * i, out, last, fed)
                                       : 0;
            if (mixed) {
                g.out_left = out[0];
                g.out_right = out[1];
                g.input_a = out[2];
                g.input_b = out[3];
                // Both counters end as if stepped singly: with 8 samples mixed and the last
                // non-zero input at index 5, quiet is 2. With none, the whole length is added.
                fx.quiet = last >= 0 ? mixed - 1 - uint32_t(last) : fx.quiet + mixed;
                fx.unfed = fed >= 0 ? mixed - 1 - uint32_t(fed) : fx.unfed + mixed;
                advanceNoise(g, mixed);
            }
            for (uint32_t k = mixed; k < length; ++k) {
                // Stored before mix replaces them, since the network takes the inputs left by the
                // preceding sample.
                run.in_a[k] = float(g.input_a);
                run.in_b[k] = float(g.input_b);
                int32_t c[6], d[6];
                for (int j = 0; j < 6; ++j) {
                    c[j] = run.returns_a[j][k];
                    d[j] = run.returns_b[j][k];
                }
                mix(i + k, c, d);
                fx.quiet = g.input_a != 0 || g.input_b != 0 ? 0 : fx.quiet + 1;
            }
            // Must come after the mixing, which fills in the inputs for the whole run.
            effects_run_network(fx, phases + i, length, run);
            g.sample_count += length;
            i += length;
            continue;
        }
        // Bit 16 marks every sample after the very first.
        uint32_t t = uint32_t(phases[i]) | (g.primed ? 0x10000u : 0);
        int32_t c[8] = {}, d[8] = {};
        if (fx.asleep && g.input_a == 0 && g.input_b == 0) {
            effects_idle_step(fx, t, g.settled != 0);
        } else {
            fx.asleep = 0;
            float ra[8] = {}, rb[8] = {};
            effects_step(fx, t, g.settled != 0, ra, rb, float(g.input_a), float(g.input_b));
            roundReturns(ra, c, fx.kernels->roundLanes);
            roundReturns(rb, d, fx.kernels->roundLanes);
            fadeUnfedReturns(fx, c, d);
        }
        // Taken before mix moves the counter, so the clearing below happens once, on the sample
        // where the count reaches its maximum. If a bus feeds the network on that sample, mix
        // resets the count and nothing is cleared.
        const bool fade_ends = fx.unfed + 1 == kEffectsUnfedMax;
        mix(i, c, d);
        // Unfed for the silence time and faded out: whatever still rings is cleared, with the
        // inputs its returns gave.
        if (fade_ends && fx.unfed == kEffectsUnfedMax) {
            clearEffects(fx);
            g.input_a = g.input_b = 0;
            fx.asleep = g.effects_sleep;
            fx.quiet = 0;
        }
        // A network that zero inputs have left faded below any return sleeps (cleared, its
        // returns are zero) until an input is not; the line is looked at once per line length of
        // zero inputs.
        if (g.input_a != 0 || g.input_b != 0) {
            fx.quiet = 0;
        } else if (!fx.asleep && ++fx.quiet >= kEffectsLineLength) {
            fx.quiet = 0;
            fx.asleep = g.effects_sleep && clearFadedEffects(fx);
        }
        // Tested before primed is set, so the first sample sets primed and the second sets
        // settled.
        if (g.primed)
            g.settled = 1;
        g.primed = 1;
        ++g.sample_count;
        ++i;
    }
    g.sample_phase = uint16_t((g.sample_phase - n) & 0x3FFF);
    // Posting the voice holds later blocks to one sample and stops further winners until the value
    // is negative again.
    if (winner >= 0)
        g.loop_report_voice = winner;
    return n;
}

} // namespace sc55
