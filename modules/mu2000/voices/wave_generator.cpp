/*
 * Renders blocks of up to kMaxStep samples for two banks of 64 voices and adds them up on the
 * buses. Register writes and key_on set up each voice's state, and render_wave_voices then takes
 * every active voice through LFO, pitch envelope, positions, level envelope, sample fetching and
 * interpolation. The steps hand each other their per-sample values in the shared work_ arrays, so
 * their order within a voice matters. A voice whose pitch and gain can no longer change by
 * themselves takes a shorter path with a captured step and gain. The results land in voice_in with
 * a gain, go through the filter chains in groups, and are mixed once the filters have run.
 */
#include "modules/mu2000/voices/wave_generator.h"
#include "modules/mu2000/voices/wave_codes.h"
#include "modules/common/startup_const.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#if VONTA_X86
#include <emmintrin.h>
#endif

// fetch_run copies 16-bit samples out of the wave memory and interpolate_memory loads them there,
// neither swapping bytes.
static_assert(std::endian::native == std::endian::little, "16-bit samples are read in place");

namespace zez2000 {

namespace {

// One octave in 1,024 steps: entry i is 4096 x 2^(i/1024) rounded down, from 4096 at i = 0 through
// 5792 at 512 to 8186 at 1023. pitch_step shifts the entry for the other octaves.
std::array<uint16_t, 1024> make_pitch_table()
{
    std::array<uint16_t, 1024> t{};
    for (int i = 0; i < 1024; ++i)
        t[i] = uint16_t(std::floor(4096.0 * std::exp2(i / 1024.0)));
    return t;
}

// Q10 weights of 4-point Lagrange interpolation at t = (w + 1) / 2048, truncated: K2[w] weighs
// the next sample, K1[w] (a magnitude) the one after it; the inner weights of the lower half
// make each phase's four weights sum to 1024.
struct interp_tables {
    std::array<int16_t, 2048> k1{}, k2{};
    // The four signed weights of each phase side by side, for one load per output sample.
    alignas(8) int16_t taps[2048][4]{};
    interp_tables()
    {
        for (int w = 0; w < 2048; ++w) {
            const double t = (w + 1) / 2048.0;
            // The 1e-9 keeps a product that should be a whole number from rounding down to the one
            // below. At w = 1023, t is 0.5 and the outer weight comes to exactly 64.
            k1[w] = int16_t(std::floor((t + 1) * t * (1 - t) / 6 * 1024 + 1e-9));
            k2[w] = int16_t(std::floor(-(t + 1) * t * (t - 2) / 2 * 1024 + 1e-9));
        }
        // Runs after the loop above because it reads the finished upper half of k2. Truncation
        // leaves the four weights slightly off 1024; the lower half's inner weight takes up the
        // difference, so a constant input comes out unchanged.
        for (int w = 0; w < 1024; ++w)
            k2[w] = int16_t(1024 + k1[w] + k1[2047 - w] - k2[2047 - w]);
        // A phase's left-hand weights are the right-hand ones of the mirrored phase 2047 - w.
        // Phase 0 gives {0, 1024, 0, 0}, the second of the four samples alone, and phase 2047
        // gives {0, 0, 1024, 0}, the third alone.
        for (int w = 0; w < 2048; ++w) {
            taps[w][0] = int16_t(-k1[2047 - w]);
            taps[w][1] = k2[2047 - w];
            taps[w][2] = k2[w];
            taps[w][3] = int16_t(-k1[w]);
        }
    }
};
MODULES_STARTUP_CONST(kInterp) const interp_tables kInterp;

// The patterns are picked by the rate's low three bits, and the tick picks the bit: row_high and
// row_mid run through eight bits, row_low through sixteen. They spread the eight rates between two
// doublings over time.
constexpr uint8_t kPatternA[8] = {0, 32, 68, 162, 85, 117, 238, 254};
constexpr uint8_t kPatternB[8] = {0, 1, 34, 168, 85, 171, 119, 253};
constexpr uint16_t kPatternC[8] = {0x5555, 0x5557, 0x5757, 0x5777, 0x7777, 0x777F, 0x7F7F, 0x7FFF};

// Steps for fast rates, more than one level a tick. Each eight rates double the size: with bias 9,
// r = 100 shifts by 12 - 9 = 3 and gives 15 or 31 by the pattern bit. r must be at least 8 x bias,
// or the shift count turns negative.
inline int32_t row_high(int r, uint64_t t, int bias)
{
    int32_t base = (kPatternA[r & 7] >> (t & 7)) & 1 ? 4 : 2;
    return (base << (r / 8 - bias)) - 1;
}
// Steps of 0 or 1: odd ticks always move by one, even ticks by the pattern bit, which repeats
// after 16 ticks.
inline int32_t row_mid(int r, uint64_t t)
{
    if (t & 1)
        return 1;
    return (kPatternB[r & 7] >> ((t >> 1) & 7)) & 1;
}
// Steps of 0 or 1 for slow rates: only ticks that are multiples of 2^s can move, and the pattern
// decides which of those do, repeating after 16 x 2^s ticks.
inline int32_t row_low(int r, uint64_t t, int s)
{
    if (t & ((uint64_t(1) << s) - 1))
        return 0;
    return (kPatternC[r & 7] >> ((t >> s) & 15)) & 1;
}

// Drops the bits above 14, then flips and subtracts the sign bit: 0x1FFF stays 8191, 0x2000
// becomes -8192 and 0x3FFF becomes -1.
inline int32_t sign_extend14(uint32_t v) { return int32_t((v & 0x3FFF) ^ 0x2000) - 0x2000; }

inline uint32_t load32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Advances the 18-bit phase, which wraps at 0x40000. A result with bit 13 set and bits 6 to 12
// clear gets bit 6 set as well, so 0x1FFF with speed 1 goes to 0x2040. Even at speed 0 such a
// phase moves once, which evaluate_lfo and advance_lfo_phase have to allow for.
inline uint32_t lfo_step(uint32_t phi, uint32_t speed)
{
    phi = (phi + speed) & 0x3FFFF;
    if ((phi & 0x3FC0) == 0x2000)
        phi |= 0x40;
    return phi;
}
// A value of 0 to 4095 that held_lfo centres by subtracting 2048. The triangle runs a quarter
// cycle ahead so that phase 0 gives 2048, no pitch change; the other wave rises from 0 over the
// whole cycle.
inline int32_t lfo_pitch_wave(uint32_t phi, int triangle)
{
    if (triangle) {
        uint32_t u = phi + 0x10000;
        return int32_t(((u >> 5) & 0xFFE) ^ ((u >> 17) & 1 ? 4094u : 0u));
    }
    return int32_t(phi >> 6);
}
// Like the pitch wave but without the quarter-cycle lead: the triangle is 0 at phase 0, so a fresh
// key-on starts with no added attenuation.
inline int32_t lfo_amp_wave(uint32_t phi, int triangle)
{
    if (triangle)
        return int32_t(((phi >> 5) & 0xFFE) ^ ((phi >> 17) & 1 ? 4094u : 0u));
    return int32_t(phi >> 6);
}

} // namespace

MODULES_STARTUP_CONST(kPitchTable) const std::array<uint16_t, 1024> kPitchTable = make_pitch_table();
// These copy kInterp's weights, so kInterp has to be built before them.
MODULES_STARTUP_CONST(kInterpK1) const std::array<int16_t, 2048> kInterpK1 = kInterp.k1;
MODULES_STARTUP_CONST(kInterpK2) const std::array<int16_t, 2048> kInterpK2 = kInterp.k2;

// The reference the lane versions must match bit for bit. run[0] holds position 'first', and each
// output reads the four samples from pos[k] on, so the run must reach three samples past the
// highest position. Phases are 0 to 2047.
void interpolate_plain(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count,
                       int16_t *out)
{
    for (int k = 0; k < count; ++k) {
        const int16_t *s = run + (pos[k] - first);
        const int16_t *c = kInterp.taps[phase[k]];
        const int32_t y = (c[0] * s[0] + c[1] * s[1] + c[2] * s[2] + c[3] * s[3]) >> 10;
        // The negative outer weights can overshoot near full scale, so the sum may leave the
        // 16-bit range.
        out[k] = int16_t(std::clamp(y, int32_t(-32768), int32_t(32767)));
    }
}

namespace {

#if VONTA_X86
// The 32-bit sums of outputs a, b, c and d: row(j) points at the four samples of output j.
// pmaddwd pairs the taps, the pair sums add.
template <class Row> inline __m128i four_sums(Row row, const int32_t *phase, int a, int b, int c, int d)
{
    // Two outputs at once: their samples and taps sit side by side, and the multiply-add leaves
    // two partial sums for j followed by two for k.
    auto pair = [&](int j, int k) {
        const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row(j))),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row(k))));
        const __m128i t =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(kInterp.taps[phase[j]])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kInterp.taps[phase[k]])));
        return _mm_castsi128_ps(_mm_madd_epi16(s, t));
    };
    const __m128 lo = pair(a, b), hi = pair(c, d);
    // The casts to float only allow the two-register shuffle and change no bits. 'even' collects
    // the first partial sum of a, b, c and d, 'odd' the second, so their sum holds the outputs in
    // order, shifted down by 10 as in interpolate_plain.
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srai_epi32(_mm_add_epi32(even, odd), 10);
}

