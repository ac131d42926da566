/*
 * Advances a 32-operator, eight-channel synthesiser one sample at a time and mixes its operators
 * into stereo. Register writes mostly just mark the channels as modified; the next sample's
 * prepare_step() turns the registers into per-operator and per-channel arrays that the inner loops
 * read. Each sample then clocks noise and LFO, envelopes and phases in that order, shifts the
 * feedback history, and output() looks up operators 1 to 4 so that each can modulate the later
 * ones. render() produces the same samples in blocks with SSE2 where no clip can occur, and
 * clock_silent() skips ahead while no channel is active. Levels, dynamic phase steps and due
 * envelopes are cached, so code that changes their inputs must also drop the matching valid flag
 * or refresh the due bits.
 */
#include "machine/sound/fm_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include "common/cpu_level.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace fm {

namespace {

// Compared with the envelope attenuation alone, before total level and AM are added.
// prepare_operator() counts a released operator from here on as quiet, while update_levels()
// silences one only above it; at exactly 896 the level is 896 << 2 = 3584, already past
// QUIET_LEVEL (3328).
constexpr uint32_t QUIET_ATTENUATION = 896;

// By rate (shift = rate >> 2): the counter bits that must be clear for a tick, 0x7FF >> shift,
// and where the step sits in the counter, max(11 - shift, 0).
constexpr std::array<uint16_t, 64> make_tick_masks()
{
    // Rate 20, for example, has shift 5 and mask 0x3f, so it ticks on every 64th envelope count;
    // rates 44 and up have mask 0 and tick on each count.
    std::array<uint16_t, 64> t{};
    for (uint32_t r = 0; r < 64; ++r)
        t[r] = uint16_t((r >> 2) >= 11 ? 0 : 0x7ff >> (r >> 2));
    return t;
}
constexpr std::array<uint8_t, 64> make_step_shifts()
{
    // The step is read from just above the masked bits: rate 20 gives 6, so bits 6 to 8 of the
    // counter select one of eight increments, and the step moves on by one with each tick.
    std::array<uint8_t, 64> t{};
    for (uint32_t r = 0; r < 64; ++r)
        t[r] = uint8_t((r >> 2) >= 11 ? 0 : 11 - (r >> 2));
    return t;
}
constexpr std::array<uint16_t, 64> eg_tick_mask = make_tick_masks();
constexpr std::array<uint8_t, 64> eg_step_shift = make_step_shifts();
// A stamp packs the generation above the eight data bits of a 32-bit word, so the generation must
// stay below 24 bits' worth of values.
constexpr uint32_t GENERATION_LIMIT = 1u << 24;
// The count is tested before it is raised, so 4096 samples pass between two prepares and the next
// one falls on the 4097th.
constexpr uint32_t PREPARE_INTERVAL = 4096;
constexpr uint32_t LANE_BLOCK = 64; // samples render_lanes_sse2() takes at once

// An envelope at full attenuation in sustain or release stays as it is until the next key-on.
inline bool envelope_settled(uint32_t state, int32_t att)
{
    // Decay at 1023 is left out on purpose: that operator still has to move on to sustain.
    return att == 1023 && (state == EG_SUSTAIN || state == EG_RELEASE);
}

// The envelope counter of the next sample: its low two bits run 0, 1, 2.
inline uint32_t next_envelope_counter(uint32_t counter)
{
    // From 4 the counter goes 5, 6, 8: the value 7 is skipped, so counter >> 2 rises once every
    // three samples.
    counter++;
    return (counter & 3) == 3 ? counter + 1 : counter;
}

} // namespace

// Starts with every operator released at full attenuation. The arrays hold neutral values that a
// prepare replaces; m_state, m_att, m_sustain and the tick masks must be filled before
// refresh_all_due() derives the due bits from them.
template <class R>
fm_engine_base<R>::fm_engine_base(chip_interface &intf, vonta::CpuLevel level)
    : m_intf(intf), m_sse2(level >= vonta::CpuLevel::sse2)
{
    for (uint32_t j = 0; j < OPERATORS; ++j) {
        m_phase[j] = 0;
        m_step[j] = 0;
        m_cur_step[j] = 0;
        m_level[j] = 0;
        m_att[j] = 1023;
        m_state[j] = EG_RELEASE;
        m_sustain[j] = 0;
        m_due_mask[j] = 0;
        for (auto &r : m_rates)
            r[j] = 0;
        for (auto &t : m_tick_masks)
            t[j] = eg_tick_mask[0];
        m_tl[j] = 0;
        m_am_mask[j] = 0;
        // Operators are stored slot by slot: j is the channel plus 8 times the slot, so eight
        // neighbouring entries are one slot of all channels and fit the vector lanes.
        m_operator[j].chnum = j % CHANNELS;
        m_operator[j].opnum = j;
        m_operator[j].cache.waveform = m_regs.waveform();
    }
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        m_fb_hist[c][0] = m_fb_hist[c][1] = 0;
        m_fb_in[c] = 0;
        // Matches a feedback setting of 0 as prepare_channel() stores it: shift 10, factor 1, and
        // a zero mask that removes the modulation.
        m_fb_shift[c] = 10;
        m_fb_mask[c] = 0;
        m_fb_mul[c][0] = m_fb_mul[c][1] = 1;
        m_alg[c] = R::algorithm_table[0];
        m_in2[c] = 0;
        m_in3[0][c] = m_in3[1][c] = 0;
        m_in4[0][c] = m_in4[1][c] = m_in4[2][c] = 0;
        m_ams[c] = 0;
        m_out_left[c] = m_out_right[c] = m_out_any[c] = 0;
        m_carries[0][c] = m_carries[1][c] = m_carries[2][c] = 0;
        fm_channel &ch = m_channel[c];
        ch.chnum = c;
        ch.feedback = m_fb_hist[c];
        ch.feedback_in = &m_fb_in[c];
        // op[] follows the order in which output() evaluates the operators, which differs from
        // storage order: channel 3 has operators 3, 19, 11 and 27. Key-on bits address op[] too,
        // so bit 1 belongs to operator c + 16.
        ch.op[0] = &m_operator[c];
        ch.op[1] = &m_operator[c + 16];
        ch.op[2] = &m_operator[c + 8];
        ch.op[3] = &m_operator[c + 24];
    }
    refresh_all_due();
    // The interface keeps this address, so the engine must stay where it was constructed for as
    // long as the interface uses it.
    m_intf.m_engine = this;
}

template <class R>
fm_engine_base<R>::~fm_engine_base() = default;

// Raising the generation makes every stored stamp miss at once, so the next write to each register
// counts as a change even with the same data. When the generation runs out, the stamps are cleared
// and it restarts at 1, because a cleared stamp would match generation 0 with data 0.
template <class R>
void fm_engine_base<R>::next_generation()
{
    if (++m_stamp_generation >= GENERATION_LIMIT) {
        for (auto &s : m_stamps)
            s = 0;
        m_stamp_generation = 1;
    }
}

