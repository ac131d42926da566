// GS system exclusive: assembly, GM System On, Roland DT1/RQ1 with checksum, the reset
// deferral, the system, part and controller-matrix address walks and the display messages.
#include <cstring>

#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

namespace {

enum sysex_outcome { SX_NOTHING, SX_NOT_OURS, SX_INTERRUPTED, SX_OVERFLOW, SX_BAD_CHECKSUM, SX_ROLAND, SX_GM_ON, SX_GM_OFF };

struct collected {
    int outcome = SX_NOTHING;
    uint8_t model = 0, command = 0;
    const uint8_t *address = nullptr; // first address byte
    int count = 0;                    // address and data bytes
};

collected collect_sysex(sysex_assembly &a, const event_record &ev, const engine_state &e)
{
    collected c;
    switch (ev.kind) {
    case EV_SYSEX_START:
        a.count = 0;
        a.overflow = 0;
        a.active = 1;
        return c;
    case EV_SYSEX_DATA:
        if (a.active) {
            if (a.count < sizeof a.buffer)
                a.buffer[a.count++] = ev.data1;
            else
                a.overflow = 1;
        }
        return c;
    case EV_SYSEX_INTERRUPTED:
        a.active = 0;
        a.count = 0;
        c.outcome = SX_INTERRUPTED;
        return c;
    case EV_SYSEX_END: break;
    default: return c;
    }
    bool was_active = a.active;
    a.active = 0;
    size_t n = a.count;
    a.count = 0;
    c.outcome = SX_NOT_OURS;
    if (!was_active || !e.rx_exclusive)
        return c;
    if (a.overflow) {
        c.outcome = SX_OVERFLOW;
        return c;
    }
    const uint8_t *b = a.buffer;
    if (n == 0)
        return c;
    if (n >= 3 && b[0] == 0x7E && b[1] == 0x7F && b[2] == 0x09) {
        if (n == 4 && b[3] == 0x01)
            c.outcome = SX_GM_ON;
        else if (n == 4 && b[3] == 0x02)
            c.outcome = SX_GM_OFF;
        return c;
    }
    size_t m = b[0] == 0x41 ? 1 : (n >= 3 && b[0] == 0 && b[1] == 0 && b[2] == 0x41) ? 3 : 0;
    if (m == 0 || n < m + 7)
        return c;
    if (b[m] != e.device_id)
        return c;
    uint8_t model = b[m + 1], command = b[m + 2];
    if ((model != 0x42 && model != 0x45) || (command != 0x11 && command != 0x12))
        return c;
    if (!e.ignore_checksum) {
        unsigned sum = 0;
        for (size_t i = m + 3; i < n; ++i)
            sum += b[i];
        if (sum % 128) {
            c.outcome = SX_BAD_CHECKSUM;
            return c;
        }
    }
    c.outcome = SX_ROLAND;
    c.model = model;
    c.command = command;
    c.address = b + m + 3;
    c.count = int(n - m - 4);
    return c;
}

bool reset_data_present(const engine_state &e) { return e.defaults_present && e.rhythm_present && e.preset_present; }

void request_reset(engine_state &e)
{
    if (!e.accept_reset)
        return;
    if (reset_data_present(e))
        e.reset_request = 1;
    else
        ++e.ignored;
}

// The address after 'a' in the 40 00 walk, or -1 past 7F.
int next_system_address(int a)
{
    switch (a) {
    case 0x00: return 0x04;
    case 0x04: return 0x05;
    case 0x05: return 0x06;
    case 0x06: return 0x7E;
    case 0x7E: return 0x7F;
    }
    return -1;
}

bool is_system_address(int a) { return a == 0 || a == 4 || a == 5 || a == 6 || a == 0x7E || a == 0x7F; }

// 40 00 aa; 'apply' false only walks to find a GS reset. Returns the outcome and, through
// 'reset', whether the walk met 7F = 00.
int parse_system_parameters(engine_state &e, const uint8_t *data, int n, int start, bool apply, bool &reset)
{
    reset = false;
    if (n <= 0)
        return PARAM_REJECTED;
    if (!is_system_address(start))
        return PARAM_IGNORED;
    system_params &s = e.sys;
    int a = start, i = 0;
    while (i < n) {
        if (a < 0)
            return PARAM_IGNORED;
        if (a == 0x00) {
            if (i != 0 || n != 4)
                return PARAM_REJECTED;
            int v = ((((data[0] & 0x0F) << 4) | data[1]) << 8) + (((data[2] & 0x0F) << 4) | data[3]);
            if (apply)
                s.master_tune = uint16_t(v < 24 ? 24 : v > 2024 ? 2024 : v);
            i += 4;
        } else {
            uint8_t v = data[i++];
            if (a == 0x7F && v == 0) {
                reset = true;
                if (apply) {
                    s.param_7f = 0;
                    request_reset(e);
                }
                return PARAM_OK;
            }
            if (apply) {
                switch (a) {
                case 0x04: s.master_volume = v; break;
                case 0x05: s.master_key_shift = uint8_t(v < 40 ? 40 : v > 88 ? 88 : v); break;
                case 0x06: s.master_pan = uint8_t(v <= 1 ? 1 : v); break;
                case 0x7E: s.portamento_cc = v; break;
                case 0x7F: s.param_7f = v; break;
                }
            }
        }
        a = next_system_address(a);
    }
    return PARAM_OK;
}

int apply_system_block(engine_state &e, const uint8_t *data, int n, int start)
{
    if (n <= 0)
        return PARAM_REJECTED;
    system_params &s = e.sys;
    if (start == 0x00) {
        if (n != 16)
            return PARAM_REJECTED;
        for (int i = 0; i < 16; ++i)
            s.patch_name[i] = char(data[i] < 0x21 ? 0x20 : data[i]);
        return PARAM_OK;
    }
    if (start == 0x10) {
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += data[i];
        if (n != 16 || sum > 24)
            return PARAM_REJECTED;
        std::memcpy(s.voice_reserve, data, 16);
        return PARAM_OK;
    }
    int a = start, i = 0;
    if (a == 0x20) {
        s.steal_start = uint8_t(data[0] < 15 ? data[0] : 15);
        i = 1;
        a = 0x30;
        if (i == n)
            return PARAM_OK;
    }
    if (a < 0x30 || a > 0x3F || !e.effects_present)
        return PARAM_IGNORED;
    bool reverb = false, chorus = false;
    int outcome = PARAM_OK;
    for (; i < n; ++i) {
        if (a == 0x37 || a > 0x3F) {
            outcome = PARAM_IGNORED;
            break;
        }
        uint8_t v = data[i];
        if (a == 0x30) {
            s.reverb_macro = uint8_t(v < 7 ? v : 7);
            std::memcpy(s.reverb, e.effects_table + FX_REVERB_MACROS + 6 * s.reverb_macro, 6);
            reverb = true;
        } else if (a <= 0x36) {
            int limit = a <= 0x32 ? 7 : 127;
            s.reverb[a - 0x31] = uint8_t(v < limit ? v : limit);
            reverb = true;
        } else if (a == 0x38) {
            s.chorus_macro = uint8_t(v < 7 ? v : 7);
            std::memcpy(s.chorus, e.effects_table + FX_CHORUS_MACROS + 7 * s.chorus_macro, 7);
            chorus = true;
        } else {
            int limit = a == 0x39 ? 7 : 127;
            s.chorus[a - 0x39] = uint8_t(v < limit ? v : limit);
            chorus = true;
        }
        a = a == 0x36 ? 0x38 : a + 1;
    }
    if (reverb)
        latch_reverb_params(e.reverb, s.reverb);
    if (chorus)
        latch_chorus_params(e.chorus, s.chorus);
    return outcome;
}

int apply_system_parameters(engine_state &e, const uint8_t *address, int count)
{
    if (address[0] != 0x40 || (address[1] != 0x00 && address[1] != 0x01))
        return PARAM_IGNORED;
    const uint8_t *data = address + 3;
    int n = count - 3;
    if (address[1] == 0x00) {
        bool reset;
        return parse_system_parameters(e, data, n, address[2], true, reset);
    }
    return apply_system_block(e, data, n, address[2]);
}

int apply_controller_matrix(engine_state &e, const uint8_t *address, int count)
{
    int n = count - 3;
    if (n <= 0)
        return PARAM_REJECTED;
    static constexpr int kRow[6] = {SRC_MODULATION, SRC_PITCH_BEND, SRC_CHANNEL_PRESSURE, SRC_POLY_PRESSURE, SRC_CC1,
                                    SRC_CC2};
    part_block &b = e.blocks[address[1] & 15];
    int a = address[2];
    for (int i = 0; i < n; ++i) {
        if (a > 0x5A || (a & 15) > 0x0A)
            return PARAM_IGNORED;
        int d = a & 15;
        uint8_t v = address[3 + i];
        if (d == 0)
            v = uint8_t(v < 40 ? 40 : v > 88 ? 88 : v);
        b.matrix[kRow[a >> 4]][d] = v;
        a = d == 0x0A ? (a & 0xF0) + 0x10 : a + 1;
    }
    return PARAM_OK;
}

// The switch of a receive-switch address 03-12.
constexpr uint16_t kSwitchOf[16] = {RX_PITCH_BEND, RX_CHANNEL_PRESSURE, RX_PROGRAM_CHANGE, RX_CONTROL_CHANGE,
                                    RX_POLY_PRESSURE, RX_NOTE, RX_RPN, RX_NRPN, RX_MODULATION, RX_VOLUME,
                                    RX_PANPOT, RX_EXPRESSION, RX_HOLD1, RX_PORTAMENTO, RX_SOSTENUTO, RX_SOFT};

void set_rhythm_mode(engine_state &e, int part, int mode)
{
    part_record &r = e.parts[part];
    part_channel &c = e.channels[part];
    r.bank = r.bank_select = 0;
    c.flags = uint8_t((c.flags & 0x8F) | (mode == 1 ? 0x30 : mode == 2 ? 0x50 : 0));
    e.drum_set_invalid[part] = 0;
    if (mode == 1 || mode == 2) {
        int program = e.map_program[mode - 1];
        r.program = uint8_t(program);
        int effective = program;
        const uint8_t *header = e.rhythm;
        if (program <= 63 && header[program] == 255) {
            int g = program & ~7;
            int capital = header[g] != 255 ? g : 0;
            if (header[capital] < 14)
                effective = capital;
        }
        e.drum_program[part] = uint8_t(effective);
        return;
    }
    r.program = 0;
    uint32_t w = preset_lookup(e, 0, 0);
    e.instrument_word[part] = w;
    if (w & 0x10000) {
        int steal = instrument_steal_mode(e, w & 0xFFFF);
        if (steal >= 0)
            e.sys.steal_mode[part] = uint8_t(steal);
    }
}

int apply_part_parameters(engine_state &e, const uint8_t *address, int count)
{
    const int part = address[1] & 15;
    const uint8_t *data = address + 3;
    const int n = count - 3;
    part_record r = e.parts[part];
    part_channel c = e.channels[part];
    uint8_t cc[2] = {e.blocks[part].cc_number[0], e.blocks[part].cc_number[1]};
    voice_op ops[4];
    int op_count = 0;
    int outcome = PARAM_OK;
    bool channel_written = false, tone_written = false;
    int rhythm_mode = -1;
    const int start = address[2];
    int a = start, i = 0;
    if (n <= 0)
        outcome = PARAM_REJECTED;
    while (outcome == PARAM_OK && i < n) {
        uint8_t v = data[i];
        int next;
        if (a == 0x00 || a == 0x17 || a == 0x40) {
            int need = a == 0x00 ? 2 : a == 0x17 ? 2 : 12;
            if (a != start || n != need) {
                outcome = PARAM_REJECTED;
                break;
            }
            if (a == 0x00) {
                r.bank = r.bank_select = data[0];
                r.program = data[1];
                tone_written = true;
                if (!(c.flags & 0x10)) {
                    uint32_t w = preset_lookup(e, r.bank, r.program);
                    uint32_t cur = e.instrument_word[part];
                    if ((w & 0x10000) && (!(cur & 0x10000) || (cur & 0xFFFF) != (w & 0xFFFF)))
                        ops[op_count++] = make_instrument_op(part, uint16_t(w));
                }
            } else if (a == 0x17) {
                int f = ((data[0] << 4) + data[1]) & 0xFF;
                r.pitch_fine = uint8_t(f < 8 ? 8 : f > 248 ? 248 : f);
            } else {
                std::memcpy(r.scale_tuning, data, 12);
            }
            i = n;
            break;
        }
        if (a == 0x02) {
            c.channel = uint8_t(v < 16 ? v : 16);
            if (!channel_written) {
                ops[op_count++] = make_reset_controllers_op(part);
                ops[op_count++] = make_notes_off_op(0, part);
            }
            channel_written = true;
            next = 0x03;
        } else if (a >= 0x03 && a <= 0x12) {
            uint16_t bit = kSwitchOf[a - 0x03];
            c.rx = uint16_t(v ? c.rx | bit : c.rx & ~bit);
            next = a + 1;
        } else if (a == 0x13) {
            bool poly = v != 0;
            if (poly != bool(c.flags & 0x80))
                ops[op_count++] = make_mode_op(part, poly);
            c.flags = uint8_t(poly ? c.flags | 0x80 : c.flags & ~0x80);
            next = 0x14;
        } else if (a == 0x14) {
            c.flags = uint8_t((c.flags & ~0x03) | (v < 2 ? v : 2));
            next = 0x15;
        } else if (a == 0x15) {
            if (!e.rhythm_present) {
                outcome = PARAM_IGNORED;
                break;
            }
            rhythm_mode = v < 2 ? v : 2;
            next = 0x16;
        } else if (a == 0x16) {
            r.key_shift = uint8_t(v < 40 ? 40 : v > 88 ? 88 : v);
            next = 0x17;
        } else if (a >= 0x19 && a <= 0x22) {
            switch (a) {
            case 0x19: r.level = v; break;
            case 0x1A: r.vel_depth = v; break;
            case 0x1B: r.vel_offset = v; break;
            case 0x1C: r.pan = v; break;
            case 0x1D: r.key_low = v; break;
            case 0x1E: r.key_high = v; break;
            case 0x1F: cc[0] = v; break;
            case 0x20: cc[1] = v; break;
            case 0x21: r.chorus = v; break;
            case 0x22: r.reverb = v; break;
            }
            next = a == 0x22 ? 0x30 : a + 1;
        } else if (a >= 0x30 && a <= 0x37) {
            int high = a == 0x32 ? 80 : 114;
            r.tone_modify[a - 0x30] = uint8_t(v < 14 ? 14 : v > high ? high : v);
            next = a == 0x37 ? 0x40 : a + 1;
        } else {
            outcome = PARAM_IGNORED;
            break;
        }
        ++i;
        a = next;
    }
    if (!voice_ops_fit(e, op_count))
        return RESULT_RETRY;
    queue_voice_ops(e, ops, op_count, e.engine_time);
    e.parts[part] = r;
    e.channels[part] = c;
    e.blocks[part].cc_number[0] = cc[0];
    e.blocks[part].cc_number[1] = cc[1];
    if (channel_written)
        reset_part_controllers(e, part);
    if (tone_written) {
        if (e.channels[part].flags & 0x10) {
            assign_part_tone(e, part, r.program, r.bank);
        } else {
            e.instrument_word[part] = preset_lookup(e, r.bank, r.program);
            if (!e.preset_present && r.bank != 0)
                ++e.ignored;
        }
    }
    if (rhythm_mode >= 0)
        set_rhythm_mode(e, part, rhythm_mode);
    if (outcome == PARAM_IGNORED)
        ++e.ignored;
    else if (outcome == PARAM_REJECTED)
        ++e.rejected;
    refresh_voice_parameters(e);
    return RESULT_CONSUMED;
}

void count_outcome(engine_state &e, int outcome)
{
    if (outcome == PARAM_IGNORED)
        ++e.ignored;
    else if (outcome == PARAM_REJECTED)
        ++e.rejected;
}

void handle_display(engine_state &e, const collected &c)
{
    const uint8_t *addr = c.address;
    int n = c.count - 3;
    display_area &d = e.display;
    if (addr[0] == 0x10 && addr[1] == 0x00 && addr[2] == 0x00 && n >= 1 && n <= 32) {
        for (int i = 0; i < n; ++i)
            d.text[i] = addr[3 + i] <= 0x20 ? 0x20 : addr[3 + i];
        d.text_length = uint8_t(n);
        ++d.text_count;
        push_display_message(e, 0);
    } else if (addr[0] == 0x10 && addr[1] == 0x01 && addr[2] == 0x00 && n == 64) {
        std::memcpy(d.dots, addr + 3, 64);
        ++d.dot_count;
        push_display_message(e, 1);
    } else {
        ++e.rejected;
    }
}

} // namespace

