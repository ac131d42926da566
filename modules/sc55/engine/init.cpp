// Construction of the engine state, its defaults and the pieces the GS reset reuses.
#include <atomic>
#include <cmath>
#include <cstring>

#include "modules/sc55/data/rom_map.h"
#include "modules/sc55/engine/engine.h"
#include "modules/sc55/engine/engine_internal.h"
#include "modules/sc55/voicegen/effects_table.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

namespace rom = rom_map;

// The system defaults copy: the ROM's system and part bytes, then its tail.
constexpr int kPartDefaults = rom::system_defaults::kSystemSize;
constexpr int kPartSize = rom::system_defaults::kPartSize;
// The tail starts right behind the part records. In the ROM it lies elsewhere, and
// construct_engine_state joins it on at this offset.
constexpr int kDefaultsTail = rom::system_defaults::kSize;
namespace sys = rom::system_defaults;
namespace part = rom::system_defaults::part;
// The rhythm block: header, drum sets, tail.
constexpr int kRhythmHeader = 0;
constexpr int kRhythmSets = rom::control::kRhythmHeaderSize;
// Offset of the tail inside engine_state::rhythm. The ROM map's constant of the same name is the
// place of those bytes in the ROM, so the two must not be swapped.
constexpr int kRhythmTail = kRhythmSets + rom::control::kDrumSetCount * kDrumSetupSize;
// The drum setups are copies of the ROM's drum sets.
static_assert(kDrumSetupSize == rom::drum_set::kSize && kDrumLevel == rom::drum_set::kLevel &&
              kDrumPlayNote == rom::drum_set::kPlayNote && kDrumGroup == rom::drum_set::kAssignGroup &&
              kDrumPan == rom::drum_set::kPanpot && kDrumReverb == rom::drum_set::kReverbSend &&
              kDrumChorus == rom::drum_set::kChorusSend && kDrumRx == rom::drum_set::kReceiveFlags &&
              kDrumName == rom::drum_set::kName);
// init_engine_defaults copies the block by the member's sizeof, while construct_engine_state fills
// it piece by piece, so the pieces must add up to exactly the array size.
static_assert(sizeof(engine_state::rhythm) == kRhythmTail + rom::control::kRhythmTailSize);
static_assert(sizeof(engine_state::defaults) == kDefaultsTail + rom::control::kSystemDefaultsTailSize);

// Source order of the defaults' matrix groups into the part block's order.
constexpr int kGroupToSource[6] = {kSrcModulation,   kSrcPitchBend, kSrcChannelPressure,
                                   kSrcPolyPressure, kSrcCc1,       kSrcCc2};

// The exponent tables split a pitch inside one octave into 25.6-cent and 0.1-cent steps. 300
// cents, for example, is coarse entry 11 (281.6) plus fine entry 184 (18.4).
void buildTables(engine_state &e)
{
    // Entry 46 stands for 1177.6 cents and still fits in 16 bits. An entry 47 would be 1203.2
    // cents, past the octave, and its value would exceed 65535.
    for (int i = 0; i < 47; ++i)
        e.coarse_exp[i] = uint16_t(std::round(std::pow(2.0, i * 25.6 / 1200.0) * 32768.0));
    // Holds the ratio minus one with 22 fraction bits, so entry 0 is 0. The 256 steps span 25.6
    // cents, exactly one coarse step, which leaves no gap between the tables.
    for (int i = 0; i < 256; ++i)
        e.fine_exp[i] = uint32_t(std::round((std::pow(2.0, i * 0.1 / 1200.0) - 1.0) * 4194304.0));
    // Half a sine period, peaking at 255 for j = 64 and back to 0 at j = 128. Entry 129 is -6,
    // kept as 250; lfo_wave touches it when it interpolates from entry 128, and sineEntry turns it
    // negative again.
    for (int j = 0; j < 130; ++j)
        e.sine[j] = uint8_t(std::lround(255.0 * std::sin(j * M_PI / 128.0)) & 0xFF);
}

