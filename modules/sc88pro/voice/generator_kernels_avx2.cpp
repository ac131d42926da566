// The AVX2 kernels: only this file is compiled for AVX2, and only its own functions are, so
// nothing here runs below the avx2 level.
#include "modules/sc88pro/voice/generator_kernels.h"

#if VONTA_X86

#include <algorithm>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

VONTA_AVX2_BEGIN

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

// (bit 0 of T) x 2 + (bit 1 of T), by the low two bits of T.
constexpr int32_t kIncrementDither[4] = {0, 2, 1, 3};

// With PingPong false no lane turns, so the directions stay as they are.
template <bool PingPong>
void waveLanes(WaveGroup &g, const ControlRow *control, FilterInputRow *rows, int n)
{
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

// The wave stage with each lane's reads made ahead of its samples. Over a block a lane's
// addresses depend only on its start, direction and loop, and the steps each sample takes only
// on the increments: first the step counts of every sample (in lanes), then each lane's window
// entries for all its steps (runs of plain forward steps sixteen at a time) and the record of each
// step count (the accumulator and the window there), then the samples, each reading its lanes'
// records at their counts. An entry holds a delta byte and its right shift in the sum, 10 less
// its exponent, in bits 8-11 (a delta that reads as 0 has exponent 0). A record holds the
// accumulator's low 18 bits and window entry 2 in its low word (bits 0-17, 18-29), entries 0
// and 1 in its high word (bits 0-11, 12-23).

// The entry at address a of a bank.
inline uint16_t readEntry(const uint8_t *wave, int32_t base, uint32_t a)
{
    const int32_t at = int32_t(uint32_t(base) + a);
    const int32_t wordAt = int32_t(uint32_t(base) + ((a >> 6) << 1));
    const uint32_t word = wave[wordAt] | uint32_t(wave[wordAt + 1]) << 8;
    const uint32_t nibble = (word >> (((a >> 4) & 3) * 4)) & 0xF;
    return nibble < 11 ? uint16_t(wave[at] | (10 - nibble) << 8) : uint16_t(10 << 8);
}

// The entries at addresses a ... a + count - 1 (none past 0xFFFFF); may write 15 more.
void forwardEntries(const uint8_t *wave, int32_t base, uint32_t a, int count, uint16_t *out)
{
    const VI index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    auto nibble = [&](uint32_t group) {
        const int32_t at = int32_t(uint32_t(base) + ((group >> 2) << 1));
        return ((wave[at] | uint32_t(wave[at + 1]) << 8) >> ((group & 3) * 4)) & 0xF;
    };
    int i = 0;
    for (; i < count && a + uint32_t(i) + 15 <= 0xFFFFF; i += 16) {
        const uint32_t x = a + uint32_t(i);
        const VI bytes = _mm256_cvtepu8_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(wave + int32_t(uint32_t(base) + x))));
        // Sixteen addresses span at most two shift nibbles: the first 16 - (x & 15) take the first.
        const uint32_t n0 = nibble(x >> 4), n1 = nibble((x >> 4) + 1);
        const VI first = _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(16 - (x & 15))), index);
        const VI keep = select(first, _mm256_set1_epi16(n0 < 11 ? 0xFF : 0), _mm256_set1_epi16(n1 < 11 ? 0xFF : 0));
        const VI high = select(first, _mm256_set1_epi16(int16_t(n0 < 11 ? (10 - n0) << 8 : 10 << 8)),
                               _mm256_set1_epi16(int16_t(n1 < 11 ? (10 - n1) << 8 : 10 << 8)));
        _mm256_storeu_si256(reinterpret_cast<VI *>(out + i), _mm256_or_si256(_mm256_and_si256(bytes, keep), high));
    }
    for (; i < count; ++i)
        out[i] = readEntry(wave, base, a + uint32_t(i));
}