// The sums of a tail of one to three outputs from k to count - 1, the lanes past it repeating
// the last.
template <class Row> inline __m128i tail_sums(Row row, const int32_t *phase, int k, int count)
{
    const int last = count - 1;
    // The fourth lane is always the last output, which is where put_floats picks up 'last'. With k
    // = 4 and count = 6 the lanes hold outputs 4, 5, 5, 5.
    return four_sums(row, phase, k, std::min(k + 1, last), std::min(k + 2, last), last);
}
#endif

// Four outputs at a time while four remain (where 'lanes'); returns how many were made.
// put(k, y) takes the four 32-bit sums of outputs k .. k + 3.
template <class Row, class Put> int interpolate_fours(bool lanes, Row row, const int32_t *phase, int count, Put put)
{
    int k = 0;
#if VONTA_X86
    if (lanes)
        for (; k + 4 <= count; k += 4)
            put(k, four_sums(row, phase, k, k + 1, k + 2, k + 3));
#else
    (void)lanes;
    (void)row;
    (void)phase;
    (void)count;
    (void)put;
#endif
    return k;
}

#if VONTA_X86
// Saturated to 16 bits (packssdw) and stored as such.
inline auto put_words(int16_t *out)
{
    // Writes exactly four words, so no output past k + 3 is touched.
    return [out](int k, __m128i y) { _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm_packs_epi32(y, y)); };
}
// Saturated to 16 bits and stored as floats x 2^-17, as the voice input takes them; 'last'
// takes the fourth output as a word.
inline auto put_floats(float *out, int16_t &last)
{
    return [out, &last](int k, __m128i y) {
        const __m128i w = _mm_packs_epi32(y, y);
        // Each call overwrites 'last', so after the final group it holds the final output.
        last = int16_t(_mm_extract_epi16(w, 3));
        // Doubling each word into 32 bits and shifting right by 16 sign-extends it.
        const __m128 f = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16));
        _mm_storeu_ps(out + k, _mm_mul_ps(f, _mm_set1_ps(1.0f / 131072.0f)));
    };
}
#else
// Without the x86 lanes interpolate_fours never calls 'put'; these empty versions only let the
// shared callers compile.
inline auto put_words(int16_t *)
{
    return [](int, int) {};
}
inline auto put_floats(float *, int16_t &)
{
    return [](int, int) {};
}
#endif

// The last one to three float outputs from k on in lanes, the lanes past count repeating the
// last output; returns how many outputs are made (count, or k without lanes).
template <class Row>
int floats_tail(bool lanes, Row row, const int32_t *phase, int k, int count, float *out, int16_t &last)
{
#if VONTA_X86
    if (lanes && k < count) {
        // The four lanes go to a temporary first, and only count - k floats are copied, so nothing
        // past count in out is overwritten.
        float f[4];
        put_floats(f, last)(0, tail_sums(row, phase, k, count));
        std::memcpy(out + k, f, sizeof(float) * size_t(count - k));
        return count;
    }
#else
    (void)lanes;
    (void)row;
    (void)phase;
    (void)count;
    (void)out;
    (void)last;
#endif
    return k;
}

// The position step, 1/32768 samples, of pitch p (1/1,024 octave).
inline int32_t pitch_step(int32_t p)
{
    // The octave's low four bits, flipped by 7, become a right shift. p = 0 gives 4096 x 1024 >> 7
    // = 32768, one sample per output; p = 1024 gives 65536 and p = -1024 gives 16384. The largest
    // step, 8186 x 1024, stays below 2^23, which step_positions and the size of produce_runs'
    // buffer count on.
    return int32_t((uint32_t(kPitchTable[p & 1023]) * 1024) >> (((p >> 10) & 15) ^ 7));
}

} // namespace

// Groups of four go through the lanes, and the plain form finishes what is left, or does the whole
// run without lanes.
void interpolate(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count, int16_t *out,
                 bool lanes)
{
    const int k = interpolate_fours(
        lanes, [&](int j) { return run + (pos[j] - first); }, phase, count, put_words(out));
    interpolate_plain(run, pos + k, first, phase + k, count - k, out + k);
}

// Returns the last output as a 16-bit word, which the caller keeps in last_out, or 0 when count is
// 0. With lanes the tail is also done in lanes, so the loop below serves only the case without
// them.
int16_t interpolate(const int16_t *run, const int32_t *pos, int32_t first, const int32_t *phase, int count, float *out,
                    bool lanes)
{
    int16_t last = 0;
    auto row = [&](int j) { return run + (pos[j] - first); };
    int k = interpolate_fours(lanes, row, phase, count, put_floats(out, last));
    k = floats_tail(lanes, row, phase, k, count, out, last);
    for (; k < count; ++k) {
        interpolate_plain(run, pos + k, first, phase + k, 1, &last);
        out[k] = float(last) * (1.0f / 131072.0f);
    }
    return last;
}

// 'samples' points at position 0 of the sample, and positions before it are negative. No
// intermediate run is needed, but the caller must have checked, as direct_base does, that pos[k]
// to pos[k] + 3 lie in the memory.
void interpolate_memory(const uint8_t *samples, const int32_t *pos, const int32_t *phase, int count, int16_t *out,
                        bool lanes)
{
    int k = interpolate_fours(
        lanes, [&](int j) { return samples + 2 * int64_t(pos[j]); }, phase, count, put_words(out));
    for (; k < count; ++k) {
        int16_t s[4];
        // The bytes may not be aligned for 16-bit access, hence the copy. Passing pos[k] as
        // 'first' then makes the offset into s zero.
        std::memcpy(s, samples + 2 * int64_t(pos[k]), sizeof s);
        interpolate_plain(s, pos + k, pos[k], phase + k, 1, out + k);
    }
}

int16_t interpolate_memory(const uint8_t *samples, const int32_t *pos, const int32_t *phase, int count, float *out,
                           bool lanes)
{
    int16_t last = 0;
    auto row = [&](int j) { return samples + 2 * int64_t(pos[j]); };
    int k = interpolate_fours(lanes, row, phase, count, put_floats(out, last));
    k = floats_tail(lanes, row, phase, k, count, out, last);
    for (; k < count; ++k) {
        int16_t s[4];
        std::memcpy(s, samples + 2 * int64_t(pos[k]), sizeof s);
        interpolate_plain(s, pos + k, pos[k], phase + k, 1, &last);
        out[k] = float(last) * (1.0f / 131072.0f);
    }
    return last;
}