// Stores a changed latch field and marks its change bit; a changed pre-LPF (bit 1) withdraws
// `lpf_withdraws` from the pending changes.
void latchField(uint8_t &change, uint8_t &field, uint8_t value, uint8_t bit, uint8_t lpf_withdraws)
{
    // An unchanged value sets no bit, so sending the same settings twice adds no pending change.
    if (field == value)
        return;
    field = value;
    change |= bit;
    if (bit == 1)
        change &= uint8_t(~lpf_withdraws);
}

} // namespace

const instrument_record *instrumentOf(const engine_state &e, uint32_t number)
{
    return e.sound_data ? e.sound_data->instrument(number) : nullptr;
}

// Gives 0 or 2 from the lowest bit of the record's second common byte, and -1 when there is no
// record, which tells the caller to keep the mode it has.
int instrumentStealMode(const engine_state &e, uint32_t number)
{
    const instrument_record *r = instrumentOf(e, number);
    return r ? 2 * (r->common[1] & 1) : -1;
}

// Returns the instrument number with bit 16 set, or 0 for no tone. The extra bit is needed because
// instrument 0 is a valid result: bank 0, program 0 without a preset map gives 0x10000.
uint32_t presetLookup(const engine_state &e, int bank, int program)
{
    if (bank < 0 || bank > 127 || program < 0 || program > 127)
        return 0;
    if (!e.preset_present) {
        // Only bank 0 has tones: the capital tone table.
        static constexpr uint8_t kCapital[128] = {
            0,   1,   2,   3,   4,   6,   8,   10,  11,  12,  13,  14,  15,  16,  17,  19,  20,  22,  24,
            25,  27,  28,  30,  31,  32,  34,  37,  39,  41,  43,  44,  46,  48,  49,  50,  51,  52,  53,
            54,  56,  58,  59,  60,  61,  62,  63,  64,  65,  66,  68,  69,  71,  72,  73,  74,  75,  76,
            77,  78,  79,  80,  81,  83,  85,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,
            99,  100, 101, 102, 103, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
            119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 133, 134, 135, 136, 137, 138,
            139, 140, 142, 144, 146, 148, 149, 152, 154, 160, 163, 169, 179, 185};
        return bank == 0 ? uint32_t(kCapital[program]) | 0x10000 : 0;
    }
    uint16_t w = e.preset_map[bank * 128 + program];
    // 0xFFFF marks an empty slot, which sends the search first to the start of the bank's group of
    // eight and then to bank 0. Bank 13 tries bank 8 (13 & 0x38) before bank 0.
    if (w == 0xFFFF) {
        // Banks from 64 up and programs from 120 up have no substitute, so an empty slot there
        // gives no tone.
        if (bank > 63 || program > 119)
            return 0;
        w = e.preset_map[(bank & 0x38) * 128 + program];
        if (w == 0xFFFF)
            w = e.preset_map[program];
    }
    // A word with bit 15 set counts as no tone. This also catches a 0xFFFF that is left after both
    // substitutes.
    return (w & 0x8000) ? 0 : uint32_t(w) | 0x10000;
}

// Sets the fixed starting values that the ROM records do not cover, such as expression and bend
// range, so it must run before applyDefaultParts overlays the ROM's part bytes.
void init_part_table(part_record parts[16], part_channel channels[16])
{
    for (int b = 0; b < 16; ++b) {
        part_record &p = parts[b];
        std::memset(&p, 0, sizeof p);
        p.level = 100;
        p.expression = 127;
        p.pan = 64;
        p.reverb = 40;
        // 127/127 is the MIDI null RPN, so data entry has no target until a parameter is selected.
        // The NRPN bytes use 255, which no 7-bit data byte can equal.
        p.rpn_msb = p.rpn_lsb = 127;
        p.nrpn_msb = p.nrpn_lsb = 255;
        p.bend_range = 2;
        std::memset(p.tone_modify, 64, sizeof p.tone_modify);
        p.key_shift = 64;
        p.pitch_fine = 128;
        p.key_high = 127;
        p.vel_depth = p.vel_offset = 64;
        std::memset(p.scale_tuning, 64, sizeof p.scale_tuning);
        part_channel &c = channels[b];
        // Channels count from 0, and block 0 takes channel 9. Blocks 1 to 9 move down by one to
        // channels 0 to 8, and blocks 10 to 15 keep their own number.
        c.channel = uint8_t(b == 0 ? 9 : b <= 9 ? b - 1 : b);
        c.rx = 0x7FFF;
        c.flags = b == 0 ? 0xB0 : 0x81;
    }
}

