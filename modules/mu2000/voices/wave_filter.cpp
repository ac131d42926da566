#include "modules/mu2000/voices/wave_generator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if VONTA_X86
#include <immintrin.h>
#endif

// The voices' filter chains and their mix onto the buses.

namespace zez2000 {

namespace {

// Four voices' filter chains at once, lane by lane the same arithmetic as one voice's.
using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));

// std::clamp lane by lane: maxps(l, v) is l > v ? l : v and minps(h, v) is h < v ? h : v.
inline f4 clamp4(f4 v, float lo, float hi)
{
    const f4 l = {lo, lo, lo, lo}, h = {hi, hi, hi, hi};
#if VONTA_X86
    return f4(_mm_min_ps(__m128(h), _mm_max_ps(__m128(l), __m128(v))));
#else
    v = v < l ? l : v;
    return h < v ? h : v;
#endif
}

// Rows r[0..3] become columns: r[j][k] = old r[k][j].
inline void transpose4(f4 r[4])
{
    const f4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
    const f4 t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const f4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const f4 t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The most four-voice groups the four-voice lanes run together.
constexpr int kNarrowGroups = 4;

struct filter_lanes {
    f4 low, band, low2, band2, q, c1, c2, sa0, sb0, sc0, sa1, sb1, sc1, zp, z1p, z1in, z2p, z, gain;
};

template <bool HP, bool SECTIONS> inline f4 filter_step(filter_lanes &f, f4 x, f4 gain)
{
    const f4 high = x - f.low - f.q * f.band;
    f.band = f.band + f.c1 * high;
    f.low = f.low + f.c1 * f.band;
    f4 y = f.low;
    if (HP) {
        const f4 h = y - f.low2 - f.band2;
        f.band2 = f.band2 + f.c2 * h;
        f.low2 = f.low2 + f.c2 * f.band2;
        y = h;
    }
    const f4 half = {0.5f, 0.5f, 0.5f, 0.5f};
    f.z = clamp4(half * y, -0.5f, 0.5f);
    if (SECTIONS) {
        const f4 z1 = clamp4(f.sa0 * f.z + f.sb0 * f.zp + f.sc0 * f.z1p, -1.0f, 1.0f);
        const f4 z2 = clamp4(f.sa1 * z1 + f.sb1 * f.z1in + f.sc1 * f.z2p, -1.0f, 1.0f);
        f.zp = f.z;
        f.z1p = z1;
        f.z1in = z1;
        f.z2p = z2;
        f.z = z2;
    }
    return gain * f.z;
}

// Whether a group's four voices are consecutive: their fields are then whole vectors.
inline bool consecutive4(const int *vs) { return vs[1] == vs[0] + 1 && vs[2] == vs[0] + 2 && vs[3] == vs[0] + 3; }

inline f4 load4(const float *p)
{
    f4 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
inline void store4(float *p, f4 x) { std::memcpy(p, &x, sizeof x); }

// The even and odd fields of four voices' pairs p[v][0], p[v][1], and back.
inline void load_pairs4(const float (*p)[2], f4 &even, f4 &odd)
{
    const f4 a = load4(p[0]), b = load4(p[2]);
    even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
inline void store_pairs4(float (*p)[2], f4 even, f4 odd)
{
    store4(p[0], __builtin_shufflevector(even, odd, 0, 4, 1, 5));
    store4(p[2], __builtin_shufflevector(even, odd, 2, 6, 3, 7));
}

inline void load_lanes(const wave_generator &g, const int *vs, filter_lanes &f)
{
    if (consecutive4(vs)) {
        const int v = vs[0];
        f.low = load4(g.lp_low + v);
        f.band = load4(g.lp_band + v);
        f.low2 = load4(g.hp_low + v);
        f.band2 = load4(g.hp_band + v);
        f.q = load4(g.damping + v);
        f.c1 = load4(g.f1 + v);
        f.c2 = load4(g.f2 + v);
        load_pairs4(g.sec_a + v, f.sa0, f.sa1);
        load_pairs4(g.sec_b + v, f.sb0, f.sb1);
        load_pairs4(g.sec_c + v, f.sc0, f.sc1);
        load_pairs4(g.sec_in + v, f.zp, f.z1in);
        load_pairs4(g.sec_out + v, f.z1p, f.z2p);
        f.z = f4{0.0f, 0.0f, 0.0f, 0.0f};
        f.gain = load4(g.block_gain + v);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const int v = vs[k];
        f.low[k] = g.lp_low[v];
        f.band[k] = g.lp_band[v];
        f.low2[k] = g.hp_low[v];
        f.band2[k] = g.hp_band[v];
        f.q[k] = g.damping[v];
        f.c1[k] = g.f1[v];
        f.c2[k] = g.f2[v];
        f.sa0[k] = g.sec_a[v][0];
        f.sb0[k] = g.sec_b[v][0];
        f.sc0[k] = g.sec_c[v][0];
        f.sa1[k] = g.sec_a[v][1];
        f.sb1[k] = g.sec_b[v][1];
        f.sc1[k] = g.sec_c[v][1];
        f.zp[k] = g.sec_in[v][0];
        f.z1p[k] = g.sec_out[v][0];
        f.z1in[k] = g.sec_in[v][1];
        f.z2p[k] = g.sec_out[v][1];
        f.z[k] = 0.0f;
        f.gain[k] = g.block_gain[v];
    }
}

template <bool SECTIONS> void store_lanes(wave_generator &g, const int *vs, filter_lanes &f)
{
    if (!SECTIONS)
        f.zp = f.z1p = f.z1in = f.z2p = f.z;
    if (consecutive4(vs)) {
        const int v = vs[0];
        store4(g.lp_low + v, f.low);
        store4(g.lp_band + v, f.band);
        store4(g.hp_low + v, f.low2);
        store4(g.hp_band + v, f.band2);
        store_pairs4(g.sec_in + v, f.zp, f.z1in);
        store_pairs4(g.sec_out + v, f.z1p, f.z2p);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const int v = vs[k];
        g.lp_low[v] = f.low[k];
        g.lp_band[v] = f.band[k];
        g.hp_low[v] = f.low2[k];
        g.hp_band[v] = f.band2[k];
        g.sec_in[v][0] = f.zp[k];
        g.sec_out[v][0] = f.z1p[k];
        g.sec_in[v][1] = f.z1in[k];
        g.sec_out[v][1] = f.z2p[k];
    }
}

// One block of four samples of four voices from 'at': rows read and written whole, transposed.
// CG: every voice's gain holds over the block (in f.gain). With count < 4 only the first count
// samples step the chains; the rest of the rows are written as zeros.
template <bool HP, bool SECTIONS, bool CG>
inline void filter_block(wave_generator &g, const int *vs, filter_lanes &f, int at, int count = 4)
{
    f4 x[4], gain[4], o[4];
    for (int k = 0; k < 4; ++k) {
        std::memcpy(&x[k], g.voice_in[vs[k]] + at, sizeof(f4));
        if (!CG)
            std::memcpy(&gain[k], g.voice_gain[vs[k]] + at, sizeof(f4));
    }
    transpose4(x);
    if (!CG)
        transpose4(gain);
    for (int j = 0; j < 4; ++j)
        o[j] = j < count ? filter_step<HP, SECTIONS>(f, x[j], CG ? f.gain : gain[j]) : f4{};
    transpose4(o);
    for (int k = 0; k < 4; ++k)
        std::memcpy(g.out[vs[k]] + at, &o[k], sizeof(f4));
}

// 'groups' (1 to 4) sets of four voices run interleaved, their chains overlapping.
template <bool HP, bool SECTIONS, bool CG, int GROUPS>
void filter_blocks(wave_generator &g, const int *vs, filter_lanes *f, int blocks)
{
    for (int i = 0; i < blocks; i += 4)
        for (int k = 0; k < GROUPS; ++k)
            filter_block<HP, SECTIONS, CG>(g, vs + 4 * k, f[k], i);
}

template <bool HP, bool SECTIONS, bool CG> void filter_groups(wave_generator &g, const int *vs, int groups, int n)
{
    filter_lanes f[kNarrowGroups];
    for (int k = 0; k < groups; ++k)
        load_lanes(g, vs + 4 * k, f[k]);
    const int blocks = n & ~3;
    switch (groups) {
    case 1: filter_blocks<HP, SECTIONS, CG, 1>(g, vs, f, blocks); break;
    case 2: filter_blocks<HP, SECTIONS, CG, 2>(g, vs, f, blocks); break;
    case 3: filter_blocks<HP, SECTIONS, CG, 3>(g, vs, f, blocks); break;
    default: filter_blocks<HP, SECTIONS, CG, 4>(g, vs, f, blocks); break;
    }
    for (int k = 0; k < groups; ++k) {
        if (blocks < n)
            filter_block<HP, SECTIONS, CG>(g, vs + 4 * k, f[k], blocks, n - blocks);
        store_lanes<SECTIONS>(g, vs + 4 * k, f[k]);
    }
}

#if VONTA_X86
// Eight voices a lane group (avx2): the four-voice rows transposed as before, two of them side
// by side.
using f8 = float __attribute__((vector_size(32)));

struct filter_lanes8 {
    f8 low, band, low2, band2, q, c1, c2, sa0, sb0, sc0, sa1, sb1, sc1, zp, z1p, z1in, z2p, z, gain;
};
constexpr int kLaneFields = sizeof(filter_lanes8) / sizeof(f8);
static_assert(sizeof(filter_lanes) / sizeof(f4) == kLaneFields);

#define AVX2_KERNEL __attribute__((target("avx2")))

// std::clamp lane by lane, as clamp4: vmaxps(l, v) is l > v ? l : v and vminps(h, v) is
// h < v ? h : v.
AVX2_KERNEL inline f8 clamp8(f8 v, float lo, float hi)
{
    const f8 l = {lo, lo, lo, lo, lo, lo, lo, lo}, h = {hi, hi, hi, hi, hi, hi, hi, hi};
    return f8(_mm256_min_ps(__m256(h), _mm256_max_ps(__m256(l), __m256(v))));
}

template <bool HP, bool SECTIONS> AVX2_KERNEL inline f8 filter_step8(filter_lanes8 &f, f8 x, f8 gain)
{
    const f8 high = x - f.low - f.q * f.band;
    f.band = f.band + f.c1 * high;
    f.low = f.low + f.c1 * f.band;
    f8 y = f.low;
    if (HP) {
        const f8 h = y - f.low2 - f.band2;
        f.band2 = f.band2 + f.c2 * h;
        f.low2 = f.low2 + f.c2 * f.band2;
        y = h;
    }
    const f8 half = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    f.z = clamp8(half * y, -0.5f, 0.5f);
    if (SECTIONS) {
        const f8 z1 = clamp8(f.sa0 * f.z + f.sb0 * f.zp + f.sc0 * f.z1p, -1.0f, 1.0f);
        const f8 z2 = clamp8(f.sa1 * z1 + f.sb1 * f.z1in + f.sc1 * f.z2p, -1.0f, 1.0f);
        f.zp = f.z;
        f.z1p = z1;
        f.z1in = z1;
        f.z2p = z2;
        f.z = z2;
    }
    return gain * f.z;
}

// The lanes of eight voices from their four-voice halves and back.
AVX2_KERNEL inline void load_lanes8(const wave_generator &g, const int *vs, filter_lanes8 &f)
{
    filter_lanes a, b;
    load_lanes(g, vs, a);
    load_lanes(g, vs + 4, b);
    f8 *dst = &f.low;
    const f4 *lo = &a.low, *hi = &b.low;
    for (int k = 0; k < kLaneFields; ++k)
        dst[k] = __builtin_shufflevector(lo[k], hi[k], 0, 1, 2, 3, 4, 5, 6, 7);
}

template <bool SECTIONS> AVX2_KERNEL inline void store_lanes8(wave_generator &g, const int *vs, filter_lanes8 &f)
{
    filter_lanes a, b;
    const f8 *src = &f.low;
    f4 *lo = &a.low, *hi = &b.low;
    for (int k = 0; k < kLaneFields; ++k) {
        lo[k] = __builtin_shufflevector(src[k], src[k], 0, 1, 2, 3);
        hi[k] = __builtin_shufflevector(src[k], src[k], 4, 5, 6, 7);
    }
    store_lanes<SECTIONS>(g, vs, a);
    store_lanes<SECTIONS>(g, vs + 4, b);
}

// A 4x4 transpose in each half: rows r[0..3] become columns, half by half.
AVX2_KERNEL inline void transpose_halves(__m256 r[4])
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Four samples from 'at' of eight voices' rows as four sample vectors, voice vs[k] in lane k: the
// rows of voices k and k + 4 side by side, transposed half by half.
AVX2_KERNEL inline void load_rows8(const float (*rows)[kMaxStep], const int *vs, int at, __m256 r[4])
{
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[vs[k]] + at)),
                                    _mm_loadu_ps(rows[vs[k + 4]] + at), 1);
    transpose_halves(r);
}

