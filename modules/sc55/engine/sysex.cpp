// GS system exclusive: assembly, GM System On, Roland DT1/RQ1 with checksum, the reset
// deferral, the system, part and controller-matrix address walks and the display messages.
#include <cstring>

#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

namespace {

// Only overflow and a bad checksum count as rejected in handleSysexEvent; not ours, interrupted
// and GM off pass without touching a counter.
enum SysexOutcome { kSxNothing, kSxNotOurs, kSxInterrupted, kSxOverflow, kSxBadChecksum, kSxRoland, kSxGmOn, kSxGmOff };

// The address points into the buffer of the assembly it was collected from, so it holds only while
// that assembly exists and no new message is written into it.
struct Collected {
    int outcome = kSxNothing;
    uint8_t model = 0, command = 0;
    const uint8_t *address = nullptr; // first address byte
    int count = 0;                    // address and data bytes
};

// Start clears the assembly, data bytes pile up, and the end event judges the whole message. The
// end clears active and count before any test, so a message is used up whatever its outcome, while
// the bytes stay in the buffer for the returned address.
Collected collect_sysex(SysexAssembly &a, const EventRecord &ev, const engine_state &e)
{
    Collected c;
    switch (ev.kind) {
    case kEvSysexStart:
        a.count = 0;
        a.overflow = 0;
        a.active = 1;
        return c;
    case kEvSysexData:
        if (a.active) {
            // Bytes past the buffer are dropped but remembered in overflow, so the end event
            // refuses the message instead of acting on a cut one.
            if (a.count < sizeof a.buffer)
                a.buffer[a.count++] = ev.data1;
            else
                a.overflow = 1;
        }
        return c;
    case kEvSysexInterrupted:
        a.active = 0;
        a.count = 0;
        c.outcome = kSxInterrupted;
        return c;
    case kEvSysexEnd: break;
    default: return c;
    }
    bool was_active = a.active;
    a.active = 0;
    size_t n = a.count;
    a.count = 0;
    c.outcome = kSxNotOurs;
    if (!was_active || !e.rx_exclusive)
        return c;
    if (a.overflow) {
        c.outcome = kSxOverflow;
        return c;
    }
    const uint8_t *b = a.buffer;
    if (n == 0)
        return c;
    // The GM messages must be exactly four bytes long and use device 7F; they are matched before
    // the Roland tests, so the unit's own device_id does not matter to them.
    if (n >= 3 && b[0] == 0x7E && b[1] == 0x7F && b[2] == 0x09) {
        if (n == 4 && b[3] == 0x01)
            c.outcome = kSxGmOn;
        else if (n == 4 && b[3] == 0x02)
            c.outcome = kSxGmOff;
        return c;
    }
    // m is the length of the manufacturer id: 1 for 41, 3 for 00 00 41. After it come device,
    // model and command, three address bytes and a checksum, which makes m + 7 the shortest
    // message accepted.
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
        // Address, data and checksum byte must add up to a multiple of 128. For 40 00 7F 00 41 the
        // sum is 64 + 0 + 127 + 0 + 65 = 256, which passes.
        for (size_t i = m + 3; i < n; ++i)
            sum += b[i];
        if (sum % 128) {
            c.outcome = kSxBadChecksum;
            return c;
        }
    }
    c.outcome = kSxRoland;
    c.model = model;
    c.command = command;
    c.address = b + m + 3;
    // Takes off the id, device, model, command and checksum. The nine bytes 41 10 42 12 40 00 7F
    // 00 41 leave 9 - 1 - 4 = 4: three address bytes and one data byte.
    c.count = int(n - m - 4);
    return c;
}

bool resetDataPresent(const engine_state &e) { return e.defaults_present && e.rhythm_present && e.preset_present; }

// Only raises the request flag; no state is reset here. With accept_reset off the request is
// dropped without a count, while missing data tables make it count as ignored.
void requestReset(engine_state &e)
{
    if (!e.accept_reset)
        return;
    if (resetDataPresent(e))
        e.reset_request = 1;
    else
        ++e.ignored;
}

// The address after 'a' in the 40 00 walk, or -1 past 7F.
int nextSystemAddress(int a)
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

