// Voice setup from the flash voice data: key splits, the 30-register block of an element, the
// note-on overrides, the legato continuation and drum notes that carry their own element.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/voices/vibrato_curves.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

// Signed pitch code of a cents value.
int32_t cents_code(const flash_view &f, int32_t c)
{
    const int32_t m = std::abs(c);
    int32_t code;
    // Table entries are one 16-bit word per cent, read directly up to 4800 cents. Beyond that the
    // whole octaves are taken out and added back as 256 code units apiece: 5000 cents reads entry
    // 200 and adds 4 * 256 = 1024. Zero skips the table, and the sign goes on last, so c and -c
    // give opposite codes.
    if (m < 4801)
        code = c ? f.u16(flash_map::kCentsToPitch + 2u * uint32_t(m)) : 0;
    else
        code = f.u16(flash_map::kCentsToPitch + 2u * uint32_t(m % 1200)) + 256 * (m / 1200);
    return c < 0 ? -code : code;
}

// A pitch-envelope level byte in cents, scaled by the velocity.
int32_t peg_level(const uint8_t *E, int x, int v)
{
    // Level 64 is the centre and means no pitch change, whatever the velocity.
    if (x == 64)
        return 0;
    // g is the 8-bit fraction of the level that velocity takes away. An E[22] below 64 weakens the
    // envelope more for hard notes, one above 64 more for soft notes, and 64 turns the effect off.
    // With E[22] = 57 and v = 100, g is (100 * 7 * 9) >> 5 = 196, which leaves roughly a quarter
    // of the level.
    const int g = E[22] == 64 ? 0 : ((((E[22] < 65 ? v : 128 - v) * std::abs(E[22] - 64) * 9) >> 5) & 0xFF);
    int32_t e = x < 65 ? (64 - x) - ((g * (64 - x)) >> 8) : (x - 63) - ((g * (x - 63)) >> 8);
    // 0x4B0000 is 75 * 65536, so the shift sets the cents per level step: 150 for E[21] = 3, 37.5
    // for 1, 18.75 for 0 and 75 for other values. A level byte of 84 without velocity scaling has
    // e = 21, which gives 1575 cents at shift 16. Both ends of the byte range, 0 and 127, reach 64
    // steps.
    const int shift = E[21] == 3 ? 15 : E[21] == 1 ? 17 : E[21] ? 16 : 18;
    const int64_t level = (int64_t(e) * 0x4B0000) >> shift;
    return int32_t(x < 65 ? -level : level);
}

int32_t key_scaling(const flash_view &f, int a, int b, int key)
{
    // a selects a 32768-byte bank, b a 128-byte curve in it, and the key one signed byte of that
    // curve. The address is formed in 64 bits, and an offset past the end of the flash image
    // yields 0, meaning no scaling.
    const uint64_t at = flash_map::kKeyScaling + uint64_t(a) * 32768 + uint64_t(b) * 128 + uint64_t(key & 0x7F);
    return at < f.size ? f.s8(at) : 0;
}

// Register 1 from its cutoff value.
uint16_t high_pass_register(int x) { return uint16_t(x < 0 ? 0x8000 : x < 2041 ? (x | 0x8000) : 0x87FF); }

// Registers 18-23: the bass and treble shelving sections for the EQ gains and frequencies.
void equaliser_sections(const flash_view &f, int bass_gain, int treble_gain, int bass_freq, int treble_freq,
                        uint16_t reg[30])
{
    // Offsets are counted in 16-bit words: 96 for a frequency step, which holds 32 gain steps of 3
    // words. Bass frequencies up to 4 share the first row and those from 40 the last. Frequency 12
    // with gain 64 gives 768 + 48 = word 816. The treble offset works the same way with rows 28 to
    // 58.
    const int ib = (bass_freq < 4 ? 0 : 96 * std::min(bass_freq, 40) - 384) + 3 * (std::min(bass_gain, 127) >> 2);
    const int it =
        (treble_freq < 28 ? 0 : 96 * std::min(treble_freq, 58) - 2688) + 3 * (std::min(treble_gain, 127) >> 2);
    for (int i = 0; i < 3; ++i) {
        reg[18 + i] = f.u16(flash_map::kBassSections + 2u * uint32_t(ib) + 2u * uint32_t(i));
        reg[21 + i] = f.u16(flash_map::kTrebleSections + 2u * uint32_t(it) + 2u * uint32_t(i));
    }
}

// Registers 27-29: the normal routes, or all three the insertion's routing code (register 26's
// variation level then 0x10).
void set_routing(uint16_t reg[30], int routing)
{
    reg[27] = 0x4D00;
    reg[28] = 0x4800;
    reg[29] = 0x4400;
    // Register 26 must already be filled when this runs, because its high byte is kept and just
    // the low byte is replaced.
    if (routing) {
        reg[27] = reg[28] = reg[29] = uint16_t(routing);
        reg[26] = uint16_t((reg[26] & 0xFF00) | 0x10);
    }
}

// A voice's own random pan position.
void draw_random_pan(voice_manager &m, voice_record &r)
{
    // The state is one byte in the engine shared by all voices, so the number and order of draws
    // decide later results. The product wraps to 8 bits: state 0 becomes 17 and gives position 8,
    // then 17 becomes 244 and gives 122.
    m.engine->random_byte = uint8_t(17 - 77 * m.engine->random_byte);
    r.pan_index = (m.engine->random_byte >> 1) & 0x7F;
}

} // namespace

int32_t peg_code(const flash_view &f, const uint8_t *E, int x, int v) { return cents_code(f, peg_level(E, x, v)); }

// Rate of a pitch-envelope stage after the part, key-scaling and rate-velocity adjustments.
int peg_adjust_rate(const uint8_t *E, int u, int kn, int v)
{
    // Callers may pass a rate outside 0-63, as pitch_envelope_registers can after its part
    // adjustments, so the range is restored before anything is added.
    u = std::clamp(u, 0, 63);
    // Key scaling pivots on key E[25], and 64 in E[24] turns it off. With E[24] = 80, a key 16
    // above the pivot adds (16 * 16) >> 4 = 16. The sum is cut to a signed byte before it is
    // added, and the rate cannot drop below 0.
    if (E[24] != 64)
        u = std::max<int>(u + int8_t(uint8_t(((E[24] - 64) * (kn - E[25])) >> 4)), 0);
    // Rate 63 is final and skips the velocity step. The velocity step in turn stops at 62, so
    // velocity alone never produces 63.
    if (u > 62)
        return 63;
    if (E[23] != 64) {
        // For E[23] below 64, setting bit 7 makes the velocity v - 128, a negative number that
        // multiplies another negative one. The amount added is therefore not negative on either
        // side: E[23] = 48 and v = 100 give (-28 * -16) >> 4 = 28, and softer notes get more until
        // the 8-bit mask wraps.
        const int8_t sv = int8_t(uint8_t(E[23] < 65 ? (v | 0x80) : (v & 0x7F)));
        u = std::min(u + (((sv * (E[23] - 64)) >> 4) & 0xFF), 62);
    }
    return u;
}

