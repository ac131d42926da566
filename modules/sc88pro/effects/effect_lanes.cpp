// The system effects' lane stages (avx2): every function here is compiled for AVX2.
#include "modules/sc88pro/effects/effect_lanes.h"

#if VONTA_X86

#include <immintrin.h>

#include "modules/sc88pro/effects/effect_math.h"

namespace gs88 {

namespace {

// The attribute turns on AVX2 for one function, whatever the rest of the build uses. Several entry
// points further down lack it but call straight into functions that have it, so they too need a
// CPU with AVX2.
#define LANES __attribute__((target("avx2")))

// Gains are exact in double scaled by 2^-13 (ramps by 2^-14); a 24-bit word times a gain
// under 2^20 is exact in double, and truncating the scaled product is the quotient toward
// zero. Sums are in 32-bit lanes: the standard end keeps 29 bits, so their wrap is harmless.
LANES inline __m256d gain(int32_t g) { return _mm256_set1_pd(double(g) * (1.0 / 8192.0)); }
// The conversion drops the fraction toward zero, which an arithmetic shift would not: -3 times a
// gain of 4096 is -1.5 and gives -1, where a shift gives -2.
LANES inline __m128i mul(__m128i x, __m256d g) { return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(x), g)); }
// Four ramp values, one per sample, with 16384 as unity where a gain has 8192.
LANES inline __m256d ramps(const int32_t *r)
{
    return _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r))),
                         _mm256_set1_pd(1.0 / 16384.0));
}
LANES inline __m128i sat(__m128i x)
{
    return _mm_min_epi32(_mm_max_epi32(x, _mm_set1_epi32(-0x800000)), _mm_set1_epi32(0x7FFFFF));
}
// Sign-extends the low 29 bits, then clamps to 24. A sum of 0x900000 becomes 0x7FFFFF, but
// 0x10000000 has bit 28 set, so it wraps to a negative value and ends at -0x800000.
LANES inline __m128i swl(__m128i x) { return sat(_mm_srai_epi32(_mm_slli_epi32(x, 3), 3)); }
LANES inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }

// 4V consecutive samples of one signal, the earliest in lane 0 of v[0]. V is 1 or 2, for blocks of
// four or eight samples.
template <int V> struct Lanes {
    __m128i v[V];
};

template <int V> LANES inline Lanes<V> load(const int32_t *from)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 4 * i));
    return r;
}
template <int V> LANES inline void put(int32_t *to, const Lanes<V> &x)
{
    for (int i = 0; i < V; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 4 * i), x.v[i]);
}
template <int V> LANES inline Lanes<V> operator+(const Lanes<V> &a, const Lanes<V> &b)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = _mm_add_epi32(a.v[i], b.v[i]);
    return r;
}
template <int V> LANES inline Lanes<V> operator*(const Lanes<V> &a, __m256d g)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = mul(a.v[i], g);
    return r;
}
// Per-lane ramp values, scaled.
template <int V> struct Ramps {
    // Four doubles fill 256 bits, so v[i] here pairs with the 128-bit v[i] of Lanes.
    __m256d v[V];
};
template <int V> LANES inline Ramps<V> rampsOf(const int32_t *r)
{
    Ramps<V> x;
    for (int i = 0; i < V; ++i)
        x.v[i] = ramps(r + 4 * i);
    return x;
}
// Each sample has its own factor here, where the overload above applies one gain to the whole
// block.
template <int V> LANES inline Lanes<V> operator*(const Lanes<V> &a, const Ramps<V> &r)
{
    Lanes<V> x;
    for (int i = 0; i < V; ++i)
        x.v[i] = mul(a.v[i], r.v[i]);
    return x;
}
template <int V> LANES inline Lanes<V> swl(const Lanes<V> &a)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = swl(a.v[i]);
    return r;
}
template <int V> LANES inline Lanes<V> sat(const Lanes<V> &a)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = sat(a.v[i]);
    return r;
}