// The part record bytes that go to a part's field unchanged.
constexpr struct {
    uint8_t offset;
    // A member pointer lets applyDefaultParts copy these bytes in one loop; another plain byte
    // field needs just one more row in the table.
    uint8_t part_record::*field;
} kPartDefaultFields[] = {{part::kProgram, &part_record::program},
                          {part::kKeyShift, &part_record::key_shift},
                          {part::kPitchFine, &part_record::pitch_fine},
                          {part::kLevel, &part_record::level},
                          {part::kPan, &part_record::pan},
                          {part::kVelocityDepth, &part_record::vel_depth},
                          {part::kVelocityOffset, &part_record::vel_offset},
                          {part::kKeyLow, &part_record::key_low},
                          {part::kKeyHigh, &part_record::key_high},
                          {part::kChorus, &part_record::chorus},
                          {part::kReverb, &part_record::reverb}};

// Overwrites the fields named here and leaves the others as they are, so the arrays must already
// hold init_part_table's values.
void applyDefaultParts(const uint8_t *d, part_record parts[16], part_channel channels[16])
{
    for (int b = 0; b < 16; ++b) {
        const uint8_t *r = d + kPartDefaults + kPartSize * b;
        part_record &p = parts[b];
        part_channel &c = channels[b];
        // Both bank fields start equal; loadPartInstruments restores the same equality later.
        p.bank = p.bank_select = r[part::kBank];
        for (const auto &f : kPartDefaultFields)
            p.*f.field = r[f.offset];
        // Stored high byte first in the ROM, whatever the byte order of the host.
        c.rx = uint16_t(r[part::kReceive] << 8 | r[part::kReceive + 1]);
        c.channel = r[part::kChannel];
        c.flags = r[part::kFlags];
        std::memcpy(p.tone_modify, r + part::kToneModify, part::kToneModifySize);
        std::memcpy(p.scale_tuning, r + part::kScaleTuning, part::kScaleTuningSize);
    }
}

void convert_part_defaults(const uint8_t *d, part_block blocks[16])
{
    for (int b = 0; b < 16; ++b) {
        const uint8_t *r = d + kPartDefaults + kPartSize * b;
        part_block &k = blocks[b];
        std::memset(&k, 0, sizeof k);
        k.cc_number[0] = r[part::kCcNumbers];
        k.cc_number[1] = r[part::kCcNumbers + 1];
        // The ROM orders the groups by kGroupToSource, while the block is indexed by source
        // number. Changing either order without the table would give a controller the depths of
        // another one.
        for (int g = 0; g < part::kMatrixGroups; ++g) {
            const uint8_t *m = r + part::kMatrix + part::kMatrixGroupSize * g;
            uint8_t *row = k.matrix[kGroupToSource[g]];
            // A ROM group carries one unused byte in its middle. Bytes before it keep their index
            // and later ones move down by one, so 12 source bytes become 11 entries.
            for (int i = 0; i < 11; ++i)
                row[i] = m[i < part::kMatrixUnused ? i : i + 1];
        }
    }
}