bool voice_work_outstanding(const engine_state &e)
{
    const voice_section &vs = e.vs;
    if (vs.op_count || vs.pending.active || vs.request_pending || vs.job.valid || vs.reservation.state == 1 ||
        vs.reservation.state == 2)
        return true;
    for (const command_fields &f : vs.shadow)
        if (f.command)
            return true;
    return false;
}

void push_display_message(engine_state &e, int kind)
{
    display_ring &ring = e.display_messages;
    ++ring.count;
    display_message &m = ring.slots[ring.count % 64];
    std::memset(&m, 0, sizeof m);
    m.time = e.engine_time;
    m.kind = uint8_t(kind);
    if (kind == 0) {
        m.length = e.display.text_length;
        std::memcpy(m.data, e.display.text, 32);
        ring.latest_text = m;
    } else {
        std::memcpy(m.data, e.display.dots, 64);
        ring.latest_dots = m;
    }
}

int handle_sysex_event(engine_state &e, const event_record &ev, bool deferred)
{
    if (ev.kind != EV_SYSEX_END) {
        collect_sysex(e.sysex, ev, e);
        return RESULT_CONSUMED;
    }
    // Trial stage on a copy: a handler that answers retry leaves the real state untouched.
    sysex_assembly trial = e.sysex;
    collected t = collect_sysex(trial, ev, e);
    if (t.outcome == SX_ROLAND && t.model == 0x42) {
        if (t.command == 0x11) {
            collect_sysex(e.sysex, ev, e);
            return RESULT_CONSUMED;
        }
        if (t.count >= 3 && t.address[0] == 0x48) {
            int r = apply_bulk_dump(e, t.address, t.count);
            if (r == RESULT_RETRY)
                return r;
            collect_sysex(e.sysex, ev, e);
            return RESULT_CONSUMED;
        }
        if (t.count >= 3 && t.address[0] == 0x40 && (t.address[1] & 0xF0) == 0x10) {
            int r = apply_part_parameters(e, t.address, t.count);
            if (r == RESULT_RETRY)
                return r;
            collect_sysex(e.sysex, ev, e);
            return RESULT_CONSUMED;
        }
    }
    if (e.accept_reset && (!deferred || voice_work_outstanding(e))) {
        bool reset = t.outcome == SX_GM_ON;
        if (t.outcome == SX_ROLAND && t.model == 0x42 && t.command == 0x12 && t.count >= 3 && t.address[0] == 0x40 &&
            t.address[1] == 0x00)
            parse_system_parameters(e, t.address + 3, t.count - 3, t.address[2], false, reset);
        if (reset)
            return RESULT_RETRY;
    }

    collected c = collect_sysex(e.sysex, ev, e);
    switch (c.outcome) {
    case SX_OVERFLOW:
    case SX_BAD_CHECKSUM: ++e.rejected; break;
    case SX_GM_ON: request_reset(e); break;
    case SX_ROLAND:
        if (c.model == 0x45) {
            if (c.command == 0x12)
                handle_display(e, c);
            else
                ++e.ignored;
            break;
        }
        if (c.count < 3) {
            ++e.rejected;
            break;
        }
        if (c.address[0] == 0x40 && (c.address[1] & 0xF0) == 0x20)
            count_outcome(e, apply_controller_matrix(e, c.address, c.count));
        else if ((c.address[0] == 0x41 || c.address[0] == 0x49) && e.rhythm_present)
            count_outcome(e, apply_drum_setup(e, c.address, c.count));
        else
            count_outcome(e, apply_system_parameters(e, c.address, c.count));
        refresh_voice_parameters(e);
        break;
    default: break;
    }
    return RESULT_CONSUMED;
}

} // namespace sc55