// Level change at tick t for rate r, larger for higher rates: below 64 at most one on some ticks,
// 64 to 71 zero or one, 72 to 119 from 1 up to 127, and 127 from 120 on. r may exceed 127, as the
// attack adds to its rate.
int32_t envelope_step(int r, uint64_t t)
{
    if (r >= 120)
        return 127;
    if (r >= 72)
        return row_high(r, t, 9);
    if (r >= 64)
        return row_mid(r, t);
    return row_low(r, t, 8 - r / 8);
}

// The same curve shifted by 16 rates: from r = 16 up the result equals envelope_step(r - 16, t).
// So r = 100 gives 3 or 7 here, against 15 or 31 there.
int32_t pitch_envelope_step(int r, uint64_t t)
{
    if (r >= 88)
        return row_high(r, t, 11);
    if (r >= 80)
        return row_mid(r, t);
    return row_low(r, t, 10 - r / 8);
}

// Turns an attenuation of 0 or more into a linear gain: each 1,024 halves it, with a straight line
// between. 0 gives 1.0, 512 gives 0.75 and 1024 gives 0.5. Above 16382 it is exactly 0, so a voice
// whose envelope has reached 16383 is silent.
float attenuation_gain(int32_t a)
{
    if (a > 16382)
        return 0.0f;
    int64_t g = ((int64_t(1) << 26) - int64_t(a % 1024) * 32768) >> (a / 1024);
    return float(g) * (1.0f / 67108864.0f);
}

// The same shape in coarser steps, 16 codes to a halving: code 8 gives 0.75, 16 gives 0.5 and 32
// gives 0.25. Codes outside 0 to 254 mean silence.
float code_gain(int code)
{
    if (code > 254 || code < 0)
        return 0.0f;
    return (1.0f - float(code % 16) / 32.0f) / float(1 << (code / 16));
}

// Clears the whole object, the memory pointers included, so set_memory has to follow. The three
// path switches are saved and put back around the clear.
void wave_generator::init()
{
    const bool plain = plain_paths, sse2 = sse2_lanes, wide = wide_lanes;
    std::memset(static_cast<void *>(this), 0, sizeof *this);
    plain_paths = plain;
    sse2_lanes = sse2;
    wide_lanes = wide;
    for (int v = 0; v < kVoices; ++v) {
        // State 3 at level 16383 is how the renderer recognises a silent voice, so a fresh voice
        // costs nothing until key_on.
        env_level[v] = 16383;
        env_state[v] = 3;
        f1[v] = f2[v] = 257.0f / 65536.0f;
        damping[v] = 1.5f;
        for (int s = 0; s < 2; ++s) {
            sec_a[v][s] = 1.0f;
            sec_bypass[v][s] = 1;
        }
        // Both level codes become 255, and any sum with 255 is past the 254 that
        // compute_voice_routes accepts, so no route exists yet.
        regs[v][24] = regs[v][25] = regs[v][26] = 0xFFFF;
    }
    wave2_start = 0x1000000;
}

// Keeps the pointers without copying, so the memories must outlive their use here. decode_sample
// wraps addresses with wave_words - 1, which works as a mask only when the first memory's word
// count is a power of two.
void wave_generator::set_memory(const uint8_t *memory, uint32_t bytes, const uint8_t *memory2, uint32_t bytes2)
{
    wave = memory;
    wave_words = bytes / 4;
    wave2 = memory2;
    wave2_words = memory2 ? bytes2 / 4 : 0;
    std::memset(steady_valid, 0, sizeof steady_valid);
}

// Writes outside the voice or register range are ignored. The switch decodes a register into the
// fields the renderer reads; the checks after it refresh whatever else depends on the register
// number.
void wave_generator::write_register(int v, int reg, uint16_t value)
{
    if (v < 0 || v >= kVoices || reg < 0 || reg > 29)
        return;
    const uint32_t lo = value & 0xFF, hi = value >> 8;
    switch (reg) {
    case voice_register::cutoff: f1[v] = filter_coefficient(value); break;
    case voice_register::highpass:
        f2[v] = filter_coefficient(value);
        highpass_on[v] = (value & 0x7FF) != 0;
        break;
    case voice_register::resonance: {
        // The top five bits give g from 4 to 35, and damping halves every eight steps: value 0
        // gives (16 - 4) << 4 = 192, or 1.5 as in init, and the highest gives 13 / 128.
        int g = (value >> 11) + 4;
        damping[v] = float((16 - g % 8) << (4 - g / 8)) / 128.0f;
        break;
    }
    case voice_register::lfo_amplitude_depth: amp_depth[v] = value & 0x7F; break;
    case voice_register::attack:
        attack_rate[v] = uint8_t(hi);
        attack_level[v] = uint8_t(lo);
        break;
    case voice_register::decay1:
        decay1_rate[v] = uint8_t(hi);
        // Levels are stored in units of 64, so eight bits span 0 to 16320 of the envelope's 0 to
        // 16383.
        decay1_target[v] = int32_t(lo * 64);
        break;
    case voice_register::decay2:
        decay2_rate[v] = uint8_t(hi);
        decay2_target[v] = int32_t(lo * 64);
        break;
    case voice_register::release:
        released[v] = value >> 15;
        release_rate[v] = (value >> 8) & 0x7F;
        total_level[v] = int32_t(lo * 64);
        // Setting the top bit starts the release at once from the present level. Clearing it does
        // not lead back out of state 3; only key_on does.
        if (value & 0x8000)
            env_state[v] = 3;
        break;
    case voice_register::lfo_control:
        lfo_wave[v] = value >> 14;
        lfo_speed[v] = (value >> 8) & 0x3F;
        lfo_shift[v] = value & 0x80 ? 9 : 12;
        lfo_pitch_depth[v] = value & 0x7F;
        break;
    case voice_register::pitch_eg_rate: peg_rate[v] = (value >> 8) & 0x7F; break;
    case voice_register::pitch_eg_target:
        peg_target[v] = sign_extend14(value);
        // A silent voice may have left active_mask. Its pitch envelope must still move to the new
        // target, so the voice goes back on the list.
        if (peg_target[v] != peg_value[v])
            active_mask[v >> 6] |= uint64_t(1) << (v & 63);
        break;
    case voice_register::pitch: pitch[v] = sign_extend14(value); break;
    default: break;
    }
    // capture_steady worked out its step and gain from settings in this range, so a write here
    // sends the voice back through render_voice_samples.
    if (reg >= 3 && reg <= 17)
        steady_valid[v] = 0;
    if (reg >= 12)
        regs[v][reg] = value;
    // The address or format changed under a voice. The decoder resumes at pos + 4, the first
    // position beyond the four samples read at pos.
    if (reg == 16 || reg == 17)
        dec_next[v] = pos[v] + 4;
    if (reg >= 18 && reg <= 23) {
        static constexpr int kSection[6] = {0, 0, 0, 1, 1, 1};
        static constexpr int kRole[6] = {1, 2, 0, 2, 1, 0}; // 0 a, 1 b, 2 c
        section_raw[v][reg - 18] = int16_t(value);
        int s = kSection[reg - 18];
        // A section's three coefficients arrive in separate writes, so each write rebuilds the
        // section from its stored raw values, sorted into a, b, c by kRole.
        int32_t raw[3];
        for (int k = 0; k < 6; ++k)
            if (kSection[k] == s)
                raw[kRole[k]] = section_raw[v][k];
        // 8192 stands for 1.0. With a = 1 and b = -c the section's feedback cancels its
        // feedforward and the output equals the input, so it counts as bypassed. The filters leave
        // out the sections only when both are bypassed; otherwise this one runs as 1, 0, 0.
        if (raw[0] == 8192 && raw[1] == -raw[2]) {
            sec_bypass[v][s] = 1;
            sec_a[v][s] = 1.0f;
            sec_b[v][s] = sec_c[v][s] = 0.0f;
        } else {
            sec_bypass[v][s] = 0;
            sec_a[v][s] = float(raw[0]) / 8192.0f;
            sec_b[v][s] = float(raw[1]) / 8192.0f;
            sec_c[v][s] = float(raw[2]) / 8192.0f;
        }
    }
    if (reg >= 24)
        compute_voice_routes(v);
}