// The other way: four sample vectors into eight voices' rows.
AVX2_KERNEL inline void store_rows8(float (*rows)[kMaxStep], const int *vs, int at, __m256 r[4])
{
    transpose_halves(r);
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(rows[vs[k]] + at, _mm256_castps256_ps128(r[k]));
        _mm_storeu_ps(rows[vs[k + 4]] + at, _mm256_extractf128_ps(r[k], 1));
    }
}

// One block of four samples of PAIRS sets of eight voices from 'at', the sets' chains stepping
// side by side sample by sample. With count < 4 only the first count samples step the chains;
// the rest of the rows are written as zeros.
template <bool HP, bool SECTIONS, bool CG, int PAIRS>
AVX2_KERNEL inline void filter_block8(wave_generator &g, const int *vs, filter_lanes8 *f, int at, int count)
{
    __m256 x[PAIRS][4], gain[PAIRS][4];
    for (int p = 0; p < PAIRS; ++p) {
        load_rows8(g.voice_in, vs + 8 * p, at, x[p]);
        if (!CG)
            load_rows8(g.voice_gain, vs + 8 * p, at, gain[p]);
    }
    for (int j = 0; j < 4; ++j)
        for (int p = 0; p < PAIRS; ++p)
            x[p][j] = j < count ? __m256(filter_step8<HP, SECTIONS>(f[p], f8(x[p][j]), CG ? f[p].gain : f8(gain[p][j])))
                                : _mm256_setzero_ps();
    for (int p = 0; p < PAIRS; ++p)
        store_rows8(g.out, vs + 8 * p, at, x[p]);
}