// The taps' runs of words.
template <int V> struct Taps {
    const int32_t *words;
    uint32_t position;
    // Only the start index wraps at 65536; the run is read straight on from there. A tap read
    // before its line is stored for this block needs a delay of at least 4V, or the end of the run
    // takes words that are still to be overwritten.
    LANES Lanes<V> operator()(const ReverbTap &t) const
    {
        return load<V>(words + t.line * kLineStride + ((position - t.delay) & 0xFFFF));
    }
};

// 4V words stored at 'at' on the line with the line's records as 4V writes leave them: the
// last loud word's time, the last value and the time of its last change.
template <int V>
LANES inline void store(EffectMemory &memory, int32_t *words, uint32_t at, int line, uint32_t position,
                        const Lanes<V> &x, __m128i &written)
{
    int32_t *to = words + line * kLineStride + at;
    // One bit per sample, so the highest set bit names the latest sample concerned.
    unsigned loud = 0, changed = 0;
    // Only lane 3 matters: it stands for the word just before the first new one.
    __m128i before = _mm_set1_epi32(memory.lastValue[line]);
    for (int i = 0; i < V; ++i) {
        const __m128i v = x.v[i];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 4 * i), v);
        written = _mm_or_si128(written, v);
        // Loud means a magnitude of 64 or more; 63 and -63 do not count.
        const __m128i big = _mm_or_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(63)), _mm_cmplt_epi32(v, _mm_set1_epi32(-63)));
        loud |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(big))) << (4 * i);
        // The shifted operand is lane 3 of 'before' followed by lanes 0-2 of v, so each word is
        // compared with its predecessor, also across vectors and calls.
        const __m128i same = _mm_cmpeq_epi32(v, _mm_alignr_epi8(v, before, 12));
        changed |= (unsigned(_mm_movemask_ps(_mm_castsi128_ps(same))) ^ 0xFu) << (4 * i);
        before = v;
    }
    // With bits 2 and 5 set, clz is 26 and the time is position + 5. The test is needed because
    // __builtin_clz is undefined for 0; a block without a loud word leaves the old time.
    if (loud)
        memory.loudTime[line] = position + uint32_t(31 - __builtin_clz(loud));
    // If nothing changed, the last word still equals lastValue, so both records already hold.
    if (changed) {
        memory.changeTime[line] = position + uint32_t(31 - __builtin_clz(changed));
        memory.lastValue[line] = _mm_extract_epi32(before, 3);
    }
}

