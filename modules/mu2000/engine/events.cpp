// The MIDI byte parser with its five ports, the time-sorted event queue and the dispatch of
// events to the parts, with the firmware-tick resynchronisation after note-ons.
#include <algorithm>
#include <cstring>

#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

// Turns the bytes of five MIDI ports into timed events, keeps them in a ring sorted by time, and
// hands each due event to the parts that receive its channel. A byte moves its port's clock on,
// and a completed message passes through event_fits before insert_event stores it, with exclusive
// bytes kept in one shared area. Dispatch sends exclusives to the system exclusive handler, offers
// channel events to the four-part mode first, and then applies each part's receive switches and
// limits. A note-on ends with tick_resync, which moves the tick phase and the voices' timers
// together, so the two must stay in step.
inline bool in_limit(int value, int low, int high)
{
    if (high >= low)
        return value >= low && value <= high;
    // With high below low the range wraps round: for low 100 and high 20, the values 110 and 10
    // pass and 60 fails.
    return !(value > high && value < low);
}

// The kNever marker passes through unchanged, since adding to it would make a timer that is not
// set look like a real time.
inline uint64_t later(uint64_t t, uint64_t d) { return t == kNever ? t : t + d; }

// Moves the pending key-ons after w and the voices' timers D samples later (only the sounding
// voices' when 'sounding').
void delay_timers(voice_manager &m, uint64_t w, uint64_t D, bool sounding)
{
    for (int i = 0; i < m.pending_count; ++i)
        if (m.pending_key_ons[i].time > w)
            m.pending_key_ons[i].time += D;
    for (voice_record &vr : m.voices) {
        // Voices without an element hold no timers worth moving. Key-on times move only when they
        // lie after w, but the tick times below move in any case, because they follow the tick
        // phase.
        if (!vr.element || (sounding && !(vr.active || vr.released)))
            continue;
        if (vr.key_on_time > w)
            vr.key_on_time += D;
        vr.feg_next_tick += D;
        vr.peg_next_tick += D;
        vr.portamento_next_tick += D;
        vr.lfo_next_tick = later(vr.lfo_next_tick, D);
        vr.random_next_time = later(vr.random_next_time, D);
    }
}

} // namespace

// Must succeed before insert_event, which checks neither the ring nor the byte area itself. It may
// move stored messages, so an offset read from an event before the call can be stale after it.
bool native_engine::event_fits(uint32_t length)
{
    if (event_count >= kEventCapacity)
        return false;
    if (sysex_fill + length <= uint32_t(kSysexArea))
        return true;
    if (length == 0)
        return true;
    // Reclaim the bytes of events already consumed: move the queued messages to the front.
    static_assert(kEventCapacity <= 4096);
    int32_t order[kEventCapacity];
    int32_t count = 0;
    for (int32_t i = 0; i < event_count; ++i) {
        int32_t at = (event_head + i) % kEventCapacity;
        if (events[at].kind == 5 && events[at].sysex_length)
            order[count++] = at;
    }
    // The ring is in time order, not in storage order. Going through the messages by offset means
    // each one moves down onto bytes already vacated; in time order a move could overwrite a
    // message still to be moved.
    std::sort(order, order + count,
              [&](int32_t a, int32_t b) { return events[a].sysex_offset < events[b].sysex_offset; });
    uint32_t fill = 0;
    for (int32_t i = 0; i < count; ++i) {
        midi_event &e = events[order[i]];
        // Messages of 20 bytes at offset 100 and 10 bytes at 300 end up at 0 and 20, and the fill
        // becomes 30.
        if (e.sysex_offset != fill)
            std::memmove(sysex_area.get() + fill, sysex_area.get() + e.sysex_offset, e.sysex_length);
        e.sysex_offset = fill;
        fill += e.sysex_length;
    }
    sysex_fill = fill;
    return sysex_fill + length <= uint32_t(kSysexArea);
}