// Reads e.defaults, which must be filled first. It leaves steal_mode alone, so the modes set by
// loadPartInstruments survive, and leaves the effect fields to loadEffectDefaults.
void loadSystemDefaults(engine_state &e)
{
    const uint8_t *d = e.defaults;
    SystemParams &s = e.sys;
    s.master_tune = uint16_t(d[sys::kMasterTune] << 8 | d[sys::kMasterTune + 1]);
    s.master_volume = d[sys::kMasterVolume];
    s.portamento_cc = d[sys::kPortamentoController];
    s.param_7f = d[sys::kParam7F];
    s.master_key_shift = d[sys::kMasterKeyShift];
    s.master_pan = d[sys::kMasterPan];
    std::memcpy(s.patch_name, d + sys::kPatchName, sizeof s.patch_name);
    std::memcpy(s.voice_reserve, d + sys::kVoiceReserve, sizeof s.voice_reserve);
    s.steal_start = d[sys::kStealStart];
}

void loadEffectDefaults(engine_state &e)
{
    const uint8_t *d = e.defaults;
    SystemParams &s = e.sys;
    // State 2 forces both latch functions down their full-store path. From state 0, settings that
    // happen to match the zeroed latch would be treated as a small change instead of a complete
    // load.
    e.reverb.state = 2;
    e.chorus.state = 2;
    s.reverb_macro = d[sys::kReverbMacro];
    std::memcpy(s.reverb, d + sys::kReverb, sizeof s.reverb);
    s.chorus_macro = d[sys::kChorusMacro];
    std::memcpy(s.chorus, d + sys::kChorus, sizeof s.chorus);
    latch_reverb_params(e.reverb, s.reverb);
    latch_chorus_params(e.chorus, s.chorus);
}

// Takes a word from presetLookup and ignores it when bit 16 is clear. The result depends on the
// part's tuning and the master key shift, so it must be run again after one of them changes.
void set_portamento_start_keys(engine_state &e, int part, uint32_t word)
{
    if (part < 0 || part > 15 || !(word & 0x10000))
        return;
    const instrument_record *r = instrumentOf(e, word & 0xFFFF);
    if (!r)
        return;
    const part_record &p = e.parts[part];
    // The sum is kept in 8 bits, so a negative result wraps to a large number that the next test
    // sorts out. With coarse tune 0 and key shift 64 it is 60.
    int v = uint8_t(uint8_t(p.coarse_tune) + p.key_shift - 4);
    // Values 128 to 187 are real overflows and become 127, while 188 to 255 are wrapped negatives
    // and become 0. Coarse tune -64 with key shift 0 gives -68, seen here as 188.
    if (v >= 128)
        v = v <= 187 ? 127 : 0;
    int m = e.sys.master_key_shift;
    // Zero means the shift has not been loaded yet, as in the first pass from
    // init_engine_defaults. Using it as a number would lower the key by 64.
    if (m != 0) {
        v += m - 64;
        v = v < 0 ? 0 : v > 127 ? 127 : v;
    }
    for (int k = 0; k < 2; ++k) {
        // A partial that is not present keeps its earlier start key.
        if (r->partial[k][partial_byte::kPresent] != 1)
            continue;
        // Both the partial's byte and v are centred on 64, so one centre is taken off. A byte of
        // 64 with v = 60 gives key 60.
        int key = r->partial[k][28] + v - 64;
        e.vs.porta_start[part][k] = uint8_t(key < 0 ? 0 : key > 127 ? 127 : key);
    }
}

// Needs the parts, the preset map and the sound data in place. A part without a tone gets the word
// 0 and keeps its steal mode and start keys.
void loadPartInstruments(engine_state &e)
{
    for (int p = 0; p < 16; ++p) {
        e.parts[p].bank_select = e.parts[p].bank;
        uint32_t w = presetLookup(e, e.parts[p].bank, e.parts[p].program);
        e.instrument_word[p] = w;
        if (w) {
            int mode = instrumentStealMode(e, w & 0xFFFF);
            if (mode >= 0)
                e.sys.steal_mode[p] = uint8_t(mode);
        }
        set_portamento_start_keys(e, p, w);
    }
}