template <int V>
LANES void network(const ReverbCoefficients &rc, EffectMemory &memory, uint32_t position, bool t0IsInput,
                   int32_t m[2], ReverbLanes &io)
{
    constexpr int N = 4 * V;
    int32_t *const words = memory.lineWords(0);
    const Taps<V> tap{words, position};
    const uint32_t at = position & 0xFFFF;
    // The branch filters first: their outputs are read back as lanes well after the stores.
    alignas(16) int32_t y[2][N];
    for (int b = 0; b < 2; ++b) {
        const ReverbBranch &k = rc.branch[b];
        alignas(16) int32_t p[N];
        put(p, tap(rc.taps[(b ? kTapBranchB : kTapBranchA) + kBranchInput]) * gain(k.k0));
        // Each output depends on the one before, so the recursion runs sample by sample; only its
        // scaled input p is made in lanes.
        int32_t s = m[b];
        for (int j = 0; j < N; ++j)
            y[b][j] = s = sw(int64_t(p[j]) + mulg(s, k.k4));
        m[b] = s;
    }
    __m128i written = _mm_setzero_si128();
    const Lanes<V> w = load<V>(io.w);
    store(memory, words, at, 0, position, w, written);
    const Lanes<V> t1 = tap(rc.taps[kTapT1]), t2 = tap(rc.taps[kTapT1 + 1]);
    const Lanes<V> t3 = tap(rc.taps[kTapT1 + 2]), t4 = tap(rc.taps[kTapT1 + 3]);
    const Lanes<V> t0 = t0IsInput ? w : tap(rc.t0);
    const Lanes<V> l1 = swl(t1 * gain(rc.s[0]) + t0 * rampsOf<V>(io.preDelay));
    store(memory, words, at, 1, position, l1, written);
    // Stage 2 takes tap T1 in full, plus T2 and the new l1 through their gains, and stages 3 and 4
    // repeat the pattern. With all of s at 0, l2 is t1, l3 is t2 and core is t4: plain delays in
    // series.
    const Lanes<V> l2 = swl(t1 + t2 * gain(rc.s[2]) + l1 * gain(rc.s[1]));
    store(memory, words, at, 2, position, l2, written);
    const Lanes<V> l3 = swl(t2 + t3 * gain(rc.s[4]) + l2 * gain(rc.s[3]));
    store(memory, words, at, 3, position, l3, written);
    const Lanes<V> l4 = swl(t3 + t4 * gain(rc.s[6]) + l3 * gain(rc.s[5]));
    store(memory, words, at, 4, position, l4, written);
    const Lanes<V> core = swl(t4 + l4 * gain(rc.s[7]));
    const Ramps<V> feedback = rampsOf<V>(io.feedback);
    for (int b = 0; b < 2; ++b) {
        const int base = b ? kTapBranchB : kTapBranchA;
        const ReverbBranch &k = rc.branch[b];
        const Lanes<V> F = tap(rc.taps[base + kBranchF]), G = tap(rc.taps[base + kBranchG]);
        const Lanes<V> H = tap(rc.taps[base + kBranchH]);
        const int n = 5 + 4 * b;
        // The filtered feedback enters here, scaled by its ramp, beside the stage output and H. a0
        // fills the branch's first line and goes through k20 into the second; F and G feed only
        // the other two lines.
        const Lanes<V> a0 = swl(core + H * gain(k.k16) + load<V>(y[b]) * feedback);
        store(memory, words, at, n, position, a0, written);
        store(memory, words, at, n + 1, position, swl(H + a0 * gain(k.k20)), written);
        const Lanes<V> a2 = swl(F + G * gain(k.k40));
        store(memory, words, at, n + 2, position, a2, written);
        store(memory, words, at, n + 3, position, swl(a2 * gain(k.k44) + G * gain(k.k56)), written);
    }
    // All thirteen lines are stored by now, so an output tap on them may have any delay, even 0.
    // Taps 0-3 with g[0]-g[3] make the left sum, taps 4-7 with g[4]-g[7] the right.
    Lanes<V> sumL = tap(rc.taps[kTapOut]) * gain(rc.g[0]), sumR = tap(rc.taps[kTapOut + 4]) * gain(rc.g[4]);
    for (int i = 1; i < 4; ++i) {
        sumL = sumL + tap(rc.taps[kTapOut + i]) * gain(rc.g[i]);
        sumR = sumR + tap(rc.taps[kTapOut + 4 + i]) * gain(rc.g[4 + i]);
    }
    sumL = swl(sumL);
    sumR = swl(sumR);
    // The flag is only cleared here, when a stored word had any bit set; a block of zeros leaves
    // it as it was.
    if (!_mm_testz_si128(written, written))
        memory.allZero = 0;
    const Ramps<V> output = rampsOf<V>(io.output);
    put(io.sumL, sumL);
    put(io.sumR, sumR);
    put(io.left, sat(sumL * output));
    put(io.right, sat(sumR * output));
}

// The 29-bit wrap of swl without its clamp, for sums that are used further before they saturate.
template <int V> LANES inline Lanes<V> wrap(const Lanes<V> &a)
{
    Lanes<V> r;
    for (int i = 0; i < V; ++i)
        r.v[i] = _mm_srai_epi32(_mm_slli_epi32(a.v[i], 3), 3);
    return r;
}