// Rebuilds the voice's routes, at most eight, from registers 24 to 29. Two settings of the last
// three registers are recognised: one spreads the voice over buses 0 to 3 with a level each, the
// other sends it to a single bus with the fourth level. Other settings leave it with no route.
void wave_generator::compute_voice_routes(int v)
{
    const int l = regs[v][24] >> 8, r = regs[v][24] & 0xFF;
    const int k[4] = {regs[v][25] >> 8, regs[v][25] & 0xFF, regs[v][26] >> 8, regs[v][26] & 0xFF};
    const uint16_t s0 = regs[v][27], s1 = regs[v][28], s2 = regs[v][29];
    int count = 0;
    // The codes are logarithmic, so adding a bus level to a side level multiplies their gains: 16
    // + 16 = 32 is 0.5 x 0.5 = 0.25. Sums above 254 would have gain 0 and get no route.
    auto add = [&](int sum, int bus, int channel) {
        if (sum <= 254)
            routes[v][count++] = {code_gain(sum), uint8_t(bus), uint8_t(channel)};
    };
    if (s0 == 0x4D00 && s1 == 0x4800 && s2 == 0x4400) {
        for (int b = 0; b < 4; ++b) {
            add(k[b] + l, b, 0);
            add(k[b] + r, b, 1);
        }
    } else if (s0 == s1 && s1 == s2) {
        int bus = s0 == 0x4000 ? 3 : s0 == 0x1000 ? 4 : s0 == 1 ? 5 : s0 == 2 ? 6 : s0 == 4 ? 7 : -1;
        if (bus >= 0) {
            add(k[3] + l, bus, 0);
            add(k[3] + r, bus, 1);
        }
    }
    route_count[v] = uint8_t(count);
    // mix_bank compares this count with the one its table was built at, so a change for any voice
    // makes the tables be sorted again.
    ++route_version;
}

void wave_generator::key_on(int bank, uint64_t mask)
{
    for (int j = 0; j < 64; ++j) {
        if (!((mask >> j) & 1))
            continue;
        int v = bank * 64 + j;
        steady_valid[v] = 0;
        int32_t s = int32_t(uint32_t(regs[v][12] & 0xFF) << 16 | regs[v][13]);
        // Positions count from the loop start at 0, so a sample starting s before it begins at -s.
        // The position is one lower because phase 0 puts the full weight on the second of the four
        // samples: with s = 100 it starts at -101 and the first output is sample -100.
        pos[v] = ~s;
        frac[v] = 0;
        start_flag[v] = 1;
        past_loop_start[v] = 0;
        ended[v] = 0;
        dec_last[v] = dec_pred[v] = dec_carry[v] = 0;
        // The decoder begins at the first real sample, -s. The position before it is never
        // decoded; produce_runs sets it to 0 while start_flag is set.
        dec_next[v] = -s;
        std::memset(dec_hist[v], 0, sizeof dec_hist[v]);
        lp_low[v] = lp_band[v] = hp_low[v] = hp_band[v] = 0.0f;
        sec_in[v][0] = sec_in[v][1] = sec_out[v][0] = sec_out[v][1] = 0.0f;
        env_state[v] = 0;
        // A larger level is quieter, and the attack runs it down to 0. An attack level of 0 starts
        // at 8192 instead, which then only times the attack, as run_envelope leaves it out of the
        // attenuation.
        env_level[v] = attack_level[v] ? int32_t(attack_level[v]) * 64 : 8192;
        lfo_phase[v] = 0;
        peg_value[v] = peg_target[v];
        active_mask[bank] |= uint64_t(1) << j;
    }
}

// Moves the pitch envelope of a silent voice exactly as a sounding one's would move, stopping
// early at the target. render_wave_voices keeps the voice active until it gets there.
void wave_generator::step_peg_only(int v, int n, uint64_t t0)
{
    int32_t value = peg_value[v], target = peg_target[v];
    for (int i = 0; i < n && value != target; ++i) {
        int32_t k = pitch_envelope_step(peg_rate[v], t0 + i);
        value = value < target ? std::min(value + k, target) : std::max(value - k, target);
    }
    peg_value[v] = value;
}

// Decodes one stored sample (formats 0-2) at a position.
int16_t wave_generator::decode_sample(int v, int32_t position)
{
    const uint16_t r16 = regs[v][16];
    const int format = r16 >> 14;
    static constexpr int kBits[4] = {16, 12, 8, 8};
    const int bits = kBits[format];
    // Reverse playback mirrors the position around 1, so rising positions read falling addresses.
    const int64_t index = (regs[v][14] & 0x8000) ? 2 - int64_t(position) : int64_t(position);
    // The address counts 32-bit words. Shifting and masking the bit position also works below
    // zero: bit -16 falls in word -1 at offset 16.
    const int64_t a = int64_t(uint32_t(r16 & 0x1FF) << 16 | regs[v][17]);
    const int64_t bitpos = index * bits;
    const int64_t word_index = a + (bitpos >> 5);
    const int off = int(bitpos & 31);
    auto word = [&](int64_t x) -> uint32_t {
        uint32_t X = uint32_t(x);
        // The second memory is tried first and must contain the word; other addresses wrap around
        // in the first memory, and without one they read as 0.
        if (wave2 && X >= wave2_start && X - wave2_start < wave2_words)
            return load32(wave2 + 4 * size_t(X - wave2_start));
        if (!wave_words)
            return 0;
        return load32(wave + 4 * size_t(X & (wave_words - 1)));
    };
    uint32_t w = word(word_index);
    switch (format) {
    case 0: return int16_t(w >> off);
    case 1: {
        uint32_t field = w >> off;
        // A 12-bit sample crosses into the next word only here. Position 2 starts at bit 24, so
        // eight bits come from this word and the upper four from the next.
        if (off > 20)
            field |= word(word_index + 1) << (32 - off);
        return int16_t((field & 0xFFF) << 4);
    }
    // The byte goes to the top of the word. fetch_run shifts it back down when it reads compressed
    // codes this way.
    default: return int16_t(((w >> off) & 0xFF) << 8);
    }
}