bool isSystemAddress(int a) { return a == 0 || a == 4 || a == 5 || a == 6 || a == 0x7E || a == 0x7F; }

// 40 00 aa; 'apply' false only walks to find a GS reset. Returns the outcome and, through
// 'reset', whether the walk met 7F = 00.
int parse_system_parameters(engine_state &e, const uint8_t *data, int n, int start, bool apply, bool &reset)
{
    reset = false;
    if (n <= 0)
        return kParamRejected;
    if (!isSystemAddress(start))
        return kParamIgnored;
    SystemParams &s = e.sys;
    int a = start, i = 0;
    while (i < n) {
        if (a < 0)
            return kParamIgnored;
        if (a == 0x00) {
            // Master tune must be a message of its own with four nibbles. 00 04 00 00 gives 4 << 8
            // = 1024, the middle of the accepted range 24 to 2024.
            if (i != 0 || n != 4)
                return kParamRejected;
            int v = ((((data[0] & 0x0F) << 4) | data[1]) << 8) + (((data[2] & 0x0F) << 4) | data[3]);
            if (apply)
                s.master_tune = uint16_t(v < 24 ? 24 : v > 2024 ? 2024 : v);
            i += 4;
        } else {
            uint8_t v = data[i++];
            // A GS reset ends the walk at once: bytes before it in the run have already been
            // applied, bytes after it are dropped.
            if (a == 0x7F && v == 0) {
                reset = true;
                if (apply) {
                    s.param_7f = 0;
                    requestReset(e);
                }
                return kParamOk;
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
        a = nextSystemAddress(a);
    }
    return kParamOk;
}

// Handles the 40 01 addresses. The patch name and the voice reserve are taken only as whole blocks
// of 16 bytes, while 20 and 30 to 3F may be written as a run that moves on by itself.
int apply_system_block(engine_state &e, const uint8_t *data, int n, int start)
{
    if (n <= 0)
        return kParamRejected;
    SystemParams &s = e.sys;
    if (start == 0x00) {
        if (n != 16)
            return kParamRejected;
        for (int i = 0; i < 16; ++i)
            s.patch_name[i] = char(data[i] < 0x21 ? 0x20 : data[i]);
        return kParamOk;
    }
    if (start == 0x10) {
        int sum = 0;
        for (int i = 0; i < n; ++i)
            sum += data[i];
        // The reserve is all or nothing: 16 values adding up to at most 24, otherwise the old one
        // stays in place.
        if (n != 16 || sum > 24)
            return kParamRejected;
        std::memcpy(s.voice_reserve, data, 16);
        return kParamOk;
    }
    int a = start, i = 0;
    // A run that starts at 20 goes on at 30, so its second byte is the reverb macro. The
    // steal_start stored here stays even if the effect bytes after it are then ignored.
    if (a == 0x20) {
        s.steal_start = uint8_t(data[0] < 15 ? data[0] : 15);
        i = 1;
        a = 0x30;
        if (i == n)
            return kParamOk;
    }
    if (a < 0x30 || a > 0x3F || !e.effects_present)
        return kParamIgnored;
    bool reverb = false, chorus = false;
    int outcome = kParamOk;
    for (; i < n; ++i) {
        // The walk steps from 36 to 38, so 37 is met only as a start address. Leaving by break
        // rather than return lets the bytes already written still reach the latches.
        if (a == 0x37 || a > 0x3F) {
            outcome = kParamIgnored;
            break;
        }
        uint8_t v = data[i];
        if (a == 0x30) {
            s.reverb_macro = uint8_t(v < 7 ? v : 7);
            // A macro overwrites all six reverb values, and later bytes of the same run then
            // change single ones: 04 05 sent to 30 loads macro 4 and sets reverb[0] to 5.
            std::memcpy(s.reverb, e.effects_table + kFxReverbMacros + 6 * s.reverb_macro, 6);
            reverb = true;
        } else if (a <= 0x36) {
            int limit = a <= 0x32 ? 7 : 127;
            s.reverb[a - 0x31] = uint8_t(v < limit ? v : limit);
            reverb = true;
        } else if (a == 0x38) {
            s.chorus_macro = uint8_t(v < 7 ? v : 7);
            std::memcpy(s.chorus, e.effects_table + kFxChorusMacros + 7 * s.chorus_macro, 7);
            chorus = true;
        } else {
            int limit = a == 0x39 ? 7 : 127;
            s.chorus[a - 0x39] = uint8_t(v < limit ? v : limit);
            chorus = true;
        }
        a = a == 0x36 ? 0x38 : a + 1;
    }
    // Latched once after the loop, so a run that writes several values hands them over together.
    if (reverb)
        latch_reverb_params(e.reverb, s.reverb);
    if (chorus)
        latch_chorus_params(e.chorus, s.chorus);
    return outcome;
}

// Also the last stop for addresses no other handler claims, such as drum setup when the rhythm
// data is absent; anything but 40 00 and 40 01 is answered as ignored.
int apply_system_parameters(engine_state &e, const uint8_t *address, int count)
{
    if (address[0] != 0x40 || (address[1] != 0x00 && address[1] != 0x01))
        return kParamIgnored;
    const uint8_t *data = address + 3;
    int n = count - 3;
    if (address[1] == 0x00) {
        bool reset;
        return parse_system_parameters(e, data, n, address[2], true, reset);
    }
    return apply_system_block(e, data, n, address[2]);
}

// The high nibble of the last address byte picks the source through kRow and the low nibble the
// column, 0 to 0A. A run may cross sources and stops after 5A; values written before an address
// that is ignored are kept.
int apply_controller_matrix(engine_state &e, const uint8_t *address, int count)
{
    int n = count - 3;
    if (n <= 0)
        return kParamRejected;
    static constexpr int kRow[6] = {kSrcModulation,   kSrcPitchBend, kSrcChannelPressure,
                                    kSrcPolyPressure, kSrcCc1,       kSrcCc2};
    part_block &b = e.blocks[address[1] & 15];
    int a = address[2];
    for (int i = 0; i < n; ++i) {
        if (a > 0x5A || (a & 15) > 0x0A)
            return kParamIgnored;
        int d = a & 15;
        uint8_t v = address[3 + i];
        // Column 0 is limited to 40 to 88, which is 64 plus or minus 24; the other columns take
        // the byte as it comes.
        if (d == 0)
            v = uint8_t(v < 40 ? 40 : v > 88 ? 88 : v);
        b.matrix[kRow[a >> 4]][d] = v;
        // After column 0A the walk skips to the next source: 1A is followed by 20.
        a = d == 0x0A ? (a & 0xF0) + 0x10 : a + 1;
    }
    return kParamOk;
}

// The switch of a receive-switch address 03-12.
constexpr uint16_t kSwitchOf[16] = {kRxPitchBend,     kRxChannelPressure,
                                    kRxProgramChange, kRxControlChange,
                                    kRxPolyPressure,  kRxNote,
                                    kRxRpn,           kRxNrpn,
                                    kRxModulation,    kRxVolume,
                                    kRxPanpot,        kRxExpression,
                                    kRxHold1,         kRxPortamento,
                                    kRxSostenuto,     kRxSoft};

void set_rhythm_mode(engine_state &e, int part, int mode)
{
    part_record &r = e.parts[part];
    part_channel &c = e.channels[part];
    r.bank = r.bank_select = 0;
    // The mask 0x8F clears bits 4 to 6. Both rhythm modes set bit 4, which the tone code tests as
    // 0x10, and bit 5 or bit 6 tells mode 1 from mode 2.
    c.flags = uint8_t((c.flags & 0x8F) | (mode == 1 ? 0x30 : mode == 2 ? 0x50 : 0));
    e.drum_set_invalid[part] = 0;
    if (mode == 1 || mode == 2) {
        int program = e.map_program[mode - 1];
        r.program = uint8_t(program);
        int effective = program;
        const uint8_t *header = e.rhythm;
        // A program whose header entry is 255 falls back to the first of its group of eight, and
        // then to 0. For program 26 that means 24, or 0 if entry 24 is also 255. The part record
        // keeps 26; only drum_program gets the replacement.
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
    uint32_t w = presetLookup(e, 0, 0);
    e.instrument_word[part] = w;
    // Bit 16 must be set before the low 16 bits are used as an instrument number. A negative steal
    // mode leaves the part's present one alone.
    if (w & 0x10000) {
        int steal = instrumentStealMode(e, w & 0xFFFF);
        if (steal >= 0)
            e.sys.steal_mode[part] = uint8_t(steal);
    }
}

// A part parameter message applied to copies of the part's records, written back whole.
struct PartWrite {
    PartWrite(const engine_state &e, int p)
        : part(p), r(e.parts[p]), c(e.channels[p]), cc{e.blocks[p].cc_number[0], e.blocks[p].cc_number[1]}
    {
    }
    const int part;
    part_record r;
    part_channel c;
    uint8_t cc[2];
    // Four entries are enough: a run only climbs through the addresses, so it adds at most two
    // operations for the channel and one for the mode, and a tone number travels alone with one.
    VoiceOp ops[4];
    int op_count = 0;
    int outcome = kParamOk;
    bool channel_written = false, tone_written = false;
    // Stays -1 when the message holds no rhythm mode, and commitPartWrite then leaves the mode
    // alone.
    int rhythm_mode = -1;
};

// Parameters 19h-22h in address order: part record bytes, with the two controller numbers
// (1Fh, 20h) between them.
constexpr uint8_t part_record::*kPartBytes[10] = {&part_record::level,
                                                  &part_record::vel_depth,
                                                  &part_record::vel_offset,
                                                  &part_record::pan,
                                                  &part_record::key_low,
                                                  &part_record::key_high,
                                                  nullptr,
                                                  nullptr,
                                                  &part_record::chorus,
                                                  &part_record::reverb};
constexpr int kFirstControllerNumber = 0x1F;

// The parameters that take a message of their own (00h tone number, 17h pitch fine tune, 40h
// scale tuning): true when the message has exactly their bytes.
bool writeWholeParameter(const engine_state &e, PartWrite &w, int a, const uint8_t *data, int n)
{
    int need = a == 0x00 ? 2 : a == 0x17 ? 2 : 12;
    if (n != need)
        return false;
    if (a == 0x00) {
        w.r.bank = w.r.bank_select = data[0];
        w.r.program = data[1];
        w.tone_written = true;
        // Rhythm parts skip this, as their tone goes through assign_part_tone at commit. For other
        // parts an operation is queued only if the lookup succeeds and names a different
        // instrument from the current one.
        if (!(w.c.flags & 0x10)) {
            uint32_t word = presetLookup(e, w.r.bank, w.r.program);
            uint32_t cur = e.instrument_word[w.part];
            if ((word & 0x10000) && (!(cur & 0x10000) || (cur & 0xFFFF) != (word & 0xFFFF)))
                w.ops[w.op_count++] = makeInstrumentOp(w.part, uint16_t(word));
        }
    } else if (a == 0x17) {
        // Two nibbles form the value: 08 00 gives 128, the middle of the range 8 to 248.
        int f = ((data[0] << 4) + data[1]) & 0xFF;
        w.r.pitch_fine = uint8_t(f < 8 ? 8 : f > 248 ? 248 : f);
    } else {
        std::memcpy(w.r.scale_tuning, data, 12);
    }
    return true;
}

// One byte of a run of parameters: the address of the next one, or -1 when the address takes
// no byte here (the outcome says why).
int writePartByte(const engine_state &e, PartWrite &w, int a, uint8_t v)
{
    if (a == 0x02) {
        // Anything above 15 becomes 16, which lies outside the sixteen MIDI channels numbered 0 to
        // 15.
        w.c.channel = uint8_t(v < 16 ? v : 16);
        if (!w.channel_written) {
            w.ops[w.op_count++] = makeResetControllersOp(w.part);
            w.ops[w.op_count++] = makeNotesOffOp(0, w.part);
        }
        w.channel_written = true;
        return 0x03;
    }
    if (a >= 0x03 && a <= 0x12) {
        uint16_t bit = kSwitchOf[a - 0x03];
        w.c.rx = uint16_t(v ? w.c.rx | bit : w.c.rx & ~bit);
        return a + 1;
    }
    if (a == 0x13) {
        bool poly = v != 0;
        // The comparison uses the copy's old flag, so it must come before the flag is rewritten;
        // sending the mode already in force queues nothing.
        if (poly != bool(w.c.flags & 0x80))
            w.ops[w.op_count++] = makeModeOp(w.part, poly);
        w.c.flags = uint8_t(poly ? w.c.flags | 0x80 : w.c.flags & ~0x80);
        return 0x14;
    }
    if (a == 0x14) {
        w.c.flags = uint8_t((w.c.flags & ~0x03) | (v < 2 ? v : 2));
        return 0x15;
    }
    if (a == 0x15) {
        if (!e.rhythm_present) {
            w.outcome = kParamIgnored;
            return -1;
        }
        // Only noted here. set_rhythm_mode changes the real records, so it has to wait until the
        // copies are back or they would overwrite its work.
        w.rhythm_mode = v < 2 ? v : 2;
        return 0x16;
    }
    if (a == 0x16) {
        w.r.key_shift = uint8_t(v < 40 ? 40 : v > 88 ? 88 : v);
        return 0x17;
    }
    if (a >= 0x19 && a <= 0x22) {
        if (uint8_t part_record::*field = kPartBytes[a - 0x19])
            w.r.*field = v;
        else
            w.cc[a - kFirstControllerNumber] = v;
        return a == 0x22 ? 0x30 : a + 1;
    }
    if (a >= 0x30 && a <= 0x37) {
        int high = a == 0x32 ? 80 : 114;
        w.r.tone_modify[a - 0x30] = uint8_t(v < 14 ? 14 : v > high ? high : v);
        return a == 0x37 ? 0x40 : a + 1;
    }
    w.outcome = kParamIgnored;
    return -1;
}

// Writes the copies back, queues the voice operations and applies what follows from them.
void commitPartWrite(engine_state &e, const PartWrite &w)
{
    const int part = w.part;
    queueVoiceOps(e, w.ops, w.op_count);
    e.parts[part] = w.r;
    e.channels[part] = w.c;
    e.blocks[part].cc_number[0] = w.cc[0];
    e.blocks[part].cc_number[1] = w.cc[1];
    if (w.channel_written)
        resetPartControllers(e, part);
    if (w.tone_written) {
        if (e.channels[part].flags & 0x10) {
            assign_part_tone(e, part, w.r.program, w.r.bank);
        } else {
            e.instrument_word[part] = presetLookup(e, w.r.bank, w.r.program);
            if (!e.preset_present && w.r.bank != 0)
                ++e.ignored;
        }
    }
    if (w.rhythm_mode >= 0)
        set_rhythm_mode(e, part, w.rhythm_mode);
    // The outcome is counted here because apply_part_parameters reports only retry or consumed to
    // its caller.
    if (w.outcome == kParamIgnored)
        ++e.ignored;
    else if (w.outcome == kParamRejected)
        ++e.rejected;
    refresh_voice_parameters(e);
}

// Runs the message against copies and commits only if its voice operations fit. On retry nothing
// in the engine has changed, so the same event can be presented again.
int apply_part_parameters(engine_state &e, const uint8_t *address, int count)
{
    PartWrite w(e, address[1] & 15);
    const uint8_t *data = address + 3;
    const int n = count - 3;
    const int start = address[2];
    if (n <= 0)
        w.outcome = kParamRejected;
    for (int a = start, i = 0; w.outcome == kParamOk && i < n; ++i) {
        if (a == 0x00 || a == 0x17 || a == 0x40) {
            // An error further on does not undo earlier bytes. Two bytes sent to 16 store the key
            // shift, then reach 17, which is not the start address: the message counts as
            // rejected, yet the key shift is committed.
            if (a != start || !writeWholeParameter(e, w, a, data, n))
                w.outcome = kParamRejected;
            break;
        }
        a = writePartByte(e, w, a, data[i]);
        if (a < 0)
            break;
    }
    if (!voiceOpsFit(e, w.op_count))
        return kResultRetry;
    commitPartWrite(e, w);
    return kResultConsumed;
}

void countOutcome(engine_state &e, int outcome)
{
    if (outcome == kParamIgnored)
        ++e.ignored;
    else if (outcome == kParamRejected)
        ++e.rejected;
}

// Text takes 1 to 32 bytes and the dot picture exactly 64; other addresses or lengths count as
// rejected. A short text leaves older characters behind it in the display area, so text_length
// decides what is valid.
void handleDisplay(engine_state &e, const Collected &c)
{
    const uint8_t *addr = c.address;
    int n = c.count - 3;
    DisplayArea &d = e.display;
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

// Work is outstanding while any operation, request, job or reservation in state 1 or 2 is open, or
// a shadow entry still holds a nonzero command. handleSysexEvent holds back a deferred reset until
// this turns false.
bool voiceWorkOutstanding(const engine_state &e)
{
    const VoiceSection &vs = e.vs;
    if (vs.op_count || vs.pending.active || vs.request_pending || vs.job.valid || vs.reservation.state == 1 ||
        vs.reservation.state == 2)
        return true;
    for (const CommandFields &f : vs.shadow)
        if (f.command)
            return true;
    return false;
}

void push_display_message(engine_state &e, int kind)
{
    display_ring &ring = e.display_messages;
    // The count goes up first, so the newest message sits at count % 64 and the 65th overwrites
    // the first. latest_text and latest_dots keep the last of each kind even after the ring has
    // passed it.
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

// Events other than the end only feed the assembly. At the end, bulk dumps and part parameters are
// handled from the trial copy, resets may be put off, and the rest is collected for real and sent
// to its handler. A retry answer means the same event must be presented again.
int handleSysexEvent(engine_state &e, const EventRecord &ev, bool deferred)
{
    if (ev.kind != kEvSysexEnd) {
        collect_sysex(e.sysex, ev, e);
        return kResultConsumed;
    }
    // Trial stage on a copy: a handler that answers retry leaves the real state untouched.
    SysexAssembly trial = e.sysex;
    Collected t = collect_sysex(trial, ev, e);
    if (t.outcome == kSxRoland && t.model == 0x42) {
        if (t.command == 0x11) {
            collect_sysex(e.sysex, ev, e);
            return kResultConsumed;
        }
        if (t.count >= 3 && t.address[0] == 0x48) {
            int r = apply_bulk_dump(e, t.address, t.count);
            if (r == kResultRetry)
                return r;
            // The real assembly is collected only after the handler has taken the message, because
            // collecting clears it and a retry would then find nothing.
            collect_sysex(e.sysex, ev, e);
            return kResultConsumed;
        }
        if (t.count >= 3 && t.address[0] == 0x40 && (t.address[1] & 0xF0) == 0x10) {
            int r = apply_part_parameters(e, t.address, t.count);
            if (r == kResultRetry)
                return r;
            collect_sysex(e.sysex, ev, e);
            return kResultConsumed;
        }
    }
    // A GM on or a GS reset gets retry whenever deferred is false, and with deferred true for as
    // long as voice work is outstanding. The parameter walk runs with apply false here, so the
    // search itself changes nothing.
    if (e.accept_reset && (!deferred || voiceWorkOutstanding(e))) {
        bool reset = t.outcome == kSxGmOn;
        if (t.outcome == kSxRoland && t.model == 0x42 && t.command == 0x12 && t.count >= 3 && t.address[0] == 0x40 &&
            t.address[1] == 0x00)
            parse_system_parameters(e, t.address + 3, t.count - 3, t.address[2], false, reset);
        if (reset)
            return kResultRetry;
    }

    // Gives the same result as the trial, since neither the assembly nor the settings it depends
    // on have changed in between.
    Collected c = collect_sysex(e.sysex, ev, e);
    switch (c.outcome) {
    case kSxOverflow:
    case kSxBadChecksum: ++e.rejected; break;
    case kSxGmOn: requestReset(e); break;
    case kSxRoland:
        if (c.model == 0x45) {
            if (c.command == 0x12)
                handleDisplay(e, c);
            else
                ++e.ignored;
            break;
        }
        if (c.count < 3) {
            ++e.rejected;
            break;
        }
        if (c.address[0] == 0x40 && (c.address[1] & 0xF0) == 0x20)
            countOutcome(e, apply_controller_matrix(e, c.address, c.count));
        else if ((c.address[0] == 0x41 || c.address[0] == 0x49) && e.rhythm_present)
            countOutcome(e, apply_drum_setup(e, c.address, c.count));
        else
            countOutcome(e, apply_system_parameters(e, c.address, c.count));
        refresh_voice_parameters(e);
        break;
    default: break;
    }
    return kResultConsumed;
}

} // namespace sc55