// Lane k's entries for its 'steps' steps after its window; its address, direction and end flag
// move to the block's end.
void streamEntries(WaveGroup &g, WaveScratch &s, int k, int steps)
{
    uint16_t *e = s.entries[k];
    for (int j = 0; j < 3; ++j)
        e[j] = uint16_t((g.delta[j][k] & 0xFF) | (10 - g.exponent[j][k]) << 8);
    const int32_t base = g.base[k];
    const uint32_t end = uint32_t(g.end[k]), loopStart = uint32_t(g.loopStart[k]);
    const bool pingPong = g.pingPong[k] != 0;
    uint32_t a = uint32_t(g.address[k]);
    int32_t direction = g.direction[k];
    bool ended = g.ended[k] != 0;
    int j = 0;
    while (j < steps) {
        if (direction == 1 && a < 0xFFFFF && a != end) {
            // Plain steps up to the end or the top of the bank.
            const uint32_t limit = a < end ? std::min<uint32_t>(end, 0xFFFFF) : 0xFFFFF;
            const int run = int(std::min<uint32_t>(limit - a, uint32_t(steps - j)));
            forwardEntries(g.wave, base, a, run, e + 3 + j);
            a += uint32_t(run);
            j += run;
            if (j == steps)
                break;
        }
        e[3 + j] = readEntry(g.wave, base, a);
        const bool atEnd = a == end;
        ended = ended || atEnd;
        const uint32_t stepped = a + uint32_t(direction);
        if (pingPong) {
            const bool turn = direction > 0 ? atEnd : a == loopStart;
            a = (turn ? a : stepped) & 0xFFFFF;
            direction = turn ? -direction : direction;
        } else {
            a = (atEnd ? loopStart : stepped) & 0xFFFFF;
        }
        ++j;
    }
    g.address[k] = int32_t(a);
    g.direction[k] = direction;
    g.ended[k] = ended ? -1 : 0;
}

// The record of each of lane k's step counts, eight at a time: the accumulator after j steps by
// running sums (only its low 18 bits reach the output, so the sums stay unmasked but for the
// state's) and the window there; its window and accumulator move to the block's end.
void streamRecords(WaveGroup &g, WaveScratch &s, int k, int steps)
{
    const uint16_t *e = s.entries[k];
    uint64_t *record = s.record[k];
    VI carry = seti(g.accumulator[k]);
    auto entriesAt = [&](int at) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(e + at)));
    };
    for (int q = 0; q <= steps; q += 8) {
        const VI x = entriesAt(q);
        // The delta times 2^10, shifted right by 10 less its exponent.
        const VI own = _mm256_srav_epi32(_mm256_srai_epi32(_mm256_slli_epi32(x, 24), 14), _mm256_srli_epi32(x, 8));
        VI c = _mm256_add_epi32(own, _mm256_slli_si256(own, 4));
        c = _mm256_add_epi32(c, _mm256_slli_si256(c, 8));
        const VI lowSum = _mm256_shuffle_epi32(c, 0xFF);
        c = _mm256_add_epi32(c, _mm256_add_epi32(_mm256_permute2x128_si256(lowSum, lowSum, 0x08), carry));
        carry = _mm256_permutevar8x32_epi32(c, seti(7));
        const VI before = _mm256_sub_epi32(c, own);
        const VI high = _mm256_or_si256(x, _mm256_slli_epi32(entriesAt(q + 1), 12));
        const VI low = _mm256_or_si256(_mm256_and_si256(before, seti(0x3FFFF)), _mm256_slli_epi32(entriesAt(q + 2), 18));
        const VI r0145 = _mm256_unpacklo_epi32(low, high), r2367 = _mm256_unpackhi_epi32(low, high);
        _mm256_storeu_si256(reinterpret_cast<VI *>(record + q), _mm256_permute2x128_si256(r0145, r2367, 0x20));
        _mm256_storeu_si256(reinterpret_cast<VI *>(record + q + 4), _mm256_permute2x128_si256(r0145, r2367, 0x31));
    }
    const uint32_t v = steps > 0 ? uint32_t(record[steps]) & 0x3FFFF : uint32_t(g.accumulator[k]);
    for (int w = 0; w < 3; ++w) {
        g.delta[w][k] = int8_t(uint8_t(e[steps + w]));
        g.exponent[w][k] = 10 - (e[steps + w] >> 8);
    }
    g.accumulator[k] = int32_t(v);
}

// One interpolation term by its right shift: ((c x d) & ~3) >> right.
inline VI shiftedTerm(VI c, VI d, VI right)
{
    return _mm256_srav_epi32(_mm256_and_si256(_mm256_mullo_epi32(c, d), seti(~3)), right);
}

// The delta byte at bit Bit of a record's word.
template <int Bit> inline VI recordDelta(VI word) { return _mm256_srai_epi32(_mm256_slli_epi32(word, 24 - Bit), 24); }