// PAIRS sets of eight voices run side by side, their chains overlapping.
template <bool HP, bool SECTIONS, bool CG, int PAIRS>
AVX2_KERNEL void filter_pairs8(wave_generator &g, const int *vs, int n)
{
    filter_lanes8 f[PAIRS];
    for (int p = 0; p < PAIRS; ++p)
        load_lanes8(g, vs + 8 * p, f[p]);
    const int blocks = n & ~3;
    for (int i = 0; i < blocks; i += 4)
        filter_block8<HP, SECTIONS, CG, PAIRS>(g, vs, f, i, 4);
    if (blocks < n)
        filter_block8<HP, SECTIONS, CG, PAIRS>(g, vs, f, blocks, n - blocks);
    for (int p = 0; p < PAIRS; ++p)
        store_lanes8<SECTIONS>(g, vs + 8 * p, f[p]);
}

// 'pairs' (1 to kMaxFilterGroups / 2) sets of eight voices.
template <bool HP, bool SECTIONS, bool CG>
AVX2_KERNEL void filter_groups_avx2(wave_generator &g, const int *vs, int pairs, int n)
{
    static_assert(wave_generator::kMaxFilterGroups / 2 == 4);
    switch (pairs) {
    case 1: filter_pairs8<HP, SECTIONS, CG, 1>(g, vs, n); break;
    case 2: filter_pairs8<HP, SECTIONS, CG, 2>(g, vs, n); break;
    case 3: filter_pairs8<HP, SECTIONS, CG, 3>(g, vs, n); break;
    default: filter_pairs8<HP, SECTIONS, CG, 4>(g, vs, n); break;
    }
}