// The samples at positions first .. first + count - 1: in dst, or where the decoder left them.
int16_t *wave_generator::fetch_run(int v, int32_t first, int32_t count, int16_t *dst)
{
    const int format = regs[v][16] >> 14;
    if (format != 3) {
        // A forward run inside the wave memory reads it directly.
        const bool reverse = regs[v][14] & 0x8000;
        const int64_t a = int64_t(uint32_t(regs[v][16] & 0x1FF) << 16 | regs[v][17]);
        const int64_t bytes = int64_t(wave_words) * 4;
        if (!reverse && (format == 0 || format == 2)) {
            const int width = format == 0 ? 2 : 1;
            // Byte offsets of the run in the first memory; 'first' is negative ahead of the loop
            // start. A run that leaves this range falls through to decode_sample, which handles
            // the second memory and the wrap.
            const int64_t begin = 4 * a + width * int64_t(first);
            const int64_t end = begin + width * int64_t(count);
            if (begin >= 0 && end <= bytes) {
                const uint8_t *src = wave + begin;
                if (format == 0)
                    std::memcpy(dst, src, size_t(2 * count));
                else
                    for (int32_t k = 0; k < count; ++k)
                        dst[k] = int16_t(uint16_t(src[k]) << 8);
                return dst;
            }
        }
        for (int32_t k = 0; k < count; ++k)
            dst[k] = decode_sample(v, first + k);
        return dst;
    }
    // Compressed codes decode in order from the decoder's next position.
    const int c = (regs[v][16] >> 11) & 7;
    const int m = (regs[v][16] >> 9) & 3;
    static constexpr int kS[3] = {3, 2, 1};
    static constexpr int kM[3] = {7, 3, 1};
    const int32_t last = first + count - 1;
    int32_t y = dec_last[v], g = dec_pred[v], h = dec_carry[v];
    // The highest 16-bit value that is a multiple of 2^c, for example 32760 at c = 3, so a clamped
    // output stays on the scale's grid.
    const int32_t hi = 32768 - (1 << c);
    int32_t n0 = dec_next[v];
    constexpr int32_t kLimit = kScratchSamples - 4;
    if (last >= n0 && last - n0 + 1 > kLimit) {
        // Far behind: skip the codes that no output can reach.
        n0 = last - kLimit + 1;
    }
    // Zero when the whole run has been decoded before; its samples then come from the four kept in
    // dec_hist. When codes are skipped, y, g and h carry on from before the gap.
    const int32_t decode_count = last >= n0 ? last - n0 + 1 : 0;
    // scratch holds positions n0 - 4 .. last: the history, then the new samples.
    int16_t *buf = scratch;
    for (int k = 0; k < 4; ++k)
        buf[k] = dec_hist[v][k];
    // Stays null for reverse playback and for codes not wholly inside the first memory; those are
    // fetched one by one with decode_sample.
    const uint8_t *codes = nullptr;
    if (!(regs[v][14] & 0x8000) && decode_count > 0) {
        const int64_t a = int64_t(uint32_t(regs[v][16] & 0x1FF) << 16 | regs[v][17]);
        const int64_t begin = 4 * a + int64_t(n0);
        if (begin >= 0 && begin + decode_count <= int64_t(wave_words) * 4)
            codes = wave + begin;
    }
    if (codes && !plain_paths && decode_count > 0) {
        decode_codes(codes, decode_count, wave + int64_t(wave_words) * 4 - codes, c, m, y, g, h, buf + 4,
                     wide_lanes   ? code_lanes::wide
                     : sse2_lanes ? code_lanes::narrow
                                  : code_lanes::plain);
    }
    // Runs zero times when decode_codes has done the work, and must give the same results as it
    // does.
    for (int32_t k = 0; k < (codes && !plain_paths ? 0 : decode_count); ++k) {
        const int x = codes ? codes[k] : (uint16_t(decode_sample(v, n0 + k)) >> 8) & 0xFF;
        // The sum is in units of 2^c. Multiplying rather than shifting also covers negative
        // values.
        int32_t yp = ((y >> c) + g + kCodeDifference[x]) * (1 << c);
        yp = std::clamp(yp, int32_t(-32768), hi);
        if (m < 3) {
            // The next prediction is 7/8, 3/4 or 1/2 of the change just made, rounded down, with h
            // carrying the rounding into the next code. For m = 1, a change of 5 with h = 0 gives
            // t = 15, g = 3, a remainder of 3 and h = 1.
            int32_t t = kM[m] * ((yp >> c) - (y >> c)) - h;
            g = t >> kS[m];
            int32_t rem = t - g * (1 << kS[m]);
            h = rem == 0 ? 0 : (1 << kS[m]) - rem;
        } else {
            g = 0;
        }
        y = yp;
        buf[4 + k] = int16_t(y);
    }
    if (decode_count > 0) {
        dec_last[v] = y;
        dec_pred[v] = g;
        dec_carry[v] = h;
        dec_next[v] = last + 1;
        // The last four samples are kept because the next run overlaps this one by its
        // interpolation taps. With fewer than four new samples, part of the old history moves
        // along: after one new sample, buf[1] to buf[4] are three old and one new.
        for (int k = 0; k < 4; ++k)
            dec_hist[v][k] = buf[decode_count + k];
    }
    // dst[k] = buf[first + k - base] where that lies in 0 .. span - 1, else 0.
    const int32_t base = n0 - 4;
    const int64_t span = decode_count + 4;
    // With n0 = 10 and a run of positions 8 to 13, buf starts at position 6 and holds 8 samples;
    // from is 0, to is 6, and the run lies whole at buf + 2.
    const int64_t from = std::clamp<int64_t>(int64_t(base) - first, 0, count);
    const int64_t to = std::clamp<int64_t>(int64_t(base) + span - first, from, count);
    // The returned run lies in the shared scratch, so it lasts only until the next compressed
    // fetch. The caller may change it, as dec_hist already has its copy.
    if (from == 0 && to == count && !plain_paths)
        return buf + (first - base);
    std::fill(dst, dst + from, int16_t(0));
    if (to > from)
        std::memcpy(dst + from, buf + (first + from - base), size_t(to - from) * sizeof(int16_t));
    std::fill(dst + to, dst + count, int16_t(0));
    return dst;
}

// A forward 16-bit sample inside the wave memory interpolates from the memory itself, the
// loop's wraps needing no split into runs: the sample's base, or null when the block's
// positions leave the memory.
const uint8_t *wave_generator::direct_base(int v, int count) const
{
    if ((regs[v][16] >> 14) != 0 || (regs[v][14] & 0x8000))
        return nullptr;
    int32_t lo = work_pos[0], hi = work_pos[count - 1];
    // step_positions recorded the extremes for the whole block, so they serve only when this count
    // is the whole block; otherwise the positions are searched.
    if (work_wraps && work_span == count && !plain_paths) {
        lo = work_lo;
        hi = work_hi;
    } else if (work_wraps) { // without wraps the positions only rise
        for (int k = 0; k < count; ++k) {
            lo = std::min(lo, work_pos[k]);
            hi = std::max(hi, work_pos[k]);
        }
    }
    const int64_t a = int64_t(uint32_t(regs[v][16] & 0x1FF) << 16 | regs[v][17]);
    const int64_t begin = 4 * a + 2 * int64_t(lo);
    // The highest position reads three samples further, so the check runs to the end of sample hi
    // + 3.
    if (begin < 0 || 4 * a + 2 * (int64_t(hi) + 4) > int64_t(wave_words) * 4)
        return nullptr;
    return wave + 4 * a;
}

// The steps of one voice's block, inlined into render_voice_samples as one loop nest.

[[gnu::always_inline]] inline void wave_generator::step_pitch_envelope(int v, int n, uint64_t t0, bool lfo_constant)
{
    int32_t value = peg_value[v];
    const int32_t target = peg_target[v];
    const int rate = peg_rate[v];
    if (value == target) {
        // One value serves the block; the rows are read at [i & mask].
        if (plain_paths || !lfo_constant)
            std::fill(work_peg, work_peg + n, value);
        else
            work_peg[0] = value;
        work_peg_mask = plain_paths || !lfo_constant ? -1 : 0;
        return;
    }
    work_peg_mask = -1;
    // Each entry is the value after its tick's step, so a change already affects the block's first
    // output.
    for (int i = 0; i < n; ++i) {
        if (value != target) {
            int32_t k = pitch_envelope_step(rate, t0 + i);
            value = value < target ? std::min(value + k, target) : std::max(value - k, target);
        }
        work_peg[i] = value;
    }
    peg_value[v] = value;
}

// The LFO's pitch and attenuation terms at phase phi.
[[gnu::always_inline]] inline void wave_generator::held_lfo(int v, uint32_t phi, int32_t &pitch_term,
                                                            int32_t &amp_term) const
{
    const int triangle = lfo_wave[v] != 0;
    // The pitch term swings both ways around 0, and the shift of 9 or 12 sets its range: full
    // depth on the triangle reaches 507 or 63. The attenuation term is never negative.
    pitch_term = (lfo_pitch_depth[v] * (lfo_pitch_wave(phi, triangle) - 2048)) >> lfo_shift[v];
    amp_term = (amp_depth[v] * lfo_amp_wave(phi, triangle)) >> 5;
}

[[gnu::always_inline]] inline bool wave_generator::evaluate_lfo(int v, int n)
{
    const uint32_t speed = lfo_speed[v];
    uint32_t phi = lfo_phase[v];
    // With both depths at 0 the terms are 0 at any phase, and a phase that cannot move gives one
    // value; both cases need only one evaluation. lfo_phase itself is left alone here, as
    // advance_lfo_phase moves it once the number of samples made is known.
    const bool per_sample = (lfo_pitch_depth[v] || amp_depth[v]) && (speed || (phi & 0x3FC0) == 0x2000);
    if (per_sample) {
        for (int i = 0; i < n; ++i) {
            held_lfo(v, phi, work_lfo_pitch[i], work_lfo_att[i]);
            phi = lfo_step(phi, speed);
        }
        work_lfo_mask = -1;
    } else {
        int32_t p, a;
        held_lfo(v, phi, p, a);
        const int fill = plain_paths ? n : 1;
        for (int i = 0; i < fill; ++i) {
            work_lfo_pitch[i] = p;
            work_lfo_att[i] = a;
        }
        work_lfo_mask = plain_paths ? -1 : 0;
    }
    return !per_sample;
}

