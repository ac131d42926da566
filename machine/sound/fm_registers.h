// YM2151 (OPM) register block: the 256 registers, the chip's tables and the LFO and noise state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fm {

class state_stream;

// Per-operator values derived from the registers, refreshed whenever the engine prepares.
struct opdata_cache {
    const uint16_t *waveform = nullptr;
    uint32_t phase_step = 0;  // static step, or phase_step_dynamic
    uint32_t total_level = 0; // TL x 8
    uint32_t block_freq = 0;  // 13 bits: key code << 6 | key fraction >> 2
    int32_t detune = 0;
    uint32_t multiple = 0;    // x.1: MUL x 2, or 1 for MUL 0
    uint32_t eg_sustain = 0;  // D1L (15 -> 31) << 5
    uint8_t eg_rate[6] = {};  // by envelope state
    uint8_t eg_shift = 0;
};

// Envelope states.
enum : uint8_t {
    EG_DEPRESS = 0,
    EG_ATTACK = 1,
    EG_DECAY = 2,
    EG_SUSTAIN = 3,
    EG_RELEASE = 4,
    EG_REVERB = 5,
};

class opm_registers {
public:
    static constexpr uint32_t CHANNELS = 8;
    static constexpr uint32_t OPERATORS = 32;
    static constexpr uint32_t WAVEFORM_LENGTH = 1024;
    static constexpr uint32_t phase_step_dynamic = 1;

    opm_registers();

    void reset();
    void save_restore(state_stream &stream);

    // Stores a register (steps 3-4 of the engine's register write) without the change test.
    // Returns true for a key-on write, then channel and the operator bits (bit n = operator n + 1).
    bool write(uint32_t index, uint8_t data, uint32_t &channel, uint32_t &opmask);

    // One clock of the noise generator and the LFO; returns the raw PM value.
    int32_t clock_noise_and_lfo();
    // n clocks of the noise generator and the LFO, without the PM values.
    void advance_noise_and_lfo(uint32_t n);
    // n clocks as n calls of clock_noise_and_lfo() make them: after clock i its raw PM value in
    // pm[i], lfo_am() in am[i] and noise_state() in noise[i] (noise may be null).
    void clock_noise_and_lfo(uint32_t n, int32_t *pm, uint8_t *am, uint8_t *noise);

    // AM offset of one channel, and of all eight.
    uint32_t lfo_am_offset(uint32_t chnum) const;
    void compute_am_offsets(uint32_t out[CHANNELS]) const;

    // Fills the operator cache; the result of the static phase step assumes PM 0.
    void cache_operator_data(uint32_t chnum, uint32_t opnum, opdata_cache &cache) const;

    // What a raw PM value adds to the frequency of one channel's operators.
    int32_t lfo_pm_term(uint32_t chnum, int32_t lfo_raw_pm) const
    {
        uint32_t pms = ch_lfo_pm_sens(chnum);
        if (pms == 0)
            return 0;
        return pms < 6 ? (lfo_raw_pm >> (6 - pms)) : (lfo_raw_pm << (pms - 5));
    }
    // Phase step of one operator for a raw PM value, and of all 32 into an array.
    uint32_t compute_phase_step(uint32_t chnum, uint32_t opnum, const opdata_cache &cache,
                                int32_t lfo_raw_pm) const;
    void compute_phase_steps(const opdata_cache *caches, int32_t lfo_raw_pm, uint32_t out[OPERATORS]) const;

    // Diagnostic text of one operator's key-on, at most 256 bytes with the terminator.
    void describe_key_on(uint32_t chnum, uint32_t opnum, char *buffer, size_t size) const;