// The samples of a streamed block, each reading its lanes' records at its step counts. With
// AllRunning every lane has a run, so no lane's row needs keeping.
template <bool AllRunning>
void streamSamples(WaveGroup &g, WaveScratch &s, const ControlRow *control, FilterInputRow *rows, int n)
{
    const VI running = loadi(g.running);
    VI level = loadi(g.level);
    VI c0 = loadi(g.coefficient[0]), c1 = loadi(g.coefficient[1]), c2 = loadi(g.coefficient[2]);
    const VI shift = loadi(g.shift);
    const int32_t *coefficients = g.coefficients;
    VI waveOut = _mm256_setzero_si256();
    auto record = [&](int k, const int32_t *p) { return static_cast<long long>(s.record[k][p[k]]); };
    for (int i = 0; i < n; ++i) {
        const ControlRow &c = control[i];
        const VI target = _mm256_srai_epi32(loadi(c.levelTarget), 4);
        level = _mm256_add_epi32(
            level, _mm256_srai_epi32(_mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(target, level), 1), seti(7)), 4));
        // Lanes 0, 1, 4 and 5 in one vector, 2, 3, 6 and 7 in another: their even and odd words
        // are the low and high words of the lanes in order.
        const int32_t *p = s.position[i];
        const __m256 first = _mm256_castsi256_ps(_mm256_set_epi64x(record(5, p), record(4, p), record(1, p), record(0, p)));
        const __m256 second = _mm256_castsi256_ps(_mm256_set_epi64x(record(7, p), record(6, p), record(3, p), record(2, p)));
        const VI low = _mm256_castps_si256(_mm256_shuffle_ps(first, second, 0x88));
        const VI high = _mm256_castps_si256(_mm256_shuffle_ps(first, second, 0xDD));
        const VI t0 = shiftedTerm(c0, recordDelta<0>(high), _mm256_and_si256(_mm256_srli_epi32(high, 8), seti(0xF)));
        const VI t1 = shiftedTerm(c1, recordDelta<12>(high), _mm256_srli_epi32(high, 20));
        const VI t2 = shiftedTerm(c2, recordDelta<18>(low), _mm256_srli_epi32(low, 26));
        // The accumulator's bits above 17 leave with bits 20-31 of the sum.
        const VI sum = _mm256_add_epi32(_mm256_add_epi32(t0, t1), _mm256_add_epi32(t2, _mm256_slli_epi32(low, 2)));
        waveOut = _mm256_srav_epi32(_mm256_srai_epi32(_mm256_slli_epi32(sum, 12), 12), shift);
        if (AllRunning) {
            storei(rows[i].wave, waveOut);
            storei(rows[i].level, level);
        } else {
            // A lane without a run keeps what its slot's own loop left in the row.
            storei(rows[i].wave, select(running, waveOut, loadi(rows[i].wave)));
            storei(rows[i].level, select(running, level, loadi(rows[i].level)));
        }
        const VI packed = loadLanes(coefficients, s.row[i]);
        c0 = _mm256_add_epi32(_mm256_and_si256(packed, seti(0x3FF)), seti(kCoefficient0Base));
        c1 = _mm256_and_si256(_mm256_srli_epi32(packed, 10), seti(0xFFF));
        c2 = _mm256_srli_epi32(packed, 22);
    }
    storei(g.level, level);
    storei(g.coefficient[0], c0);
    storei(g.coefficient[1], c1);
    storei(g.coefficient[2], c2);
    storei(g.waveOut, waveOut);
}

// False (nothing changed) where a block is longer than the scratch's, a lane would step more
// often than it holds or a window value does not fit an entry.
bool streamWave(WaveGroup &g, WaveScratch &s, const ControlRow *control, FilterInputRow *rows, int n)
{
    if (n < 1 || n > kStreamSamples)
        return false;
    for (int k = 0; k < kGroupLanes; ++k)
        for (int j = 0; j < 3; ++j)
            if (g.running[k] && (g.delta[j][k] < -128 || g.delta[j][k] > 127 || uint32_t(g.exponent[j][k]) > 10))
                return false;
    // The steps before each sample (lanes without a run take none) and each coefficient row.
    const VI zero = _mm256_setzero_si256(), running = loadi(g.running);
    VI fraction = loadi(g.fraction), position = zero;
    const uint32_t time = g.time;
    for (int i = 0; i < n; ++i) {
        storei(s.position[i], position);
        const VI increment = loadi(control[i].increment);
        const VI up = _mm256_cmpgt_epi32(_mm256_and_si256(increment, seti(3)),
                                         seti(kIncrementDither[(time + uint32_t(i)) & 3]));
        const VI next = _mm256_sub_epi32(_mm256_add_epi32(fraction, _mm256_srai_epi32(increment, 2)), up);
        fraction = _mm256_and_si256(next, seti(0x3FFF));
        position = _mm256_add_epi32(position, _mm256_and_si256(_mm256_max_epi32(_mm256_srai_epi32(next, 14), zero), running));
        storei(s.row[i], _mm256_srli_epi32(fraction, 7));
    }
    storei(s.position[n], position);
    const VI over = _mm256_cmpgt_epi32(position, seti(kStreamSteps));
    if (!_mm256_testz_si256(over, over))
        return false;
    storei(g.fraction, fraction);

    alignas(32) int32_t steps[kGroupLanes];
    storei(steps, position);
    // All entries first: the records read them once their stores have left the store queue.
    for (int k = 0; k < kGroupLanes; ++k)
        if (g.running[k])
            streamEntries(g, s, k, steps[k]);
    for (int k = 0; k < kGroupLanes; ++k) {
        if (g.running[k])
            streamRecords(g, s, k, steps[k]);
        else
            s.record[k][0] = 0;
    }
    if (_mm256_movemask_epi8(running) == -1)
        streamSamples<true>(g, s, control, rows, n);
    else
        streamSamples<false>(g, s, control, rows, n);
    return true;
}