// The positions of a block at one step from q (1/32768 samples, below the loop end loop_q):
// q0 + i * step where the block stays below the loop end, else whole runs between the wraps, each
// going back by back as often as the step passed it. Returns whether the block wrapped.
[[gnu::always_inline]] inline bool wave_generator::step_positions(int n, int32_t step, int64_t loop_q, int64_t back,
                                                                  int64_t &q, int32_t *wrap_count)
{
    const int64_t qn = q + int64_t(n) * step;
    // Compares the position after the block, not that of the last output, so a wrap due after the
    // last output is still carried out below.
    if (qn < loop_q) {
        // fraction + i * step stays below 2^31 (steps below 2^23).
        const int32_t position = int32_t(q >> 15), fraction = int32_t(q & 32767);
        for (int i = 0; i < n; ++i) {
            const int32_t f = fraction + i * step;
            work_pos[i] = position + (f >> 15);
            work_phase[i] = (f & 32767) >> 4;
        }
        work_wraps = false;
        q = qn;
        return false;
    }
    // Only the wraps are listed; wrap_count is read only at them.
    work_wraps = true;
    work_wrap_count = 0;
    bool wrapped = false;
    // Each run rises to its wrap: the block's lowest and highest positions are among the runs'
    // first and last.
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    int i = 0;
    while (i < n) {
        // The first position at the loop end, ceil(left / step) steps on, where the block
        // reaches it (left <= kMaxStep steps < 2^29: a 32-bit division).
        const int64_t left = loop_q - q;
        // The index of the last output before the wrap: with left = 100000 and step 32768, four
        // steps reach the end, so the output at i + 3 is still made before it. If the rest of the
        // block falls short, wrap_at is n.
        const int wrap_at =
            left <= int64_t(n - i) * step ? i + int((uint32_t(left) + uint32_t(step) - 1) / uint32_t(step)) - 1 : n;
        const int32_t p0 = int32_t(q >> 15), f0 = int32_t(q & 32767);
        for (int k = i; k < wrap_at; ++k) {
            const int32_t f = f0 + (k - i) * step;
            work_pos[k] = p0 + (f >> 15);
            work_phase[k] = (f & 32767) >> 4;
        }
        q += int64_t(wrap_at - i) * step;
        lo = std::min(lo, p0);
        i = wrap_at;
        if (i == n) {
            hi = std::max(hi, work_pos[n - 1]);
            break;
        }
        // This output is taken before the loop end; the step after it crosses the end and wraps.
        work_pos[i] = int32_t(q >> 15);
        hi = std::max(hi, work_pos[i]);
        work_phase[i] = int32_t(q & 32767) >> 4;
        q += step;
        const int64_t over = q - loop_q; // one wrap unless the step passes a whole loop
        // Goes back far enough to land below the loop end again. With back = 100 and over = 250, w
        // is 3 and q ends 50 below the end.
        const int64_t w = over < back ? 1 : over / back + 1;
        q -= w * back;
        work_wrap_at[work_wrap_count++] = uint8_t(i);
        wrap_count[i] = int32_t(w);
        wrapped = true;
        ++i;
    }
    work_lo = lo;
    work_hi = hi;
    work_span = n;
    return wrapped;
}

// Fills work_pos and work_phase, moves the voice's position on, and returns the output after which
// a one-shot or reverse sample ended, or -1. It reads the rows made by evaluate_lfo and
// step_pitch_envelope, so both must have run for this block.
[[gnu::always_inline]] inline int wave_generator::compute_positions(int v, int n, bool lfo_constant,
                                                                    const loop_shape &loop, int32_t *wrap_count)
{
    int end_index = -1;
    work_wraps = true;
    int32_t position = pos[v], fraction = frac[v];
    uint8_t past = past_loop_start[v], startf = start_flag[v];
    auto increment = [&](int i, bool after_start) {
        int32_t p = sign_extend14(uint32_t(pitch[v] + work_peg[i & work_peg_mask])) + work_lfo_pitch[i & work_lfo_mask];
        // The loop's own pitch offset applies only once the position has reached the loop start.
        if (after_start)
            p = std::clamp(p + loop.pitch, -8192, 8191);
        return pitch_step(p);
    };
    // With a constant pitch over the block only the loop-start offset changes it.
    const bool constant_pitch =
        work_peg[0] == work_peg[(n - 1) & work_peg_mask] && peg_value[v] == peg_target[v] && lfo_constant;
    // Past the loop start only the offset step can serve (the flag never clears in a block).
    const int32_t inc_after = constant_pitch ? increment(0, true) : 0;
    const int32_t inc_before = constant_pitch && !past ? increment(0, false) : inc_after;
    // One step for the whole block: runs between the loop's wraps (none where the block stays
    // below the loop end, which one-shot and reverse samples must).
    const int32_t step = past ? inc_after : inc_before;
    const int64_t q0 = int64_t(position) * 32768 + fraction;
    const int64_t loop_q = loop.end_q(), back = loop.back_q();
    // One step serves the block if passing the loop start changes nothing and the block either
    // stays below the loop end or may wrap. step_positions needs a start below the loop end, hence
    // the last test.
    const bool constant_step = !plain_paths && constant_pitch && (past || inc_before == inc_after) &&
                               (q0 + int64_t(n) * step < loop_q || (!loop.one_shot && !loop.reverse && q0 < loop_q));
    if (constant_step) {
        int64_t q = q0;
        const bool wrapped = step_positions(n, step, loop_q, back, q, wrap_count);
        // start_flag clears when the whole-sample position first moves. Reaching position 0, or
        // wrapping, means the loop start has been passed.
        if (wrapped || (q >> 15) != position) {
            startf = 0;
            if (wrapped || q >= 0)
                past = 1;
        }
        position = int32_t(q >> 15);
        fraction = int32_t(q & 32767);
    }
    if (!constant_step) {
        // A span of 0 makes direct_base search for the extremes, since this path does not record
        // them.
        work_span = 0;
        work_wrap_count = 0;
    }
    for (int i = 0; i < n && !constant_step; ++i) {
        work_pos[i] = position;
        work_phase[i] = fraction >> 4;
        work_wrap[i] = 0;
        wrap_count[i] = 0;
        const int32_t inc = constant_pitch ? (past ? inc_after : inc_before) : increment(i, past);
        fraction += inc;
        if (fraction > 32767) {
            startf = 0;
            position += fraction >> 15;
            fraction &= 32767;
            if (position >= 0)
                past = 1;
            if (position >= loop.length) {
                // The sample ends here: the output at i is still made, and the entries after it
                // are not filled in.
                if (loop.one_shot || loop.reverse) {
                    end_index = i;
                    break;
                }
                // Wrap by the loop length as often as the step went past it.
                int64_t q = int64_t(position) * 32768 + fraction;
                int64_t w = (q - loop_q) / back + 1;
                q -= w * back;
                position = int32_t(q >> 15);
                fraction = int32_t(q & 32767);
                work_wrap[i] = 1;
                work_wrap_at[work_wrap_count++] = uint8_t(i);
                wrap_count[i] = int32_t(w);
            }
        }
    }
    pos[v] = position;
    frac[v] = fraction;
    past_loop_start[v] = past;
    start_flag[v] = startf;
    return end_index;
}