template <class R>
void fm_engine_base<R>::reset()
{
    m_status = 0;
    // Runs after the status is cleared, so an interrupt line that was raised drops here.
    check_interrupts();
    // The registers are about to change without going through write(), so the stamps no longer
    // tell what they hold.
    next_generation();
    m_regs.reset();
    m_intf.on_mode_write(0);
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        m_fb_hist[c][0] = m_fb_hist[c][1] = 0;
        m_fb_in[c] = 0;
    }
    for (uint32_t j = 0; j < OPERATORS; ++j) {
        m_phase[j] = 0;
        m_att[j] = 1023;
        m_state[j] = EG_RELEASE;
        m_operator[j].ssg_inverted = 0;
        m_operator[j].key_state = 0;
        m_operator[j].keyon_live = 0;
    }
    // Every envelope was just put in release at 1023, which is settled, so none needs clocking
    // until a prepare finds one that is not.
    m_env_live = 0;
    m_levels_valid = false;
    refresh_all_due();
}

// One routine serves both directions, so the order and width of the transfers are the format of
// the state. Only primary state goes through the stream; rates, masks, levels and steps are
// rebuilt by the prepare that the last lines force.
template <class R>
void fm_engine_base<R>::save_restore(state_stream &stream)
{
    next_generation();
    stream.transfer(m_env_counter);
    stream.transfer(m_status);
    stream.transfer(m_clock_prescale);
    stream.transfer(m_irq_mask);
    stream.transfer(m_irq_state);
    stream.transfer(m_timer_running[0]);
    stream.transfer(m_timer_running[1]);
    stream.transfer(m_total_clocks);
    m_regs.save_restore(stream);
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        stream.transfer(m_fb_hist[c][0]);
        stream.transfer(m_fb_hist[c][1]);
        stream.transfer(m_fb_in[c]);
    }
    for (uint32_t j = 0; j < OPERATORS; ++j) {
        stream.transfer(m_phase[j]);
        uint16_t att = uint16_t(m_att[j]);
        stream.transfer(att);
        // Keeps a restored value within 0 to 1023, the range that the envelope and level code
        // expects.
        m_att[j] = att & 0x3ff;
        stream.transfer(m_state[j]);
        // The state is an index into m_rates and m_tick_masks, so a value past the last state must
        // not get through.
        if (m_state[j] > EG_REVERB)
            m_state[j] = EG_RELEASE;
        stream.transfer(m_operator[j].ssg_inverted);
        stream.transfer(m_operator[j].key_state);
        stream.transfer(m_operator[j].keyon_live);
    }
    m_modified_channels = ALL_CHANNELS;
    // Marks every envelope live rather than working out which are settled: clock_envelope()
    // reports the settled ones and their bits are dropped at the next envelope tick.
    m_env_live = ~0u;
    m_levels_valid = false;
    refresh_all_due();
}

// Stores a register and forces a prepare only when something could have changed, since a prepare
// recomputes all the channels. Register 0x14 goes to the interface instead and gets no stamp, so
// repeated writes of the same mode are still acted on.
template <class R>
void fm_engine_base<R>::write(uint32_t index, uint8_t data)
{
    index &= 0xff;
    if (index == 0x14) {
        m_intf.on_mode_write(data);
        return;
    }
    // With generation 3, writing 0x4f gives the stamp 0x34f; a second write of 0x4f matches it and
    // leaves the prepared data in use.
    uint32_t stamp = (m_stamp_generation << 8) | data;
    bool changed = stamp != m_stamps[index];
    m_stamps[index] = stamp;

    uint32_t chnum = 0, opmask = 0;
    // A true result means a key write, with the channel and one bit per operator in op[] order. An
    // opmask of 5 keys op[0] and op[2] and releases the other two.
    if (m_regs.write(index, data, chnum, opmask)) {
        fm_channel &ch = m_channel[chnum];
        for (uint32_t k = 0; k < 4; ++k) {
            uint8_t &live = ch.op[k]->keyon_live;
            // Replaces bit 0 alone: bit 2 holds a key-on from timer 0 that must survive until the
            // next prepare.
            live = uint8_t((live & ~1u) | ((opmask >> k) & 1));
        }
        // A key write counts as a change even if its byte repeats the last one, because the same
        // register serves all the channels and the key bits were just rewritten.
        changed = true;
    }
    if (changed)
        m_modified_channels = ALL_CHANNELS;
}

// Applies the mode byte: bits 4 and 5 clear the two timer flags, bits 0 and 1 run the timers. A
// timer that already runs keeps its current period, so rewriting the mode does not restart it.
template <class R>
void fm_engine_base<R>::mode_write(uint8_t data)
{
    m_modified_channels = ALL_CHANNELS;
    m_regs.set_byte(0x14, data);
    uint8_t status = m_status;
    if (data & 0x10)
        status &= ~1;
    if (data & 0x20)
        status &= ~2;
    status &= 0x7f;
    // The new flags are stored before the interface is told, so that anything it reads back from
    // the engine is already up to date.
    m_status = status;
    m_intf.on_status_change();

    if (!(data & 2)) {
        // A duration of -1 tells the interface to stop the timer.
        m_intf.start_timer(1, -1);
        m_timer_running[1] = 0;
    } else if (!m_timer_running[1]) {
        // Timer 1 counts in groups of 16 samples, and the subtraction takes off the part of the
        // current group that has passed. With a value of 200 and m_total_clocks at 5 this gives 16
        // * 56 - 5 = 891 samples. Even a value of 255 leaves at least one sample, so the period
        // cannot be mistaken for a stop.
        int32_t period = int32_t(16 * (256 - m_regs.timer_b_value())) - int32_t(m_total_clocks & 15);
        m_intf.start_timer(1, period * 32 * int32_t(m_clock_prescale));
        m_timer_running[1] = 1;
    }
    if (!(data & 1)) {
        m_intf.start_timer(0, -1);
        m_timer_running[0] = 0;
    } else if (!m_timer_running[0]) {
        int32_t period = int32_t(1024 - m_regs.timer_a_value());
        // The period is turned from samples into clocks, 32 per sample times the prescale: a timer
        // value of 1000 gives 24 samples, which at prescale 2 are 1536 clocks.
        m_intf.start_timer(0, period * 32 * int32_t(m_clock_prescale));
        m_timer_running[0] = 1;
    }
}

// Sets the timer's flag if the mode enables it, then starts the next period. The run bits are not
// consulted here; stopping a timer is up to mode_write().
template <class R>
void fm_engine_base<R>::timer_expired(uint32_t timer)
{
    uint32_t mode = m_regs.mode();
    if (timer == 0) {
        if (mode & 0x04) {
            m_status = uint8_t((m_status | 1) & 0x7f);
            check_interrupts();
        }
        if (mode & 0x80) {
            // Bit 2 keys every operator on for a single prepare: prepare_operator() clears it
            // after reading, and the following prepare sees the key as released unless bit 0 holds
            // it.
            for (auto &op : m_operator)
                op.keyon_live |= 4;
            m_modified_channels |= ALL_CHANNELS;
        }
        m_timer_running[0] = 0;
        m_intf.start_timer(0, int32_t(1024 - m_regs.timer_a_value()) * 32 * int32_t(m_clock_prescale));
        m_timer_running[0] = 1;
    } else {
        if (mode & 0x08) {
            m_status = uint8_t((m_status | 2) & 0x7f);
            check_interrupts();
        }
        m_timer_running[1] = 0;
        // A full period without the alignment that mode_write() applies, since the previous one
        // already ended on a group of 16 samples.
        m_intf.start_timer(1, int32_t(16 * (256 - m_regs.timer_b_value())) * 32 * int32_t(m_clock_prescale));
        m_timer_running[1] = 1;
    }
}