// Leaves the centre tap in io.td, which delayWrite feeds back, so this has to run first for each
// block.
template <int V> LANES void delayTaps(const DelayCoefficients &dc, const EffectMemory &memory, uint32_t position,
                                     DelayLanes &io)
{
    const Taps<V> tap{memory.lineWords(0), position};
    const Lanes<V> tc = tap(dc.tapC), td = tap(dc.tapD), te = tap(dc.tapE);
    put(io.td, td);
    const Lanes<V> sumL = wrap(td * gain(dc.gainDL) + tc * gain(dc.gainCL));
    const Lanes<V> sumR = wrap(te * gain(dc.gainER) + td * gain(dc.gainDR));
    const Lanes<V> satL = sat(sumL), satR = sat(sumR);
    const Ramps<V> output = rampsOf<V>(io.output);
    put(io.sumL, satL);
    put(io.sumR, satR);
    put(io.left, sat(satL * output));
    put(io.right, sat(satR * output));
    // The send adds the unclamped sums. With sumL 0x900000 and sumR -0x200000 it gets 0x700000;
    // the clamped pair would give 0x5FFFFF.
    put(io.reverb, sat(swl(sumL + sumR) * rampsOf<V>(io.toReverb)));
}

template <int V> LANES void delayWrite(const DelayCoefficients &dc, EffectMemory &memory, uint32_t position, DelayLanes &io)
{
    __m128i written = _mm_setzero_si128();
    store(memory, memory.lineWords(0), position & 0xFFFF, 14, position,
          sat(swl(load<V>(io.z) + load<V>(io.td) * gain(dc.feedback)) * rampsOf<V>(io.input)), written);
    if (!_mm_testz_si128(written, written))
        memory.allZero = 0;
}

// The chorus read: word i weighted by 32767 - f, word i + 1 by f, each over 32768 truncated.
template <int V> LANES inline Lanes<V> interpolate(const ChorusLanes &io, int tap)
{
    Lanes<V> r;
    const __m256d scale = _mm256_set1_pd(1.0 / 32768.0);
    for (int i = 0; i < V; ++i) {
        const __m256d f = _mm256_cvtepi32_pd(load<1>(io.tapWeight[tap] + 4 * i).v[0]);
        const __m256d w0 = _mm256_cvtepi32_pd(load<1>(io.tapWords[tap][0] + 4 * i).v[0]);
        const __m256d w1 = _mm256_cvtepi32_pd(load<1>(io.tapWords[tap][1] + 4 * i).v[0]);
        // The weights add up to 32767, not 32768, and each product is truncated by itself. A
        // steady 32768 comes out as 32767 at f = 0, and a steady 1 comes out as 0 at every f from
        // 0 to 32767.
        const __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(w0, _mm256_sub_pd(_mm256_set1_pd(32767.0), f)), scale));
        const __m128i b = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(w1, f), scale));
        r.v[i] = swl(_mm_add_epi32(a, b));
    }
    return r;
}

// Tap 0 goes to the right output and tap 1 to the left; their clamped sum feeds the reverb and
// delay sends through separate ramps. Tap 1 is also kept in io.feedbackTap for chorusWrite.
template <int V> LANES void chorusTaps(ChorusLanes &io)
{
    const Lanes<V> tap1 = interpolate<V>(io, 0), fb = interpolate<V>(io, 1);
    const Lanes<V> sum = swl(tap1 + fb);
    const Ramps<V> output = rampsOf<V>(io.output);
    put(io.tap1, tap1);
    put(io.feedbackTap, fb);
    put(io.sendReverb, sat(sum * rampsOf<V>(io.toReverb)));
    put(io.sendDelay, sat(sum * rampsOf<V>(io.toDelay)));
    put(io.left, sat(fb * output));
    put(io.right, sat(tap1 * output));
}

