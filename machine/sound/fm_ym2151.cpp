/*
 * Wraps the FM engine in the YM2151's bus ports and DAC stage. A register write takes two steps,
 * so the address latch must be set before write_data() uses it. Sound goes from the engine's
 * render into the caller's buffer, which the DAC stage then rewrites in place. The plain and SSE2
 * kernels must give equal results, so a change to one needs the same change in the other.
 */
#include "machine/sound/fm_ym2151.h"

#include <bit>
#if VONTA_X86
#include <emmintrin.h>
#endif

Ym2151::Ym2151(fm::chip_interface &intf, uint32_t variant, vonta::CpuLevel level)
    : m_intf(intf), m_variant(variant), m_level(level), m_engine(intf, level)
{
    (void)m_variant;
}

void Ym2151::reset()
{
    m_engine.reset();
}

void Ym2151::write_data(uint8_t value)
{
    m_engine.write(m_address, value);
    if (m_address == 0x1b)
        m_intf.write_external(0, 0, uint8_t(value >> 6));
    m_intf.set_busy_clocks(32 * m_engine.clock_prescale());
}

void Ym2151::write_port(uint32_t offset, uint8_t value)
{
    if (offset & 1)
        write_data(value);
    else
        set_address(value);
}

uint8_t Ym2151::read_status()
{
    // Bit 7 is the busy flag, which the interface supplies, so the engine's own bit 7 is masked
    // off first.
    uint8_t status = m_engine.status() & 0x7f;
    if (m_intf.is_busy())
        status |= 0x80;
    return status;
}

uint8_t Ym2151::read_port(uint32_t offset)
{
    return (offset & 1) ? read_status() : 0xff;
}

int32_t Ym2151::dac_output(int32_t v)
{
    if (v < -32768)
        return -32768;
    if (v > 32767)
        return 32767;
    // The shift puts bit 14 of the magnitude on top, so n counts unused leading bits. From 16384
    // up e is 6, below 512 it is 0. Masking rounds down: 20000 becomes 19968, but -20000 becomes
    // -20032.
    uint32_t magnitude = uint32_t(v ^ (v >> 31)) << 17;
    int32_t n = std::countl_zero(magnitude);
    int32_t e = (7 - n > 1 ? 7 - n : 1) - 1;
    return int16_t(uint32_t(v) & (0xffffu << e));
}

void Ym2151::dac_outputs(int32_t *values, uint32_t n, vonta::CpuLevel level)
{
#if VONTA_X86
    if (level >= vonta::CpuLevel::sse2) {
        dac_outputs_sse2(values, n);
        return;
    }
#else
    (void)level;
#endif
    dac_outputs_plain(values, n);
}

void Ym2151::dac_outputs_plain(int32_t *values, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        values[i] = dac_output(values[i]);
}

#if VONTA_X86
void Ym2151::dac_outputs_sse2(int32_t *values, uint32_t n)
{
    uint32_t i = 0;
    // Eight values in 16-bit lanes: the pack clamps, and bit k - 1 drops where the magnitude
    // reaches 2^(8 + k), as the exponent counts.
    for (; i + 8 <= n; i += 8) {
        __m128i *p = reinterpret_cast<__m128i *>(values + i);
        __m128i lo = _mm_loadu_si128(p), hi = _mm_loadu_si128(p + 1);
        __m128i v = _mm_packs_epi32(lo, hi);
        __m128i sign = _mm_srai_epi16(v, 15);
        __m128i magnitude = _mm_xor_si128(v, sign);
        // A value above the range stays at the limit as it is.
        const __m128i top = _mm_set1_epi32(32767);
        __m128i drop = _mm_packs_epi32(_mm_cmpgt_epi32(lo, top), _mm_cmpgt_epi32(hi, top));
        __m128i kept = drop;
        drop = _mm_setzero_si128();
        for (int k = 1; k <= 6; ++k) {
            __m128i reaches = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(int16_t((512 << (k - 1)) - 1)));
            drop = _mm_or_si128(drop, _mm_and_si128(reaches, _mm_set1_epi16(int16_t(1 << (k - 1)))));
        }
        v = _mm_andnot_si128(_mm_andnot_si128(kept, drop), v);
        // Clearing low bits leaves the sign as it was, so the earlier sign mask can widen each
        // lane back to 32 bits.
        _mm_storeu_si128(p, _mm_unpacklo_epi16(v, sign));
        _mm_storeu_si128(p + 1, _mm_unpackhi_epi16(v, sign));
    }
    dac_outputs_plain(values + i, n - i);
}
#endif

void Ym2151::generate(int32_t *out, uint32_t n)
{
    m_engine.render(out, n);
    dac_outputs(out, 2 * n, m_level);
}

void Ym2151::transfer_state(fm::state_stream &stream)
{
    // A restore reads by position, so changing this order breaks states already saved.
    m_engine.save_restore(stream);
    stream.transfer(m_address);
}
