// The CM-32P voice render in SSE2 lanes: running values by prefix sums, each decoded sample
// packed with the three steps it interpolates over, four outputs of a voice at a time (the
// products by pmulhw, exact for the steps' 12 bits and the coefficients' 12), and the voices' runs
// turned into the block's rows four voices at a time.
#include "modules/cm64/cm32p/generator/voice_generator.h"
#include "modules/cm64/cm32p/generator/voice_internal.h"

#if VONTA_X86

#include <immintrin.h>

namespace cm64 {

namespace {

using namespace cm32p_voice;

// Running values of m samples from the accumulator: value[i] = wrap12(acc + sum of the steps
// before i), summed in 16 bits on values times 16 (the wrap is then the arithmetic shift).
inline void runningValues(const int16_t *delta, int16_t *value, int32_t acc, int32_t m)
{
    __m128i carry = _mm_set1_epi16(int16_t(acc * 16));
    for (int32_t i = 0; i < m; i += 8) {
        const __m128i d = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i)), 4);
        __m128i x = _mm_add_epi16(d, _mm_slli_si128(d, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        const __m128i before = _mm_add_epi16(carry, _mm_sub_epi16(x, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(value + i), _mm_srai_epi16(before, 4));
        const __m128i top = _mm_shufflehi_epi16(x, 0xFF);
        carry = _mm_add_epi16(carry, _mm_unpackhi_epi64(top, top));
    }
    value[0] = int16_t(acc); // the first value is the accumulator as it stands
}

// Records 0..last: steps i, i+1, i+2 times 16 and value i.
inline void buildRecords(const int16_t *delta, const int16_t *value, int16_t (*rec)[4], int32_t last)
{
    for (int32_t i = 0; i <= last; i += 8) {
        const __m128i d0 = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i)), 4);
        const __m128i d1 = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i + 1)), 4);
        const __m128i d2 = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(delta + i + 2)), 4);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(value + i));
        const __m128i a0 = _mm_unpacklo_epi16(d0, d1), a1 = _mm_unpackhi_epi16(d0, d1);
        const __m128i b0 = _mm_unpacklo_epi16(d2, v), b1 = _mm_unpackhi_epi16(d2, v);
        __m128i *out = reinterpret_cast<__m128i *>(rec + i);
        _mm_store_si128(out, _mm_unpacklo_epi32(a0, b0));
        _mm_store_si128(out + 1, _mm_unpackhi_epi32(a0, b0));
        _mm_store_si128(out + 2, _mm_unpacklo_epi32(a1, b1));
        _mm_store_si128(out + 3, _mm_unpackhi_epi32(a1, b1));
    }
}

inline __m128i loadPair(const int16_t *lo, const int16_t *hi)
{
    const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lo));
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(l), reinterpret_cast<const __m64 *>(hi)));
}