template <int V>
LANES void chorusWrite(const ChorusCoefficients &cc, EffectMemory &memory, uint32_t position, int32_t feedbackBefore,
                       const ChorusLanes &io)
{
    const Lanes<V> fb = load<V>(io.feedbackTap);
    // Each sample feeds back the feedback tap of the sample before.
    Lanes<V> before;
    __m128i last = _mm_set1_epi32(feedbackBefore);
    for (int i = 0; i < V; ++i) {
        // With feedbackBefore 5 and taps 10, 20, 30, 40 the lanes become 5, 10, 20, 30. The caller
        // supplies the last tap of the previous block, or the feedback would break at each block
        // edge.
        before.v[i] = _mm_alignr_epi8(fb.v[i], last, 12);
        last = fb.v[i];
    }
    __m128i written = _mm_setzero_si128();
    store(memory, memory.lineWords(0), position & 0xFFFF, 13, position,
          sat(swl(load<V>(io.z) + before * gain(cc.feedback)) * rampsOf<V>(io.input)), written);
    if (!_mm_testz_si128(written, written))
        memory.allZero = 0;
}

// Filters in 64-bit lanes, each value in the low 32 bits: x*g as mulg, of whose quotient the
// low 32 bits are kept; the sums that take it use only their low 29 bits.
LANES inline __m256i mulg64(__m256i x, __m256i g)
{
    __m256i p = _mm256_mul_epi32(x, g);
    const __m256i neg = _mm256_cmpgt_epi64(_mm256_setzero_si256(), p);
    // Adding 8191 to negative products makes the shift round toward zero: -1 becomes 8190 and
    // gives 0, as truncation does.
    p = _mm256_add_epi64(p, _mm256_and_si256(neg, _mm256_set1_epi64x(8191)));
    // AVX2 has no arithmetic right shift for 64-bit lanes. The logical one leaves the same low 32
    // bits, but the upper half is no valid sign extension.
    return _mm256_srli_epi64(p, 13);
}
// The 32-bit shifts also change the upper halves of the 64-bit lanes. That does no harm in the
// filters, since _mm256_mul_epi32 reads only the low halves.
LANES inline __m256i wrap8(__m256i x) { return _mm256_srai_epi32(_mm256_slli_epi32(x, 3), 3); }
LANES inline __m256i sat8(__m256i x)
{
    return _mm256_min_epi32(_mm256_max_epi32(x, _mm256_set1_epi32(-0x800000)), _mm256_set1_epi32(0x7FFFFF));
}
LANES inline __m256i widen(const int32_t *v)
{
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v)));
}

// quietLeak in the lanes that 'quiet' marks.
LANES inline __m256i quietLeak8(__m256i s, __m256i next, __m256i quiet)
{
    const __m256i zero = _mm256_setzero_si256();
    // 'next' stands if s is 0, if the two differ in sign, or if the magnitude has already shrunk.
    const __m256i keep = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi32(s, zero), _mm256_cmpgt_epi32(zero, _mm256_xor_si256(s, next))),
        _mm256_cmpgt_epi32(_mm256_abs_epi32(s), _mm256_abs_epi32(next)));
    // Otherwise s moves one step toward zero. With a leak of -32 a state of 5 gives -160 / 8192,
    // truncated to 0, and would stay at 5 for ever; in a marked lane it becomes 4.
    const __m256i stepped = _mm256_sub_epi32(s, _mm256_sign_epi32(_mm256_set1_epi32(1), s));
    return _mm256_blendv_epi8(next, stepped, _mm256_andnot_si256(keep, quiet));
}
LANES inline __m256i widenMask(const int32_t *m)
{
    // The blend looks at the top bit of each byte, so a mark has to be -1, not 1; sign extension
    // then fills the whole lane.
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m)));
}