// Writes work_att, steps the level envelope and returns how many samples are made before the voice
// falls silent. Levels are attenuations: the attack counts down to 0, the decays move to their
// targets from either side, and the release climbs to 16383. It needs end_index, so it follows
// compute_positions.
[[gnu::always_inline]] inline int wave_generator::run_envelope(int v, int n, uint64_t t0, int end_index,
                                                               bool lfo_constant, bool &constant_gain,
                                                               float &block_gain)
{
    // Sustaining at the decay-2 target: one attenuation serves the whole block.
    constant_gain =
        env_state[v] == 2 && env_level[v] == decay2_target[v] && !released[v] && end_index < 0 && lfo_constant;
    if (constant_gain) {
        block_gain = attenuation_gain(total_level[v] + env_level[v] + work_lfo_att[0]);
        return n;
    }
    int m = n;
    int32_t c = env_level[v];
    uint8_t s = env_state[v];
    const int32_t d = total_level[v];
    for (int i = 0; i < n; ++i) {
        const uint64_t t = t0 + i;
        // Tested before the output, so a voice that reaches 16383 stops at the next sample, and
        // filter_voice fills the rest with zeros.
        if (s == 3 && c == 16383) {
            m = i;
            break;
        }
        int32_t att;
        if (i == end_index) {
            // Reaching the end of the sample forces the fastest release, 127 a tick, so the held
            // last value fades rather than cutting off.
            released[v] = 1;
            release_rate[v] = 127;
            att = d + c;
            s = 3;
            c = std::min(c + envelope_step(127, t), int32_t(16383));
        } else {
            switch (s) {
            case 0: {
                att = attack_level[v] ? d + c : d;
                // The attack is faster the quieter the voice still is: at level 8192 the rate
                // gains 4 x 16 = 64, and below 512 nothing.
                int rate = attack_rate[v] + 4 * (c / 512);
                c -= envelope_step(rate, t);
                if (c <= 0) {
                    c = 0;
                    s = 1;
                }
                break;
            }
            case 1:
            case 2: {
                att = d + c;
                const int32_t target = s == 1 ? decay1_target[v] : decay2_target[v];
                const int32_t k = envelope_step(s == 1 ? decay1_rate[v] : decay2_rate[v], t);
                c = c < target ? std::min(c + k, target) : std::max(c - k, target);
                if (c == target) {
                    if (s == 1)
                        s = 2;
                    else if (released[v])
                        s = 3;
                }
                break;
            }
            default:
                att = d + c;
                // State 3 without the release bit fades at the fastest rate.
                c = std::min(c + envelope_step(released[v] ? release_rate[v] : 127, t), int32_t(16383));
                break;
            }
        }
        work_att[i] = att + work_lfo_att[i & work_lfo_mask];
    }
    env_level[v] = c;
    env_state[v] = s;
    return m;
}

// A standing phase off the bit-6 point stays.
[[gnu::always_inline]] inline void wave_generator::advance_lfo_phase(int v, int m)
{
    // Only m samples count, so the phase stands still from where the voice fell silent.
    const uint32_t speed = lfo_speed[v];
    if (speed || (lfo_phase[v] & 0x3FC0) == 0x2000) {
        uint32_t phi = lfo_phase[v];
        for (int i = 0; i < m; ++i)
            phi = lfo_step(phi, speed);
        lfo_phase[v] = phi;
    }
}

// The samples before end, run by run between the loop's wraps, or from the memory in place.
template <class T>
[[gnu::always_inline]] inline int16_t wave_generator::produce_runs(int v, int end, bool started, int32_t loop_length,
                                                                   const int32_t *wrap_count, T *out)
{
    int16_t last = 0;
    // At a key-on the sample before the start must read as 0, which cannot be done in the wave
    // memory itself, so such blocks go through a run buffer.
    if (end > 0 && !started && !plain_paths)
        if (const uint8_t *base = direct_base(v, end)) {
            if constexpr (std::is_same_v<T, int16_t>)
                interpolate_memory(base, work_pos, work_phase, end, out, sse2_lanes);
            else
                last = interpolate_memory(base, work_pos, work_phase, end, out, sse2_lanes);
            return last;
        }
    bool first_run = true;
    // A step is below 256 samples, so a block of kMaxStep outputs spans fewer than 256 x kMaxStep
    // positions plus the interpolation taps.
    int16_t run[kMaxStep * 260 + 8];
    int i = 0, next_wrap = 0;
    const int wraps = work_wraps ? work_wrap_count : 0;
    while (i < end) {
        // The run ends at the next wrap, or at the last sample produced (on the plain paths
        // the wraps are found among the marks).
        int b = end - 1;
        if (plain_paths) {
            const void *wrap = work_wraps ? std::memchr(work_wrap + i, 1, size_t(end - 1 - i)) : nullptr;
            b = wrap ? int(static_cast<const uint8_t *>(wrap) - work_wrap) : end - 1;
        } else if (next_wrap < wraps) {
            b = std::min<int>(work_wrap_at[next_wrap], end - 1);
        }
        const int32_t first = work_pos[i];
        // Positions rise within a run, so its first is the lowest, and 4 covers the last position
        // and the three samples after it.
        const int32_t count = work_pos[b] - first + 4;
        int16_t *samples = fetch_run(v, first, count, run);
        if (first_run && started)
            samples[0] = 0;
        first_run = false;
        if constexpr (std::is_same_v<T, int16_t>) {
            if (plain_paths) {
                interpolate_plain(samples, work_pos + i, first, work_phase + i, b - i + 1, out + i);
            } else {
                interpolate(samples, work_pos + i, first, work_phase + i, b - i + 1, out + i, sse2_lanes);
            }
        } else {
            last = interpolate(samples, work_pos + i, first, work_phase + i, b - i + 1, out + i, sse2_lanes);
        }
        // A run can also stop because the block ends, so the wrap at b is confirmed before it is
        // counted as passed.
        const bool wrap_at_end =
            plain_paths ? work_wraps && work_wrap[b] : next_wrap < wraps && work_wrap_at[next_wrap] == b;
        next_wrap += wrap_at_end;
        // The decoder only moves forward, so its position goes back with the wrap. With a loop of
        // 1,000 and samples decoded up to 1002, dec_next goes from 1003 to 3, and those decoded
        // past the end serve as the loop's first.
        if (wrap_at_end && (regs[v][16] >> 14) == 3)
            dec_next[v] -= wrap_count[b] * loop_length;
        i = b + 1;
    }
    return last;
}

[[gnu::always_inline]] inline void wave_generator::produce_samples(int v, int m, int end_index, bool was_ended,
                                                                   bool started, int32_t loop_length,
                                                                   const int32_t *wrap_count, int16_t *raw)
{
    // The output at end_index is still made; from then on, and in later blocks, the voice repeats
    // last_out while the envelope fades it.
    const int produce_end = was_ended ? 0 : (end_index >= 0 ? std::min(m, end_index + 1) : m);
    produce_runs(v, produce_end, started, loop_length, wrap_count, raw);
    if (produce_end > 0)
        last_out[v] = raw[produce_end - 1];
    for (int k = produce_end; k < m; ++k)
        raw[k] = last_out[v];
    if (end_index >= 0)
        ended[v] = 1;
}

// The general path for one voice. The order is fixed by what each step reads: the LFO and pitch
// envelope feed the positions, the end of the sample feeds the envelope, and the envelope's count
// m limits the rest.
void wave_generator::render_voice_samples(int v, int n, uint64_t t0)
{
    const bool lfo_constant = evaluate_lfo(v, n);
    step_pitch_envelope(v, n, t0, lfo_constant);
    const uint16_t r12 = regs[v][12], r14 = regs[v][14];
    loop_shape loop;
    loop.one_shot = r12 & 0x4000;
    loop.reverse = r14 & 0x8000;
    loop.length = int32_t(uint32_t(r14 & 0xFF) << 16 | regs[v][15]);
    // Wrapping divides by the loop's size, so a looped voice with length 0 is given 1,024 samples.
    if (loop.length == 0 && !loop.one_shot && !loop.reverse)
        loop.length = 1024;
    loop.fraction = (r12 >> 8) & 0x3F;
    // Sign-extends a 7-bit offset: moving bit 6 into the byte's sign and shifting back gives -64
    // to 63.
    loop.pitch = int32_t(int8_t(uint8_t(((r14 >> 8) & 0x7F) << 1))) >> 1;
    const bool was_ended = ended[v];
    // Taken before compute_positions, which clears the flag as soon as the position moves, though
    // this block still begins with the start.
    const bool started_flag = start_flag[v];
    int32_t wrap_count[kMaxStep];
    const int end_index = was_ended ? -1 : compute_positions(v, n, lfo_constant, loop, wrap_count);
    bool constant_gain = false;
    float block_gain = 0.0f;
    const int m = run_envelope(v, n, t0, end_index, lfo_constant, constant_gain, block_gain);
    advance_lfo_phase(v, m);
    int16_t raw[kMaxStep];
    produce_samples(v, m, end_index, was_ended, started_flag, loop.length, wrap_count, raw);
    write_voice_input(v, m, raw, constant_gain, block_gain);
    if (!plain_paths)
        capture_steady(v, loop);
}