const uint8_t *voice_manager::wave_split(const uint8_t *E, int wave_key, int transpose) const
{
    const int w = E[2] * 128 + (E[3] & 0x7F);
    if (w > flash_map::kLastWave)
        return nullptr;
    const int target = key_split_target(flash, E, wave_key, transpose);
    const uint32_t list = key_split_list(flash, w);
    // Byte 3 of a record is the upper limit of its split, so the first record that reaches the
    // target wins and the list order matters. The search stops after 80 records. A null result is
    // a normal outcome that setup_element_voice handles; a found record is returned as a pointer
    // into flash, not a copy.
    for (int i = 0; i < 80; ++i) {
        const uint8_t *rec = flash.at(list + 16u * uint32_t(i), 16);
        if (rec && rec[3] >= target)
            return rec;
    }
    return nullptr;
}

int voice_manager::lfo_speed(int v) const
{
    const voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    int s = E[11] & 0x3F;
    const int vr = pr[0x15];
    // 64 is the neutral part setting and leaves the element's own speed unchanged.
    if (vr == 64)
        return s;
    const bool program = params[kSystemBlock + kSysXgMode] == 0;
    int m;
    if (program) {
        // The program's table value shifts the part's rate, and the index is then held to 14-141.
        // The XG branch covers the same 128 entries by adding 14 to the part value directly.
        const int i = std::min(std::min(vr, 127) + flash.u8(flash_map::kProgramVibratoRate + (pr[0x03] & 0x7F)), 141);
        m = flash.u8(flash_map::kLfoSpeedTargets + std::max(i, 14));
    } else {
        // In XG mode the values just around the centre, 63 to 74, also leave the element's speed
        // alone.
        if (vr >= 63 && vr <= 74)
            return s;
        m = flash.u8(flash_map::kLfoSpeedTargets + 14 + std::min(vr, 127));
    }
    // A part value below 64 can only slow the element's LFO and a higher one can only speed it up.
    // With an element speed of 30 and a table target of 40, a setting of 50 stays at 30 while 100
    // gives 40.
    s = vr < 64 ? std::min(s, m) : std::max(s, m);
    return std::min(s, 63);
}

namespace {

// One element's setup: what every step reads, and the register block the steps build.
struct element_setup {
    voice_manager &m;
    const int v, part, note;
    voice_record &r;
    const uint8_t *pr;     // the part record
    const uint8_t *E;      // the element: the flash record, or for drum voices its adjusted copy
    const bool drum;       // a voice-backed drum note (played at key 64)
    // The initialiser reads pr, and members are initialised in declaration order, so pr has to
    // stay declared above this field and mode.
    const bool setup_note; // a drum note of a part's drum setup (part modes 2-5, notes 13-91)
    const bool xg;         // the XG mode flag
    const int mode;        // part mode
    const int vel_eff;     // the effective velocity
    int kn = 0;            // the note for key scaling
    int k = 0;             // key-follow percentage
    int32_t pitch_offset = 0;
    uint16_t reg[30] = {};
    // Bit i set means register i is sent to the chip by write_registers.
    uint32_t mask = 0;
    uint16_t cutoff_code = 0;
    int speed = 0, routing = 0;
    // Set by setup_element_voice once the element is chosen. While it is true the LFO depths start
    // at zero in registers 3 and 8.
    bool has_delay = false;