// Chooses between a complete reload (state 2) and a list of changed fields (state 12). The short
// form is used when the character is unchanged and the latch is idle, meaning state 0; otherwise
// everything is stored.
void latch_reverb_params(ReverbLatch &l, const uint8_t in[6])
{
    // The last value is halved before it is compared, so inputs 10 and 11 both latch as 5 and do
    // not count as different.
    uint8_t v[6] = {in[0], in[1], in[2], in[3], in[4], uint8_t(in[5] >> 1)};
    auto storeAll = [&] {
        l.character = v[0];
        l.pre_lpf = v[1];
        l.level = v[2];
        l.time = v[3];
        l.delay_feedback = v[4];
        l.sixth = v[5];
        l.state = 2;
    };
    if (l.character != v[0] || l.state != 0) {
        storeAll();
        return;
    }
    l.state = 12;
    // Bits 1 to 16 belong to the fields below. The withdrawn bit 0x20 lies outside them and is
    // dropped when the pre-LPF changes.
    auto update = [&](uint8_t &field, uint8_t value, uint8_t bit) { latchField(l.change, field, value, bit, 0x20); };
    update(l.pre_lpf, v[1], 1);
    update(l.level, v[2], 2);
    // For characters 0 to 5 a new time is an ordinary change. Above that it needs a complete
    // reload, with its change bit still set, and storeAll puts the state back from 12 to 2.
    if (v[0] <= 5) {
        update(l.time, v[3], 4);
    } else if (l.time != v[3]) {
        storeAll();
        l.change |= 4;
        return;
    }
    update(l.delay_feedback, v[4], 8);
    update(l.sixth, v[5], 16);
}

// Unlike the reverb latch, this one also accepts further small changes while earlier ones are
// pending in state 10; their bits add up in change. A new delay, rate or depth, or another state,
// leads to a complete reload.
void latch_chorus_params(ChorusLatch &l, const uint8_t in[7])
{
    uint8_t v[7] = {in[0], in[1], uint8_t(in[2] >> 1), in[3], in[4], in[5], uint8_t(in[6] >> 1)};
    if (l.delay == v[3] && l.rate == v[4] && l.depth == v[5] && (l.state == 0 || l.state == 10)) {
        l.state = 10;
        auto update = [&](uint8_t &field, uint8_t value, uint8_t bit) {
            latchField(l.change, field, value, bit, 0x10);
        };
        update(l.pre_lpf, v[0], 1);
        update(l.level, v[1], 2);
        update(l.feedback, v[2], 4);
        update(l.send, v[6], 8);
        return;
    }
    l.pre_lpf = v[0];
    l.level = v[1];
    l.feedback = v[2];
    l.delay = v[3];
    l.rate = v[4];
    l.depth = v[5];
    l.send = v[6];
    l.state = 2;
}

// Clears first and then sets the fields whose neutral value is not zero. For the pans this matters
// because compute_voice_pan takes a 0 in the part or drum pan as random.
void resetVoiceParams(VoiceParams &p)
{
    std::memset(&p, 0, sizeof p);
    p.tva[0] = p.tva[1] = p.tva[2] = 64;
    p.tvf_cutoff = 64;
    p.tvf_resonance = 64;
    p.master_tune = 1024;
    p.pan[0] = 64; // part pan
    p.pan[1] = 64; // partial pan
    p.pan[6] = 64; // drum pan
}

