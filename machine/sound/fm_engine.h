// FM engine: eight channels of four operators over a register block, sample by sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/sound/fm_registers.h"
#include "common/cpu_level.h"

namespace fm {

// What the chip interface calls back in the engine.
class engine_callbacks {
public:
    virtual void timer_expired(uint32_t timer) = 0;
    virtual void check_interrupts() = 0;
    virtual void mode_write(uint8_t data) = 0;

protected:
    ~engine_callbacks() = default;
};

// The engine's view of the outside world; the engine stores itself into m_engine.
class chip_interface {
public:
    virtual ~chip_interface() = default;
    virtual void on_mode_write(uint8_t data) { m_engine->mode_write(data); }
    virtual void on_status_change() { m_engine->check_interrupts(); }
    virtual void start_timer(uint32_t /*timer*/, int32_t /*clocks*/) {}
    virtual void set_busy_clocks(uint32_t /*clocks*/) {}
    virtual bool is_busy() { return false; }
    virtual void set_irq_line(bool /*asserted*/) {}
    virtual uint8_t read_external(uint32_t /*kind*/, uint32_t /*address*/) { return 0; }
    virtual void write_external(uint32_t /*kind*/, uint32_t /*address*/, uint8_t /*data*/) {}

    engine_callbacks *m_engine = nullptr;
};

// One operator: its place, key state and register cache; the rest lives in the engine's arrays.
struct fm_operator {
    uint32_t chnum = 0;
    uint32_t opnum = 0;
    uint8_t ssg_inverted = 0;
    uint8_t key_state = 0;
    uint8_t keyon_live = 0; // bit 0 key-on register, bit 2 CSM
    opdata_cache cache;
};

// One channel: its feedback elements and its four operators in algorithm order.
struct fm_channel {
    uint32_t chnum = 0;
    int16_t *feedback = nullptr; // two previous operator 1 outputs
    int16_t *feedback_in = nullptr;
    fm_operator *op[4] = {};
};

template <class RegisterType>
class fm_engine_base : public engine_callbacks {
public:
    static constexpr uint32_t CHANNELS = RegisterType::CHANNELS;
    static constexpr uint32_t OPERATORS = RegisterType::OPERATORS;
    static constexpr uint32_t ALL_CHANNELS = (1u << CHANNELS) - 1;

    // The kernels are those of the level (the process's by default); every level gives the
    // same samples and state.
    explicit fm_engine_base(chip_interface &intf, vonta::CpuLevel level = vonta::cpu_level());
    virtual ~fm_engine_base();

    void set_level(vonta::CpuLevel level) { m_sse2 = level >= vonta::CpuLevel::sse2; }

    void reset();
    void save_restore(state_stream &stream);

    // Advances one sample; returns the mask of active channels.
    uint32_t clock(uint32_t chanmask);
    // Advances up to n samples while no channel is active and nothing is to be prepared, so
    // that every output of those samples is 0; returns how many, the same as that many clocks.
    uint32_t clock_silent(uint32_t n);
    // Adds the channels' outputs into out[0] (left) and out[1] (right).
    void output(int32_t out[2], uint32_t rshift, int32_t clipmax, uint32_t chanmask);
    // n samples of all channels into out (left, right, left, ...): the sums that n pairs of
    // clock(ALL_CHANNELS) and output(sums, 0, 32767, ALL_CHANNELS) leave in zeroed pairs.
    void render(int32_t *out, uint32_t n);

    void write(uint32_t index, uint8_t data);

    uint8_t status() const { return m_status; }
    uint32_t clock_prescale() const { return m_clock_prescale; }
    uint32_t modified_channels() const { return m_modified_channels; }
    uint32_t active_channels() const { return m_active_channels; }
    uint8_t irq_state() const { return m_irq_state; }
    uint32_t envelope_counter() const { return m_env_counter; }

    // engine_callbacks
    void timer_expired(uint32_t timer) override;
    void check_interrupts() override;
    void mode_write(uint8_t data) override;

    RegisterType &regs() { return m_regs; }
    const RegisterType &regs() const { return m_regs; }
    const fm_operator &debug_operator(uint32_t index) const { return m_operator[index]; }
    uint32_t debug_phase(uint32_t index) const { return m_phase[index]; }
    uint32_t debug_attenuation(uint32_t index) const { return uint32_t(m_att[index]); }
    uint32_t debug_envelope_state(uint32_t index) const { return m_state[index]; }
    uint32_t debug_phase_step(uint32_t index) const;
    int16_t debug_feedback_input(uint32_t chnum) const { return m_fb_in[chnum]; }

private:
    bool prepare_channel(uint32_t chnum);
    bool prepare_operator(fm_operator &op);
    void clock_envelopes(uint32_t counter);
    bool clock_envelope(uint32_t opnum, uint32_t counter); // false once settled
    uint32_t envelopes_due(uint32_t counter) const;
    uint32_t envelopes_due_plain(uint32_t counter) const;
    uint32_t envelopes_due_sse2(uint32_t counter) const;
    void refresh_due(uint32_t opnum);
    void refresh_all_due();
    void tick_envelopes(uint32_t counter);
    bool dynamic_steps_stale(int32_t lfo_raw_pm) const;
    void compute_dynamic_steps(int32_t lfo_raw_pm);
    void advance_phases(uint32_t samples);
    void next_generation();
    int32_t wave_output(uint32_t opnum, int32_t modulation) const;
    bool update_levels(uint32_t lfo_am); // false where the levels stay as they were
    void clock_step(uint32_t chanmask); // clock() but for the feedback history
    void prepare_step(uint32_t chanmask);
    void advance_phase(int16_t (*base)[CHANNELS]);
    void advance_phase_plain(int16_t (*base)[CHANNELS]);
    void advance_phase_sse2(int16_t (*base)[CHANNELS]);
    void advance_phase_run_sse2(int16_t (*base)[4][CHANNELS], uint32_t n);
    void shift_feedback();
    void shift_feedback_plain();
    void shift_feedback_sse2();
    uint32_t render_lanes_sse2(int32_t *out, uint32_t n);
    void update_lane_masks();
    void mix_channels(const int32_t *o1, const int32_t *o2, const int32_t *o3, const int32_t *o4,
                      uint32_t rshift, uint32_t chanmask, int32_t &left, int32_t &right) const;
    uint32_t envelope_level(uint32_t opnum, uint32_t am_offset) const;