// Runs four independent filter pairs side by side, a DC blocker and then a low-pass. Time goes in
// sequence, because each sample needs the dc and lpf left by the one before.
template <bool Quiet> LANES void inputFilters(InputFilters &f, int n)
{
    const __m256i feed = widen(f.feed), leak = widen(f.leak), lpfFeed = widen(f.lpfFeed), lpfPass = widen(f.lpfPass);
    __m256i dc = widen(f.dc), lpf = widen(f.lpf);
    for (int j = 0; j < n; ++j) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f.x[j]));
        const __m256i y = sat8(wrap8(_mm256_add_epi32(dc, mulg64(x, feed))));
        // The leak acts on the output y, not on the state; a negative leak pulls the state against
        // the output and so removes a constant offset.
        const __m256i next = sat8(wrap8(_mm256_add_epi32(dc, mulg64(y, leak))));
        dc = Quiet ? quietLeak8(dc, next, widenMask(f.quiet[j])) : next;
        const __m256i z = wrap8(_mm256_add_epi32(mulg64(y, lpfFeed), mulg64(lpf, lpfPass)));
        lpf = sat8(z);
        // The reverb takes the saturated value, the lines the 29-bit sum.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(f.z[j]), _mm256_blend_epi32(z, lpf, 0x03));
    }
    // Gathers the low halves of the four 64-bit lanes into four adjacent words, the form that
    // widen reads at the next call.
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(f.dc), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(dc, pick)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(f.lpf), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lpf, pick)));
}

// mulg64 for two lanes, with the same rounding toward zero and the same unusable upper halves.
LANES inline __m128i mulg2(__m128i x, __m128i g)
{
    __m128i p = _mm_mul_epi32(x, g);
    const __m128i neg = _mm_cmpgt_epi64(_mm_setzero_si128(), p);
    p = _mm_add_epi64(p, _mm_and_si128(neg, _mm_set1_epi64x(8191)));
    return _mm_srli_epi64(p, 13);
}
// Two words as 64-bit lanes, each value in the low 32 bits.
LANES inline __m128i pair(const int32_t *v)
{
    return _mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v)));
}
LANES inline void putPair(int32_t *to, __m128i v)
{
    // The shuffle brings words 0 and 2, the two low halves, together in the lower 64 bits that are
    // stored.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(to), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0)));
}

// Filters four samples of two channels through two first-order sections in series, low and then
// high. x1, y1 and z1 are loaded from e and written back, so consecutive calls continue one
// another.
LANES void eqFilters(EqFilterLanes &e)
{
    const __m128i l0 = pair(e.low[0]), l1 = pair(e.low[1]), l2 = pair(e.low[2]);
    const __m128i h0 = pair(e.high[0]), h1 = pair(e.high[1]), h2 = pair(e.high[2]);
    __m128i x1 = pair(e.x1), y1 = pair(e.y1), z1 = pair(e.z1);
    for (int i = 0; i < 4; ++i) {
        const __m128i x = pair(e.x[i]);
        const __m128i y = swl(_mm_add_epi32(_mm_add_epi32(mulg2(x, l0), mulg2(x1, l1)), mulg2(y1, l2)));
        // y1 still holds the previous low-section output here, which the high section needs as its
        // delayed input; it may be replaced only after this sum.
        const __m128i z = _mm_srai_epi32(
            _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(mulg2(y, h0), mulg2(y1, h1)), mulg2(z1, h2)), 3), 3);
        putPair(e.y[i], y);
        putPair(e.z[i], z);
        x1 = x;
        y1 = y;
        // The stored output keeps the 29-bit value, while the recursion goes on from the clamped
        // one.
        z1 = sat(z);
    }
    putPair(e.x1, x1);
    putPair(e.y1, y1);
    putPair(e.z1, z1);
}

} // namespace

void eqFilterLanes(EqFilterLanes &e) { eqFilters(e); }

void inputFilterLanes(InputFilters &f, int n)
{
    // The masks in f.quiet are read only in the true form, so they matter only while anyQuiet is
    // set.
    if (f.anyQuiet)
        inputFilters<true>(f, n);
    else
        inputFilters<false>(f, n);
}

void chorusTapLanes(ChorusLanes &io, int n)
{
    // Any n other than 8 runs the four-sample form, here and in the dispatchers below, so n has to
    // be 4 or 8.
    if (n == 8)
        chorusTaps<2>(io);
    else
        chorusTaps<1>(io);
}