// Builds the free lists for n voices and k notes. Both must be 1 to 128; otherwise it returns
// false before touching the table.
bool init_voice_table(AllocTable &t, uint32_t n, uint32_t k)
{
    if (n < 1 || n > 128 || k < 1 || k > 128)
        return false;
    std::memset(t.prev1, NONE, sizeof t.prev1);
    std::memset(t.next1, NONE, sizeof t.next1);
    std::memset(t.next2, NONE, sizeof t.next2);
    std::memset(t.prev2, NONE, sizeof t.prev2);
    std::memset(t.first, NONE, sizeof t.first);
    std::memset(t.last, NONE, sizeof t.last);
    std::memset(t.steal_level, 0, sizeof t.steal_level);
    t.limit = n;
    for (uint32_t v = 0; v < 128; ++v) {
        voice_entry &ve = t.voice[v];
        ve.part = NONE;
        ve.note = NONE;
        ve.state = kVoiceFree;
        ve.release_request = 0;
        ve.release_mark = 0;
        // Free voices link downwards. With n = 24 the list runs from voice 23 to voice 0, and
        // voices 24 to 127 stay outside it with no link, so they cannot be reached from the head.
        ve.link = v >= 1 && v < n ? uint8_t(v - 1) : NONE;
    }
    t.free_head = uint8_t(n - 1);
    t.free_tail = 0;
    t.free_count = uint8_t(n);
    for (uint32_t i = 0; i < 128; ++i) {
        note_record &nr = t.note[i];
        // Free notes link upwards instead, from 0 to k - 1.
        nr.next = i + 1 < k ? uint8_t(i + 1) : NONE;
        nr.prev = NONE;
        nr.state = kVoiceFree;
        nr.key = NONE;
        nr.flags = 0;
        nr.cls = 0;
        nr.rx = NONE;
    }
    t.free_note_head = 0;
    for (int p = 0; p < 16; ++p) {
        t.head[p] = t.tail[p] = NONE;
        t.lowest[p] = 127;
        t.count[p] = 0;
        // Clears bit 0 alone; the other hold bits survive a rebuild of the table.
        t.hold[p] &= uint8_t(~1);
        // Chains the parts from 15 down to 0, where NONE ends the walk.
        t.chain[p] = p == 0 ? NONE : uint8_t(p - 1);
    }
    t.shortfall = 0;
    return true;
}

void init_voice_section(VoiceSection &vs)
{
    std::memset(&vs, 0, sizeof vs);
    for (int v = 0; v < 128; ++v) {
        resetVoiceParams(vs.params[v]);
        // 128 is one past the last voice and means that the LFO follows no other voice; init_lfo1
        // and init_lfo2 store the same value when they start one afresh.
        vs.lfo1[v].sync_source = 128;
        vs.lfo2_sync[v] = 128;
        vs.drum_map[v] = NONE;
    }
    std::memset(&vs.pending, 0, sizeof vs.pending);
    vs.pending.previous_note = NONE;
    for (PartNoteState &n : vs.notes) {
        n.mono_key = 60;
        n.porta_key = NONE;
    }
    vs.tick.period = kTickPeriod;
    vs.deferred_free = 128;
    vs.last_note_key = NONE;
    AllocTable &t = vs.alloc.t;
    std::memset(t.prev1, NONE, sizeof t.prev1);
    std::memset(t.next1, NONE, sizeof t.next1);
    std::memset(t.next2, NONE, sizeof t.next2);
    std::memset(t.prev2, NONE, sizeof t.prev2);
    // A provisional limit. init_voice_table replaces it with the generator's own, and it stays
    // when initialisation stops before that.
    t.limit = 24;
    for (PedalRecord &p : vs.alloc.pedals)
        std::memset(p.sostenuto, NONE, sizeof p.sostenuto);
}

void init_display_ring(display_ring &ring)
{
    ring.count = 0;
    for (display_message &m : ring.slots) {
        // The kind must be set after the clearing, which would otherwise leave it at 0.
        std::memset(&m, 0, sizeof m);
        m.kind = 3;
    }
    std::memset(&ring.latest_text, 0, sizeof ring.latest_text);
    ring.latest_text.kind = 3;
    ring.latest_dots = ring.latest_text;
}