void native_engine::insert_event(const midi_event &e, const uint8_t *sysex)
{
    midi_event ev = e;
    if (sysex && ev.sysex_length) {
        ev.sysex_offset = sysex_fill;
        std::memcpy(sysex_area.get() + sysex_fill, sysex, ev.sysex_length);
        sysex_fill += ev.sysex_length;
    } else if (ev.kind == 5) {
        // An exclusive with no data bytes stores nothing, but still gets a valid offset for
        // dispatch to form its pointer from.
        ev.sysex_offset = sysex_fill;
    }
    // After every queued event whose time is not later.
    int32_t i = event_count;
    // The strict comparison keeps events of equal time in arrival order: a new event at 20 among
    // 10, 20, 20, 30 moves only the 30.
    while (i > 0 && events[(event_head + i - 1) % kEventCapacity].time > ev.time) {
        events[(event_head + i) % kEventCapacity] = events[(event_head + i - 1) % kEventCapacity];
        --i;
    }
    events[(event_head + i) % kEventCapacity] = ev;
    ++event_count;
}

void native_engine::queue_event(uint8_t kind, uint8_t channel, uint8_t d1, uint8_t d2, uint64_t clock_value,
                                const uint8_t *sysex, uint32_t length)
{
    if (!event_fits(length)) {
        ++dropped_events;
        return;
    }
    // Port clocks count 1/8000 of a sample, so this gives the message's end in whole samples plus
    // a fixed 32.
    uint64_t t = (clock_value + 256000) / 8000;
    uint64_t less = 0;
    if (kind == 0)
        less = 30;
    else if (kind == 1) {
        // Note-ons are queued 24 samples early, which dispatch_to_part makes up by running the
        // voice manager's clock 24 ahead. If some part on the channel has a non-zero byte 07, the
        // lead is 27; the break adds the 3 only once, however many such parts there are.
        less = 24;
        for (int p = 0; p < 64; ++p)
            if (part(p)[0x04] == channel && part(p)[0x07] != 0) {
                less += 3;
                break;
            }
    }
    t = t > less ? t - less : 0;
    insert_event({t, kind, channel, d1, d2, 0, length}, sysex);
}

void native_engine::push_midi_byte(uint8_t b, int port)
{
    // Real-time bytes change nothing, not even a message in progress.
    if (b >= 0xF8 || port < 0 || port > 4)
        return;
    const uint64_t c0 = port_clock[port];
    // A byte takes 112896 / 8000 = 14.112 samples, the wire time of ten bits at 31,250 baud. Bytes
    // pushed in one burst are thus spaced as on a cable, and after a pause the clock restarts from
    // the present sample. A three-byte note-on starting at clock 0 ends at 338688, which
    // queue_event turns into 74 - 24 = sample 50.
    port_clock[port] = std::max(port_clock[port], sample_clock * 8000) + 112896;
    midi_parser &ps = parsers[port];
    if (b >= 0x80) {
        // Every other status byte ends an open exclusive (F7 delivers it, any other cuts it
        // short) and a pending system common message.
        if (b == 0xF7 && ps.in_sysex == 1) {
            const uint32_t length = uint32_t(ps.sysex_length);
            // The 368896 is the 256000 of queue_event plus one byte's 112896, counted from the
            // port clock as it stood before the F7. The channel field carries the port here.
            if (event_fits(length))
                insert_event({(c0 + 368896) / 8000, 5, uint8_t(port), 0, 0, 0, length}, ps.sysex);
            else
                ++dropped_events;
        } else if (ps.in_sysex == 1) {
            ++sysex_dropped;
            ++dropped_events;
        }
        ps.in_sysex = 0;
        ps.data_count = 0;
        ps.common_left = 0;
        if (b <= 0xEF) {
            ps.running_status = b;
            return;
        }
        // System common messages (F0 and F7 among them) clear the running status; F1, F2 and F3
        // take their data bytes.
        ps.running_status = 0;
        if (b == 0xF0) {
            ps.sysex_length = 0;
            ps.in_sysex = 1;
        } else if (b == 0xF1 || b == 0xF3) {
            ps.common_left = 1;
        } else if (b == 0xF2) {
            ps.common_left = 2;
        }
        return;
    }
    if (ps.in_sysex == 1) {
        if (ps.sysex_length < 1024) {
            // Only the bytes between F0 and F7 are stored, so handlers see the manufacturer byte
            // at index 0. Exactly 1,024 data bytes still fit; the next one drops the message.
            ps.sysex[ps.sysex_length++] = b;
        } else {
            // Too long: the whole message is dropped and its bytes up to F7 are skipped.
            ps.in_sysex = 2;
            ++sysex_dropped;
            ++dropped_events;
        }
        return;
    }
    if (ps.in_sysex == 2)
        return;
    if (ps.common_left) {
        --ps.common_left;
        return;
    }
    if (!ps.running_status)
        return;
    ps.data[ps.data_count++] = b;
    const uint8_t st = ps.running_status;
    const int need = (st >= 0xC0 && st <= 0xDF) ? 1 : 2;
    if (ps.data_count < need)
        return;
    // The running status stays, so further data bytes start another message of the same kind
    // without a new status byte.
    ps.data_count = 0;
    // Each port has its own 16 channels: status 93 on port 2 gives channel 35.
    const uint8_t ch = uint8_t(port * 16 + (st & 0x0F));
    const uint64_t clk = port_clock[port];
    switch (st & 0xF0) {
    case 0x80: queue_event(0, ch, ps.data[0], 0, clk, nullptr, 0); break;
    // A note-on with velocity 0 becomes a note-off, and so also gets the note-off's lead of 30
    // samples.
    case 0x90: queue_event(ps.data[1] ? 1 : 0, ch, ps.data[0], ps.data[1], clk, nullptr, 0); break;
    case 0xA0: queue_event(7, ch, ps.data[0], ps.data[1], clk, nullptr, 0); break;
    case 0xB0: queue_event(2, ch, ps.data[0], ps.data[1], clk, nullptr, 0); break;
    case 0xC0: queue_event(3, ch, ps.data[0], 0, clk, nullptr, 0); break;
    case 0xD0: queue_event(6, ch, ps.data[0], 0, clk, nullptr, 0); break;
    default: queue_event(4, ch, ps.data[0], ps.data[1], clk, nullptr, 0); break;
    }
}