// One bus as sum_routes, eight samples a lane group.
template <int C>
AVX2_KERNEL void sum_routes_avx2(const float (*out)[kMaxStep], const mix_route *e, int count, float *dst)
{
    __m256 acc[C];
    for (int k = 0; k < C; ++k)
        acc[k] = _mm256_setzero_ps();
    for (int j = 0; j < count; ++j) {
        const __m256 g = _mm256_set1_ps(e[j].gain);
        const float *x = out[e[j].voice];
        for (int k = 0; k < C; ++k)
            acc[k] = _mm256_add_ps(acc[k], _mm256_mul_ps(g, _mm256_load_ps(x + 8 * k)));
    }
    for (int k = 0; k < C; ++k)
        _mm256_store_ps(dst + 8 * k, acc[k]);
}

AVX2_KERNEL void sum_routes_avx2(int chunks, const float (*out)[kMaxStep], const mix_route *e, int count, float *dst)
{
    switch (chunks) {
    case 1: sum_routes_avx2<1>(out, e, count, dst); break;
    case 2: sum_routes_avx2<2>(out, e, count, dst); break;
    case 3: sum_routes_avx2<3>(out, e, count, dst); break;
    case 4: sum_routes_avx2<4>(out, e, count, dst); break;
    case 5: sum_routes_avx2<5>(out, e, count, dst); break;
    case 6: sum_routes_avx2<6>(out, e, count, dst); break;
    case 7: sum_routes_avx2<7>(out, e, count, dst); break;
    default: sum_routes_avx2<8>(out, e, count, dst); break;
    }
}
#undef AVX2_KERNEL
#endif

} // namespace