    element_setup(voice_manager &manager, int voice, int p, int n, bool drum_voice, int velocity)
        : m(manager), v(voice), part(p), note(n), r(manager.voices[voice]), pr(manager.params + kPartRecord * p),
          E(nullptr), drum(drum_voice), setup_note(drum_voice && pr[0x07] >= 2 && pr[0x07] <= 5 && n >= 13 && n <= 91),
          xg(manager.params[kSystemBlock + kSysXgMode] != 0), mode(pr[0x07]), vel_eff(velocity)
    {
    }
    // 64 is the neutral value, so a note without a drum setup gets a zero offset wherever the
    // caller subtracts 64.
    int drum_value(int index) const { return setup_note ? m.drum_instrument(part, note, index) : 64; }
    // Unlike setup_note this does not look at the part mode, so the instrument's level and pan
    // apply to drum parts in other modes too.
    bool has_drum_instrument() const { return drum && note >= 13 && note <= 91; }
};

// The element, for drum voices copied and adjusted by the part's drum setup.
void choose_element(element_setup &s, const uint8_t *flash_element)
{
    voice_record &r = s.r;
    r.drum = s.drum;
    if (s.drum) {
        // The adjustments go into a copy held by the voice record, since the flash element is
        // shared. r.element then points into the record itself, so the record must not be moved
        // while the voice uses it.
        std::memcpy(r.element_copy, flash_element, 84);
        uint8_t *c = r.element_copy;
        c[37] = uint8_t(std::clamp(flash_element[37] + s.drum_value(11) - 64, 0, 127));
        // The drum value is halved because this element byte spans just 0-63: a neutral 64 gives
        // 32 - 32 = 0, and 127 adds 31.
        c[35] = uint8_t(std::clamp(flash_element[35] + s.drum_value(12) / 2 - 32, 0, 63));
        c[73] = uint8_t(std::clamp(flash_element[73] + s.drum_value(13) - 64, 0, 63));
        c[74] = uint8_t(std::clamp(flash_element[74] + s.drum_value(14) - 64, 0, 63));
        c[75] = uint8_t(std::clamp(flash_element[75] + s.drum_value(15) - 64, 0, 63));
        r.element = r.element_copy;
    } else {
        r.element = flash_element;
    }
    // The constructor leaves E null, so this function has to run before any step that reads the
    // element.
    s.E = r.element;
}

// The key-split record and the key; drum voices play at key 64.
void choose_wave(element_setup &s, int wave_key)
{
    voice_record &r = s.r;
    // The split search uses the transpose the caller left in the record. It is cleared for drum
    // voices only afterwards, so swapping these steps would change which wave a drum finds. For
    // other voices key and transpose must already be set by the caller.
    r.wave = s.m.wave_split(s.E, s.drum ? 64 : wave_key, r.transpose);
    if (s.drum) {
        r.key = 64;
        r.transpose = 0;
    }
    s.kn = s.drum ? 64 : s.note;
    r.feg_velocity = s.vel_eff;
}

void set_element_level(element_setup &s, int header_level)
{
    const uint8_t *E = s.E;
    // The header level scales the element's level in 99ths, and key scaling is added in double
    // steps when E[60] is 255. The sum is held to 0-128 before the drum instrument's level is
    // applied.
    int L = (E[60] == 255 ? 2 * key_scaling(s.m.flash, E[66], E[67], s.kn) : 0) + E[59] * header_level / 99;
    L = std::clamp(L, 0, 128);
    if (s.has_drum_instrument())
        L = (L + L * s.m.drum_instrument(s.part, s.note, 2)) >> 7;
    s.r.element_level = L;
}

void set_amplitude_base(element_setup &s)
{
    const uint8_t *E = s.E;
    int h = s.vel_eff;
    // 1143 is 9 * 127, so the lift shrinks as velocity rises and reaches zero at 127. With E[36] =
    // 4 and velocity 100 it is 16 * 243 / 256 = 15, giving 115. The result stops at 127.
    if (E[36])
        h = std::min(h + E[36] * 4 * (1143 - 9 * s.vel_eff) / 256, 127);
    const int curve = E[68] > 6 ? 0 : E[68];
    const int c =
        s.m.flash.u8(flash_map::kAmplitudeVelocityCurves + 128u * uint32_t(curve) + uint32_t(std::max(h, 0))) & 0x7F;
    // The wave record's first byte is part of the base, so choose_wave must run first. Without a
    // record the term is 0.
    s.r.amp_base = s.m.flash.u8(flash_map::kVelocityLevels + c) + (s.r.wave ? s.r.wave[0] : 0);
}

void set_portamento(element_setup &s)
{
    // The key-follow percentage is stored before the early return because wave_registers needs it
    // even when there is no glide.
    s.k = key_follow(s.m.flash, s.E);
    const part_channel &c = s.m.part_channels[s.part];
    if (!c.portamento_on || c.portamento_time < 1)
        return;
    // An explicitly set source note wins over the part's last note. A negative source, or one
    // equal to the new note, means there is nothing to glide from.
    const int source = c.portamento_from >= 0 ? c.portamento_from : c.last_note;
    if (source >= 0 && source != s.note && c.portamento_time < 128) {
        const int t = c.portamento_time;
        // Times below 24 are shifted 8 bits further than the rest, so their table words stand for
        // rates 256 times larger.
        const int32_t rate = int32_t(s.m.flash.u16(flash_map::kPortamentoRates + 2u * uint32_t(t))) << (t < 24 ? 9 : 1);
        if (rate) {
            // The offset is in 1/256 cent and starts at the distance back to the source note.
            // Going from 60 to 64 at 100 percent key follow starts at -4 * 100 * 256, which is
            // -400 cents. set_pitch_offset adds it to the first pitch written.
            s.r.portamento_offset = (source - s.note) * s.k * 256;
            s.r.portamento_rate = rate;
        }
    }
}

// The element delay in samples (0 = none); its start time moves the filter envelope's first
// step.
int32_t compute_element_delay(const element_setup &s)
{
    const voice_manager &m = s.m;
    const int n = s.E[72] & 0x7F;
    if (!n)
        return 0;
    const int nn = std::min(n, 23);
    // Settings 1, 2 and 3 give 1, 2 and 4 ticks. From 4 on the length doubles every two settings,
    // with odd ones half as long again: 4 gives 8, 5 gives 12, 6 gives 16. Setting 23, the cap,
    // gives 6144.
    const int64_t ticks = n <= 3 ? (int64_t(1) << (n - 1)) : int64_t(2 + (nn & 1)) << (nn >> 1);
    const int64_t floor = std::max<int64_t>(int64_t(m.clock) * 64 - 1920, 0);
    // The base is in quarter samples from here on, after a lower limit 30 samples behind the
    // clock. A tick of 1764 is therefore 441 samples, and setting 4 means 3528 samples.
    const int64_t base = (int64_t(m.setup_pipeline) < floor ? floor : int64_t(m.pipeline_start)) >> 4;
    const int64_t target = base + ticks * 1764 - 440;
    const int64_t q = 4 * int64_t(m.tick_phase_a);
    // This moves from the timer phase in whole steps of 441 quarter samples to the first point at
    // most 6 units short of the target, so the delay ends on the timer grid. It stays at the phase
    // itself if the target is already reached.
    const int64_t t2 = q + (q + 6 < target ? ((target - q + 434) / 441) * 441 : 0);
    const int64_t S = (t2 + 8) >> 2;
    const int64_t d = S - int64_t(m.clock);
    // A start time already passed becomes 1, because 0 is reserved for an element without a delay.
    return d > 0 ? int32_t(d) : 1;
}

// Filter-envelope, random-pitch, LFO and pitch-envelope start state.
void start_envelopes(element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    const uint8_t *E = s.E;
    // The random-pitch and pitch-envelope times below are derived from r.feg_next_tick, so the
    // filter envelope has to be started first.
    m.feg_start(s.v);
    if (E[9] >= 2) {
        r.random_counter = 4;
        r.random_next_time = r.feg_next_tick + 441;
    }
    r.peg_velocity = s.vel_eff;
    r.peg_stage = 0;
    // Without a resync the pitch envelope runs one 441-sample period ahead of the filter envelope.
    // If that would reach zero or below, it takes the next multiple of 441 after the clock
    // instead: at clock 1000 that is 1323.
    r.peg_next_tick = m.tick_resync ? m.group_grid(s.v, m.clock > 3 ? m.clock - 3 : 0)
                                    : (r.feg_next_tick >= 442 ? r.feg_next_tick - 441 : (m.clock / 441 + 1) * 441);
    if (r.portamento_offset)
        r.portamento_next_tick = r.peg_next_tick;
    // The next timer time is cleared so that the new voice's ticks are not held back by a later
    // time left from earlier voices.
    m.timers_active = 1;
    m.next_timer_time = 0;
    // This value outlives the voice: own_element_pitch puts it in register 10, so a drum note with
    // its own element takes the flag of the element set up last.
    m.shared_pitch_eg_flag = E[10] ? 0x4000 : 0;
    // This draw stores nothing in the voice, yet it advances the shared state and so changes the
    // random pan positions drawn later.
    if (!E[10])
        m.engine->random_byte = uint8_t(17 - 77 * m.engine->random_byte);
}

// The key for pitch (drum voices: the drum key) and the pitch offset in cents.
void set_pitch_offset(element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    int K = r.key;
    int drum_fine = 0;
    if (s.drum) {
        K = 64;
        if (s.note >= 13 && s.note <= 91) {
            const uint8_t *rec = m.drum_record(s.part, s.note);
            // The drum record supplies a base key only while the XG flag is clear; otherwise the
            // base is the neutral 64.
            const int b = (!s.xg && rec) ? rec[23] : 64;
            int coarse, fine;
            // Tuning comes from the part's drum setup in modes 2-5. In other modes a note with a
            // record stays neutral, and one without a record takes the default pair from flash.
            if (s.mode >= 2 && s.mode <= 5) {
                coarse = m.drum_instrument(s.part, s.note, 0);
                fine = m.drum_instrument(s.part, s.note, 1);
            } else if (rec) {
                coarse = fine = 64;
            } else {
                coarse = m.flash.u8(flash_map::kDefaultDrumNote);
                fine = m.flash.u8(flash_map::kDefaultDrumNote + 1);
            }
            // The coarse tuning shifts the base key in semitones: base 60 with coarse 66 plays key
            // 62.
            K = std::clamp(b + coarse - 64, 0, 127);
            drum_fine = fine - 64;
        }
    }
    r.pitch_key = K;
    r.pitch_fine = drum_fine;
    const uint8_t *pr = s.pr;
    // All terms are in cents; a fine tune of 8192 equals 100. The scale tuning is picked by the
    // note within the octave, so key 62 reads the entry at index 2. The portamento offset loses
    // its 8 fraction bits here, which is why set_portamento has to run earlier.
    s.pitch_offset = m.engine->fine_tune(s.part) * 100 / 8192 + bend_cents(m.part_channels[s.part].bend, pr[0x23]) +
                     master_tune_term(m.params + kSystemBlock) + detune_term(pr) + drum_fine +
                     (pr[0x41 + ((K % 12) + 12) % 12] - 64) + (r.portamento_offset >> 8) +
                     pitch_cents_sum(m, s.part, s.note) - 64;
}

// Registers 0-2: cutoff, high-pass and resonance.
void filter_registers(element_setup &s)
{
    voice_manager &m = s.m;
    const uint8_t *E = s.E;
    int32_t ks_cutoff = m.flash.u16(flash_map::kCutoffCodes + 2u * E[37]);
    if (E[38] == 255)
        ks_cutoff += 32 * key_scaling(m.flash, E[44], E[45], s.r.key);
    // The key-scaled cutoff is limited to 0-4095 before the envelope's contribution is added, so a
    // large envelope value can still move the sum outside that range.
    int32_t cc = (s.r.feg_current >> 2) + std::clamp(ks_cutoff, 0, 4095);
    // The lower half of the range collapses to the lowest code, 4097. Above it the low 11 bits are
    // kept with bit 12 set: a sum of 3000 gives 952 + 4096 = 5048.
    s.cutoff_code = uint16_t(cc < 2049 ? 4097 : ((std::min(cc, 4095) & 0x7FF) | 0x1000));
    s.reg[0] = s.cutoff_code;
    int c = s.pr[kPartHighPass];
    if (s.setup_note)
        c += m.drum_instrument(s.part, s.note, 20) - 64;
    // 1536 is 24 * 64, so a part setting of 64 leaves 16 * E[82]. With E[82] = 10 that is 160, or
    // 0x80A0; high_pass_register limits results outside its range.
    s.reg[1] = high_pass_register(24 * c + 16 * E[82] - 1536);
    s.reg[2] = uint16_t(((std::max(m.resonance_of(s.v), 0) >> 1) & 0x1F) << 11);
}

// Registers 3-6: LFO amplitude depth, attack and the two decays.
void amplitude_registers(element_setup &s)
{
    const flash_view &f = s.m.flash;
    const uint8_t *E = s.E;
    // 0xFA00 is depth zero, used as the starting point when the LFO is delayed.
    s.reg[3] = uint16_t(s.has_delay ? 0xFA00 : 0xFA00 + 2 * (E[16] & 0x3F));
    const int a = s.m.attack_rate(s.v);
    // Rate 0 reads the table as if it were 4. Rates from 63 use the last entry and a low byte of 0
    // instead of 126; that low byte is later kept as the voice's key_on_level.
    const int entry = a == 0 ? 4 : a >= 63 ? 63 : a;
    s.reg[4] = uint16_t(f.u8(flash_map::kAttackRates + 2u * uint32_t(entry)) << 8 | (a < 63 ? 126 : 0));
    const int pa = s.pr[0x1A], pd = s.pr[0x1B];
    const int ks = ((s.kn - E[71]) * (E[70] - 64)) / 16;
    int d1 = E[74];
    // A part value above 64 only lowers the first decay rate: 65 caps it at 17 and 127 at 2. Lower
    // values do not touch it.
    if (pa > 64)
        d1 = std::min(d1, 33 - (std::min(pa, 127) >> 2));
    int d2 = E[75];
    // 65088 is 65536 - 7 * 64, so after the shift and mask this subtracts (pd - 64) * 7 / 16, up
    // to 27 at 127. Values below 64 raise the rate instead, by 16 at 0.
    if (pd > 64)
        d2 -= ((std::min(pd, 127) * 7 + 65088) >> 4) & 0xFFF;
    else if (pd < 64)
        d2 += (67 - pd) >> 2;
    // The first decay never goes below rate 1, whereas the second may reach 0.
    s.reg[5] = uint16_t(f.u8(flash_map::kDecayRates + 2u * uint32_t(std::clamp(ks + d1, 1, 63))) << 8 |
                        ((254 - 2 * E[77]) & 0xFE));
    s.reg[6] = uint16_t(f.u8(flash_map::kDecayRates + 2u * uint32_t(std::clamp(ks + d2, 0, 63))) << 8 |
                        ((254 - 2 * E[78]) & 0xFE));
}

// Register 8: LFO speed and pitch-modulation depth.
void lfo_control_register(element_setup &s)
{
    const flash_view &f = s.m.flash;
    const uint8_t *E = s.E;
    s.speed = s.m.lfo_speed(s.v);
    int depth = 0;
    // The depth stays zero for a delayed LFO and for the random-pitch modes, where start_envelopes
    // sets up random_counter instead.
    if (!(s.has_delay || E[9] >= 2)) {
        depth = f.u8(flash_map::kLfoDepthCodes + f.u8(flash_map::kLfoDepthIndex + std::min<int>(E[14], 63)));
        const int vd = s.pr[0x16];
        const bool program = !s.xg;
        // With the XG flag clear, part values below 64 have no effect. With it set, they cap the
        // element's depth, and values above 64 raise it to at least the curve's value.
        if (vd != 64 && (!program || vd > 63)) {
            const int c = kVibratoCurves[program ? 1 : 0][std::min(vd, 127)];
            depth = vd < 64 ? std::min(c, depth) : std::max(c, depth);
        }
    }
    // The speed is at most 63, so the 64 added for a nonzero E[9] occupies its own bit.
    s.reg[8] = uint16_t((s.speed + (E[9] ? 64 : 0)) << 8 | (depth & 0xFF));
}

// Registers 9 and 10: pitch-envelope rate and start level.
void pitch_envelope_registers(element_setup &s)
{
    const flash_view &f = s.m.flash;
    const uint8_t *E = s.E;
    int u = E[26];
    const int pt = s.pr[0x6A], pa = s.pr[0x1A];
    // Above 64 the table value caps the rate; below 64 the rate rises by up to 32, ending at 63.
    if (pt > 64)
        u = std::min<int>(u, f.u8(flash_map::kRateOffsetMap + std::min(pt, 127)));
    else if (pt < 64)
        u = std::min(u + (65 - pt) / 2, 63);
    u += (64 - pa) >> 2;
    const int A = peg_adjust_rate(E, u, s.kn, s.vel_eff);
    s.reg[9] = uint16_t(f.u8(flash_map::kPitchEnvelopeRates + 1 + 2u * uint32_t(A)) << 8);
    int32_t Lv;
    // An entry of 127 means there is no ramp: the start level is the target level itself.
    // lfo_overrides then finds the same code in register 10 and leaves no target pending.
    if (f.u16(flash_map::kPitchEnvelopeRates + 2u * uint32_t(A)) == 127) {
        Lv = peg_level(E, E[31], s.vel_eff);
    } else {
        const int pi = s.pr[0x69];
        // The part's initial level shifts the start by 37.5 cents a step below 64, down to -2400
        // at 0. Above it runs from 75 cents at 65 to 2400 at 127.
        Lv = peg_level(E, E[30], s.vel_eff) + (pi < 65 ? -((4800 - 75 * pi) >> 1) : (75 * pi - 4725) >> 1);
    }
    s.reg[10] = uint16_t((E[10] ? 0x4000 : 0) | (cents_code(f, Lv) & 0x3FFF));
}

// Registers 11-17: pitch, the start and loop addresses and the format words.
void wave_registers(element_setup &s)
{
    // A voice without a key-split record computes on zeros instead of a null pointer. The mask
    // from routing_registers keeps these wave registers from being written.
    static const uint8_t kZeroRecord[16] = {};
    const uint8_t *rc = s.r.wave ? s.r.wave : kZeroRecord;
    const uint8_t *E = s.E;
    const int T = s.r.transpose;
    // kf is the distance from the centre key in cents after key follow. Its whole semitones go
    // into M, where the 0-127 clamp limits them, and subtracting kf / 100 below leaves just the
    // part under a semitone to be added.
    const int kf = s.k * (s.r.pitch_key - T - E[20]);
    const int M = std::clamp(T + E[20] + E[17] + kf / 100 - 64, 0, 127);
    const int32_t C = kf + (M - rc[1] + 64 - kf / 100) * 100 + int8_t(rc[2]) + s.pitch_offset + E[18];
    // The code has 1024 steps an octave and 0x650000 is 6464 * 1024, so C = 6464 gives 0 and C =
    // 7664 gives 1024. Negative results are kept as 14-bit two's complement.
    s.reg[11] = uint16_t((rc[12] > 191 ? 0x4000 : 0) | (((C * 1024 - 0x650000) / 1200) & 0x3FFF));
    const uint32_t addr1 = uint32_t(rc[5]) << 16 | uint32_t(rc[6]) << 8 | rc[7];
    const uint32_t addr2 = uint32_t(rc[9]) << 16 | uint32_t(rc[10]) << 8 | rc[11];
    // Bit 7 of byte 8 exchanges the lower 24 bits of the two addresses. The top bytes, 4 and 8,
    // stay with the start and the loop word.
    const bool swap = rc[8] & 0x80;
    const uint32_t first = swap ? addr2 : addr1, second = swap ? addr1 : addr2;
    // The element can move the start back by up to E[79] * 128 + E[80]. The signed 64-bit type
    // lets the result go negative, so it can be stopped at 0 instead of wrapping.
    int64_t start = int64_t(uint32_t(rc[4]) << 24 | first) - (E[79] * 128 + E[80]);
    if (start < 0)
        start = 0;
    const uint32_t loop = uint32_t(rc[8]) << 24 | second;
    s.reg[12] = uint16_t(uint64_t(start) >> 16);
    s.reg[13] = uint16_t(uint64_t(start) & 0xFFFF);
    s.reg[14] = uint16_t(loop >> 16);
    s.reg[15] = uint16_t(loop & 0xFFFF);
    s.reg[16] = uint16_t(rc[12] << 8 | rc[13]);
    s.reg[17] = uint16_t(rc[14] << 8 | rc[15]);
}

// Registers 18-23: the equaliser, from the part's EQ or the drum instrument's.
void equaliser_registers(element_setup &s)
{
    const voice_manager &m = s.m;
    if (s.drum)
        equaliser_sections(m.flash, m.drum_instrument(s.part, s.note, 16), m.drum_instrument(s.part, s.note, 17),
                           m.drum_instrument(s.part, s.note, 18), m.drum_instrument(s.part, s.note, 19), s.reg);
    else
        equaliser_sections(m.flash, s.pr[0x72], s.pr[0x73], s.pr[0x76], s.pr[0x77], s.reg);
}

// Registers 24-29: the send blocks and the routing; and the registers the block writes.
void routing_registers(element_setup &s)
{
    // Register 24 is a placeholder that pan_and_level_overrides replaces. Registers 25 and 26 are
    // base values it stores in the voice, from which write_registers makes the final sends.
    s.reg[24] = 0;
    s.reg[25] = 0x182B;
    s.reg[26] = 0xFFFF;
    s.routing = s.m.insertion_routing_code(s.part);
    set_routing(s.reg, s.routing);
    // Without a key-split record only the registers the note-on overrides set are written.
    s.mask = s.r.wave ? 0x3FFFFFFF
                      : (1u << 0 | 1u << 1 | 1u << 2 | 1u << 8 | 0x3F << 18 | 1u << 24 | 1u << 25 | 1u << 26 |
                         (s.has_delay ? (1u << 3) : 0) | (s.routing ? (7u << 27) : 0));
}

// The pending pitch-envelope target and the filter LFO, with the LFO fade start.
void lfo_overrides(element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    const uint8_t *E = s.E;
    const uint16_t target =
        uint16_t((E[10] ? 0x4000 : 0) | (cents_code(m.flash, peg_level(E, E[31], s.vel_eff)) & 0x3FFF));
    // 0xFFFF marks that no target is pending. A real target uses at most 15 bits, so it cannot
    // collide with the marker.
    r.pending_pitch_target = target == s.reg[10] ? 0xFFFF : target;
    r.lfo_step = m.flash.u16(flash_map::kLfoPhaseSteps + 2u * uint32_t(s.speed));
    r.lfo_phase = r.lfo_step;
    r.lfo_triangle = E[9] != 0;
    if (r.lfo_step) {
        const int x = std::clamp(m.controller_fmod(s.v), 0, 22);
        // Controller depth maps to table positions that start steeply and then flatten: 1 gives 4,
        // 2 gives 5 and 22 gives 15. The larger of this and the element's own depth is used.
        const int c = x < 2 ? 4 * x : (x + 1) / 2 + 4;
        r.lfo_depth = r.lfo_target_depth = m.flash.u8(flash_map::kFilterLfoDepths + std::max(c, E[15] & 0x7F));
    } else {
        r.lfo_depth = r.lfo_target_depth = 0;
    }
    r.lfo_depth_live = 1;
    r.lfo_offset = 0;
    m.lfo_fade_start(s.v, s.reg);
    // A voice whose fade is still running but already has depth starts one LFO step further on.
    // The phase wraps at 32768.
    if (m.lfo_fade_unfinished(s.v) && r.lfo_depth_live && r.lfo_depth)
        r.lfo_phase = (r.lfo_step + r.lfo_phase) & 0x7FFF;
}

// The pan (random, or the element's own for insertion parts), the values kept for later
// refreshes, and the level.
void pan_and_level_overrides(element_setup &s, int velocity)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    const uint8_t *E = s.E;
    // -1 means no random position was drawn; a value from 0 up is the drawn one.
    r.pan_index = -1;
    bool random_pan = s.pr[0x0E] == 0;
    if (s.has_drum_instrument() && m.drum_instrument(s.part, s.note, 4) == 0)
        random_pan = true;
    if (random_pan)
        draw_random_pan(m, r);
    // For an insertion part the element's own pan applies unless a random position exists. A code
    // of 15 derives the pan from the key. The limit of 127 matters because the right-hand table is
    // read backwards from its base by p.
    if (s.routing) {
        int p = E[69] == 15 ? m.flash.u8(flash_map::kKeyPanPositions + (r.key & 0x7F))
                            : m.flash.u8(flash_map::kPanPositions + (E[69] & 15));
        p = std::min(p, 127);
        s.reg[24] =
            r.pan_index >= 0
                ? m.pan_pair(s.v)
                : uint16_t(m.flash.u8(flash_map::kDrumPanLeft + p) << 8 | m.flash.u8(flash_map::kDrumPanRight - p));
    } else {
        s.reg[24] = m.pan_pair(s.v);
    }
    // The unmodified values are saved before write_registers overwrites the registers, so a later
    // refresh starts from the base and does not apply controllers twice.
    r.send_pair = s.reg[25];
    r.dry_pair = s.reg[26];
    r.lfo_register = s.reg[8];
    r.cutoff_register = s.cutoff_code;
    r.key_on_level = s.reg[4] & 0xFF;
    r.velocity = velocity;
    // The level needs the element level and the amplitude base set above.
    r.level = m.amplitude_level(s.v);
    // A drum level of zero is forced to 254, the same value own_element_level uses for a drum
    // instrument at level 0.
    if (s.drum && r.element_level == 0)
        r.level = 254;
    s.reg[7] = uint16_t(r.level & 0xFF);
}