void native_engine::dispatch(const midi_event &e)
{
    if (e.kind == 5) {
        panel_hook_flag = 0;
        // Exclusives from port 4 are marked as internal while they are handled; the flag is
        // cleared again before the next event.
        internal_message = e.channel == 4;
        handle_sysex(sysex_area.get() + e.sysex_offset, int(e.sysex_length));
        internal_message = 0;
        return;
    }
    bool taken = false;
    if (four_part && int(e.channel) == four_part_channel)
        taken = four_part_event(e);
    // Several parts may share a channel, and each of them gets the event.
    if (!taken)
        for (int p = 0; p < 64; ++p)
            if (part(p)[0x04] == e.channel)
                dispatch_to_part(e, p);
    // Runs once after all parts have taken the note-on, so that it sees the voice setup work of
    // the whole group.
    if (e.kind == 1)
        tick_resync();
}

bool native_engine::four_part_event(const midi_event &e)
{
    if (e.kind == 3) {
        load_four_part_setup(four_part_bank, e.data1, false);
        return true;
    }
    if (e.kind != 2)
        return false;
    const int k = e.data1, v = e.data2;
    switch (k) {
    case 0:
        // Values other than 1 and 2 leave the bank alone, yet the message is still consumed.
        if (v == 1 || v == 2)
            four_part_bank = v - 1;
        return true;
    case 7: set_four_part_volume(v); return true;
    case 10: set_four_part_pan(v); return true;
    case 32: return true;
    default: break;
    }
    struct Map {
        uint8_t controller, layer_byte, address;
    };
    static constexpr Map kMap[] = {{71, 10, 0x19}, {72, 13, 0x1C}, {73, 11, 0x1A}, {74, 9, 0x18},
                                   {75, 12, 0x1B}, {76, 14, 0x15}, {77, 15, 0x16}, {78, 16, 0x17},
                                   {91, 6, 0x13},  {93, 5, 0x12},  {94, 7, 0x14}};
    for (const Map &m : kMap) {
        if (m.controller != k)
            continue;
        for (int layer = 0; layer < 4; ++layer) {
            // The controller acts as an offset around 64 on each layer's own value: a layer byte
            // of 80 with controller value 74 gives 90, while 120 with 100 gives 156 and is limited
            // to 127.
            int sum = v + edit_buffer[36 * layer + m.layer_byte] - 64;
            uint8_t value = uint8_t(std::clamp(sum, 0, 127));
            send_internal_xg(0x08, uint8_t(layer), m.address, &value, 1);
        }
        return true;
    }
    // Controllers outside the map go on to the parts that receive this channel.
    return false;
}