// Tells the interface only about changes of the line, so it can be called after any status update.
// The new state is stored before the call, so a nested call does not report it twice.
template <class R>
void fm_engine_base<R>::check_interrupts()
{
    uint8_t state = (m_status & m_irq_mask) != 0;
    if (state != m_irq_state) {
        m_irq_state = state;
        m_intf.set_irq_line(state != 0);
    }
}

// Brings one operator up to date with the registers and acts on a key change. Returns false only
// for a released operator at or beyond the quiet attenuation; a channel whose four operators all
// return false is left out of the mix.
template <class R>
bool fm_engine_base<R>::prepare_operator(fm_operator &op)
{
    uint32_t j = op.opnum;
    // Comes first because the key-on below needs the fresh attack rate.
    m_regs.cache_operator_data(op.chnum, j, op.cache);
    const opdata_cache &cache = op.cache;

    uint8_t keystate = op.keyon_live != 0;
    // Compares levels to find edges: several key sources may overlap, and the envelope restarts
    // only when the first appears and releases only when the last is gone.
    if (keystate != op.key_state) {
        op.key_state = keystate;
        if (keystate) {
            if (m_state[j] != EG_ATTACK) {
                m_state[j] = EG_ATTACK;
                m_phase[j] = 0;
                // Attack rates of 62 and 63 take effect at once. clock_envelope() does not move
                // the attenuation at these rates, so without this line the attack would never end.
                if (cache.eg_rate[EG_ATTACK] >= 62)
                    m_att[j] = 0;
            }
        } else if (m_state[j] == EG_ATTACK || m_state[j] == EG_DECAY || m_state[j] == EG_SUSTAIN) {
            m_state[j] = EG_RELEASE;
        }
    }
    op.keyon_live &= ~4;

    m_sustain[j] = cache.eg_sustain;
    for (uint32_t s = 0; s < 6; ++s) {
        // Rates are stored by state first and operator second, so the clocking code can index them
        // by the current state.
        m_rates[s][j] = cache.eg_rate[s];
        m_tick_masks[s][j] = eg_tick_mask[cache.eg_rate[s]];
    }
    m_step[j] = cache.phase_step;
    // For a dynamic step this is just the marker value; compute_dynamic_steps() replaces it before
    // the phases move, because prepare_step() also invalidates the steps.
    m_cur_step[j] = cache.phase_step;
    m_tl[j] = cache.total_level;
    m_am_mask[j] = m_regs.op_lfo_am_enable(j) ? ~0u : 0u;
    // Only adds to the live set. Bits leave it in clock_envelopes(), once the envelope has
    // settled.
    if (!envelope_settled(m_state[j], m_att[j]))
        m_env_live |= 1u << j;
    refresh_due(j);
    return !(m_state[j] == EG_RELEASE && uint32_t(m_att[j]) >= QUIET_ATTENUATION);
}

template <class R>
bool fm_engine_base<R>::prepare_channel(uint32_t c)
{
    bool active = false;
    // The |= does not short-circuit, which matters: each operator has to be prepared even when an
    // earlier one already made the channel active.
    for (fm_operator *op : m_channel[c].op)
        active |= prepare_operator(*op);
    uint32_t fb = m_regs.ch_feedback(c);
    // The same feedback in two forms: output() shifts the history sum right by 10 - fb, the SSE2
    // path multiplies by 1 << fb and then shifts by 10. With fb 7 and a sum of 8000, both give
    // 1000. The mask turns feedback off for 0, where a shift by 10 would still leave a little.
    m_fb_shift[c] = 10 - fb;
    m_fb_mask[c] = fb != 0 ? ~0u : 0u;
    m_fb_mul[c][0] = m_fb_mul[c][1] = int16_t(1 << fb);
    m_alg[c] = R::algorithm_table[m_regs.ch_algorithm(c)];
    // Input masks from the algorithm word's input codes.
    uint32_t alg = m_alg[c];
    auto mask = [](bool on) { return on ? ~0u : 0u; };
    // Bit 0 feeds operator 1 into 2, bits 1 to 3 select the input of 3, bits 4 to 6 that of 4, and
    // bits 7 to 9 add operators 1 to 3 to the output. The word 0x35 has bit 0 set, code3 = 2 and
    // code4 = 3: a chain 1, 2, 3, 4 in which only operator 4 is heard.
    uint32_t code3 = (alg >> 1) & 7, code4 = (alg >> 4) & 7;
    m_in2[c] = mask(alg & 1);
    m_in3[0][c] = mask(code3 == 1 || code3 == 5);
    m_in3[1][c] = mask(code3 == 2 || code3 == 5);
    m_in4[0][c] = mask(code4 == 1 || code4 == 6);
    m_in4[1][c] = mask(code4 == 2 || code4 == 7);
    m_in4[2][c] = mask(code4 == 3 || code4 == 6 || code4 == 7);
    for (uint32_t k = 0; k < 3; ++k)
        m_carries[k][c] = mask(alg & (0x80u << k));
    m_ams[c] = m_regs.ch_lfo_am_sens(c);
    m_out_left[c] = m_regs.ch_output_left(c) ? ~0u : 0u;
    m_out_right[c] = m_regs.ch_output_right(c) ? ~0u : 0u;
    m_out_any[c] = m_regs.ch_output_any(c) ? ~0u : 0u;
    return active;
}

// Moves one envelope on by a tick. Returns false only if it was already settled on entry, so an
// envelope that has just reached its end stays live for one more visit.
template <class R>
inline bool fm_engine_base<R>::clock_envelope(uint32_t j, uint32_t counter)
{
    uint32_t state = m_state[j];
    int32_t att = m_att[j];
    if (envelope_settled(state, att))
        return false; // nothing left to change
    if (state == EG_ATTACK && att == 0)
        state = EG_DECAY;
    // Tested after the attack check and on the updated state, so an attack that ends with a
    // sustain level of 0 passes through decay to sustain within the same call.
    if (state == EG_DECAY && uint32_t(att) >= m_sustain[j])
        state = EG_SUSTAIN;
    m_state[j] = uint8_t(state);

    // (counter << shift) has bits 0-10 clear and its bits max(shift, 11) + 0-2 are the step.
    uint32_t rate = m_rates[state][j];
    if (counter & eg_tick_mask[rate])
        return true;
    // For rate 20 and counter 320, the six masked bits are clear and 320 >> 6 = 5 is the step.
    uint32_t step = (counter >> eg_step_shift[rate]) & 7;
    int32_t increment = int32_t(R::eg_increment(rate, step));
    if (state == EG_ATTACK) {
        // The attack closes in on 0 in proportion to the distance left: from 1000 with increment
        // 1, ~att is -1001, and -1001 >> 4 = -63 gives 937. The shift rounds down, so the last
        // steps still move by 1 and reach 0 exactly. Other states rise linearly.
        if (rate < 62)
            att += (~att * increment) >> 4;
    } else {
        att += increment;
        if (att > 1023)
            att = 1023;
    }
    // A tick with a zero increment, or one held at 1023, leaves the cached levels valid.
    if (att != m_att[j]) {
        m_att[j] = att;
        m_levels_valid = false;
    }
    return true;
}