void wave_generator::filter_voice(int v, int n)
{
    const int m = produced[v];
    float *o = out[v];
    const float *xs = voice_in[v], *gs = voice_gain[v];
    const bool cg = gain_constant[v];
    const float block = block_gain[v];
    float low = lp_low[v], band = lp_band[v], low2 = hp_low[v], band2 = hp_band[v];
    const float q = damping[v], c1 = f1[v], c2 = f2[v];
    const bool hp = highpass_on[v];
    const bool sections = !(sec_bypass[v][0] && sec_bypass[v][1]);
    float zp = sec_in[v][0], z1p = sec_out[v][0], z1in = sec_in[v][1], z2p = sec_out[v][1];
    float z = 0.0f;
    for (int i = 0; i < m; ++i) {
        const float x = xs[i];
        const float high = x - low - q * band;
        band = band + c1 * high;
        low = low + c1 * band;
        float y = low;
        if (hp) {
            const float h = y - low2 - band2;
            band2 = band2 + c2 * h;
            low2 = low2 + c2 * band2;
            y = h;
        }
        z = std::clamp(0.5f * y, -0.5f, 0.5f);
        if (sections) {
            const float z1 = std::clamp(sec_a[v][0] * z + sec_b[v][0] * zp + sec_c[v][0] * z1p, -1.0f, 1.0f);
            const float z2 = std::clamp(sec_a[v][1] * z1 + sec_b[v][1] * z1in + sec_c[v][1] * z2p, -1.0f, 1.0f);
            zp = z;
            z1p = z1;
            z1in = z1;
            z2p = z2;
            z = z2;
        }
        o[i] = (cg ? block : gs[i]) * z;
    }
    if (m > 0 && !sections)
        zp = z1p = z1in = z2p = z; // the histories take the block's last value
    lp_low[v] = low;
    lp_band[v] = band;
    hp_low[v] = low2;
    hp_band[v] = band2;
    sec_in[v][0] = zp;
    sec_out[v][0] = z1p;
    sec_in[v][1] = z1in;
    sec_out[v][1] = z2p;
    for (int i = m; i < n; ++i)
        o[i] = 0.0f;
}