// Unpacks the raw setup bytes into per-key tables. The tables are copies, so this must follow a
// change to the bytes of drum_setup that they are taken from.
void rebuildDrumKeys(engine_state &e, int map)
{
    const uint8_t *s = e.drum_setup[map];
    drum_key_table &k = e.drum_keys[map];
    for (int key = 0; key < 128; ++key) {
        // Two bytes per key, high byte first: key 60 is read from offsets 120 and 121 of the
        // instrument area.
        k.instrument[key] = uint16_t(s[kDrumInstrument + 2 * key] << 8 | s[kDrumInstrument + 2 * key + 1]);
        k.group[key] = s[kDrumGroup + key];
        k.rx[key] = s[kDrumRx + key];
        k.play_note[key] = s[kDrumPlayNote + key];
    }
}

// Does not check the set number, which is used directly as an offset into the rhythm block; the
// caller has to limit it.
void loadDrumSet(engine_state &e, int map, int set)
{
    std::memcpy(e.drum_setup[map], e.rhythm + kRhythmSets + kDrumSetupSize * set, kDrumSetupSize);
    rebuildDrumKeys(e, map);
}

// Sets the engine to a defined state first and looks for failures last, so an early return leaves
// defaults and a failure bit, not leftovers. It does not set rhythm_present or preset_present,
// which the caller must have ready.
void init_engine_defaults(engine_state &e, const native_sound_data *sound, voice_generator *voices,
                          const part_record parts[16], const part_channel channels[16], const uint8_t *rhythm,
                          const uint16_t *preset_map, uint64_t engine_id)
{
    e.sound_data = sound;
    e.work_pending = 1;
    e.engine_time = 0;
    e.voices = voices;
    e.kernels = voices ? voices->kernels : &kernels();
    init_voice_section(e.vs);
    std::memset(e.ring, 0, sizeof e.ring);
    e.ring_read = e.ring_count = e.last_event_time = 0;
    e.held_bytes = 0;
    e.wire_credit = kWireSlackBytes * kWireByteClocks;
    e.wire_time = 0;
    e.ring_closed = 0;
    std::memset(&e.parser, 0, sizeof e.parser);
    e.midi_activity = e.sensing_armed = e.skip_data = 0;
    e.sensing_windows = 1;
    e.sensing_clock = 0;
    std::memcpy(e.parts, parts, sizeof e.parts);
    std::memcpy(e.channels, channels, sizeof e.channels);
    // The defaults and the effects table count as absent until the caller has copied them in and
    // set these flags.
    e.defaults_present = 0;
    e.effects_present = 0;
    std::memset(&e.reverb, 0, sizeof e.reverb);
    std::memset(&e.chorus, 0, sizeof e.chorus);
    // construct_engine_state passes the engine's own arrays, and memcpy must not be given
    // overlapping source and destination.
    if (rhythm != e.rhythm)
        std::memcpy(e.rhythm, rhythm, sizeof e.rhythm);
    if (preset_map != e.preset_map)
        std::memcpy(e.preset_map, preset_map, sizeof e.preset_map);
    std::memset(e.instrument_word, 0, sizeof e.instrument_word);
    std::memset(e.drum_setup, 0, sizeof e.drum_setup);
    std::memset(e.drum_keys, 0, sizeof e.drum_keys);
    // The keys start at 0xFFFF because 0 is a valid instrument number.
    for (drum_key_table &k : e.drum_keys)
        std::memset(k.instrument, 0xFF, sizeof k.instrument);
    std::memset(e.drum_set_invalid, 0, sizeof e.drum_set_invalid);
    std::memset(e.drum_program, 0, sizeof e.drum_program);
    std::memset(e.map_program, 0, sizeof e.map_program);
    std::memset(&e.sysex, 0, sizeof e.sysex);
    e.device_id = 0x10;
    e.rx_exclusive = 1;
    e.accept_reset = 1;
    e.ignore_checksum = 0;
    e.rx_program_change = 1;
    std::memset(&e.display, 0, sizeof e.display);
    init_display_ring(e.display_messages);
    e.display_messages.engine_id = engine_id;
    std::memset(&e.sys, 0, sizeof e.sys);
    buildTables(e);
    e.engine_failure = 0;
    e.reset_request = 0;
    e.tick_work = e.gs_resets = e.ignored = e.rejected = e.dropped_bytes = e.refused_bytes = 0;
    e.sensing_resets = 0;
    e.sensing_timeout = 0;

    if (!sound || !sound->present(14)) {
        e.engine_failure |= 1;
        return;
    }
    // Without a generator the limit is 0, which init_voice_table refuses, so a null pointer ends
    // in the failure bit here.
    uint32_t limit = voices ? voices->voice_limit : 0;
    if (!init_voice_table(e.vs.alloc.t, limit, limit)) {
        e.engine_failure |= 1;
        return;
    }
    if (e.rhythm_present) {
        // The header byte names the set that both drum maps start with; loadDrumSet relies on this
        // range check.
        int set = e.rhythm[kRhythmHeader];
        if (set > 13) {
            e.engine_failure |= 1;
            return;
        }
        loadDrumSet(e, 0, set);
        loadDrumSet(e, 1, set);
    }
    loadPartInstruments(e);
    for (int v = 0; v < 128; ++v) {
        // init_lfo1 and init_lfo2 skip voices whose phase code is above 12 when they look for one
        // to follow. Left at 0, idle voices would pass as sources.
        e.vs.lfo1[v].phase_code = 22;
        e.vs.lfo2[v].phase_code = 22;
    }
}