// A legato note continues the level and filter envelope of the voice that played its element.
void legato_continuation(element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    const uint8_t *E = s.E;
    const legato_source *src = nullptr;
    // Sources are matched by element address, and the last match wins because the loop runs on. A
    // drum voice points to its own copy, so it cannot match through the shared flash address.
    for (int i = 0; i < m.legato_count; ++i)
        if (m.legato_sources[i].element == r.element)
            src = &m.legato_sources[i];
    // With no source the level is taken as 0x3FFF, which selects the fixed offsets in the first
    // branch below.
    const int32_t t = src ? src->level : 0x3FFF;
    const int u = s.reg[6] & 0xFF;
    if (u >= 254) {
        // Levels under 8192 are scaled by 64, reduced by 15, halved when the second decay is more
        // than 2 above the first, and rounded up to even. Level 6400 gives 85 and so 86, or 42
        // when halved.
        r.legato_level_offset = t < 8192 ? ((std::max(t / 64 - 15, 0) >> (E[75] - E[74] > 2 ? 1 : 0)) + 1) & ~1
                                         : (E[75] - E[74] < 3 ? 182 : 54);
        s.reg[5] = 0x7800;
        s.reg[6] = uint16_t((s.reg[6] & 0xFF00) | 252);
    } else if (u != 0 && t >= 64 * u) {
        r.legato_level_offset = u;
        s.reg[6] = uint16_t(s.reg[6] & 0xFF00);
    }
    // The attack is replaced by a fixed one for a continued note. Its low byte, 0x7E, is the 126
    // stored in key_on_level, and the two must agree.
    s.reg[4] = 0x3A7E;
    r.key_on_level = 126;
    // This replaces the filter state that start_envelopes set up. Without a source the state is
    // cleared, so nothing from the fresh start remains in these fields.
    if (src) {
        r.feg_current = src->feg_current;
        r.feg_target = src->feg_target;
        r.feg_step = src->feg_step;
        r.feg_stage = src->feg_stage;
        r.feg_rate_offset = src->feg_rate_offset;
        r.feg_next_tick = src->feg_next_tick;
        r.cutoff_register = src->cutoff;
    } else {
        r.feg_current = r.feg_target = r.feg_step = r.feg_stage = r.feg_rate_offset = 0;
        r.feg_next_tick = 0;
        r.cutoff_register = 0;
    }
    r.legato = 1;
    // The level is computed a second time because legato_level_offset and legato have changed
    // since pan_and_level_overrides; register 7 has to follow it.
    r.level = m.amplitude_level(s.v);
    s.reg[7] = uint16_t(r.level & 0xFF);
}

