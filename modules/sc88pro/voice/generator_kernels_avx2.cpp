// The AVX2 kernels: only this file is compiled for AVX2, and only its own functions are, so
// nothing here runs before the processor check in generator_kernels.cpp.
#include "modules/sc88pro/voice/generator_kernels.h"

#include <algorithm>

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace gs88 {

namespace avx2 {
bool controlKernel(ControlGroup &g, ControlRow *control, FilterInputRow *rows, int n);
namespace {

using VD = __m256d;
constexpr int kLanes = 4;

inline VD load(const int32_t *p) { return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
inline void store(int32_t *p, VD x) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvttpd_epi32(x)); }
inline VD truncate(VD x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
inline VD set1(double x) { return _mm256_set1_pd(x); }
inline VD vmin(VD a, VD b) { return _mm256_min_pd(a, b); }
inline VD vmax(VD a, VD b) { return _mm256_max_pd(a, b); }
inline VD vand(VD a, VD b) { return _mm256_and_pd(a, b); }
inline VD vandnot(VD mask, VD b) { return _mm256_andnot_pd(mask, b); }
inline VD vor(VD a, VD b) { return _mm256_or_pd(a, b); }
inline VD equal(VD a, VD b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }

#include "modules/sc88pro/voice/generator_kernels_impl.h"

#include "modules/sc88pro/voice/avx2_lanes.h"

// One interpolation term: ((c x d) & ~3) >> (10 - e).
inline VI term(VI c, VI d, VI e)
{
    return _mm256_srav_epi32(_mm256_and_si256(_mm256_mullo_epi32(c, d), seti(~3)), _mm256_sub_epi32(seti(10), e));
}

// With PingPong false no lane turns, so the directions stay as they are.
template <bool PingPong>
void waveLanes(WaveGroup &g, const ControlRow *control, FilterInputRow *rows, int n)
{
    // (bit 0 of T) x 2 + (bit 1 of T), by the low two bits of T.
    static constexpr int32_t kIncrementDither[4] = {0, 2, 1, 3};
    const int8_t *deltas = reinterpret_cast<const int8_t *>(g.wave);
    const uint8_t *bytes = g.wave; // the shift words, low byte first
    VI level = loadi(g.level), fraction = loadi(g.fraction), acc = loadi(g.accumulator);
    VI d0 = loadi(g.delta[0]), d1 = loadi(g.delta[1]), d2 = loadi(g.delta[2]);
    VI e0 = loadi(g.exponent[0]), e1 = loadi(g.exponent[1]), e2 = loadi(g.exponent[2]);
    VI c0 = loadi(g.coefficient[0]), c1 = loadi(g.coefficient[1]), c2 = loadi(g.coefficient[2]);
    VI address = loadi(g.address), direction = loadi(g.direction), ended = loadi(g.ended);
    const VI loopStart = loadi(g.loopStart), end = loadi(g.end), pingPong = loadi(g.pingPong);
    const VI base = loadi(g.base), shift = loadi(g.shift), running = loadi(g.running);
    const VI zero = _mm256_setzero_si256();
    VI waveOut = zero, cachedAt = seti(-1), cachedWord = zero;
    for (int i = 0; i < n; ++i) {
        const ControlRow &c = control[i];
        const VI target = _mm256_srai_epi32(loadi(c.levelTarget), 4);
        level = _mm256_add_epi32(
            level, _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(target, level), 1), seti(7)), 4));
        VI s = _mm256_add_epi32(_mm256_add_epi32(term(c0, d0, e0), term(c1, d1, e1)),
                                _mm256_add_epi32(term(c2, d2, e2), _mm256_slli_epi32(acc, 2)));
        waveOut = _mm256_srav_epi32(_mm256_srai_epi32(_mm256_slli_epi32(s, 12), 12), shift);
        // A lane without a run keeps what its slot's own loop left in the row.
        storei(rows[i].wave, select(running, waveOut, loadi(rows[i].wave)));
        storei(rows[i].level, select(running, level, loadi(rows[i].level)));
        const VI increment = loadi(c.increment);
        const VI up = _mm256_cmpgt_epi32(_mm256_and_si256(increment, seti(3)),
                                         seti(kIncrementDither[(g.time + uint32_t(i)) & 3]));
        const VI next = _mm256_sub_epi32(_mm256_add_epi32(fraction, _mm256_srai_epi32(increment, 2)), up);
        VI steps = _mm256_srai_epi32(next, 14);
        fraction = _mm256_and_si256(next, seti(0x3FFF));
        // Nearly every sample steps a lane, and a pass that steps none changes nothing: the
        // first pass runs without a test.
        VI on = _mm256_cmpgt_epi32(steps, zero);
        do {
            acc = select(on, _mm256_and_si256(_mm256_add_epi32(acc, _mm256_sllv_epi32(d0, e0)), seti(0x3FFFF)), acc);
            d0 = select(on, d1, d0);
            e0 = select(on, e1, e0);
            d1 = select(on, d2, d1);
            e1 = select(on, e2, e1);
            // The delta at the address and its shift nibble, read inside the bank.
            const VI a = address;
            const VI delta = loadLanes(deltas, _mm256_add_epi32(base, a));
            // The shift word changes every 64 addresses: it is read again only when a lane's changes.
            const VI wordAt = _mm256_add_epi32(base, _mm256_slli_epi32(_mm256_srli_epi32(a, 6), 1));
            const VI changed = _mm256_xor_si256(_mm256_cmpeq_epi32(wordAt, cachedAt), _mm256_set1_epi32(-1));
            if (!_mm256_testz_si256(changed, changed)) {
                cachedWord = _mm256_or_si256(loadLanes(bytes, wordAt),
                                             _mm256_slli_epi32(loadLanes(bytes, _mm256_add_epi32(wordAt, seti(1))), 8));
                cachedAt = wordAt;
            }
            const VI word = cachedWord;
            const VI nibble = _mm256_and_si256(
                _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(a, 4), seti(3)), 2)),
                seti(0xF));
            const VI valid = _mm256_cmpgt_epi32(seti(11), nibble);
            d2 = select(on, _mm256_and_si256(delta, valid), d2);
            e2 = select(on, _mm256_and_si256(nibble, valid), e2);
            // The address step: a loop jumps back at its end; ping-pong turns at either end.
            const VI atEnd = _mm256_cmpeq_epi32(a, end);
            ended = _mm256_or_si256(ended, _mm256_and_si256(on, atEnd));
            const VI stepped = _mm256_add_epi32(a, direction);
            const VI looped = select(atEnd, loopStart, stepped);
            if (PingPong) {
                const VI forward = _mm256_cmpgt_epi32(direction, zero);
                const VI turn = select(forward, atEnd, _mm256_cmpeq_epi32(a, loopStart));
                const VI bounced = select(turn, a, stepped);
                const VI turned = select(turn, _mm256_sub_epi32(zero, direction), direction);
                address = select(on, _mm256_and_si256(select(pingPong, bounced, looped), seti(0xFFFFF)), address);
                direction = select(on, select(pingPong, turned, direction), direction);
            } else {
                address = select(on, _mm256_and_si256(looped, seti(0xFFFFF)), address);
            }
            steps = _mm256_add_epi32(steps, on);
            on = _mm256_cmpgt_epi32(steps, zero);
        } while (!_mm256_testz_si256(on, on));
        const VI row = _mm256_srli_epi32(fraction, 7);
        const VI packed = loadLanes(g.coefficients, row);
        c0 = _mm256_add_epi32(_mm256_and_si256(packed, seti(0x3FF)), seti(kCoefficient0Base));
        c1 = _mm256_and_si256(_mm256_srli_epi32(packed, 10), seti(0xFFF));
        c2 = _mm256_srli_epi32(packed, 22);
    }
    storei(g.level, level);
    storei(g.fraction, fraction);
    storei(g.accumulator, acc);
    storei(g.delta[0], d0);
    storei(g.delta[1], d1);
    storei(g.delta[2], d2);
    storei(g.exponent[0], e0);
    storei(g.exponent[1], e1);
    storei(g.exponent[2], e2);
    storei(g.coefficient[0], c0);
    storei(g.coefficient[1], c1);
    storei(g.coefficient[2], c2);
    storei(g.address, address);
    storei(g.direction, direction);
    storei(g.ended, ended);
    storei(g.waveOut, waveOut);
}