namespace {

template <bool CG> void filter_group_variant(wave_generator &g, const int *vs, int groups, int n, bool hp, bool sections)
{
#if VONTA_X86
    if (g.wide_lanes && groups >= 2) {
        // Pairs of four-voice groups as eight-voice lanes; an odd group as four.
        const int pairs = groups / 2;
        if (hp)
            sections ? filter_groups_avx2<true, true, CG>(g, vs, pairs, n)
                     : filter_groups_avx2<true, false, CG>(g, vs, pairs, n);
        else
            sections ? filter_groups_avx2<false, true, CG>(g, vs, pairs, n)
                     : filter_groups_avx2<false, false, CG>(g, vs, pairs, n);
        if (groups % 2 == 0)
            return;
        vs += 8 * pairs;
        groups = 1;
    }
#endif
    // Four-voice lanes run at most kNarrowGroups groups together.
    for (; groups > 0; groups -= kNarrowGroups, vs += 4 * kNarrowGroups) {
        const int k = std::min(groups, kNarrowGroups);
        if (hp)
            sections ? filter_groups<true, true, CG>(g, vs, k, n) : filter_groups<true, false, CG>(g, vs, k, n);
        else
            sections ? filter_groups<false, true, CG>(g, vs, k, n) : filter_groups<false, false, CG>(g, vs, k, n);
    }
}

} // namespace

void wave_generator::filter_group(const int *vs, int groups, int n, bool hp, bool sections, bool constant_gain)
{
    if (constant_gain)
        filter_group_variant<true>(*this, vs, groups, n, hp, sections);
    else
        filter_group_variant<false>(*this, vs, groups, n, hp, sections);
}

// A voice's output onto its routes' buses, the routes in their order for each sample.
void wave_generator::mix_voice(int v, int n, bus_set &set)
{
    const float *o = out[v];
    for (int r = 0; r < route_count[v]; ++r) {
        float *d = set.buf[routes[v][r].bus * 2 + routes[v][r].channel];
        const float g = routes[v][r].gain;
        for (int k = 0; k < n; ++k)
            d[k] += g * o[k];
    }
}

namespace {

#if VONTA_X86
template <int C> void sum_routes_sse2(const float (*out)[kMaxStep], const mix_route *e, int count, float *dst)
{
    __m128 acc[C];
    for (int k = 0; k < C; ++k)
        acc[k] = _mm_setzero_ps();
    for (int j = 0; j < count; ++j) {
        const __m128 g = _mm_set1_ps(e[j].gain);
        const float *x = out[e[j].voice];
        for (int k = 0; k < C; ++k)
            acc[k] = _mm_add_ps(acc[k], _mm_mul_ps(g, _mm_load_ps(x + 4 * k)));
    }
    for (int k = 0; k < C; ++k)
        _mm_store_ps(dst + 4 * k, acc[k]);
}
#endif

// One bus: the routes' gain x samples summed in their order, C blocks of four samples, sample by
// sample or (with 'lanes') a block at a time.
template <int C> void sum_routes(bool lanes, const float (*out)[kMaxStep], const mix_route *e, int count, float *dst)
{
#if VONTA_X86
    if (lanes) {
        sum_routes_sse2<C>(out, e, count, dst);
        return;
    }
#else
    (void)lanes;
#endif
    for (int i = 0; i < 4 * C; ++i) {
        float acc = 0.0f;
        for (int j = 0; j < count; ++j)
            acc += e[j].gain * out[e[j].voice][i];
        dst[i] = acc;
    }
}

} // namespace