// The final sends, LFO and cutoff from the kept values, then the block in register order.
void write_registers(element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &r = s.r;
    // These four registers are rebuilt from the values kept in the voice, so whatever
    // legato_continuation put in cutoff_register reaches register 0 here.
    s.reg[25] = m.send_reverb_register(s.v, r.send_pair);
    s.reg[26] = m.send_chorus_register(s.v, r.dry_pair);
    s.reg[8] = m.lfo_register_of(s.v, r.lfo_register);
    s.reg[0] = m.cutoff_register_of(s.v, r.cutoff_register, r.lfo_offset + m.controller_filter_offset(s.v));
    for (int i = 0; i < 30; ++i)
        if ((s.mask >> i) & 1)
            m.wg->write_register(s.v, i, s.reg[i]);
    // Registers 3 and 8 are already in the mask in this case, and they are sent once more after
    // the block.
    if (!r.wave && s.has_delay) {
        m.wg->write_register(s.v, 3, s.reg[3]);
        m.wg->write_register(s.v, 8, s.reg[8]);
    }
}

} // namespace

int voice_manager::setup_element_voice(int v, int part, int note, const uint8_t *flash_element, int drum_key,
                                       int vel_eff, int header_level, int wave_key, int vel)
{
    // Only the sign of drum_key matters here: zero or above selects a drum voice. vel_eff drives
    // the curves and envelopes, while vel is just recorded in the voice.
    element_setup s(*this, v, part, note, drum_key >= 0, vel_eff);
    choose_element(s, flash_element);
    choose_wave(s, wave_key);
    set_element_level(s, header_level);
    set_amplitude_base(s);
    set_portamento(s);
    // The delay is stored before the envelopes start because it shifts the filter envelope's first
    // step.
    s.r.element_delay = compute_element_delay(s);
    start_envelopes(s);
    set_pitch_offset(s);
    // The register block.
    s.has_delay = s.E[12] || s.E[13];
    filter_registers(s);
    amplitude_registers(s);
    lfo_control_register(s);
    pitch_envelope_registers(s);
    wave_registers(s);
    equaliser_registers(s);
    routing_registers(s);
    // The note-on overrides, then the legato continuation.
    lfo_overrides(s);
    pan_and_level_overrides(s, vel);
    // This has to come after the overrides, since it replaces the attack, level, key-on level and
    // cutoff they stored, and before the registers are written.
    if (legato_count > 0)
        legato_continuation(s);
    write_registers(s);
    // The caller gets 0 for no delay and otherwise at least 1 sample.
    return s.r.element_delay;
}

