#include "machine/sound/fm_ym2151.h"

#include <bit>

Ym2151::Ym2151(fm::chip_interface &intf, uint32_t variant) : m_intf(intf), m_variant(variant), m_engine(intf)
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
    uint32_t magnitude = uint32_t(v ^ (v >> 31)) << 17;
    int32_t n = std::countl_zero(magnitude);
    int32_t e = (7 - n > 1 ? 7 - n : 1) - 1;
    return int16_t(uint32_t(v) & (0xffffu << e));
}

void Ym2151::generate(int32_t *out, uint32_t n)
{
    m_engine.render(out, n);
    for (uint32_t i = 0; i < 2 * n; ++i)
        out[i] = dac_output(out[i]);
}

void Ym2151::transfer_state(fm::state_stream &stream)
{
    m_engine.save_restore(stream);
    stream.transfer(m_address);
}