// The sums' switches go up to 64 samples: 16 blocks of four, 8 lane groups of eight.
static_assert(kMaxStep <= 64);

void wave_generator::mix_bank(int bank, int n, bus_set &set)
{
    constexpr int kBuses = 16;
    const uint64_t mask = rendered_mask[bank];
    mix_route *table = mix_table[bank];
    uint16_t *start = mix_start[bank];
    if (mask != mix_table_mask[bank] || route_version != mix_table_version[bank]) {
        // The routes sorted by bus, each bus's in voice and route order.
        mix_table_mask[bank] = mask;
        mix_table_version[bank] = route_version;
        std::fill(start, start + kBuses + 1, uint16_t(0));
        for (uint64_t m = mask; m;) {
            const int v = bank * 64 + std::countr_zero(m);
            m &= m - 1;
            for (int r = 0; r < route_count[v]; ++r)
                ++start[routes[v][r].bus * 2 + routes[v][r].channel + 1];
        }
        for (int b = 0; b < kBuses; ++b)
            start[b + 1] = uint16_t(start[b + 1] + start[b]);
        uint16_t fill[kBuses];
        std::copy(start, start + kBuses, fill);
        for (uint64_t m = mask; m;) {
            const int v = bank * 64 + std::countr_zero(m);
            m &= m - 1;
            for (int r = 0; r < route_count[v]; ++r)
                table[fill[routes[v][r].bus * 2 + routes[v][r].channel]++] = {routes[v][r].gain, uint32_t(v)};
        }
    }
    // The sums fill whole lane groups: past n, up to the row's end, their samples are unused.
    const int chunks = (n + 3) / 4;
    for (int b = 0; b < kBuses; ++b) {
        const mix_route *e = table + start[b];
        const int count = start[b + 1] - start[b];
        float *dst = set.buf[b];
#if VONTA_X86
        if (wide_lanes) {
            sum_routes_avx2((n + 7) / 8, out, e, count, dst);
            continue;
        }
#endif
        switch (chunks) {
        case 1: sum_routes<1>(sse2_lanes, out, e, count, dst); break;
        case 2: sum_routes<2>(sse2_lanes, out, e, count, dst); break;
        case 3: sum_routes<3>(sse2_lanes, out, e, count, dst); break;
        case 4: sum_routes<4>(sse2_lanes, out, e, count, dst); break;
        case 5: sum_routes<5>(sse2_lanes, out, e, count, dst); break;
        case 6: sum_routes<6>(sse2_lanes, out, e, count, dst); break;
        case 7: sum_routes<7>(sse2_lanes, out, e, count, dst); break;
        case 8: sum_routes<8>(sse2_lanes, out, e, count, dst); break;
        case 9: sum_routes<9>(sse2_lanes, out, e, count, dst); break;
        case 10: sum_routes<10>(sse2_lanes, out, e, count, dst); break;
        case 11: sum_routes<11>(sse2_lanes, out, e, count, dst); break;
        case 12: sum_routes<12>(sse2_lanes, out, e, count, dst); break;
        case 13: sum_routes<13>(sse2_lanes, out, e, count, dst); break;
        case 14: sum_routes<14>(sse2_lanes, out, e, count, dst); break;
        case 15: sum_routes<15>(sse2_lanes, out, e, count, dst); break;
        default: sum_routes<16>(sse2_lanes, out, e, count, dst); break;
        }
    }
}

} // namespace zez2000