std::unique_ptr<engine_state> construct_engine_state(const native_sound_data &sound, voice_generator &voices,
                                                     const uint8_t *control, uint64_t engine_id)
{
    auto e = std::make_unique<engine_state>();
    std::memset(e.get(), 0, sizeof(engine_state));
    // Rhythm block, preset map, system defaults and effects table from the control ROM.
    static_assert(rom::control::kDrumSets == rom::control::kRhythmHeader + rom::control::kRhythmHeaderSize);
    // Header and drum sets are copied in one piece, which holds because the assertion above proves
    // them adjacent in the ROM.
    std::memcpy(e->rhythm, control + rom::control::kRhythmHeader, kRhythmTail);
    std::memcpy(e->rhythm + kRhythmTail, control + rom::control::kRhythmTail, rom::control::kRhythmTailSize);
    e->rhythm_present = 1;
    // The words are big-endian in the ROM, and presetLookup expects host order.
    for (int i = 0; i < rom::control::kPresetMapWords; ++i)
        e->preset_map[i] = be16(control + rom::control::kPresetMap + 2 * i);
    e->preset_present = 1;
    // Kept in a local array because the part records are needed before init_engine_defaults runs,
    // while the engine's copy and its flag are set after it.
    uint8_t defaults[kDefaultsTail + rom::control::kSystemDefaultsTailSize];
    std::memcpy(defaults, control + rom::control::kSystemDefaults, kDefaultsTail);
    std::memcpy(defaults + kDefaultsTail, control + rom::control::kSystemDefaultsTail,
                rom::control::kSystemDefaultsTailSize);
    uint8_t effects[kEffectsTableSize];
    import_effects_table(control, effects);

    part_record parts[16];
    part_channel channels[16];
    init_part_table(parts, channels);
    applyDefaultParts(defaults, parts, channels);
    init_engine_defaults(*e, &sound, &voices, parts, channels, e->rhythm, e->preset_map, engine_id);
    std::memcpy(e->defaults, defaults, sizeof defaults);
    e->defaults_present = 1;
    loadSystemDefaults(*e);
    // The first pass ran inside init_engine_defaults while the master key shift was still 0, so
    // the start keys are worked out again with the loaded value.
    for (int p = 0; p < 16; ++p)
        set_portamento_start_keys(*e, p, e->instrument_word[p]);
    convert_part_defaults(e->defaults, e->blocks);
    std::memcpy(e->effects_table, effects, sizeof effects);
    e->effects_present = 1;
    // Must come after init_engine_defaults, which clears both latches and the system parameters.
    loadEffectDefaults(*e);
    return e;
}

void destroyEngineState(engine_state *engine) { delete engine; }

} // namespace sc55
