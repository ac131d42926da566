// The YM2151 chip object: address latch, engine and the 10.3 floating-point DAC stage.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/sound/fm_engine.h"
#include "machine/sound/fm_registers.h"

class Ym2151 {
public:
    using engine_type = fm::fm_engine_base<fm::opm_registers>;

    // The kernels are those of the level (the process's by default), each giving the same output.
    explicit Ym2151(fm::chip_interface &intf, uint32_t variant = 0, vonta::CpuLevel level = vonta::cpu_level());
    void set_level(vonta::CpuLevel level)
    {
        m_level = level;
        m_engine.set_level(level);
    }

    void reset();
    void set_address(uint8_t value) { m_address = value; }
    void write_data(uint8_t value);
    void write_port(uint32_t offset, uint8_t value);
    uint8_t read_status();
    uint8_t read_port(uint32_t offset);
    // n stereo samples, two int32 values each.
    void generate(int32_t *out, uint32_t n);
    // Advances up to n samples that would all come out 0 on both sides; returns how many.
    uint32_t skip_silent(uint32_t n) { return m_engine.clock_silent(n); }
    void transfer_state(fm::state_stream &stream);

    engine_type &engine() { return m_engine; }
    const engine_type &engine() const { return m_engine; }

    // The DAC stage: a 16-bit value with the low bits the 10.3 format cannot hold cleared.
    static int32_t dac_output(int32_t value);
    // dac_output() of n values in place, several at a time with the level's kernel.
    static void dac_outputs(int32_t *values, uint32_t n, vonta::CpuLevel level);
    static void dac_outputs_plain(int32_t *values, uint32_t n);
    static void dac_outputs_sse2(int32_t *values, uint32_t n);

private:
    fm::chip_interface &m_intf;
    uint32_t m_variant;
    vonta::CpuLevel m_level;
    uint8_t m_address = 0;
    engine_type m_engine;
};