// What envelopes_due() reads of operator j, after its state, attenuation or rates change.
template <class R>
inline void fm_engine_base<R>::refresh_due(uint32_t j)
{
    uint32_t state = m_state[j];
    int32_t att = m_att[j];
    bool own = state >= EG_ATTACK && state <= EG_RELEASE;
    // A state without a rate gets mask 0, which passes the test at each counter value.
    m_due_mask[j] = own ? m_tick_masks[state][j] : 0;
    bool acts = !own || (state == EG_ATTACK && att == 0) || (state == EG_DECAY && uint32_t(att) >= m_sustain[j]) ||
                (att == 1023 && (state == EG_SUSTAIN || state == EG_RELEASE));
    // m_state_due holds the operators that need a visit whatever the counter says, such as an
    // attack already at 0 whose rate would not tick for a long time.
    m_state_due = (m_state_due & ~(1u << j)) | (uint32_t(acts) << j);
}

template <class R>
void fm_engine_base<R>::refresh_all_due()
{
    for (uint32_t j = 0; j < OPERATORS; ++j)
        refresh_due(j);
}

// Bit j set where clock_envelope(j) may do more than keep the state as it is: the operator's
// rate ticks at this counter, it leaves the attack or the decay, it has settled, or its state
// has no rate of its own. Most ticks leave most envelopes alone.
template <class R>
inline uint32_t fm_engine_base<R>::envelopes_due(uint32_t counter) const
{
#if VONTA_X86
    if (m_sse2)
        return envelopes_due_sse2(counter);
#endif
    return envelopes_due_plain(counter);
}

template <class R>
inline uint32_t fm_engine_base<R>::envelopes_due_plain(uint32_t counter) const
{
    // Starts from the operators due by state and adds those whose masked counter bits are all
    // clear.
    uint32_t due = m_state_due;
    for (uint32_t j = 0; j < OPERATORS; ++j)
        due |= uint32_t((counter & m_due_mask[j]) == 0) << j;
    return due;
}

#if VONTA_X86
template <class R>
inline uint32_t fm_engine_base<R>::envelopes_due_sse2(uint32_t counter) const
{
    const __m128i zero = _mm_setzero_si128();
    // Eleven bits are enough, as no tick mask is wider than 0x7ff, and they fit a signed 16-bit
    // lane.
    const __m128i tick = _mm_set1_epi16(int16_t(counter & 0x7ff));
    auto group = [&](uint32_t j) {
        __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(m_due_mask + j));
        return _mm_cmpeq_epi16(_mm_and_si128(tick, mask), zero);
    };
    // Each compare yields 0xffff or 0 per operator; the saturating pack keeps these as 0xff or 0
    // bytes, and the byte mask then has one bit for each of 16 operators, in order.
    uint32_t low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(group(0), group(8))));
    uint32_t high = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(group(16), group(24))));
    return low | high << 16 | m_state_due;
}
#endif

// Visits only the live envelopes that are due, lowest bit first. The set is computed once up
// front, which holds because a visit changes nothing but its own operator.
template <class R>
void fm_engine_base<R>::clock_envelopes(uint32_t counter)
{
    uint32_t live = m_env_live;
    for (uint32_t pending = live & envelopes_due(counter); pending != 0; pending &= pending - 1) {
        uint32_t j = uint32_t(std::countr_zero(pending));
        if (!clock_envelope(j, counter))
            live &= ~(1u << j);
        // A visit may have changed the state or attenuation, and with them the mask and the due
        // bit that the next tick relies on.
        refresh_due(j);
    }
    m_env_live = live;
}

// Advances everything a sample needs except the outputs. A call to output() belongs after it,
// since that reads the shifted history and leaves the operator 1 results that the next clock()
// shifts in.
template <class R>
uint32_t fm_engine_base<R>::clock(uint32_t chanmask)
{
    clock_step(chanmask);
    shift_feedback();
    return m_active_channels;
}

template <class R>
inline void fm_engine_base<R>::clock_step(uint32_t chanmask)
{
    prepare_step(chanmask);
    int32_t lfo_raw_pm = m_regs.clock_noise_and_lfo();
    tick_envelopes(m_env_counter);
    // The PM value of this very sample decides the steps, so they are settled after the LFO and
    // before the phases move.
    if (m_dynamic_ops != 0 && dynamic_steps_stale(lfo_raw_pm))
        compute_dynamic_steps(lfo_raw_pm);
    advance_phase(nullptr);
}

// What a sample does before the noise and the LFO: the prepare when due, and the counters.
template <class R>
inline void fm_engine_base<R>::prepare_step(uint32_t chanmask)
{
    m_total_clocks++;
    // A modification skips the count, which is reset below in either case. The periodic prepare is
    // what lets channels that have faded out leave the active set without any register write.
    if (m_modified_channels != 0 || m_prepare_count++ >= PREPARE_INTERVAL) {
        m_active_channels = 0;
        for (uint32_t c = 0; c < CHANNELS; ++c)
            if ((chanmask >> c) & 1)
                if (prepare_channel(c))
                    m_active_channels |= 1u << c;
        m_dynamic_ops = 0;
        // Gathered over all operators, since a channel outside chanmask keeps the step type of its
        // last prepare.
        for (uint32_t j = 0; j < OPERATORS; ++j)
            if (m_step[j] == R::phase_step_dynamic)
                m_dynamic_ops |= 1u << j;
        m_modified_channels = 0;
        m_prepare_count = 0;
        m_steps_valid = false;
        m_levels_valid = false;
        // Has to follow the channel loop, because the left and right masks include the new active
        // bits.
        update_lane_masks();
    }
    m_env_counter = next_envelope_counter(m_env_counter);
}

// One step of every phase; with base, the waveform indexes render_lanes_sse2() reads (operator j
// in lane j % 8 of row j / 8).
template <class R>
inline void fm_engine_base<R>::advance_phase(int16_t (*base)[CHANNELS])
{
#if VONTA_X86
    if (m_sse2) {
        advance_phase_sse2(base);
        return;
    }
#endif
    advance_phase_plain(base);
}

template <class R>
inline void fm_engine_base<R>::advance_phase_plain(int16_t (*base)[CHANNELS])
{
    for (uint32_t j = 0; j < OPERATORS; ++j) {
        // The phase wraps at 32 bits; its bits 10 to 19 are the index into a waveform of 1024
        // entries.
        m_phase[j] += m_cur_step[j];
        if (base)
            base[j / 8][j % 8] = int16_t((m_phase[j] >> 10) & 0x3ff);
    }
}

// The feedback history moves on by the last operator 1 outputs.
template <class R>
inline void fm_engine_base<R>::shift_feedback()
{
#if VONTA_X86
    if (m_sse2) {
        shift_feedback_sse2();
        return;
    }
#endif
    shift_feedback_plain();
}

template <class R>
inline void fm_engine_base<R>::shift_feedback_plain()
{
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // Entry 1 is the newest output and entry 0 the one before it, so the older one must be
        // overwritten first.
        m_fb_hist[c][0] = m_fb_hist[c][1];
        m_fb_hist[c][1] = m_fb_in[c];
    }
}