namespace {

// A drum note whose record carries its own element: what every step reads, and the block.
struct own_element_setup {
    voice_manager &m;
    const int v, part, note;
    voice_record &r;
    const uint8_t *pr;     // the part record
    const uint8_t *rec;    // the drum note record
    // Declared before setup_note, whose initialiser reads it.
    const bool in_range;   // notes 13-91 have drum instrument values
    const bool setup_note; // ... taken from the part's drum setup (part modes 2-5)
    const bool gs_mode;    // the XG mode flag is clear
    uint16_t reg[30] = {};

    own_element_setup(voice_manager &manager, int voice, int p, int n, const uint8_t *record)
        : m(manager), v(voice), part(p), note(n), r(manager.voices[voice]), pr(manager.params + kPartRecord * p),
          rec(record), in_range(n >= 13 && n <= 91), setup_note(pr[0x07] >= 2 && pr[0x07] <= 5 && in_range),
          gs_mode(manager.params[kSystemBlock + kSysXgMode] == 0)
    {
    }
    int drum_value(int index) const { return setup_note ? m.drum_instrument(part, note, index) : 64; }
};

void own_element_level(own_element_setup &s, int velocity)
{
    const voice_manager &m = s.m;
    const uint8_t *pr = s.pr;
    // -1 stands for a note without instrument values; it is later treated as full level 127,
    // whereas a real 0 silences the voice.
    const int fl = s.in_range ? m.drum_instrument(s.part, s.note, 2) : -1;
    const int volume = pr[0x0B], expression = pr[kPartExpression];
    // This is (expression + 1) * (volume + 1) >> 7, so volume 100 at full expression gives 101. A
    // volume of 0 gives 0 regardless of expression.
    const int q =
        volume ? ((std::min(expression, 127) + 1) * std::min(volume, 127) + std::min(expression, 127) + 1) >> 7 : 0;
    // q only decides whether the part is audible at all. Once q times the master level + 1 reaches
    // 128, the level itself comes from the part's meter level.
    const int t = q * (m.params[kSystemBlock + 0x04] + 1) < 128 ? 0 : std::min<int>(pr[kPartMeterLevel], 128);
    if (fl == 0) {
        s.r.level = 254;
    } else {
        const int flp = fl < 0 ? 127 : fl;
        // With t = 100, instrument level 100 and rec[29] = 0 this is (100 + 10000) >> 7 = 78. The
        // lower limit of 1 holds even when t is 0.
        const int l = std::clamp((t + t * (flp + s.rec[29])) >> 7, 1, 128);
        s.r.level =
            2 *
            std::min(m.flash.u8(flash_map::kVelocityLevels +
                                (m.flash.u8(flash_map::kAmplitudeVelocityCurves + 128 + (velocity & 0x7F)) & 0x7F)) +
                         m.flash.u8(flash_map::kModulationLevels + l),
                     127);
    }
    s.r.element_level = 0;
}

// Registers 0-2: cutoff, high-pass (rewritten after the block) and resonance.
void own_element_filter(own_element_setup &s)
{
    const uint8_t *r = s.rec, *pr = s.pr;
    // The sum is limited in 7 bits and then cut to the 5 bits that register 2 holds in its top
    // end.
    int rs = std::clamp((r[12] & 0x7F) + s.drum_value(12) - 64, 0, 127) >> 2;
    const int prr = pr[0x19];
    // Above 64 the part sets a minimum resonance, up to 31 at 127; below 64 it lowers the value,
    // stopping at 0.
    if (prr > 64)
        rs = std::max(rs, (prr - 64) >> 1);
    else if (prr < 64)
        rs = std::max(rs - ((64 - prr) >> 1), 0);
    s.reg[2] = uint16_t(rs << 11);
    const int d = std::clamp((r[11] & 0x7F) + s.drum_value(11) - 64, 0, 127);
    int f = s.m.flash.u16(flash_map::kCutoffCodes + 2u * uint32_t(d)) & 0x7FF;
    const int pc = pr[0x18];
    if (pc != 64)
        f = std::clamp(f + (s.gs_mode ? nonlinear_cutoff_step(pc - 64) : (pc - 64) * 16), 0, 2047);
    // At resonance below 4 the cutoff is held to 1984, which with bit 12 set is 6080.
    s.reg[0] = uint16_t((rs < 4 && f > 1983) ? 6080 : (f | 0x1000));
    s.reg[1] = uint16_t(r[20] >= 128 ? 0x87FF : 0x8000 + 16 * r[20]);
}

// Registers 3-6: LFO amplitude depth, attack and the two decays.
void own_element_envelope(own_element_setup &s)
{
    const flash_view &flash = s.m.flash;
    const uint8_t *r = s.rec, *pr = s.pr;
    s.reg[3] = 64000;
    int o = std::clamp((r[13] & 0x7F) + s.drum_value(13) - 64, 0, 127);
    const int pa = pr[0x1A];
    // The part adjustment works on the 0-63 scale, so the 7-bit rate is halved first and doubled
    // afterwards. The minimum of 16 makes the result at least 32. A neutral 64 skips this and
    // keeps the lowest bit.
    if (pa != 64) {
        o >>= 1;
        if (pa > 64)
            o = std::min<int>(o, flash.u8(flash_map::kRateOffsetMap + std::min(pa, 127)));
        else
            o = std::min(o + (65 - pa) / 2, 63);
        o = 2 * std::max(o, 16);
    }
    s.reg[4] = uint16_t(flash.u8(flash_map::kAttackRates + uint32_t(o)) << 8 | (o < 126 ? 126 : 0));
    const int d1 = std::clamp((r[14] & 0x7F) + s.drum_value(14) - 64, 0, 127);
    s.reg[5] = uint16_t(flash.u8(flash_map::kDecayRates + uint32_t(d1)) << 8 | 4);
    int A = std::clamp((r[15] & 0x7F) + s.drum_value(15) - 64, 0, 127);
    const int pd = pr[0x1B];
    // The same part curve as for the second decay in amplitude_registers, on a halved rate: 100
    // with a part value of 127 gives 50 - 27 = 23, doubled to 46.
    if (pd != 64) {
        A >>= 1;
        if (pd > 64)
            A -= ((std::min(pd, 127) * 7 + 65088) >> 4) & 0xFFF;
        else
            A += (67 - pd) >> 2;
        A = 2 * std::clamp(A, 0, 63);
    }
    s.reg[6] = uint16_t(flash.u8(flash_map::kDecayRates + uint32_t(A)) << 8 | ((254 - 2 * r[10]) & 0xFE));
}

// Registers 7-11: the level, a still LFO and pitch envelope, and the pitch from the drum key.
void own_element_pitch(own_element_setup &s)
{
    const uint8_t *r = s.rec, *pr = s.pr;
    s.reg[7] = uint16_t(s.r.level & 0xFF);
    s.reg[8] = 0x7000;
    s.reg[9] = 0;
    s.reg[10] = s.m.shared_pitch_eg_flag;
    const int coarse = s.in_range ? s.drum_value(0) : 64, fine = s.in_range ? s.drum_value(1) : 64;
    const int Pd = (int8_t(pr[kPartCoarseTune]) + pr[0x08]) * 100 + detune_term(pr) - 6400;
    // With the XG flag clear, a record byte 0 other than 64 adds its distance from 64 as semitones
    // and selects byte 27 instead of byte 28 as the key term.
    const bool alt = s.gs_mode && r[0] != 64;
    const int B = (coarse + (alt ? r[0] - 64 : 0) + (alt ? r[27] : r[28]) - r[26]) * 100 + Pd + fine + r[1];
    // The 128 cancels a fine value and a record byte 1 that are both 64.
    const int J = B - 128;
    int c = s.m.flash.u16(flash_map::kCentsToPitchWide + 2u * uint32_t(std::min(std::abs(J), 9600))) & 0x3FFF;
    if (J < 0)
        c = -c;
    // The upper limit is 7167, or 2047 for format bytes from 192. On the low side 8193 is the
    // 14-bit code of -8191, so the sign bit stays correct.
    const int limit = r[38] < 192 ? 7167 : 2047;
    s.reg[11] = uint16_t((r[38] > 191 ? 0x4000 : 0) | ((c < -8191 ? 8193 : std::min(c, limit)) & 0x3FFF));
}

// Registers 12-17: the start and loop addresses and the format words.
void own_element_wave(own_element_setup &s)
{
    // Bytes 30-41 follow the same layout as bytes 4-15 of a key-split record, including the
    // address swap, but no start offset is subtracted.
    const uint8_t *r = s.rec;
    const uint32_t addr1 = uint32_t(r[31]) << 16 | uint32_t(r[32]) << 8 | r[33];
    const uint32_t addr2 = uint32_t(r[35]) << 16 | uint32_t(r[36]) << 8 | r[37];
    const bool swap = r[34] & 0x80;
    const uint32_t first = swap ? addr2 : addr1, second = swap ? addr1 : addr2;
    const uint32_t start = uint32_t(r[30]) << 24 | first;
    const uint32_t loop = uint32_t(r[34]) << 24 | second;
    s.reg[12] = uint16_t(start >> 16);
    s.reg[13] = uint16_t(start & 0xFFFF);
    s.reg[14] = uint16_t(loop >> 16);
    s.reg[15] = uint16_t(loop & 0xFFFF);
    s.reg[16] = uint16_t(r[38] << 8 | r[39]);
    s.reg[17] = uint16_t(r[40] << 8 | r[41]);
}

// Registers 24-29: pan, sends and routing; an insertion part takes the drum instrument's pan.
void own_element_mix(own_element_setup &s)
{
    voice_manager &m = s.m;
    voice_record &vr = s.r;
    vr.send_pair = 0x182B;
    vr.dry_pair = 0xFFFF;
    s.reg[24] = m.pan_pair(s.v);
    s.reg[25] = m.send_reverb_register(s.v, vr.send_pair);
    s.reg[26] = m.send_chorus_register(s.v, vr.dry_pair);
    const int routing = m.insertion_routing_code(s.part);
    set_routing(s.reg, routing);
    // The instrument's pan replaces the pair only if no random position was drawn. Notes without
    // instrument values use the centre, 64.
    if (routing && vr.pan_index < 0) {
        const int p = std::min(s.in_range ? m.drum_instrument(s.part, s.note, 4) : 64, 127);
        s.reg[24] = uint16_t(m.flash.u8(flash_map::kDrumPanLeft + p) << 8 | m.flash.u8(flash_map::kDrumPanRight - p));
    }
}

} // namespace