    // Register fields.
    uint8_t byte(uint32_t index) const { return m_regdata[index & 0xff]; }
    void set_byte(uint32_t index, uint8_t data) { m_regdata[index & 0xff] = data; }
    uint32_t test() const { return m_regdata[0x01]; }
    uint32_t noise_enable() const { return m_regdata[0x0f] >> 7; }
    uint32_t noise_frequency() const { return m_regdata[0x0f] & 0x1f; }
    uint32_t timer_a_value() const { return (uint32_t(m_regdata[0x10]) << 2) | (m_regdata[0x11] & 3); }
    uint32_t timer_b_value() const { return m_regdata[0x12]; }
    uint32_t mode() const { return m_regdata[0x14]; }
    uint32_t csm() const { return m_regdata[0x14] >> 7; }
    uint32_t lfo_rate() const { return m_regdata[0x18]; }
    uint32_t lfo_am_depth() const { return m_regdata[0x19] & 0x7f; }
    uint32_t lfo_pm_depth() const { return m_regdata[0x1a] & 0x7f; }
    uint32_t lfo_waveform() const { return m_regdata[0x1b] & 3; }
    uint32_t ch_algorithm(uint32_t c) const { return m_regdata[0x20 + c] & 7; }
    uint32_t ch_feedback(uint32_t c) const { return (m_regdata[0x20 + c] >> 3) & 7; }
    uint32_t ch_output_left(uint32_t c) const { return (m_regdata[0x20 + c] >> 6) & 1; }
    uint32_t ch_output_right(uint32_t c) const { return m_regdata[0x20 + c] >> 7; }
    uint32_t ch_output_any(uint32_t c) const { return (m_regdata[0x20 + c] >> 6) != 0; }
    uint32_t ch_block_freq(uint32_t c) const
    {
        return (uint32_t(m_regdata[0x28 + c] & 0x7f) << 6) | (m_regdata[0x30 + c] >> 2);
    }
    uint32_t ch_lfo_am_sens(uint32_t c) const { return m_regdata[0x38 + c] & 3; }
    uint32_t ch_lfo_pm_sens(uint32_t c) const { return (m_regdata[0x38 + c] >> 4) & 7; }
    uint32_t op_multiple(uint32_t o) const { return m_regdata[0x40 + o] & 0x0f; }
    uint32_t op_detune(uint32_t o) const { return (m_regdata[0x40 + o] >> 4) & 7; }
    uint32_t op_total_level(uint32_t o) const { return m_regdata[0x60 + o] & 0x7f; }
    uint32_t op_attack_rate(uint32_t o) const { return m_regdata[0x80 + o] & 0x1f; }
    uint32_t op_ksr(uint32_t o) const { return m_regdata[0x80 + o] >> 6; }
    uint32_t op_decay_rate(uint32_t o) const { return m_regdata[0xa0 + o] & 0x1f; }
    uint32_t op_lfo_am_enable(uint32_t o) const { return m_regdata[0xa0 + o] >> 7; }
    uint32_t op_sustain_rate(uint32_t o) const { return m_regdata[0xc0 + o] & 0x1f; }
    uint32_t op_detune2(uint32_t o) const { return m_regdata[0xc0 + o] >> 6; }
    uint32_t op_release_rate(uint32_t o) const { return m_regdata[0xe0 + o] & 0x0f; }
    uint32_t op_sustain_level(uint32_t o) const { return m_regdata[0xe0 + o] >> 4; }

    // LFO and noise state.
    uint32_t lfo_counter() const { return m_lfo_counter; }
    uint32_t noise_state() const { return m_noise_state; }
    uint32_t noise_lfsr() const { return m_noise_lfsr; }
    uint32_t lfo_am() const { return m_lfo_am; }

    const uint16_t *waveform() const { return m_waveform; }
    const uint16_t *lfo_waveform_table(uint32_t index) const { return m_lfo_waveform[index & 3]; }
    // Linear volume of a 5.8 attenuation.
    uint32_t attenuation_to_volume(uint32_t input) const { return m_power[input & 0xff] >> (input >> 8); }
    // Signed output in one lookup: signed_volume()[signed_waveform()[i] + level] is the
    // waveform entry i's volume at an attenuation level below 4096, negated in the negative half.
    static constexpr uint32_t VOLUME_LENGTH = 2137 + 4096;
    const uint16_t *signed_waveform() const { return m_signed_waveform; }
    const int16_t *signed_volume() const { return m_signed_volume; }
    // The largest magnitude in signed_volume(): no operator output goes beyond it.
    int32_t volume_peak() const { return m_volume_peak; }

    // Chip tables.
    static const std::array<uint32_t, 768> phase_step_table;
    static const uint32_t eg_increment_table[64];
    static const uint8_t detune_table[32][4];
    static const int32_t detune2_table[4];
    static const uint32_t algorithm_table[8];
    static uint32_t eg_increment(uint32_t rate, uint32_t step)
    {
        return (eg_increment_table[rate] >> (4 * step)) & 0x0f;
    }

private:
    uint32_t m_lfo_counter = 0;
    uint32_t m_noise_lfsr = 1;
    uint8_t m_noise_counter = 0;
    uint8_t m_noise_state = 0;
    uint8_t m_noise_lfo = 0;
    uint8_t m_lfo_am = 0;
    uint8_t m_regdata[256] = {};
    uint16_t m_waveform[WAVEFORM_LENGTH];
    uint16_t m_lfo_waveform[4][256];
    uint16_t m_power[256];
    uint16_t m_signed_waveform[WAVEFORM_LENGTH];
    int16_t m_signed_volume[2 * VOLUME_LENGTH];
    int32_t m_volume_peak = 0;
};

// Byte stream of a saved state: saving appends, restoring reads (0 past the end), little-endian.
class state_stream {
public:
    state_stream(std::vector<uint8_t> &data, bool saving) : m_data(data), m_saving(saving) {}
    bool saving() const { return m_saving; }
    void transfer(uint8_t &value);
    void transfer(uint16_t &value);
    void transfer(int16_t &value);
    void transfer(uint32_t &value);

private:
    std::vector<uint8_t> &m_data;
    size_t m_position = 0;
    bool m_saving;
};

} // namespace fm