#if VONTA_X86

template <class R>
inline void fm_engine_base<R>::advance_phase_sse2(int16_t (*base)[CHANNELS])
{
    const __m128i index = _mm_set1_epi32(0x3ff);
    for (uint32_t row = 0; row < 4; ++row) {
        __m128i *phase = reinterpret_cast<__m128i *>(m_phase + 8 * row);
        const __m128i *step = reinterpret_cast<const __m128i *>(m_cur_step + 8 * row);
        __m128i p0 = _mm_add_epi32(_mm_loadu_si128(phase), _mm_loadu_si128(step));
        __m128i p1 = _mm_add_epi32(_mm_loadu_si128(phase + 1), _mm_loadu_si128(step + 1));
        _mm_storeu_si128(phase, p0);
        _mm_storeu_si128(phase + 1, p1);
        if (base) {
            // Indexes are at most 0x3ff, so the signed pack to 16 bits never saturates. The store
            // needs base to be 16-byte aligned.
            __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 10), index),
                                        _mm_and_si128(_mm_srli_epi32(p1, 10), index));
            _mm_store_si128(reinterpret_cast<__m128i *>(base[row]), b);
        }
    }
}

// n samples of advance_phase_sse2(base++) at the current steps, each row's phases kept in
// registers.
template <class R>
inline void fm_engine_base<R>::advance_phase_run_sse2(int16_t (*base)[4][CHANNELS], uint32_t n)
{
    const __m128i index = _mm_set1_epi32(0x3ff);
    // Goes through the samples row by row, which is possible because a phase depends only on its
    // own step. The steps must therefore hold for all n samples; with n = 0 the phases are written
    // back unchanged.
    for (uint32_t row = 0; row < 4; ++row) {
        __m128i *phase = reinterpret_cast<__m128i *>(m_phase + 8 * row);
        const __m128i *step = reinterpret_cast<const __m128i *>(m_cur_step + 8 * row);
        __m128i p0 = _mm_loadu_si128(phase), p1 = _mm_loadu_si128(phase + 1);
        const __m128i s0 = _mm_loadu_si128(step), s1 = _mm_loadu_si128(step + 1);
        for (uint32_t i = 0; i < n; ++i) {
            p0 = _mm_add_epi32(p0, s0);
            p1 = _mm_add_epi32(p1, s1);
            __m128i b = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 10), index),
                                        _mm_and_si128(_mm_srli_epi32(p1, 10), index));
            _mm_store_si128(reinterpret_cast<__m128i *>(base[i][row]), b);
        }
        _mm_storeu_si128(phase, p0);
        _mm_storeu_si128(phase + 1, p1);
    }
}

template <class R>
inline void fm_engine_base<R>::shift_feedback_sse2()
{
    auto load = [](const void *p) { return _mm_load_si128(static_cast<const __m128i *>(p)); };
    auto store = [](void *p, __m128i v) { _mm_store_si128(static_cast<__m128i *>(p), v); };
    const __m128i in = load(m_fb_in), zero = _mm_setzero_si128();
    // Each 32-bit lane is one channel's history pair, the older value in the low half. The shift
    // moves the newer value down and clears the high half, where the unpacked input then goes.
    store(m_fb_hist[0], _mm_or_si128(_mm_srli_epi32(load(m_fb_hist[0]), 16), _mm_unpacklo_epi16(zero, in)));
    store(m_fb_hist[4], _mm_or_si128(_mm_srli_epi32(load(m_fb_hist[4]), 16), _mm_unpackhi_epi16(zero, in)));
}

#endif

// The 16-bit lane masks of the algorithms and outputs, after a prepare.
template <class R>
void fm_engine_base<R>::update_lane_masks()
{
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // Left and right include the active bit, so an inactive channel adds nothing to the mix;
        // m_lane_active itself decides which channels renew their feedback input.
        int16_t active = (m_active_channels >> c) & 1 ? int16_t(-1) : int16_t(0);
        m_lane_in2[c] = int16_t(m_in2[c]);
        for (uint32_t k = 0; k < 2; ++k)
            m_lane_in3[k][c] = int16_t(m_in3[k][c]);
        for (uint32_t k = 0; k < 3; ++k) {
            m_lane_in4[k][c] = int16_t(m_in4[k][c]);
            m_lane_carries[k][c] = int16_t(m_carries[k][c]);
        }
        m_lane_active[c] = active;
        m_lane_left[c] = int16_t(active & int16_t(m_out_left[c]));
        m_lane_right[c] = int16_t(active & int16_t(m_out_right[c]));
    }
}

// Settled envelopes leave the levels as they are.
template <class R>
inline void fm_engine_base<R>::tick_envelopes(uint32_t counter)
{
    // The low two bits are 0 on one sample in three, so the envelopes run at a third of the sample
    // rate.
    if ((counter & 3) == 0 && m_env_live != 0)
        clock_envelopes(counter >> 2); // an attenuation that moves makes the levels stale
}

// A dynamic step depends only on the raw PM value: recomputed when it changes.
template <class R>
inline bool fm_engine_base<R>::dynamic_steps_stale(int32_t lfo_raw_pm) const
{
    return !m_steps_valid || lfo_raw_pm != m_last_pm;
}

// A step depends on the PM value only through its channel's PM term: a channel whose term
// stays keeps its steps.
template <class R>
void fm_engine_base<R>::compute_dynamic_steps(int32_t lfo_raw_pm)
{
    const bool all = !m_steps_valid;
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // Picks the channel's four operators: after the shift, bits 0, 8, 16 and 24 stand for c, c
        // + 8, c + 16 and c + 24.
        uint32_t ops = (m_dynamic_ops >> c) & 0x01010101u;
        if (ops == 0)
            continue;
        int32_t term = m_regs.lfo_pm_term(c, lfo_raw_pm);
        // After a prepare the stored term may belong to other register settings, so nothing is
        // skipped then, even if the term happens to be equal.
        if (!all && term == m_pm_term[c])
            continue;
        m_pm_term[c] = term;
        for (uint32_t j = c; j < OPERATORS; j += CHANNELS)
            if ((m_dynamic_ops >> j) & 1)
                m_cur_step[j] = m_regs.compute_phase_step(c, j, m_operator[j].cache, lfo_raw_pm);
    }
    m_last_pm = lfo_raw_pm;
    m_steps_valid = true;
}

template <class R>
void fm_engine_base<R>::advance_phases(uint32_t samples)
{
    // Multiplying modulo 2^32 gives the same phase as adding the step that many times, wraps
    // included.
    for (uint32_t j = 0; j < OPERATORS; ++j)
        m_phase[j] += m_cur_step[j] * samples;
}