void native_engine::dispatch_to_part(const midi_event &e, int p)
{
    uint8_t *pr = part(p);
    switch (e.kind) {
    // No receive switch, mute or limit is tested here, so a key struck before such a setting
    // changed can still be released.
    case 0: vm.note_off(p, e.data1); break;
    case 1: {
        if (!pr[0x35] || ((part_mute_mask >> p) & 1))
            return;
        if (!in_limit(e.data1, pr[0x0F], pr[0x10]) || !in_limit(e.data2, pr[0x6D], pr[0x6E]))
            return;
        if (pr[0x07] && !vm.drum_note_accepted(p, e.data1))
            return;
        // Makes up for the 24 samples by which the note-on was queued early. What is taken back
        // afterwards is the slack as note_on leaves it, not a fixed 24.
        vm.clock += 24;
        vm.key_on_slack = 24;
        vm.note_on(p, e.data1, e.data2);
        vm.clock -= vm.key_on_slack;
        vm.key_on_slack = 0;
        break;
    }
    case 2: {
        const int k = e.data1;
        // Bank select and controllers from 120 up skip the receive switches below.
        if (k <= 119 && k != 0 && k != 32) {
            if (!pr[0x33])
                return;
            int sw = -1;
            switch (k) {
            case 1: sw = 0x38; break;
            case 6:
            case 38:
            case 96:
            // Data entry and increment or decrement obey the switch of whichever parameter kind
            // was selected last, NRPN (37) or RPN (36).
            case 97: sw = rpn[p][2] ? 0x37 : 0x36; break;
            case 7: sw = 0x39; break;
            case 10: sw = 0x3A; break;
            case 11: sw = 0x3B; break;
            case 64: sw = 0x3C; break;
            case 65: sw = 0x3D; break;
            case 66: sw = 0x3E; break;
            case 67: sw = 0x3F; break;
            default: break;
            }
            // A controller without a switch of its own depends on byte 33 alone.
            if (sw >= 0 && !pr[sw])
                return;
        }
        vm.control_change(p, k, e.data2);
        break;
    }
    case 3:
        if (!pr[0x32])
            return;
        pending_bank[p][2] = e.data1;
        // The pending bank bytes enter the part record here, together with the program, so the
        // voice lookup sees a matching set.
        pr[0x01] = pending_bank[p][0];
        pr[0x02] = pending_bank[p][1];
        pr[0x03] = e.data1;
        setup_part_program(p);
        break;
    case 4:
        if (!pr[0x30])
            return;
        pr[kPartBendMsb] = e.data2 >> 1;
        // The two 7-bit halves form a value from 0 to 16383, with the centre at 64 * 128 = 8192.
        vm.pitch_bend(p, e.data2 * 128 + e.data1);
        break;
    case 6:
        if (!pr[0x31])
            return;
        vm.part_channels[p].channel_pressure = e.data1;
        vm.update_part_modulation(p);
        break;
    case 7:
        if (!pr[0x34])
            return;
        vm.poly_pressure[p][e.data1 & 0x7F] = e.data2;
        vm.update_part_modulation(p);
        break;
    default: break;
    }
}