inline __m128i max32(__m128i a, __m128i b)
{
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

inline __m128i min32(__m128i a, __m128i b)
{
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}

// Multiplier words for pmaddwd of a level 0..65535: its low 15 bits beside bit 15 as 16384.
inline __m128i levelWords(__m128i level)
{
    return _mm_or_si128(_mm_and_si128(level, _mm_set1_epi32(0x7FFF)),
                        _mm_slli_epi32(_mm_and_si128(level, _mm_set1_epi32(0x8000)), 15));
}

// The plan's n outputs (rounded up to four) into out; levels must lie in 0..2^26 - 1.
template <int Kind>
void interpolateLanes(const int16_t (*rec)[4], const VoicePlan &p, int32_t *out)
{
    const __m128i valueLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i cur = _mm_set1_epi32(p.cur);
    const __m128i lo = _mm_set1_epi32(p.lo), hi = _mm_set1_epi32(p.hi);
    const __m128i step4 = _mm_set1_epi32(4 * p.h);
    __m128i ramp = _mm_setr_epi32(p.h, 2 * p.h, 3 * p.h, 4 * p.h);
    const __m128i flat = levelWords(_mm_srai_epi32(cur, 10));
    const uint32_t pitch = p.pitch;
    uint32_t at = p.f;
    for (int32_t k = 0; k < p.n; k += 4) {
        const uint32_t a0 = at, a1 = a0 + pitch, a2 = a1 + pitch, a3 = a2 + pitch;
        at = a3 + pitch;
        const __m128i r01 = loadPair(rec[a0 >> 14], rec[a1 >> 14]);
        const __m128i r23 = loadPair(rec[a2 >> 14], rec[a3 >> 14]);
        const __m128i c01 = loadPair(kCm32pInterpolation[(a0 >> 7) & 127], kCm32pInterpolation[(a1 >> 7) & 127]);
        const __m128i c23 = loadPair(kCm32pInterpolation[(a2 >> 7) & 127], kCm32pInterpolation[(a3 >> 7) & 127]);
        // Per output: the three products and the value in four words, summed in pairs.
        const __m128i t01 = _mm_add_epi16(_mm_mulhi_epi16(r01, c01), _mm_and_si128(r01, valueLane));
        const __m128i t23 = _mm_add_epi16(_mm_mulhi_epi16(r23, c23), _mm_and_si128(r23, valueLane));
        const __m128 s01 = _mm_castsi128_ps(_mm_madd_epi16(t01, ones));
        const __m128 s23 = _mm_castsi128_ps(_mm_madd_epi16(t23, ones));
        const __m128i sample = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0))),
                                             _mm_castps_si128(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1))));
        __m128i level;
        if constexpr (Kind == 0) {
            level = flat;
        } else {
            const __m128i move = Kind == 1 ? ramp : min32(max32(ramp, lo), hi);
            level = levelWords(_mm_srai_epi32(_mm_add_epi32(cur, move), 10));
            ramp = _mm_add_epi32(ramp, step4);
        }
        // The sample beside itself doubled, against the level's two words.
        const __m128i pair = _mm_or_si128(_mm_and_si128(sample, low16), _mm_slli_epi32(sample, 17));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_srai_epi32(_mm_madd_epi16(pair, level), 10));
    }
}

// True when every level the run multiplies by lies in 0..2^26 - 1.
inline bool levelsInLaneRange(const VoicePlan &p)
{
    const auto inRange = [](int64_t x) { return x >= 0 && x < (int64_t(1) << 26); };
    if (p.kind == 1)
        return inRange(int64_t(p.cur) + p.h) && inRange(int64_t(p.cur) + int64_t(p.n) * p.h);
    return inRange(p.cur) && inRange(p.last);
}

// One voice over n samples (at most 64) into its run 'out'; true when it wrote output.
bool renderVoiceLanes(Cm32pVoiceGenerator &g, int v, int32_t n, int32_t *out, uint32_t &events)
{
    const VoicePlan p = planVoice(g, v, n);
    DeltaDecoder dec{g.deltaScratch, g.kernels->decodeWide};
    uint32_t newAddress;
    uint8_t newDir;
    decodeVoice(g, v, p, dec, newAddress, newDir);
    const int32_t acc = g.accumulator[v];
    runningValues(g.deltaScratch, g.sampleScratch, acc, p.m);
    g.accumulator[v] = g.sampleScratch[p.l];
    if (!p.silent) {
        // The lanes hold samples of 14 bits: values of 12 bits (the first as it was set).
        if (levelsInLaneRange(p) && acc == wrap12(acc)) {
            buildRecords(g.deltaScratch, g.sampleScratch, g.records, p.m - 3);
            if (p.kind == 0)
                interpolateLanes<0>(g.records, p, out);
            else if (p.kind == 2)
                interpolateLanes<2>(g.records, p, out);
            else
                interpolateLanes<1>(g.records, p, out);
        } else {
            interpolateAny(g.sampleScratch, g.deltaScratch, p, out, 1);
        }
    }
    finishVoice(g, v, p, newAddress, newDir, events);
    return !p.silent;
}