// Advances up to n samples at once while nothing sounds and returns how many it did. A result of 0
// means that the next sample may need a prepare or has active channels, and has to go through
// clock().
template <class R>
uint32_t fm_engine_base<R>::clock_silent(uint32_t n)
{
    // Without a prepare the active channels stay none, and output() adds nothing.
    if (m_active_channels != 0 || m_modified_channels != 0 || m_prepare_count >= PREPARE_INTERVAL)
        return 0;
    // Stops short of the next periodic prepare, which clock_step() must carry out.
    n = std::min(n, PREPARE_INTERVAL - m_prepare_count);
    if (n == 0)
        return 0;
    // Wrapping at 256 does no harm: only the low four bits are used, for timer 1's alignment.
    m_total_clocks = uint8_t(m_total_clocks + n);
    m_prepare_count += n;

    // Envelopes, noise and LFO, and phases do not depend on each other within a sample.
    uint32_t env = m_env_counter, rest = n;
    // Single steps are needed only while some envelope still moves; the remaining samples change
    // nothing but the counter, which is worked out below.
    for (; rest != 0 && m_env_live != 0; --rest) {
        env = next_envelope_counter(env);
        tick_envelopes(env);
    }
    // The counter's low bits run 0, 1, 2 (3 counts as 2), one per sample.
    uint32_t position = std::min(env & 3, 2u) + rest;
    // From 10 (low bits 2) with 5 samples left, position is 7 and the result is 8 + 4 * 2 + 1 =
    // 17, the same as stepping through 12, 13, 14, 16, 17.
    m_env_counter = (env & ~3u) + 4 * (position / 3) + position % 3;

    if (m_dynamic_ops == 0) {
        m_regs.advance_noise_and_lfo(n);
        advance_phases(n);
    } else {
        // Each step holds until the PM value changes: the phases add it once per run.
        uint32_t run = 0;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t lfo_raw_pm = m_regs.clock_noise_and_lfo();
            if (dynamic_steps_stale(lfo_raw_pm)) {
                // The samples so far used the old steps, so they are added before the steps are
                // replaced; the current sample opens the next run.
                advance_phases(run);
                run = 0;
                compute_dynamic_steps(lfo_raw_pm);
            }
            run++;
        }
        advance_phases(run);
    }

    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // Without new outputs the input stays the same: one shift moves entry 1 down, and from two
        // shifts on both entries equal the input.
        m_fb_hist[c][0] = n >= 2 ? m_fb_in[c] : m_fb_hist[c][1];
        m_fb_hist[c][1] = m_fb_in[c];
    }
    return n;
}

template <class R>
uint32_t fm_engine_base<R>::envelope_level(uint32_t j, uint32_t am_offset) const
{
    // The unshifted level that the noise uses, from 0 to 1023; a sum beyond that stays at full
    // attenuation.
    uint32_t level = uint32_t(m_att[j]) + (am_offset & m_am_mask[j]) + m_tl[j];
    return level > 1023 ? 1023 : level;
}

// A quiet operator's level: its lookup shifts the volume down to 0.
constexpr uint32_t QUIET_LEVEL = 13u << 8;

template <class R>
inline int32_t fm_engine_base<R>::wave_output(uint32_t j, int32_t modulation) const
{
    // A negative modulation wraps correctly through the unsigned sum and the mask: index 5 with
    // -10 gives 1019.
    uint32_t w = m_regs.signed_waveform()[((m_phase[j] >> 10) + uint32_t(modulation)) & 0x3ff];
    // The level is added to the waveform value before the lookup, so attenuation costs an addition
    // rather than a multiplication.
    return m_regs.signed_volume()[w + m_level[j]];
}

// Envelope levels of all operators for this sample, with each channel's AM offset; an operator
// above the quiet attenuation outputs 0.
template <class R>
inline bool fm_engine_base<R>::update_levels(uint32_t lfo_am)
{
    // The levels depend on the AM value and on prepared or envelope data; changes of the latter
    // clear m_levels_valid. The result tells render_lanes_sse2() whether it needs a new copy.
    if (m_levels_valid && lfo_am == m_levels_am)
        return false;
    uint32_t *am = m_am_offset;
    // Each sensitivity step above 1 doubles the offset: an LFO value of 10 at sensitivity 3 adds
    // 40.
    for (uint32_t c = 0; c < CHANNELS; ++c)
        am[c] = m_ams[c] == 0 ? 0 : lfo_am << (m_ams[c] - 1);
    for (uint32_t slot = 0; slot < OPERATORS; slot += CHANNELS) {
        for (uint32_t c = 0; c < CHANNELS; ++c) {
            uint32_t j = slot + c;
            uint32_t att = uint32_t(m_att[j]);
            uint32_t level = std::min(att + (am[c] & m_am_mask[j]) + m_tl[j], 1023u) << 2;
            // An attenuation of 100 with an AM offset of 40 and a total level of 200 makes 340 <<
            // 2 = 1360. The quiet test looks at the attenuation alone, so a loud total level
            // cannot bring such an operator back.
            m_level[j] = att > QUIET_ATTENUATION ? QUIET_LEVEL : level;
        }
    }
    m_levels_valid = true;
    m_levels_am = lfo_am;
    return true;
}

// The lane loops below are table lookups: straight-line vectorising only adds shuffles.
#if defined(__GNUC__) && !defined(__clang__)
#define FM_LOOKUP_LANES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define FM_LOOKUP_LANES
#endif

// Adds one sample of the selected channels to out, which the caller has to clear or accumulate on
// purpose. All eight channels are computed in each slot, and the masks decide which of them count.
template <class R>
FM_LOOKUP_LANES void fm_engine_base<R>::output(int32_t out[2], uint32_t rshift, int32_t clipmax, uint32_t chanmask)
{
    chanmask &= m_active_channels;
    if (chanmask == 0)
        return;
    update_levels(m_regs.lfo_am());

    // One operator slot of all eight channels at a time, each channel in its lane.
    int32_t o1[CHANNELS], o2[CHANNELS], o3[CHANNELS], o4[CHANNELS];
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // The modulation comes from the sum of the last two operator 1 outputs, so it needs the
        // history that clock() has already shifted.
        int32_t opmod = ((int32_t(m_fb_hist[c][0]) + int32_t(m_fb_hist[c][1])) >> m_fb_shift[c]) & int32_t(m_fb_mask[c]);
        o1[c] = wave_output(c, opmod);
    }
    // Channels that are masked out or inactive keep their old input, as the lanes in
    // render_lanes_sse2() do.
    for (uint32_t c = 0; c < CHANNELS; ++c)
        if ((chanmask >> c) & 1)
            m_fb_in[c] = int16_t(o1[c]);
    for (uint32_t c = 0; c < CHANNELS; ++c)
        o2[c] = wave_output(c + 16, (o1[c] & int32_t(m_in2[c])) >> 1);
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // The cast wraps the sum to 16 bits, the width in which the SSE2 path adds its inputs.
        int32_t in = int16_t((o1[c] & int32_t(m_in3[0][c])) + (o2[c] & int32_t(m_in3[1][c])));
        o3[c] = wave_output(c + 8, in >> 1);
    }
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        int32_t in = int16_t((o1[c] & int32_t(m_in4[0][c])) + (o2[c] & int32_t(m_in4[1][c])) +
                             (o3[c] & int32_t(m_in4[2][c])));
        o4[c] = wave_output(c + 24, in >> 1);
    }
    if (m_regs.noise_enable()) {
        // Noise takes the place of operator 4 on channel 7, with operator 31's envelope turned
        // into an amplitude: attenuation 23 gives 1000 << 1 = 2000, and 1023 gives silence. It
        // reads the AM offsets that update_levels() left.
        int32_t v = int32_t((envelope_level(31, m_am_offset[7]) ^ 0x3ff) << 1);
        o4[7] = m_regs.noise_state() ? -v : v;
    }

    int32_t left = 0, right = 0;
    // An operator output (the noise too) lies within the volume peak, and a shifted one within
    // -(peak >> rshift) - 1 and peak >> rshift: where four of them cannot pass the clip, the
    // carriers add up unclamped.
    if (4 * ((m_regs.volume_peak() >> rshift) + 1) <= clipmax + 1) {
        // With no shift and a clip of 32767 this path holds for a peak of up to 8191, as 4 * 8192
        // = 32768.
        mix_channels(o1, o2, o3, o4, rshift, chanmask, left, right);
        out[0] += left;
        out[1] += right;
        return;
    }
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        if (!((chanmask >> c) & 1) || !m_out_any[c])
            continue;
        uint32_t alg = m_alg[c];
        int32_t r = o4[c] >> rshift;
        // The clamp follows each single addition, so a sum that passes the limit midway loses the
        // excess before the next carrier is added; clamping once at the end could give another
        // result.
        if (alg & 0x80)
            r = std::clamp(r + (o1[c] >> rshift), -clipmax - 1, clipmax);
        if (alg & 0x100)
            r = std::clamp(r + (o2[c] >> rshift), -clipmax - 1, clipmax);
        if (alg & 0x200)
            r = std::clamp(r + (o3[c] >> rshift), -clipmax - 1, clipmax);
        left += r & int32_t(m_out_left[c]);
        right += r & int32_t(m_out_right[c]);
    }
    out[0] += left;
    out[1] += right;
}