// The voice's samples and gains for the filter chain.
[[gnu::always_inline]] inline void wave_generator::write_voice_input(int v, int m, const int16_t *raw,
                                                                     bool constant_gain, float gain)
{
    float *xs = voice_in[v], *gs = voice_gain[v];
    // Scaled by 2^-17, so full-scale samples lie between -0.25 and 0.25, the same scale put_floats
    // uses.
    for (int i = 0; i < m; ++i)
        xs[i] = float(raw[i]) * (1.0f / 131072.0f);
    gain_constant[v] = constant_gain && !plain_paths;
    block_gain[v] = gain;
    if (!gain_constant[v])
        for (int i = 0; i < m; ++i)
            gs[i] = constant_gain ? gain : attenuation_gain(work_att[i]);
    produced[v] = uint8_t(m);
}

// Whether the voice stays steady until a register write or key-on, and if so its step and gain:
// those render_voice_samples computes for it while the state holds.
void wave_generator::capture_steady(int v, const loop_shape &loop)
{
    // Cleared first, so each early return leaves the voice on the general path. A capture needs
    // everything to stand still: LFO, pitch envelope and level at their resting values, past the
    // loop start and looping forward.
    steady_valid[v] = 0;
    if (lfo_speed[v] || (lfo_phase[v] & 0x3FC0) == 0x2000 || peg_value[v] != peg_target[v] || env_state[v] != 2 ||
        env_level[v] != decay2_target[v] || released[v] || !past_loop_start[v] || start_flag[v] || ended[v] ||
        loop.one_shot || loop.reverse)
        return;
    int32_t lfo_pitch, lfo_att;
    held_lfo(v, lfo_phase[v], lfo_pitch, lfo_att);
    int32_t p = sign_extend14(uint32_t(pitch[v] + peg_value[v])) + lfo_pitch;
    // The same pitch sum and clamp as compute_positions uses after the loop start, so switching
    // paths does not change the pitch.
    p = std::clamp(p + loop.pitch, -8192, 8191);
    steady_voice &s = steady[v];
    s.step = pitch_step(p);
    s.gain = attenuation_gain(total_level[v] + env_level[v] + lfo_att);
    s.loop_length = loop.length;
    s.loop_q = loop.end_q();
    s.back = loop.back_q();
    steady_valid[v] = 1;
}

bool wave_generator::render_steady_voice(int v, int n)
{
    const steady_voice &s = steady[v];
    int64_t q = int64_t(pos[v]) * 32768 + frac[v];
    // step_positions needs a start below the loop end. Nothing has been changed yet, so the caller
    // can fall back to render_voice_samples.
    if (q >= s.loop_q)
        return false;
    int32_t wrap_count[kMaxStep];
    step_positions(n, s.step, s.loop_q, s.back, q, wrap_count);
    pos[v] = int32_t(q >> 15);
    frac[v] = int32_t(q & 32767);
    // The samples go straight into the voice input.
    last_out[v] = produce_runs(v, n, false, s.loop_length, wrap_count, voice_in[v]);
    gain_constant[v] = 1;
    block_gain[v] = s.gain;
    produced[v] = uint8_t(n);
    return true;
}

// Renders n samples from tick t0, voices 0 to 63 into a and 64 to 127 into b. n must not exceed
// kMaxStep, the size of the per-voice rows.
void wave_generator::render_wave_voices(int n, uint64_t t0, bus_set &a, bus_set &b)
{
    // mix_bank writes every bus; mix_voice adds onto cleared ones.
    if (plain_paths)
        for (int k = 0; k < 16; ++k) {
            std::memset(a.buf[k], 0, sizeof(float) * n);
            std::memset(b.buf[k], 0, sizeof(float) * n);
        }
    rendered_mask[0] = rendered_mask[1] = 0;
    // Each voice's filter chain runs soon after its samples are made, while they are at hand:
    // the voices of one chain variant gather until kMaxFilterGroups groups of four are ready,
    // the rest run after the last voice.
    constexpr int kGather = 4 * kMaxFilterGroups;
    int lists[8][kGather];
    int counts[8] = {};
    auto filter_soon = [&](int v) {
        // A voice that fell silent within the block has fewer samples than the group kernels would
        // step through, so it is filtered alone.
        if (produced[v] != n) {
            filter_voice(v, n);
            return;
        }
        // Bit 0 is the high-pass, bit 1 the sections, bit 2 a constant gain. A group shares one
        // kernel, so only voices with the same three settings go together.
        const int variant = (highpass_on[v] ? 1 : 0) | (sec_bypass[v][0] && sec_bypass[v][1] ? 0 : 2) |
                            (gain_constant[v] ? 4 : 0);
        lists[variant][counts[variant]++] = v;
        if (counts[variant] == kGather) {
            filter_group(lists[variant], kMaxFilterGroups, n, variant & 1, variant & 2, variant & 4);
            counts[variant] = 0;
        }
    };
    for (int bank = 0; bank < 2; ++bank) {
        uint64_t mask = active_mask[bank];
        while (mask) {
            int j = std::countr_zero(mask);
            mask &= mask - 1;
            int v = bank * 64 + j;
            // A silent voice makes no sound but stays listed while its pitch envelope moves. It is
            // left out of rendered_mask, so its old output row is not mixed.
            if (env_state[v] == 3 && env_level[v] == 16383) {
                step_peg_only(v, n, t0);
                continue;
            }
            rendered_mask[bank] |= uint64_t(1) << j;
            if (!(steady_valid[v] && !plain_paths && render_steady_voice(v, n)))
                render_voice_samples(v, n, t0);
            filter_soon(v);
        }
    }
    for (int variant = 0; variant < 8; ++variant) {
        int k = 0;
        if (counts[variant] >= 4) {
            // Whole groups of four still use the lanes; the last one to three voices run singly.
            const int groups = counts[variant] / 4;
            filter_group(lists[variant], groups, n, variant & 1, variant & 2, variant & 4);
            k = 4 * groups;
        }
        for (; k < counts[variant]; ++k)
            filter_voice(lists[variant][k], n);
    }
    // Mixing waits until the leftovers are filtered, since it reads the finished output rows of
    // the whole bank.
    for (int bank = 0; bank < 2; ++bank) {
        bus_set &set = bank ? b : a;
        if (!plain_paths)
            mix_bank(bank, n, set);
        uint64_t mask = plain_paths ? rendered_mask[bank] : 0;
        while (mask) {
            int j = std::countr_zero(mask);
            mask &= mask - 1;
            int v = bank * 64 + j;
            mix_voice(v, n, set);
        }
        uint64_t act = active_mask[bank];
        while (act) {
            int j = std::countr_zero(act);
            act &= act - 1;
            int v = bank * 64 + j;
            // Drops voices that are silent and whose pitch envelope has arrived. key_on or a new
            // pitch envelope target puts them back.
            if (env_state[v] == 3 && env_level[v] == 16383 && peg_value[v] == peg_target[v])
                active_mask[bank] &= ~(uint64_t(1) << j);
        }
    }
}

} // namespace zez2000