// The send mix by 16-bit products: the low nine bits of x and its high part (15 bits for a
// 24-bit x) each times the level, in the low half of a lane whose other half is 0 in the level.
void mixLanes(int32_t *bus, const int32_t *x, int32_t level, int n)
{
    const VI lv = seti(level), low = seti(511), lo24 = seti(-0x800000), hi24 = seti(0x7FFFFF);
    int i = 0;
    for (; i + kGroupLanes <= n; i += kGroupLanes) {
        const VI s = loadi(x + i);
        const VI m = _mm256_madd_epi16(_mm256_and_si256(s, low), lv);
        const VI h = _mm256_madd_epi16(_mm256_srai_epi32(s, 9), lv);
        const VI carry = _mm256_and_si256(_mm256_srai_epi32(s, 31),
                                          _mm256_srai_epi32(_mm256_add_epi32(_mm256_and_si256(m, low), low), 9));
        const VI q = _mm256_add_epi32(_mm256_add_epi32(h, _mm256_srai_epi32(m, 9)), carry);
        storei(bus + i, _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(loadi(bus + i), q), lo24), hi24));
    }
    if (i < n)
        mixKernel(bus + i, x + i, level, n - i);
}

void waveKernel(WaveGroup &g, const ControlRow *control, FilterInputRow *rows, int n)
{
    const VI pingPong = loadi(g.pingPong);
    if (_mm256_testz_si256(pingPong, pingPong))
        waveLanes<false>(g, control, rows, n);
    else
        waveLanes<true>(g, control, rows, n);
}

const GeneratorKernels kKernels{"avx2", &filterKernel, &mixLanes, &waveKernel, &controlKernel};

} // namespace
} // namespace avx2
} // namespace gs88

#pragma GCC pop_options

namespace gs88::avx2 {

const GeneratorKernels *kernels() { return &kKernels; }

} // namespace gs88::avx2