// The channels' carriers, unclamped.
template <class R>
inline void fm_engine_base<R>::mix_channels(const int32_t *o1, const int32_t *o2, const int32_t *o3,
                                            const int32_t *o4, uint32_t rshift, uint32_t chanmask,
                                            int32_t &left, int32_t &right) const
{
    int32_t l = 0, r = 0;
    for (uint32_t c = 0; c < CHANNELS; ++c) {
        // Each output is shifted before it is added, as in the clamped path; shifting the sum
        // instead would round differently.
        int32_t v = (o4[c] >> rshift) + ((o1[c] >> rshift) & int32_t(m_carries[0][c])) +
                    ((o2[c] >> rshift) & int32_t(m_carries[1][c])) + ((o3[c] >> rshift) & int32_t(m_carries[2][c]));
        v &= -int32_t((chanmask >> c) & 1);
        l += v & int32_t(m_out_left[c]);
        r += v & int32_t(m_out_right[c]);
    }
    left = l;
    right = r;
}

template <class R>
void fm_engine_base<R>::render(int32_t *out, uint32_t n)
{
    // Four unclamped outputs within the clip: the carriers add up without the clamps.
    bool unclamped = 4 * (m_regs.volume_peak() + 1) <= 32768;
#if VONTA_X86
    if (unclamped && m_sse2) {
        // Ends because render_lanes_sse2() always completes at least one sample when n is not 0.
        while (n != 0) {
            uint32_t done = render_lanes_sse2(out, std::min(n, LANE_BLOCK));
            out += 2 * done;
            n -= done;
        }
        return;
    }
#else
    (void)unclamped;
#endif
    for (uint32_t i = 0; i < n; ++i, out += 2) {
        clock(ALL_CHANNELS);
        // Cleared here since output() accumulates, and since a silent sample does not call it at
        // all.
        out[0] = out[1] = 0;
        if (m_active_channels != 0)
            output(out, 0, 32767, ALL_CHANNELS);
    }
}

