// The 24-bit arithmetic of the effect kernels: floats that hold multiples of 2^-23, rounded
// after every multiply-accumulate, and delay memories that keep 12 significant bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "common/cpu_level.h"
#if VONTA_X86
#include <immintrin.h>
#endif

namespace zez2000::native_fx {

constexpr float kTop24 = 0x1.fffffcp-1f; // 1 - 2^-23
constexpr int kMaxBlock = 32;            // samples per process call at most

inline float fmadd(float a, float b, float c) { return std::fma(a, b, c); }

// Clamp to [-1, 1 - 2^-23] and truncate toward zero to a multiple of 2^-23 (NaN gives -1).
inline float round24(float v)
{
    v = v > -1.0f ? v : -1.0f;
    v = v < kTop24 ? v : kTop24;
    return static_cast<float>(static_cast<int32_t>(v * 8388608.0f)) * 0x1p-23f;
}

// Four lanes at a time, lane by lane the arithmetic of the scalar forms.
using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));
inline f4 splat4(float v) { return f4{v, v, v, v}; }
// a > b ? a : b and a < b ? a : b lane by lane (b where either is NaN), one instruction each on
// x86 (the compiler does not always find it in the plain form).
#if VONTA_X86
inline f4 max4(f4 a, f4 b) { return _mm_max_ps(a, b); }
inline f4 min4(f4 a, f4 b) { return _mm_min_ps(a, b); }
#else
inline f4 max4(f4 a, f4 b) { return a > b ? a : b; }
inline f4 min4(f4 a, f4 b) { return a < b ? a : b; }
#endif
// To [-1, 1 - 2^-23]; NaN gives -1.
inline f4 clamp24(f4 v) { return min4(max4(v, splat4(-1.0f)), splat4(kTop24)); }
inline f4 round24(f4 v)
{
    v = clamp24(v);
    return __builtin_convertvector(__builtin_convertvector(v * splat4(8388608.0f), i4), f4) * splat4(0x1p-23f);
}

// The lanes' fused multiply-add, the same to the bit either way: std::fma lane by lane (any
// processor), or one instruction, for the fused builds (modules/common/fma_policy.h) only.
struct fma_by_lane {
    static f4 fma(f4 a, f4 b, f4 c)
    {
        return f4{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1]), std::fma(a[2], b[2], c[2]),
                  std::fma(a[3], b[3], c[3])};
    }
};
#if VONTA_X86
struct fma_instruction {
    __attribute__((target("fma"))) static f4 fma(f4 a, f4 b, f4 c) { return _mm_fmadd_ps(a, b, c); }
};
#else
using fma_instruction = fma_by_lane;
#endif

inline f4 fabs4(f4 v)
{
    constexpr i4 kMagnitude = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return reinterpret_cast<f4>(reinterpret_cast<i4>(v) & kMagnitude);
}
inline f4 clamp_unit(f4 v)
{
    return min4(max4(v, splat4(0.0f)), splat4(kTop24));
}

// Keeps the 12 most significant magnitude bits of a 24-bit value; negative values move
// toward minus infinity. A value off the 24-bit grid is first taken to it as round24 does.
inline float round_delay_word(float v)
{
    v = v > -1.0f ? v : -1.0f;
    v = v < kTop24 ? v : kTop24;
    const int32_t i = static_cast<int32_t>(v * 8388608.0f);
    const uint32_t m = static_cast<uint32_t>(i ^ (i >> 31));
    const int width = std::bit_width(m);
    const int shift = width > 12 ? width - 12 : 0;
    return static_cast<float>(i & static_cast<int32_t>(~0u << shift)) * 0x1p-23f;
}

// round_delay_word in lanes: the mask -(2^shift) with 2^shift from the exponent of float(m).
inline f4 round_delay_word(f4 v)
{
    v = clamp24(v);
    const i4 i = __builtin_convertvector(v * splat4(8388608.0f), i4);
    const i4 m = i ^ (i >> 31);
    const i4 least = {138, 138, 138, 138};
    i4 e = reinterpret_cast<i4>(__builtin_convertvector(m, f4)) >> 23;
    e = e > least ? e : least;
    const i4 power = __builtin_convertvector(reinterpret_cast<f4>((e - 11) << 23), i4);
    return __builtin_convertvector(i & -power, f4) * splat4(0x1p-23f);
}

// sat_i32 of each lane.
inline i4 sat_i32(f4 v)
{
    const i4 top = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    i4 e = __builtin_convertvector(v, i4); // INT32_MIN where out of range
    e = v >= splat4(2147483648.0f) ? top : e;
    return v == v ? e : i4{};
}

inline f4 load4(const float *p)
{
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float *p, f4 v) { std::memcpy(p, &v, sizeof v); }
// Rows r[0..3] become columns: r[j][k] = old r[k][j].
inline void transpose4(f4 r[4])
{
#if VONTA_X86
    __m128 r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    r[0] = r0, r[1] = r1, r[2] = r2, r[3] = r3;
#else
    const f4 t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5), t1 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
    const f4 t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5), t3 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
#endif
}

inline float clamp_unit(float v) // to [0, 1 - 2^-23]
{
    v = v > 0.0f ? v : 0.0f;
    return v < kTop24 ? v : kTop24;
}

// |gain x| held below 1.
inline float rectified(float gain, float x)
{
    const float level = std::fabs(gain * x);
    return level < kTop24 ? level : kTop24;
}