void voice_manager::setup_own_element_drum(int v, int part, int note, int velocity, const uint8_t *r)
{
    own_element_setup s(*this, v, part, note, r);
    voice_record &vr = s.r;
    vr.drum = 1;
    vr.key = 64;
    vr.transpose = 0;
    vr.velocity = velocity;
    vr.feg_velocity = velocity;
    // The level has to be known before own_element_pitch copies it into register 7.
    own_element_level(s, velocity);
    // Cleared first, so a position left by the voice's previous note is not taken for a random
    // draw.
    vr.pan_index = -1;
    if (s.pr[0x0E] == 0 || (s.in_range && drum_instrument(part, note, 4) == 0))
        draw_random_pan(*this, vr);
    own_element_filter(s);
    own_element_envelope(s);
    own_element_pitch(s);
    own_element_wave(s);
    equaliser_sections(flash, drum_instrument(part, note, 16), drum_instrument(part, note, 17),
                       drum_instrument(part, note, 18), drum_instrument(part, note, 19), s.reg);
    own_element_mix(s);
    // All 30 registers are written without a mask, since the wave data comes from the record
    // itself.
    for (int i = 0; i < 30; ++i)
        wg->write_register(v, i, s.reg[i]);
    const int c = s.pr[kPartHighPass] + (s.setup_note ? drum_instrument(part, note, 20) - 64 : 0);
    // 3072 is 24 * 64 + 16 * 96, so a neutral part setting and a record byte of 96 give 0; byte
    // 100 gives 64, or 0x8040. This second write replaces the value own_element_filter put in
    // register 1.
    wg->write_register(v, 1, high_pass_register(24 * c + 16 * r[20] - 3072));
}

} // namespace zez2000