// render() of up to n samples without a clip; returns how many, fewer where a prepare falls
// within them. The clocks come first, keeping each sample's waveform indexes and levels; then
// the outputs, one operator slot of all eight channels at a time, each channel in a 16-bit
// lane, its input from the slots before by its algorithm's masks, and only the table lookups
// one by one. Operator 1 of a sample needs only operator 1 of the samples before, so the slots
// of neighbouring samples run side by side: operator 1 of sample i beside operator 2 of i - 1,
// operator 3 of i - 2 and operator 4 of i - 3. An operator output lies within the volume peak,
// so no sum of four of them leaves 16 bits.
#if VONTA_X86
template <class R>
uint32_t fm_engine_base<R>::render_lanes_sse2(int32_t *out, uint32_t n)
{
    // Waveform indexes by sample, slot row and channel, filled by the phase runs and read by the
    // slots later on.
    alignas(16) int16_t base[LANE_BLOCK][4][CHANNELS];
    // Level sets, a new one only where the levels change, and the one of each sample.
    alignas(16) uint32_t level_sets[LANE_BLOCK][OPERATORS];
    const uint32_t *level[LANE_BLOCK];
    int16_t noise[LANE_BLOCK];
    int32_t lfo_pm[LANE_BLOCK];
    uint8_t lfo_am[LANE_BLOCK], noise_state[LANE_BLOCK];
    const bool noise_on = m_regs.noise_enable() != 0;
    // A prepare changes the masks: it may only come first, and none falls within the rest.
    prepare_step(ALL_CHANNELS);
    // prepare_step() has already counted the first sample. If the count is then 4090, seven
    // samples fit: the last one tests a count of 4095, and the one after it would prepare.
    const uint32_t count = std::min(n, PREPARE_INTERVAL + 1 - m_prepare_count);
    m_regs.clock_noise_and_lfo(count, lfo_pm, lfo_am, noise_on ? noise_state : nullptr);
    uint32_t sets = 0, run = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) {
            // What prepare_step() does for a sample without a prepare.
            m_total_clocks++;
            m_prepare_count++;
            m_env_counter = next_envelope_counter(m_env_counter);
        }
        tick_envelopes(m_env_counter);
        if (m_dynamic_ops != 0 && dynamic_steps_stale(lfo_pm[i])) {
            // The phases move on by the steps they had up to here.
            advance_phase_run_sse2(base + run, i - run);
            run = i;
            compute_dynamic_steps(lfo_pm[i]);
        }
        // The first sample always stores a set, as level_sets starts out empty even when the
        // cached levels are still valid.
        if (update_levels(lfo_am[i]) || i == 0) {
            std::memcpy(level_sets[sets], m_level, sizeof(m_level));
            sets++;
        }
        level[i] = level_sets[sets - 1];
        if (noise_on) {
            // Taken during the clock pass because envelope_level() reads the current attenuation,
            // which later samples go on to change.
            int32_t v = int32_t((envelope_level(31, m_am_offset[7]) ^ 0x3ff) << 1);
            noise[i] = int16_t(noise_state[i] ? -v : v);
        }
    }
    advance_phase_run_sse2(base + run, count - run);

    const uint16_t *wave = m_regs.signed_waveform();
    const int16_t *volume = m_regs.signed_volume();
    auto load = [](const void *p) { return _mm_load_si128(static_cast<const __m128i *>(p)); };
    // The outputs of one row's operators from their waveform indexes and levels.
    auto lookup = [&](__m128i indexes, const uint32_t *lv) {
        auto at = [&](int c, uint32_t i) { return int(volume[wave[i] + lv[c]]); };
        // The first value of each half may spill its sign into the next lane, which the insert at
        // position 1 or 5 then overwrites.
        __m128i lo = _mm_cvtsi32_si128(at(0, uint32_t(_mm_extract_epi16(indexes, 0))));
        __m128i hi = _mm_cvtsi32_si128(at(4, uint32_t(_mm_extract_epi16(indexes, 4))));
        lo = _mm_insert_epi16(lo, at(1, uint32_t(_mm_extract_epi16(indexes, 1))), 1);
        hi = _mm_insert_epi16(hi, at(5, uint32_t(_mm_extract_epi16(indexes, 5))), 1);
        lo = _mm_insert_epi16(lo, at(2, uint32_t(_mm_extract_epi16(indexes, 2))), 2);
        hi = _mm_insert_epi16(hi, at(6, uint32_t(_mm_extract_epi16(indexes, 6))), 2);
        lo = _mm_insert_epi16(lo, at(3, uint32_t(_mm_extract_epi16(indexes, 3))), 3);
        hi = _mm_insert_epi16(hi, at(7, uint32_t(_mm_extract_epi16(indexes, 7))), 3);
        return _mm_unpacklo_epi64(lo, hi);
    };
    const __m128i wrap = _mm_set1_epi16(0x3ff);
    auto input = [&](__m128i modulation, const int16_t *b) {
        // The addition may wrap in 16 bits, but only the low ten bits are kept, so the index is
        // the same as in wave_output().
        return _mm_and_si128(_mm_add_epi16(_mm_srai_epi16(modulation, 1), load(b)), wrap);
    };
    const __m128i in2 = load(m_lane_in2), in3a = load(m_lane_in3[0]), in3b = load(m_lane_in3[1]);
    const __m128i in4a = load(m_lane_in4[0]), in4b = load(m_lane_in4[1]), in4c = load(m_lane_in4[2]);
    const __m128i carry1 = load(m_lane_carries[0]), carry2 = load(m_lane_carries[1]), carry3 = load(m_lane_carries[2]);
    const __m128i active = load(m_lane_active), left = load(m_lane_left), right = load(m_lane_right);
    const __m128i mul0 = load(m_fb_mul[0]), mul1 = load(m_fb_mul[4]);
    const __m128i mask0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_fb_mask));
    const __m128i mask1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_fb_mask + 4));
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
    __m128i h0 = load(m_fb_hist[0]), h1 = load(m_fb_hist[4]), fb_in = load(m_fb_in);
    __m128i o1s[LANE_BLOCK], o2s[LANE_BLOCK], o3s[LANE_BLOCK];

    // Three extra rounds drain the staggered slots: with a count of 1, rounds 0 to 3 compute
    // operators 1, 2, 3 and 4 of the one sample.
    for (uint32_t i = 0; i < count + 3; ++i) {
        if (i < count) {
            // The history moves on, and (sum << fb) >> 10 is operator 1's modulation.
            h0 = _mm_or_si128(_mm_srli_epi32(h0, 16), _mm_unpacklo_epi16(zero, fb_in));
            h1 = _mm_or_si128(_mm_srli_epi32(h1, 16), _mm_unpackhi_epi16(zero, fb_in));
            // The multiply-add yields (older + newer) << fb for each channel in 32 bits, so the
            // sum cannot overflow before the shift.
            __m128i f0 = _mm_and_si128(_mm_srai_epi32(_mm_madd_epi16(h0, mul0), 10), mask0);
            __m128i f1 = _mm_and_si128(_mm_srai_epi32(_mm_madd_epi16(h1, mul1), 10), mask1);
            __m128i first = _mm_and_si128(_mm_add_epi16(_mm_packs_epi32(f0, f1), load(base[i][0])), wrap);
            __m128i o1 = lookup(first, level[i]);
            // Inactive channels hold their input, so their history goes on as it does in output().
            fb_in = _mm_or_si128(_mm_and_si128(o1, active), _mm_andnot_si128(active, fb_in));
            o1s[i] = o1;
        }
        if (i >= 1 && i - 1 < count) {
            uint32_t k = i - 1;
            // Operator 2 lives in storage row 2, hence base[k][2] and level offset 16; operator 3
            // is in row 1 with offset 8.
            o2s[k] = lookup(input(_mm_and_si128(o1s[k], in2), base[k][2]), level[k] + 16);
        }
        if (i >= 2 && i - 2 < count) {
            uint32_t k = i - 2;
            __m128i m = _mm_add_epi16(_mm_and_si128(o1s[k], in3a), _mm_and_si128(o2s[k], in3b));
            o3s[k] = lookup(input(m, base[k][1]), level[k] + 8);
        }
        if (i >= 3) {
            uint32_t k = i - 3;
            __m128i o1 = o1s[k], o2 = o2s[k], o3 = o3s[k];
            __m128i m = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(o1, in4a), _mm_and_si128(o2, in4b)),
                                      _mm_and_si128(o3, in4c));
            __m128i o4 = lookup(input(m, base[k][3]), level[k] + 24);
            // The noise replaces lane 7 before the carriers are added, so it is mixed like any
            // other operator 4.
            if (noise_on)
                o4 = _mm_insert_epi16(o4, noise[k], 7);
            __m128i sum = _mm_add_epi16(_mm_add_epi16(o4, _mm_and_si128(o1, carry1)),
                                        _mm_add_epi16(_mm_and_si128(o2, carry2), _mm_and_si128(o3, carry3)));
            // Multiplying by ones adds neighbouring channels into 32-bit lanes: a single channel
            // fits 16 bits, but eight together may not.
            __m128i l = _mm_madd_epi16(_mm_and_si128(sum, left), ones);
            __m128i r = _mm_madd_epi16(_mm_and_si128(sum, right), ones);
            // Both sums across their lanes at once: l0+l2, l1+l3, r0+r2, r1+r3, then the pairs.
            __m128i lr = _mm_add_epi32(_mm_unpacklo_epi64(l, r), _mm_unpackhi_epi64(l, r));
            lr = _mm_add_epi32(lr, _mm_shuffle_epi32(lr, _MM_SHUFFLE(2, 3, 0, 1)));
            // Assigns rather than adds, so out needs no clearing on this path.
            out[2 * k] = _mm_cvtsi128_si32(lr);
            out[2 * k + 1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(lr, _MM_SHUFFLE(3, 2, 3, 2)));
        }
    }
    // The history and input were kept in registers throughout; storing them lets the next block or
    // a plain clock() carry on from here.
    _mm_store_si128(reinterpret_cast<__m128i *>(m_fb_hist[0]), h0);
    _mm_store_si128(reinterpret_cast<__m128i *>(m_fb_hist[4]), h1);
    _mm_store_si128(reinterpret_cast<__m128i *>(m_fb_in), fb_in);
    return count;
}
#endif

template <class R>
uint32_t fm_engine_base<R>::debug_phase_step(uint32_t j) const
{
    // The step as prepared: for an operator with a dynamic step this is the marker, not the step
    // in use.
    return m_step[j];
}

// The member functions are defined only in this source file, so another register type would need
// its own instantiation here to link.
template class fm_engine_base<opm_registers>;

} // namespace fm