// Needs the feedbackTap that chorusTapLanes left in the same io, for the same block and n.
void chorusWriteLanes(const ChorusCoefficients &cc, EffectMemory &memory, uint32_t position, int32_t feedbackBefore,
                      const ChorusLanes &io, int n)
{
    if (n == 8)
        chorusWrite<2>(cc, memory, position, feedbackBefore, io);
    else
        chorusWrite<1>(cc, memory, position, feedbackBefore, io);
}

void delayTapLanes(const DelayCoefficients &dc, const EffectMemory &memory, uint32_t position, DelayLanes &io, int n)
{
    if (n == 8)
        delayTaps<2>(dc, memory, position, io);
    else
        delayTaps<1>(dc, memory, position, io);
}

// Follows delayTapLanes on the same io, with io.z and the input ramp filled in.
void delayWriteLanes(const DelayCoefficients &dc, EffectMemory &memory, uint32_t position, DelayLanes &io, int n)
{
    if (n == 8)
        delayWrite<2>(dc, memory, position, io);
    else
        delayWrite<1>(dc, memory, position, io);
}

// Reads and writes the delay lines in one call, so blocks must come in order of position, with m
// kept between them.
void reverbNetworkLanes(const ReverbCoefficients &rc, EffectMemory &memory, uint32_t position, bool t0IsInput,
                        int32_t m[2], ReverbLanes &io, int n)
{
    if (n == 8)
        network<2>(rc, memory, position, t0IsInput, m, io);
    else
        network<1>(rc, memory, position, t0IsInput, m, io);
}

namespace {
LANES inline __m128i load4(const int32_t *v) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v)); }
LANES inline void store4(int32_t *to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v); }
LANES inline __m256d levels(const int32_t *v) { return _mm256_cvtepi32_pd(load4(v)); }
// x times per-lane levels in units of 1/8192.
LANES inline __m128i mulLevels(__m128i x, __m256d l)
{
    // One truncation at the end: level and scale are multiplied in double first, so no rounding to
    // whole words comes between them.
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(x), l), _mm256_set1_pd(1.0 / 8192.0)));
}
} // namespace

LANES void eqInputFour(const EqCoefficients &k, EqFour &io)
{
    // Both products are added before the single wrap and clamp, so they may cancel beyond 24 bits
    // without clipping.
    store4(io.x, swl(add(mul(load4(io.insertion), gain(k.insertionGain)), mul(load4(io.dry), gain(k.dryGain)))));
}

// Sums the filtered signal, the effect returns and the bypass paths in 32 bits, and wraps and
// clamps once before the master level.
LANES void eqOutputFour(const EqCoefficients &k, EqFour &io)
{
    __m128i u = add(add(load4(io.z), load4(io.chorus)), load4(io.delay));
    u = add(u, mul(load4(io.bypass), gain(k.bypassGain)));
    u = add(u, mul(load4(io.reverb), gain(k.reverbGain)));
    u = swl(add(u, mul(load4(io.insertion), gain(k.insertionBypassGain))));
    // The offset is added before the clamp, so the result stays within 24 bits. With master 8192
    // and offset 32, a sum of 100 gives 132.
    store4(io.out, swl(add(_mm_set1_epi32(k.outputOffset), mulLevels(u, levels(io.master)))));
}

LANES void secondFour(const EffectCoefficients &c, const int32_t *left, const int32_t *right, const int32_t *master,
                      int32_t *outLeft, int32_t *outRight)
{
    const __m256d m = levels(master);
    const __m128i l = swl(mul(load4(left), gain(c.secondGainL)));
    const __m128i r = swl(mul(load4(right), gain(c.secondGainR)));
    // The left product is clamped before its offset is added, the right one only afterwards. At an
    // offset of 32, a product of -0x900000 gives -0x7FFFE0 on the left and -0x800000 on the right.
    store4(outLeft, swl(add(_mm_set1_epi32(c.secondOffsetL), sat(mulLevels(l, m)))));
    store4(outRight, swl(add(_mm_set1_epi32(c.secondOffsetR), mulLevels(r, m))));
}

} // namespace gs88

#endif