// Eight elements from p, or with Masked those of the lanes of 'mask' (0 in the others).
template <bool Masked> inline VI loadSome(const int32_t *p, VI mask)
{
    return Masked ? _mm256_maskload_epi32(p, mask) : loadi(p);
}

// Eight samples of the send mix from sample i, or with Masked those of the lanes of 'mask'.
template <int Sends, bool Masked>
inline void mixEight(int32_t *const *buses, const VI *level, const VI *levelOne, const int32_t *x, int i, VI mask)
{
    const VI low = seti(511), lo24 = seti(-0x800000), hi24 = seti(0x7FFFFF);
    const VI s = loadSome<Masked>(x + i, mask);
    const VI lowBias = _mm256_or_si256(_mm256_and_si256(s, low),
                                       _mm256_slli_epi32(_mm256_and_si256(_mm256_srai_epi32(s, 31), low), 16));
    const VI high = _mm256_srai_epi32(s, 9);
    for (int k = 0; k < Sends; ++k) {
        const VI q = _mm256_add_epi32(_mm256_madd_epi16(high, level[k]),
                                      _mm256_srai_epi32(_mm256_madd_epi16(lowBias, levelOne[k]), 9));
        int32_t *b = buses[k] + i;
        const VI sum = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(loadSome<Masked>(b, mask), q), lo24), hi24);
        if (Masked)
            _mm256_maskstore_epi32(b, mask, sum);
        else
            storei(b, sum);
    }
}

// The send mix by 16-bit products. With x = hi x 512 + lo (0 <= lo < 512) and b = 511 for a
// negative x, trunc(x * level / 512) = hi x level + ((lo x level + b) >> 9); lo and b share a lane
// as 16-bit halves, multiplied and summed with the level and 1 by one madd.
template <int Sends>
void mixLanesOf(int32_t *const *buses, const int32_t *levels, const int32_t *x, int n)
{
    VI level[Sends], levelOne[Sends];
    for (int k = 0; k < Sends; ++k) {
        level[k] = seti(levels[k]);
        levelOne[k] = seti(levels[k] | 1 << 16);
    }
    int i = 0;
    for (; i + kGroupLanes <= n; i += kGroupLanes)
        mixEight<Sends, false>(buses, level, levelOne, x, i, _mm256_setzero_si256());
    // The tail in the lanes below n - i alone: masked loads and stores touch no other element.
    if (i < n)
        mixEight<Sends, true>(buses, level, levelOne, x, i,
                              _mm256_cmpgt_epi32(seti(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

void mixLanes(int32_t *const *buses, const int32_t *levels, int sends, const int32_t *x, int n)
{
    switch (sends) {
    case 1: mixLanesOf<1>(buses, levels, x, n); break;
    case 2: mixLanesOf<2>(buses, levels, x, n); break;
    case 3: mixLanesOf<3>(buses, levels, x, n); break;
    case 4: mixLanesOf<4>(buses, levels, x, n); break;
    default: break;
    }
}

void steppingWaveKernel(WaveGroup &g, const ControlRow *control, FilterInputRow *rows, int n)
{
    const VI pingPong = loadi(g.pingPong);
    if (_mm256_testz_si256(pingPong, pingPong))
        waveLanes<false>(g, control, rows, n);
    else
        waveLanes<true>(g, control, rows, n);
}

void waveKernel(WaveGroup &g, const ControlRow *control, FilterInputRow *rows, int n)
{
    if (!streamWave(g, *g.scratch, control, rows, n))
        steppingWaveKernel(g, control, rows, n);
}

const GeneratorKernels kKernels{"avx2", &filterKernel, &mixLanes, &waveKernel, &controlKernel};
const GeneratorKernels kSteppingKernels{"avx2-stepping", &filterKernel, &mixLanes, &steppingWaveKernel, &controlKernel};

} // namespace
} // namespace avx2
} // namespace gs88

VONTA_AVX2_END

namespace gs88::avx2 {

const GeneratorKernels *kernels() { return &kKernels; }
const GeneratorKernels *steppingKernels() { return &kSteppingKernels; }

} // namespace gs88::avx2

#endif