    chip_interface &m_intf;
    uint32_t m_env_counter = 0;
    uint8_t m_status = 0;
    uint8_t m_clock_prescale = 2;
    uint8_t m_irq_mask = 3;
    uint8_t m_irq_state = 0;
    uint8_t m_timer_running[2] = {};
    uint8_t m_total_clocks = 0;
    bool m_sse2; // the SSE2 kernels, else the plain ones
    uint32_t m_active_channels = ALL_CHANNELS;
    uint32_t m_modified_channels = ALL_CHANNELS;
    uint32_t m_prepare_count = 0;
    uint32_t m_dynamic_ops = 0; // operators whose phase step follows the LFO
    uint32_t m_env_live = ~0u;  // operators whose envelope may still change; the rest are settled
    int32_t m_last_pm = 0;      // raw PM value the dynamic steps were computed for
    int32_t m_pm_term[CHANNELS] = {}; // each channel's PM term of that value
    bool m_steps_valid = false;
    uint32_t m_stamp_generation = 1;
    uint32_t m_stamps[256] = {};

    // Operator j in element j: eight consecutive elements hold one slot of all eight channels.
    uint32_t m_phase[OPERATORS];
    uint32_t m_step[OPERATORS];     // static step, or the dynamic marker
    uint32_t m_cur_step[OPERATORS]; // step used this sample
    // For render_lanes_sse2(): the algorithms' and outputs' masks of 16-bit lanes.
    alignas(16) int16_t m_lane_in2[CHANNELS];
    alignas(16) int16_t m_lane_in3[2][CHANNELS];
    alignas(16) int16_t m_lane_in4[3][CHANNELS];
    alignas(16) int16_t m_lane_carries[3][CHANNELS];
    alignas(16) int16_t m_lane_active[CHANNELS];
    alignas(16) int16_t m_lane_left[CHANNELS];
    alignas(16) int16_t m_lane_right[CHANNELS];
    alignas(16) uint32_t m_level[OPERATORS]; // envelope level << 2, kept while nothing it uses changes
    bool m_levels_valid = false;    // cleared by envelope ticks, prepares, resets and restores
    uint32_t m_levels_am = 0;       // LFO AM value the levels were computed for
    uint32_t m_am_offset[CHANNELS] = {};
    int32_t m_att[OPERATORS];
    uint8_t m_state[OPERATORS];
    uint32_t m_sustain[OPERATORS];
    uint8_t m_rates[6][OPERATORS];
    uint16_t m_tick_masks[6][OPERATORS]; // the counter bits that must be clear for a tick, by state
    alignas(16) uint16_t m_due_mask[OPERATORS]; // those of the current state; 0 without a rate
    uint32_t m_state_due = 0; // operators due at any counter: leaving a state, settled, no rate
    uint32_t m_tl[OPERATORS];
    uint32_t m_am_mask[OPERATORS];

    alignas(16) int16_t m_fb_hist[CHANNELS][2];
    alignas(16) int16_t m_fb_in[CHANNELS];
    uint32_t m_fb_shift[CHANNELS];
    uint32_t m_fb_mask[CHANNELS];
    alignas(16) int16_t m_fb_mul[CHANNELS][2]; // 1 << feedback, twice
    uint32_t m_alg[CHANNELS];
    uint32_t m_in2[CHANNELS];                         // operator 2 input mask: operator 1
    uint32_t m_in3[2][CHANNELS];                      // operator 3 input masks: operators 1, 2
    uint32_t m_in4[3][CHANNELS];                      // operator 4 input masks: operators 1, 2, 3
    uint32_t m_ams[CHANNELS];
    uint32_t m_carries[3][CHANNELS];                  // operators 1-3 summed into the output
    uint32_t m_out_left[CHANNELS];
    uint32_t m_out_right[CHANNELS];
    uint32_t m_out_any[CHANNELS];

    RegisterType m_regs;
    fm_channel m_channel[CHANNELS];
    fm_operator m_operator[OPERATORS];
};

} // namespace fm