// The hold-and-smooth level follower of the wah and drive types, over a record with the fields
// hold_take, hold_decay, smooth_hold, smooth_sub, smooth_keep and smooth_take: one rectified
// level in, the smoothed level out.
template <class Record> inline float follow_level(const Record &p, float &hold, float &smooth, float rect)
{
    hold = round24(fmadd(p.hold_take, rect, clamp_unit(fmadd(p.hold_decay, hold, -rect))));
    float inner = -(p.smooth_sub * rect);
    inner = fmadd(p.smooth_hold, hold, inner);
    inner = fmadd(p.smooth_keep, smooth, inner);
    smooth = round24(fmadd(p.smooth_take, rect, clamp_unit(inner)));
    return smooth;
}

// Whether v is a finite multiple of 2^-k (zero is).
inline bool multiple_of_pow2(float v, int k)
{
    const uint32_t b = std::bit_cast<uint32_t>(v) & 0x7FFFFFFFu;
    if (b == 0)
        return true;
    const int e = int(b >> 23);
    if (e == 255)
        return false;
    const uint32_t m = (b & 0x7FFFFFu) | (e ? 0x800000u : 0u);
    return (e ? e : 1) - 150 + std::countr_zero(m) >= -k;
}

// Sums of products: the first product rounded to single precision, each further one added
// with a fused multiply-add, in the order given.
inline float sum_of(float a, float b) { return a * b; }
template <class... Rest> inline float sum_of(float a, float b, float c, float d, Rest... rest)
{
    float acc = a * b;
    acc = fmadd(c, d, acc);
    if constexpr (sizeof...(rest) > 0) {
        const float more[] = {rest...};
        for (unsigned k = 0; k < sizeof...(rest); k += 2)
            acc = fmadd(more[k], more[k + 1], acc);
    }
    return acc;
}
// The two inputs mixed to one, round24(wl l + wr r) a sample.
inline void mix_to_mono(float wl, float wr, const float *in_l, const float *in_r, float *out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = round24(fmadd(wl, in_l[i], wr * in_r[i]));
}

// fl15(x): floor to a multiple of 2^-15.
inline float fl15(float x) { return std::floor(x * 32768.0f) * 0x1p-15f; }

// round24 of such a sum.
template <class... Terms> inline float mac(Terms... terms) { return round24(sum_of(terms...)); }

// Saturating conversions of values that may come from the flash: NaN gives 0.
template <class Int> inline Int saturated(double v)
{
    constexpr Int lo = std::numeric_limits<Int>::min(), hi = std::numeric_limits<Int>::max();
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(hi))
        return hi;
    if (v <= static_cast<double>(lo))
        return lo;
    return static_cast<Int>(v);
}
inline int32_t sat_i32(double v) { return saturated<int32_t>(v); }
inline int64_t sat_i64(double v) { return saturated<int64_t>(v); }
// Truncated toward zero and taken as a signed 16-bit value (wrapping).
inline int16_t wrap16(double v) { return static_cast<int16_t>(static_cast<uint32_t>(sat_i32(v))); }
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint64_t>(v)); }

// Q15 and friends.
inline float q15(int32_t code) { return static_cast<float>(code) * 0x1p-15f; }

// The delays a modulated tap reads (its delay plus depth x control, control in [0, 1), and
// the interpolation's far sample).
struct tap_reach {
    int64_t lo, hi;
};
inline tap_reach reach_of(int64_t delay, float depth)
{
    const double d = depth == depth ? depth : 0.0;
    return {delay + static_cast<int64_t>(std::floor(d < 0 ? d : 0.0)),
            delay + static_cast<int64_t>(std::ceil(d > 0 ? d : 0.0)) + 1};
}
// Whether chunks of 'block' samples read a ring of 'size' entries exactly as one sample at a
// time does: reads before the chunk's writes must not reach the chunk, reads after them must
// not reach around the ring into it. Where they would, the flow runs one sample per chunk.
inline bool chunk_safe(tap_reach r, int32_t block, uint32_t size, bool read_first)
{
    return read_first ? r.lo >= block && r.hi <= int64_t{size} : r.lo >= 0 && r.hi <= int64_t{size} - block;
}

// A power-of-two ring of 24-bit values, zero-filled at construction.
template <uint32_t N> class delay_ring {
    static_assert(N > 0 && (N & (N - 1)) == 0);

public:
    static constexpr uint32_t kSize = N;
    static constexpr uint32_t kMask = N - 1;
    delay_ring() : data_(new float[N]()) {}
    // Four entries from i on; the first 'count' (1-4) lanes of v written from i on.
    f4 load4(uint32_t i) const
    {
        i &= kMask;
        if (i <= kMask - 3)
            return native_fx::load4(data_.get() + i);
        return f4{data_[i], data_[(i + 1) & kMask], data_[(i + 2) & kMask], data_[(i + 3) & kMask]};
    }
    void store(uint32_t i, f4 v, int count)
    {
        i &= kMask;
        if (count == 4 && i <= kMask - 3)
            native_fx::store4(data_.get() + i, v);
        else
            for (int j = 0; j < count; ++j)
                data_[(i + uint32_t(j)) & kMask] = v[j];
    }
    float &operator[](uint32_t i) { return data_[i & kMask]; }
    float operator[](uint32_t i) const { return data_[i & kMask]; }
    float *data() { return data_.get(); }
    const float *data() const { return data_.get(); }
    void clear() { std::memset(data_.get(), 0, sizeof(float) * N); }

private:
    std::unique_ptr<float[]> data_;
};

} // namespace zez2000::native_fx