// Counts the tick steps that passed during the voice setup of a burst of notes and shifts the
// phase by those not yet applied. The pipeline times are in 1/64 samples; x and y are in quarter
// samples, and a step is 441 quarters.
void native_engine::tick_resync()
{
    voice_manager &m = vm;
    const int64_t S = int64_t(m.setup_pipeline), S0 = int64_t(m.pipeline_start);
    const int64_t A = m.tick_phase_a;
    int64_t x = 1764, y = 1764;
    if (S0 > 767) {
        x = ((S >> 4) & ~int64_t(3)) + 1800;
        y = ((S0 >> 4) & ~int64_t(3)) + 1720;
    }
    x -= 4 * A;
    y -= 4 * A;
    int64_t diff = x / 441 - y / 441;
    // The first boundary crossed is not counted. With A = 0, a start of 6400 and an end of 19200
    // give y = 2120 and x = 3000, which are steps 4 and 6, so t is 1.
    int64_t t = diff ? diff - 1 : 0;
    // Only steps beyond those already applied count, so later notes of the same burst do not shift
    // the phase twice.
    int64_t u = t - m.pipeline_ticks;
    const uint64_t w = uint64_t((S + 32) >> 6);
    if (u >= 1) {
        m.pipeline_ticks = int32_t(t);
        tick_phase = uint32_t((tick_phase + 441 * u) % 1764);
        set_tick_phases(tick_phase);
        m.tick_resync = 1;
        // The added 882 keeps a small negative difference positive before the remainder: -110
        // becomes 331.
        const uint64_t D = uint64_t((int64_t(m.tick_phase_a) - A + 441 * 2) % 441);
        delay_timers(m, w, D, false);
    }
    m.busy_until = uint64_t((S + 32) >> 6) + 5;
    if (m.tick_resync == 1) {
        for (int v = 0; v < kVoices; ++v) {
            if (!((m.burst_voices[v >> 6] >> (v & 63)) & 1))
                continue;
            voice_record &vr = m.voices[v];
            if (!vr.element)
                continue;
            int64_t base;
            if (vr.key_on_time > w)
                base = int64_t(vr.key_on_time) - 3;
            else
                base = std::max(int64_t(vr.allocated_at) - 3, S + 32 > 3903 ? int64_t(w) - 60 : 0);
            base = std::max<int64_t>(base, 0);
            // Each group of 32 voices ticks 441 quarter samples after the previous one: with
            // tick_phase_b at 0, voice 0 gets 0 and voice 40 gets 110.
            const int64_t g = ((int64_t(v / 32) * 441 + 2 + m.tick_phase_b) >> 2) % 441;
            // Finds the first time not before base that lies on the voice's 441-sample grid: base
            // 1000 with g 110 gives 992, which is too early, so 1433.
            int64_t k = base - base % 441 + g;
            if (k < base)
                k += 441;
            vr.peg_next_tick = uint64_t(k);
            if (!vr.legato && vr.feg_next_tick != 0) {
                const uint64_t feg = uint64_t(k) + uint64_t(vr.feg_first_delay);
                const int64_t delta = int64_t(feg) - int64_t(vr.feg_next_tick);
                vr.feg_next_tick = feg;
                vr.portamento_next_tick = uint64_t(int64_t(vr.portamento_next_tick) + delta);
                if (vr.random_next_time != kNever)
                    vr.random_next_time = uint64_t(int64_t(vr.random_next_time) + delta);
                if (vr.lfo_next_tick != kNever) {
                    // The LFO runs on every second grid point, with odd and even voices on
                    // opposite ones. For k - g = 882 and no first delay, an odd voice starts at
                    // feg and an even one 441 later.
                    const int64_t check = int64_t(feg) + ((v & 1) ? 882 : 441) - g;
                    vr.lfo_next_tick = feg + (check % 882 == 0 ? 0 : 441);
                }
            }
        }
    }
    // Cleared after every note-on, so the next resync realigns only voices marked since.
    m.burst_voices[0] = m.burst_voices[1] = 0;
}

void native_engine::shift_tick_phase(int k)
{
    const int64_t old_a = vm.tick_phase_a;
    tick_phase = uint32_t((tick_phase + 441u * uint32_t(k)) % 1764);
    set_tick_phases(tick_phase);
    const uint64_t D = uint64_t((int64_t(vm.tick_phase_a) - old_a + 882) % 441);
    // If the phase ends where it was, the timers still fit it. Otherwise only sounding voices are
    // moved, along with key-ons still ahead of the present sample.
    if (!D)
        return;
    const uint64_t w = sample_clock;
    delay_timers(vm, w, D, true);
}

} // namespace zez2000