// Rows 0..n-1 of the voices in 'mask' from their runs; the other columns keep what they hold.
void runsToRows(const int32_t (*runs)[64], uint32_t mask, int32_t n, int32_t (*block)[32])
{
    for (int v0 = 0; v0 < 32; v0 += 4) {
        const uint32_t group = (mask >> v0) & 15;
        if (group == 0)
            continue;
        const __m128i keep = _mm_setr_epi32(group & 1 ? 0 : -1, group & 2 ? 0 : -1, group & 4 ? 0 : -1,
                                            group & 8 ? 0 : -1);
        for (int32_t k = 0; k < n; k += 4) {
            const __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i *>(runs[v0] + k));
            const __m128i x1 = _mm_load_si128(reinterpret_cast<const __m128i *>(runs[v0 + 1] + k));
            const __m128i x2 = _mm_load_si128(reinterpret_cast<const __m128i *>(runs[v0 + 2] + k));
            const __m128i x3 = _mm_load_si128(reinterpret_cast<const __m128i *>(runs[v0 + 3] + k));
            const __m128i a0 = _mm_unpacklo_epi32(x0, x1), a1 = _mm_unpackhi_epi32(x0, x1);
            const __m128i a2 = _mm_unpacklo_epi32(x2, x3), a3 = _mm_unpackhi_epi32(x2, x3);
            const __m128i row[4] = {_mm_unpacklo_epi64(a0, a2), _mm_unpackhi_epi64(a0, a2),
                                    _mm_unpacklo_epi64(a1, a3), _mm_unpackhi_epi64(a1, a3)};
            const int32_t rows = n - k < 4 ? n - k : 4;
            for (int32_t j = 0; j < rows; ++j) {
                __m128i *dst = reinterpret_cast<__m128i *>(block[k + j] + v0);
                __m128i y = row[j];
                if (group != 15)
                    y = _mm_or_si128(_mm_andnot_si128(keep, y), _mm_and_si128(keep, _mm_loadu_si128(dst)));
                _mm_storeu_si128(dst, y);
            }
        }
    }
}

} // namespace

__attribute__((target("avx2"))) int32_t cm32p_voice::cm32p_decode_run_avx2(const uint8_t *at, int32_t m, int16_t *delta)
{
    // By the high nibble: sign and exponent. Positive steps (16 + mantissa) << (e - 1) above
    // e = 1 and the byte itself below; negative ones (mantissa - 32) << (6 - e), and
    // mantissa - 16 at e = 7.
    const __m128i addend = _mm_setr_epi8(0, 16, 16, 16, 16, 16, 16, 16, -32, -32, -32, -32, -32, -32, -32, -16);
    const __m128i factor = _mm_setr_epi8(1, 1, 2, 4, 8, 16, 32, 64, 64, 32, 16, 8, 4, 2, 1, 1);
    const __m128i nibble = _mm_set1_epi8(15);
    int32_t k = 0;
    for (; k + 16 <= m; k += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + k));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), nibble);
        const __m256i mantissa = _mm256_cvtepu8_epi16(_mm_and_si128(b, nibble));
        const __m256i a = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(addend, high));
        const __m256i p = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(factor, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(delta + k),
                            _mm256_mullo_epi16(_mm256_add_epi16(mantissa, a), p));
    }
    return k;
}

uint32_t cm32p_render_voices_sse2(Cm32pVoiceGenerator &g, int32_t count, int32_t (*block)[32])
{
    g.outputMask = 0;
    if (count <= 0 || g.active == 0)
        return 0;
    uint32_t events = 0;
    uint32_t wrote = 0;    // voices that wrote in an earlier run
    uint32_t quietAt = 0;  // voices silent since silentFrom[v], not yet written
    int32_t silentFrom[32];
    for (int32_t at = 0; at < count; at += 64) {
        const int32_t n = count - at < 64 ? count - at : 64;
        uint32_t now = 0;
        for (uint32_t act = g.active; act; act &= act - 1) {
            const int v = __builtin_ctz(act);
            if (renderVoiceLanes(g, v, n, g.rows[v], events))
                now |= 1u << v;
        }
        // A column written once holds zeros over its silent runs, before and after.
        for (uint32_t back = now & quietAt; back; back &= back - 1) {
            const int v = __builtin_ctz(back);
            for (int32_t k = silentFrom[v]; k < at; ++k)
                block[k][v] = 0;
        }
        quietAt &= ~now;
        for (uint32_t fresh = g.active & ~now & ~wrote & ~quietAt; fresh; fresh &= fresh - 1)
            silentFrom[__builtin_ctz(fresh)] = at;
        quietAt |= g.active & ~now & ~wrote;
        const uint32_t zeros = wrote & ~now & g.active;
        for (uint32_t z = zeros; z; z &= z - 1) {
            int32_t *run = g.rows[__builtin_ctz(z)];
            for (int32_t k = 0; k < n; ++k)
                run[k] = 0;
        }
        wrote |= now;
        runsToRows(g.rows, now | zeros, n, block + at);
    }
    return events;
}

} // namespace cm64

#endif
