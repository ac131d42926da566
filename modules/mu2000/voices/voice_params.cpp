// Controllers, pitch bend, RPN and NRPN data entry, the controller modulation sums and the
// formulas that turn part parameters and controllers into voice register values.
#include <algorithm>
#include <cstdlib>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

// Returns 1, 0 or -1. The amplitude formulas look up a magnitude by absolute depth and use this to
// put the direction back.
inline int sgn(int x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// A part's controller sources and their depth bytes.
struct controller_sources {
    // 'bend' is carried along with the others, but depth_sum leaves it out. The functions that
    // need bend add it themselves, because its rest value is 8192 rather than 0.
    int mw, bend, cat, pat, ac1, ac2;
};

} // namespace

// Odd-symmetric curve in three straight pieces that meet at 16 and 20, steeper further from the
// centre. An input of 16 gives 128, 20 gives 128 + 172 / 4 = 171, and 63 gives 171 + 2752 / 3 =
// 1088. The sign is removed first and restored at the end, so both directions move by the same
// amount.
int nonlinear_cutoff_step(int x)
{
    const int a = std::abs(x);
    int s;
    if (a <= 16)
        s = 8 * a;
    else if (a <= 20)
        s = 128 + (43 * a - 688) / 4;
    else
        s = 171 + (64 * a - 1280) / 3;
    return x < 0 ? -s : s;
}

// Joins the low nibbles of three bytes into a 12-bit number centred on 1024 and divides it by
// about ten: 26215 / 2^18 is just over 0.1.
int32_t master_tune_term(const uint8_t *sys)
{
    const int t = (((sys[1] & 15) << 8) | ((sys[2] & 15) << 4) | (sys[3] & 15)) - 1024;
    // The right shift rounds down, so one is added for negative input to round towards zero. For t
    // = 10 the result is 1. For t = -10 the shift gives -2 and the correction makes it -1.
    return ((t * 26215) >> 18) + (t < 0 ? 1 : 0);
}

// Two nibbles form a value from 0 to 4080 with 2048 as no detune. The two sides use different
// slopes, so the extremes are -51 and 49.
int32_t detune_term(const uint8_t *pr)
{
    const int e = 256 * (pr[0x09] & 0x0F) + 16 * (pr[0x0A] & 0x0F);
    const int x = (e < 2048 ? 1625 : 1594) * (e - 2048);
    // Positive results round down, while negative ones get a bias before the shift that pushes
    // them away from zero. One step above the centre (e = 2064) gives 0, and one step below (e =
    // 2032) gives -1.
    return x >= 0 ? x >> 16 : -((65520 - x) >> 16);
}

// Turns a 14-bit bend position into cents. The range byte holds semitones offset by 64 and is
// limited to 24 either way, so 66 means 200 cents at full bend and 62 reverses the direction.
int32_t bend_cents(int bend, int range_byte)
{
    int B = bend - 8192;
    // There are 8191 positions above the centre but 8192 below it. The upper half is stretched
    // slightly so that 16383 reaches 8192 and a full upward bend gives the whole range.
    if (bend > 8192)
        B = std::min((bend - 8192) * 4096 / 4095, 8192);
    const int R = range_byte < 40 ? -2400 : range_byte >= 89 ? 2400 : 100 * range_byte - 6400;
    return (B * R) >> 13;
}

// Gathers the current source values for one note. The wheel comes from the part parameters and the
// others from the channel state.
static controller_sources sources(const voice_manager &m, int part, int note)
{
    const uint8_t *pr = m.params + kPartRecord * part;
    const part_channel &c = m.part_channels[part];
    // Per-note pressure counts for notes 36 to 97; outside that range it reads as 0, which
    // depth_sum takes as no contribution.
    const int pat = note >= 36 && note <= 97 ? m.poly_pressure[part][note] : 0;
    return {pr[kPartModWheel], c.bend, c.channel_pressure, pat, c.ac1, c.ac2};
}

// The sum of term(source, value, depth) over the five controller sources with a value and a
// depth off 'centre', their depth addresses in the order MW, CAT, AC1, AC2, PAT.
template <class Term>
static int32_t depth_sum(const voice_manager &m, int part, int note, int offset, int centre, Term term)
{
    // 'offset' selects the destination inside each source's group of depth bytes: 0 pitch, 1
    // filter, 2 amplitude, 3 to 5 the pitch, filter and amplitude LFO depths. Offsets 0 to 2 are
    // signed around 64, while 3 to 5 use 0 as off, so the caller must pass the matching centre.
    const uint8_t *pr = m.params + kPartRecord * part;
    const controller_sources s = sources(m, part, note);
    // This order fixes the index handed to the term callback, where 0 is the wheel and 4 is the
    // per-note pressure. pmod_base and amod_sum depend on those two numbers.
    static constexpr int kBase[5] = {0x1D, 0x4D, 0x5A, 0x61, 0x53};
    const int v[5] = {s.mw, s.cat, s.ac1, s.ac2, s.pat};
    int32_t sum = 0;
    for (int i = 0; i < 5; ++i) {
        const int depth = pr[kBase[i] + offset];
        if (v[i] && depth != centre)
            sum += term(i, v[i], depth);
    }
    return sum;
}

// 51527 / 65536 is close to 100 / 127, so a depth one step off 64 is worth about a semitone at
// full controller value. Depth 65 with value 127 gives 99; depth 63 gives -100, because the shift
// rounds down.
int32_t pitch_cents_sum(const voice_manager &m, int part, int note)
{
    return depth_sum(m, part, note, 0, 64,
                     [](int, int value, int depth) { return ((depth - 64) * value * 51527) >> 16; });
}

// Adds the bend's own filter depth to the controller sum. The shifts put both on one scale: a
// depth one step above 64 gives 127 >> 2 = 31 from a full controller and 8191 >> 8 = 31 from a
// full upward bend.
int32_t filter_offset_sum(const voice_manager &m, int part, int note)
{
    int32_t sum =
        depth_sum(m, part, note, 1, 64, [](int, int value, int depth) { return ((depth - 64) * value) >> 2; });
    const int bend = m.part_channels[part].bend;
    const int d = m.params[kPartRecord * part + 0x24];
    if (bend != 8192 && d != 64)
        sum += ((bend - 8192) * (d - 64)) >> 8;
    return sum;
}

// The depth table is indexed by distance from 64, so it supplies a magnitude, and the sign is
// multiplied in afterwards. Bend is left to bend_amplitude_term, and amplitude_level adds the two.
int32_t amplitude_offset_sum(const voice_manager &m, int part, int note)
{
    return depth_sum(m, part, note, 2, 64, [&](int, int value, int depth) {
        return sgn(depth - 64) *
               (((value * m.flash.u8(flash_map::kControllerDepthScale + std::abs(depth - 64))) >> 8) & 0xFF);
    });
}

// Bend's share of the amplitude offset. The sign is the product of the bend direction and the
// depth direction, so bending down with a depth below 64 gives a positive term.
int32_t bend_amplitude_term(const voice_manager &m, int part)
{
    const int a = m.part_channels[part].bend - 8192;
    const int c = m.params[kPartRecord * part + 0x25];
    // Upward bends smaller than 64 would shift down to 0 anyway. Downward bends count from the
    // first step, since a right shift of a negative number rounds down and -1 >> 6 is -1.
    if (!((a >= 64 || a < 0) && c != 64))
        return 0;
    const int n = ((std::abs(a >> 6) * m.flash.u8(flash_map::kControllerDepthScale + std::abs(c - 64))) / 256) & 0xFF;
    return n * sgn(c - 64) * (a < 0 ? -1 : 1);
}

// Pitch LFO depth without the wheel or the bend. lfo_register_of needs this partial sum next to
// the complete one from pmod_full, which is why source 0 returns 0 here.
static int32_t pmod_base(const voice_manager &m, int part, int note)
{
    return depth_sum(m, part, note, 3, 0, [](int i, int value, int depth) {
        return i == 0 ? 0 : i == 4 ? (depth * value) >> 7 : value * depth / 128;
    });
}

static int32_t pmod_full(const voice_manager &m, int part, int note)
{
    const uint8_t *pr = m.params + kPartRecord * part;
    int32_t sum = pmod_base(m, part, note);
    const int mw = pr[kPartModWheel];
    if (mw && pr[0x20])
        sum += (mw * pr[0x20]) >> 7;
    const int bend = m.part_channels[part].bend;
    // bend / 64 runs from 0 to 255 with 128 at rest, so the absolute distance deepens the LFO
    // whichever way the bend goes. A full downward bend adds exactly the depth byte: depth * 128 /
    // 128.
    if (pr[0x26])
        sum += pr[0x26] * std::abs(bend / 64 - 128) / 128;
    return sum;
}

// Filter LFO depth from the controllers and bend. Every term is truncated before it is added: a
// full controller at depth 127 gives 16129 / 1024 = 15, and a full downward bend at depth 127
// gives 127 * 32 / 256 = 15.
static int32_t fmod_sum(const voice_manager &m, int part, int note)
{
    int32_t sum = depth_sum(m, part, note, 4, 0, [](int, int value, int depth) { return value * depth / 1024; });
    const uint8_t *pr = m.params + kPartRecord * part;
    if (pr[0x27])
        sum += pr[0x27] * (std::abs(m.part_channels[part].bend - 8192) >> 8) / 256;
    return sum;
}

// Amplitude LFO depth, on the same scale as fmod_sum. The shift and the division agree for the
// non-negative values used here; amp_lfo_depth later limits the total to 15.
static int32_t amod_sum(const voice_manager &m, int part, int note)
{
    int32_t sum = depth_sum(m, part, note, 5, 0, [](int i, int value, int depth) {
        return (i == 0 || i == 4) ? (value * depth) >> 10 : value * depth / 1024;
    });
    const uint8_t *pr = m.params + kPartRecord * part;
    if (pr[0x28])
        sum += pr[0x28] * (std::abs(m.part_channels[part].bend - 8192) >> 8) / 256;
    return sum;
}

bool voice_manager::part_feeds_insertion(int part) const { return engine->part_feeds_insertion(part); }

// Searches the four insertion blocks in order, so the lowest-numbered block assigned to the part
// decides the code. The effect store's own part byte is looked at after those, and just when its
// connection byte 0x5A is 0. A result of 0 means no match.
int voice_manager::insertion_routing_code(int part) const
{
    static constexpr int kCode[4] = {0x1000, 0x0001, 0x0002, 0x0004};
    for (int n = 0; n < 4; ++n)
        if (params[kInsertionStore + 128 * n + 0x0C] == part)
            return kCode[n];
    if (params[kEffectStore + 0x5A] == 0 && params[kEffectStore + 0x5B] == part)
        return 0x4000;
    return 0;
}

// Computes the level byte used in the release register, from 0 to 255. A voice with no element is
// scaled from volume and expression directly; a voice with an element goes through the part level
// that update_levels_from_controller stored, so that level must be current before this is called.
uint16_t voice_manager::amplitude_level(int v) const
{
    const voice_record &r = voices[v];
    const int part = r.part & 63;
    const uint8_t *pr = params + kPartRecord * part;
    const int m = amplitude_offset_sum(*this, part, r.note) + bend_amplitude_term(*this, part);
    const int c = r.element_level;
    if (r.drum && r.element && c == 0)
        return 254;
    const int volume = pr[0x0B], expression = pr[kPartExpression];
    if (c <= 0 && !r.element) {
        int f = 255;
        if (volume) {
            int h = std::min(expression, 127) + 1;
            h += h * std::min(volume, 127);
            // With volume 100 and expression 127, h is 128 * 101 = 12928, and h >> 7 = 101 selects
            // entry 100 of the velocity table. That is the reference subtracted below, so the
            // result is r.level unchanged. Products below 128 use 255 instead of a table entry.
            f = h < 128 ? 255 : 2 * flash.u8(flash_map::kVelocityLevels - 1 + (h >> 7));
        }
        const int d = r.level + f - 2 * flash.u8(flash_map::kVelocityLevels + 100);
        return uint16_t(std::clamp(d, 0, 255));
    }
    // This product works as a gate: unless it passes 128 after master volume is applied, p stays
    // 0. The size of p comes from the element level and the stored part level.
    const int q = volume ? ((std::min(expression, 127) + 1) * (std::min(volume, 127) + 1)) >> 7 : 0;
    int p = 0;
    const int L = pr[kPartMeterLevel];
    if (q * (params[kSystemBlock + 0x04] + 1) >= 128 && L > 0) {
        const int x = c * std::min(L, 128);
        // Any non-zero product gives at least 1, and the top is 128. An element level of 100 with
        // a part level of 64 gives 6400 >> 7 = 50.
        p = x < 128 ? 1 : x < 16384 ? x >> 7 : 128;
    }
    // The controller offset is added to the table position, not to the looked-up level, so its
    // effect follows the table's curve. The clamp keeps the index within 0 to 128.
    const int g = r.amp_base + flash.u8(flash_map::kModulationLevels + (m == 0 ? p : std::clamp(m + p, 0, 128)));
    return uint16_t(std::clamp(four_part_level_offset + r.legato_level_offset + 2 * std::clamp(g, 0, 127), 0, 255));
}

// Builds the register word for a voice that is no longer active: release rate in the high byte,
// current level in the low byte. A forced release and a voice without an element use fixed rates
// and skip the element bytes.
uint16_t voice_manager::release_word(int v) const
{
    const voice_record &r = voices[v];
    const uint8_t *E = r.element;
    const int level = amplitude_level(v) & 0xFF;
    if (r.forced_off)
        return uint16_t(0xF000 | level);
    if (!E)
        return uint16_t(0xCF00 | level);
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    const bool program = params[kSystemBlock + kSysXgMode] == 0;
    int rr = E[76];
    const int c = pr[0x1C];
    // Values above 64 can lower the element's rate through a table limit but not raise it. Values
    // below 64 raise it, up to 55: 44 adds (65 - 44) / 2 = 10. A rate already above 55 is left
    // alone.
    if (c > 64) {
        const int s = program ? flash.u8(flash_map::kProgramReleaseMap + (pr[0x03] & 0x7F)) : 1;
        rr = std::min<int>(rr, flash.u8(flash_map::kReleaseTimeMap + s + std::min(c, 127) - 64));
    } else if (c < 64 && rr <= 55) {
        rr = std::min(rr + (65 - c) / 2, 55);
    }
    // Key scaling around the element's centre note. With a scaling byte of 80, a note 12 above the
    // centre adds 12 * 16 / 16 = 12 to the rate index before it is clamped to 1 to 63.
    const int f = rr + ((r.note - E[71]) * (E[70] - 64)) / 16;
    const int rate = r.cut ? 0xD9 : (flash.u8(flash_map::kReleaseRates + 2 * std::clamp(f, 1, 63)) | 0x80);
    return uint16_t(((rate & 0xFF) << 8) | level);
}

// The element's own pan position value.
static int element_pan(const voice_manager &m, const voice_record &r)
{
    // Setting 15 takes the position from the key, so notes spread across the stereo field; the
    // other settings pick a fixed table position. The caller must have checked that the element is
    // not null.
    const uint8_t *E = r.element;
    return E[69] == 15 ? m.flash.u8(flash_map::kKeyPanPositions + (r.key & 0x7F))
                       : m.flash.u8(flash_map::kPanPositions + (E[69] & 15));
}

// Packs the left value into the high byte and the right value into the low byte. The right tables
// are read backwards from their base, so one position index moves the two sides in opposite
// directions.
uint16_t voice_manager::pan_pair(int v) const
{
    const voice_record &r = voices[v];
    // A non-negative pan_index replaces the element, drum and part pan altogether.
    if (r.pan_index >= 0)
        return uint16_t(flash.u8(flash_map::kPanLeft + r.pan_index) << 8 |
                        flash.u8(flash_map::kPanRight - r.pan_index));
    const int part = r.part & 63;
    const int P = params[kPartRecord * part + 0x0E] & 0x7F;
    int left, right;
    if (r.element) {
        int d = 64;
        if (r.drum && r.note >= 13 && r.note <= 91) {
            d = drum_instrument(part, r.note, 4);
            // A drum pan of 0 is treated like the centre value 64 for element voices.
            if (d == 0)
                d = 64;
        }
        // The 64 in d cancels against the lower limit, so with a centred drum pan the index is 64
        // plus the element's position. The element pan tables are therefore addressed from 64 to
        // 191.
        const int f = std::clamp(d + element_pan(*this, r), 64, 191);
        left = flash.u8(flash_map::kElementPanLeft + f) + flash.u8(flash_map::kPanLeft + P);
        right = flash.u8(flash_map::kElementPanRight - f);
    } else {
        const int c = std::min(drum_instrument(part, r.note, 4), 127);
        left = flash.u8(flash_map::kDrumPanLeft + c) + flash.u8(flash_map::kPanLeft + P);
        right = flash.u8(flash_map::kDrumPanRight - c);
    }
    // Part pan is added to both sides, and each sum is limited to 255 so that it cannot spill into
    // the neighbouring byte.
    return uint16_t(std::min(left, 255) << 8 | std::min(right + flash.u8(flash_map::kPanRight - P), 255));
}

// The pan position that weights a voice's sends.
static int send_pan(const voice_manager &m, const voice_record &r)
{
    const int part = r.part & 63;
    if (!r.element)
        return m.drum_instrument(part, r.note, 4);
    if (r.drum) {
        int d = 64;
        if (r.note >= 13 && r.note <= 91) {
            d = m.drum_instrument(part, r.note, 4);
            if (d == 0)
                d = 64;
        }
        return std::clamp(d + element_pan(m, r), 64, 191) - 64;
    }
    return std::min(element_pan(m, r), 127);
}

// Computes one send byte: b = 0 uses the part's 0x13 send and drum field 5, other values use 0x12
// and drum field 6. The part and drum sends are multiplied, looked up in the send curve and
// corrected for pan.
static int send_level(const voice_manager &m, const voice_record &r, int b)
{
    const int part = r.part & 63;
    const uint8_t *pr = m.params + kPartRecord * part;
    const int ch = b == 0 ? pr[0x13] : pr[0x12];
    int e = 127;
    if ((r.drum || !r.element) && r.note >= 13 && r.note <= 91)
        e = m.drum_instrument(part, r.note, b == 0 ? 5 : 6);
    // Dividing the product by 127 leaves the part send unchanged when the drum send is 127: 127 *
    // 40 / 127 = 40. Products under 127 take 271, which is 255 with the same offset of 16 that the
    // table values get.
    const int h = std::min(e, 127) * std::min(ch, 127);
    const int l = h > 126 ? m.flash.u8(flash_map::kSendCurve + h / 127) + 16 : 271;
    const int f = send_pan(m, r);
    return std::clamp(l + m.flash.u8(flash_map::kSendLevelCurve + (r.pan_index < 0 ? f & 0x7F : 0)) -
                          m.flash.u8(flash_map::kSendLevelReference),
                      0, 255);
}

// The low byte is the send level. The high byte starts from the caller's base word and gets the
// part's 0x11 level added when connection byte 0x5A is 1. A zero level adds 255, which forces the
// byte to its limit.
uint16_t voice_manager::send_reverb_register(int v, uint16_t base) const
{
    const voice_record &r = voices[v];
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    int m = base >> 8;
    if (params[kEffectStore + 0x5A] == 1) {
        const int dry = std::min<int>(pr[0x11], 127);
        m += dry ? flash.u8(flash_map::kSendCurve + dry) : 255;
    }
    return uint16_t(std::min(m, 255) << 8 | send_level(*this, r, 0));
}

// The high byte is the second send level. The low byte stays as in the base word unless connection
// byte 0x5A is 1, when it is recomputed from the part's 0x14 send.
uint16_t voice_manager::send_chorus_register(int v, uint16_t base) const
{
    const voice_record &r = voices[v];
    const int part = r.part & 63;
    const uint8_t *pr = params + kPartRecord * part;
    int x = base & 0xFF;
    if (params[kEffectStore + 0x5A] == 1) {
        const int send = pr[0x14];
        if (r.drum || !r.element) {
            int dv = 127;
            if (r.note >= 13 && r.note <= 91)
                dv = drum_instrument(part, r.note, 7);
            const int f = send * dv;
            x = f < 128 ? 255 : std::min(flash.u8(flash_map::kSendCurve + std::min(f >> 7, 127)) + 16, 255);
        } else {
            int d = 64;
            // Outside four_part_pan_mode the pan weight stays at the centre entry 64, so the
            // element's pan does not affect this byte.
            if (four_part_pan_mode)
                d = r.pan_index >= 0 ? 0 : std::min(element_pan(*this, r), 127);
            const int base2 = send ? flash.u8(flash_map::kSendCurve + std::min(send, 127)) + 16 : 271;
            x = std::clamp(base2 + flash.u8(flash_map::kSendLevelCurve + d) - flash.u8(flash_map::kSendLevelReference),
                           0, 255);
        }
    }
    // This comes last so that a part feeding an insertion effect gets the fixed value whatever was
    // computed above.
    if (part_feeds_insertion(part))
        x = 0x10;
    return uint16_t(send_level(*this, r, 1) << 8 | x);
}

// Starts from the element's resonance, lowers it by velocity, then applies the part's setting. A
// setting below 64 subtracts, so the result can be negative; one of 64 or more acts as a minimum
// instead of an addition.
int32_t voice_manager::resonance_of(int v) const
{
    const voice_record &r = voices[v];
    const uint8_t *E = r.element;
    if (!E)
        return 0;
    int res = E[35];
    if (E[81] != 64) {
        const int vel = r.feg_velocity;
        // Below 64 the reduction grows with velocity, above 64 it shrinks with it. With velocity
        // 100, a byte of 60 removes 100 * 4 * 9 >> 7 = 28, while 68 removes 28 * 4 * 9 >> 7 = 7.
        res -= (((E[81] < 65 ? vel : 128 - vel) * std::abs(E[81] - 64) * 9) >> 7) & 0xFF;
    }
    res = std::max(res, 0);
    const int R = params[kPartRecord * (r.part & 63) + 0x19];
    return R < 64 ? res + R - 64 : std::max(res, R - 64);
}

// 'a' is the voice's stored word, with the cutoff in the low 12 bits and a top nibble that is
// kept. The part offset and the controller offset 'o' are applied to a copy, so repeated refreshes
// do not accumulate.
uint16_t voice_manager::cutoff_register_of(int v, uint16_t a, int32_t o) const
{
    const voice_record &r = voices[v];
    const uint8_t *pr = params + kPartRecord * (r.part & 63);
    int f = a & 0xFFF;
    const int pc = pr[0x18];
    // XG mode moves 16 units per step; otherwise the bent curve is used. A setting of 80 adds 256
    // in the first case and 128 in the second.
    if (pc != 64)
        f += params[kSystemBlock + kSysXgMode] ? (pc - 64) * 16 : nonlinear_cutoff_step(pc - 64);
    int h = std::clamp(f, 0, 2047);
    // With a non-zero offset the lower limit is 1 instead of 0.
    if (o)
        h = std::min(std::max(o + h, 1), 2047);
    // A resonance of 0 to 7 caps the cutoff at 1984. With 8 to 63 the full range up to 2047 is
    // available.
    const int res = resonance_of(v);
    if ((res & 0x38) != 0 || (h & 0x7FF) <= 1984)
        return uint16_t((a & 0xF000) | h);
    return uint16_t((a & 0xF000) + 1984);
}

// Replaces the depth in the low byte and keeps the high byte. The depth is looked up twice, with
// and without the wheel and bend, to decide whether the stored depth still counts.
uint16_t voice_manager::lfo_register_of(int v, uint16_t a) const
{
    const voice_record &r = voices[v];
    const int part = r.part & 63;
    const uint32_t tb =
        params[kSystemBlock + kSysXgMode] ? flash_map::kModulationDepthIndexXg : flash_map::kModulationDepthIndex;
    const int o =
        flash.u8(flash_map::kLfoDepthCodes + flash.u8(tb + std::clamp(pmod_base(*this, part, r.note), 0, 127)));
    const int rr =
        flash.u8(flash_map::kLfoDepthCodes + flash.u8(tb + std::clamp(pmod_full(*this, part, r.note), 0, 127)));
    // A stored depth equal to the one the other controllers give on their own is dropped, letting
    // the complete sum decide. Otherwise the stored depth acts as a minimum.
    const int t = (o == (a & 0xFF) && o != 0) ? 0 : (a & 0xFF);
    return uint16_t((a & 0xFF00) | std::max(rr, t));
}

// Sets the voice's target depth to the larger of the element's depth and the controllers' depth.
// The running depth follows at once if lfo_depth_live is set.
void voice_manager::filter_lfo_depth(int v)
{
    voice_record &r = voices[v];
    if (!r.element || !r.lfo_step)
        return;
    const int x = std::clamp(fmod_sum(*this, r.part & 63, r.note), 0, 22);
    // Maps 0 to 22 onto table positions 0 to 15: 0 and 1 give 0 and 4, 2 gives 5, and 22 gives 23
    // / 2 + 4 = 15.
    const int c = x < 2 ? 4 * x : (x + 1) / 2 + 4;
    r.lfo_target_depth = flash.u8(flash_map::kFilterLfoDepths + std::max(c, r.element[15] & 0x7F));
    if (r.lfo_depth_live)
        r.lfo_depth = r.lfo_target_depth;
}

// The voice's own amplitude depth counts once lfo_depth_live is set; until then the controllers
// alone decide. The larger value goes, doubled, into the low byte under the fixed high byte 0xAA.
uint16_t voice_manager::amp_lfo_depth(int v) const
{
    const voice_record &r = voices[v];
    const int a = std::clamp(amod_sum(*this, r.part & 63, r.note), 0, 15);
    return uint16_t(0xAA00 + 2 * (std::max(r.lfo_depth_live ? r.amp_depth / 2 : 0, a) & 0x3F));
}

int32_t voice_manager::controller_filter_offset(int v) const
{
    return filter_offset_sum(*this, voices[v].part & 63, voices[v].note);
}

int32_t voice_manager::controller_fmod(int v) const { return fmod_sum(*this, voices[v].part & 63, voices[v].note); }
int32_t voice_manager::controller_amod(int v) const { return amod_sum(*this, voices[v].part & 63, voices[v].note); }
int32_t voice_manager::controller_pitch(int v) const
{
    return pitch_cents_sum(*this, voices[v].part & 63, voices[v].note);
}

// Sums the pitch contributions in cents and converts them to 1024 steps per octave. Both the
// element and the wave record are dereferenced without a test, so callers check them first, as
// refresh_pitch does.
uint16_t voice_manager::pitch_register(int v) const
{
    const voice_record &r = voices[v];
    const uint8_t *E = r.element, *rec = r.wave;
    const int part = r.part & 63;
    const uint8_t *pr = params + kPartRecord * part;
    const int k = E[19] <= 5 ? flash.u8(flash_map::kKeyFollow + E[19]) : 100;
    const int K = r.pitch_key, T = r.transpose;
    const int kf = k * (K - T - E[20]);
    // The key is scaled and limited to 0 to 127 in whole semitones here. The next line takes the
    // whole semitones of kf off and adds kf back in cents, which keeps the fraction when key
    // follow is not 100.
    const int vp = std::clamp(T + E[20] + E[17] + kf / 100 - 64, 0, 127);
    int32_t cents = (vp - rec[1] + 64 - kf / 100) * 100 + kf + E[18];
    cents += bend_cents(part_channels[part].bend, pr[0x23]);
    // Fine tune is a signed value where 8192 would be one semitone, so 4096 adds 50 cents.
    cents += fine_tune_of(part) * 100 / 8192;
    // The double modulo keeps the scale-tuning index within 0 to 11 even for a negative key: -1
    // gives 11.
    cents += pr[0x41 + ((K % 12) + 12) % 12] - 64;
    cents += master_tune_term(params + kSystemBlock);
    cents += r.portamento_offset >> 8;
    cents += pitch_cents_sum(*this, part, r.note);
    cents += r.random_pitch;
    cents += detune_term(pr);
    cents += int8_t(rec[2]);
    cents += r.pitch_fine;
    // 0x660000 / 1024 is 6528, so 6528 cents gives 0 and 7728, an octave higher, gives 1024. Lower
    // pitches go negative and are stored as 14-bit two's complement.
    return uint16_t((rec[12] >= 192 ? 0x4000 : 0) | ((cents * 1024 - 0x660000) / 1200 & 0x3FFF));
}

int32_t voice_manager::fine_tune_of(int part) const { return engine->fine_tune(part); }

// Pushes changed controller values to the part's voices. Filter LFO depths are recomputed first,
// then voices with a wave are flagged for an LFO refresh and the timer deadline is zeroed so that
// it is due immediately.
void voice_manager::update_part_modulation(int part)
{
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part && voices[v].element && voices[v].lfo_step && reaches(v))
            filter_lfo_depth(v);
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part && voices[v].element && voices[v].wave && reaches(v)) {
            voices[v].lfo_refresh = 1;
            timers_active = 1;
            next_timer_time = 0;
        }
    for (int v = 0; v < kVoices; ++v) {
        if (voices[v].part != part || !reaches(v))
            continue;
        // An active voice gets the level alone, with a zero high byte. A released voice needs
        // release_word, since writing the bare level would wipe its release rate.
        wg->write_register(v, voice_register::release, voices[v].active ? amplitude_level(v) : release_word(v));
    }
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part && reaches(v))
            wg->write_register(v, voice_register::lfo_amplitude_depth, amp_lfo_depth(v));
}

void voice_manager::update_part_lfo_pitch(int part)
{
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part && voices[v].lfo_register && reaches(v))
            wg->write_register(v, voice_register::lfo_control, lfo_register_of(v, voices[v].lfo_register));
}

void voice_manager::update_part_mix(int part)
{
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part)
            refresh_voice_mix(v);
}

void voice_manager::update_part_pitch(int part)
{
    for (int v = 0; v < kVoices; ++v)
        if (voices[v].part == part)
            refresh_pitch(v);
}

// Rewrites the mix registers from the voice's stored base words. An active voice gets the full
// set; a released one just has its release word renewed so that its level follows the controllers
// while it fades.
void voice_manager::refresh_voice_mix(int v)
{
    voice_record &r = voices[v];
    // This must precede the formulas, which mask the part with 63 and would turn a negative part
    // into a valid-looking one.
    if (r.part < 0)
        return;
    if (r.active) {
        const bool insertion = part_feeds_insertion(r.part);
        wg->write_register(v, voice_register::release, amplitude_level(v));
        wg->write_register(v, voice_register::pan, insertion ? 0 : pan_pair(v));
        // A stored word of 0 means there is nothing to rebuild, so the register is left as it is.
        // The cutoff below follows the same rule.
        if (r.lfo_register)
            wg->write_register(v, voice_register::lfo_control, lfo_register_of(v, r.lfo_register));
        wg->write_register(v, voice_register::levels_01, send_reverb_register(v, r.send_pair));
        wg->write_register(v, voice_register::levels_23, send_chorus_register(v, r.dry_pair));
        if (r.cutoff_register)
            wg->write_register(v, voice_register::cutoff,
                               cutoff_register_of(v, r.cutoff_register, r.lfo_offset + controller_filter_offset(v)));
        // The value is limited to 0 before the shift because resonance_of can return a negative
        // number. The mask drops the lowest bit, so 6 and 7 both write 0x1800.
        if (r.element)
            wg->write_register(v, voice_register::resonance, uint16_t((std::max(resonance_of(v), 0) << 10) & 0xF800));
    } else if (reaches(v) && r.element) {
        wg->write_register(v, voice_register::release, release_word(v));
    }
}

void voice_manager::refresh_pitch(int v)
{
    if (voices[v].element && voices[v].wave && reaches(v))
        wg->write_register(v, voice_register::pitch, pitch_register(v));
}

// Changes the LFO speed of the part's active voices while keeping the depth byte. The stored word
// is updated before lfo_register_of reads it, so later depth refreshes keep the new speed.
void voice_manager::set_vibrato_rate(int part)
{
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (!r.active || r.part != part || !r.element)
            continue;
        const int s = lfo_speed(v);
        r.lfo_speed_word = (r.element[9] ? 0x4000 : 0) | s << 8;
        r.lfo_register = uint16_t(r.lfo_speed_word | (r.lfo_register & 0xFF));
        // A step of 0 is left at 0, so an LFO that is not stepping is not started by a rate
        // change.
        if (r.lfo_step)
            r.lfo_step = flash.u16(flash_map::kLfoPhaseSteps + 2 * s);
        wg->write_register(v, voice_register::lfo_control, lfo_register_of(v, r.lfo_register));
    }
}

// Applies the part's attack setting to the element's rate. 64 and bytes of 128 or more leave it
// unchanged, higher settings can just lower it, and lower ones raise it: setting 44 turns 40 into
// 40 + 21 / 2 = 50. The result is at most 63.
int voice_manager::attack_rate(int v) const
{
    const voice_record &r = voices[v];
    const int e73 = r.element[73];
    const int pa = int8_t(params[kPartRecord * (r.part & 63) + 0x1A]);
    if (pa == 64 || pa < 0)
        return std::min(e73, 63);
    if (pa > 64)
        return std::min<int>(e73, flash.u8(flash_map::kRateOffsetMap + std::min(pa, 127)));
    return std::min(e73 + (65 - pa) / 2, 63);
}

void voice_manager::set_attack_time(int part)
{
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (!r.active || r.part != part || !r.element)
            continue;
        const int a = attack_rate(v);
        // The table is read at every second byte. Rate 0 borrows the entry of rate 4.
        const uint32_t at = a == 0 ? flash_map::kAttackRates + 2 * 4
                                   : (2 * a < 126 ? flash_map::kAttackRates + 2 * a : flash_map::kAttackRates + 2 * 63);
        wg->write_register(v, voice_register::attack, uint16_t(flash.u8(at) << 8 | (r.key_on_level & 0xFF)));
        // A filter envelope still in stage 0 is stepped again so that it picks up the new attack
        // setting.
        if (r.feg_stage == 0 && r.feg_step)
            feg_attack_step(v);
    }
}

void voice_manager::all_sound_off(int part) { forced_part_release(part); }

void voice_manager::all_notes_off(int part, bool forced)
{
    if (forced) {
        forced_part_release(part);
        return;
    }
    release_part_notes(part);
}

// Catches voices already in their release when the pedal goes down and slows them by writing a
// decay rate in place of the release rate. hold_on_release marks them so that hold_off can put the
// release word back.
void voice_manager::hold_on(int part)
{
    const uint8_t *pr = params + kPartRecord * part;
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part != part || r.active || !r.released || !r.element || r.forced_off)
            continue;
        r.hold_on_release = 1;
        const uint8_t *E = r.element;
        int f = E[75];
        const int pd = pr[0x1B];
        // 65088 is 65536 - 7 * 64, so after the shift and mask this is 7 * (pd - 64) / 16: 127
        // lowers the rate by 27 and 65 by 0. Settings below 64 raise it, by up to 16.
        if (pd > 64)
            f -= ((std::min(pd, 127) * 7 + 65088) >> 4) & 0xFFF;
        else if (pd < 64)
            f += (67 - pd) >> 2;
        f += ((r.note - E[71]) * (E[70] - 64)) / 16;
        const int rate = flash.u8(flash_map::kDecayRates + 2 * std::clamp(f, 0, 63));
        wg->write_register(v, voice_register::release,
                           uint16_t(0x8000 | (rate & 0x7F) << 8 | (amplitude_level(v) & 0xFF)));
    }
}

// Works in two passes: notes whose release was held back are released, then voices slowed by
// hold_on get their normal release word again. The held flag is cleared before the release call,
// which takes a note and not a voice number.
void voice_manager::hold_off(int part)
{
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part != part || !r.active || !r.held)
            continue;
        r.held = 0;
        release_part_note(part, r.note);
    }
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part == part && r.released && !r.active && r.hold_on_release && r.element) {
            r.hold_on_release = 0;
            wg->write_register(v, voice_register::release, release_word(v));
        }
    }
}

// Marks the voices active at this moment. Notes started later are not marked, so the pedal does
// not hold them.
void voice_manager::sostenuto_on(int part)
{
    for (voice_record &r : voices)
        if (r.active && r.part == part)
            r.sostenuto_held = 1;
}

void voice_manager::sostenuto_off(int part)
{
    for (int v = 0; v < kVoices; ++v) {
        voice_record &r = voices[v];
        if (r.part != part || !r.sostenuto_held)
            continue;
        r.sostenuto_held = 0;
        if (r.active)
            note_off(part, r.note);
    }
}

// Stores the value if the controller number matches one of the part's two assignable sources. Both
// are tested, as they may share a number. Controllers that control_change handles without calling
// this cannot reach those sources.
void voice_manager::set_assignable(int part, int controller, int value)
{
    const uint8_t *pr = params + kPartRecord * part;
    if (controller == pr[0x59]) {
        part_channels[part].ac1 = value & 0x7F;
        update_part_modulation(part);
    }
    if (controller == pr[0x60]) {
        part_channels[part].ac2 = value & 0x7F;
        update_part_modulation(part);
    }
}

// Combines volume, expression and master volume into the stored part level. Volume 100 with the
// other two at 127 gives 101 * 128 >> 7 = 101, and the maximum is 128. A zero in one of the three
// gives 0; otherwise the result is at least 1.
void voice_manager::update_levels_from_controller(int part)
{
    uint8_t *pr = params + kPartRecord * part;
    const int volume = pr[0x0B], expression = pr[kPartExpression], master = params[kSystemBlock + 0x04];
    int e = 0;
    if (volume && expression && master) {
        const int t = std::max((expression * (volume + 1) + volume + 1) >> 7, 1) * (master + 1);
        e = t >= 256 ? t >> 7 : 1;
    }
    pr[kPartLevel] = uint8_t(e);
    // A part feeding an insertion effect keeps the full level 128 here, so amplitude_level does
    // not scale its element voices by the part volume.
    pr[kPartMeterLevel] = part_feeds_insertion(part) ? 128 : uint8_t(e);
}

// Stores each controller first and then refreshes what depends on it, because the refresh
// functions read the parameters back. Parts outside 0 to 63 are ignored.
void voice_manager::control_change(int part, int k, int value)
{
    if (part < 0 || part >= 64)
        return;
    uint8_t *pr = params + kPartRecord * part;
    part_channel &c = part_channels[part];
    uint8_t *rp = engine->rpn[part];
    // A pedal reads on from 64: its off action runs each time it reads off, its on action as it goes on.
    auto pedal = [&](uint8_t &state, void (voice_manager::*on)(int), void (voice_manager::*off)(int)) {
        const bool was = state;
        // The new state is stored before the action runs, so the action sees the pedal in its new
        // position.
        state = value >= 64;
        if (!state)
            (this->*off)(part);
        else if (!was)
            (this->*on)(part);
    };
    switch (k) {
    case 0:
        if (pr[kPartRxBank] && engine->rx_bank_select)
            engine->pending_bank[part][0] = uint8_t(value);
        set_assignable(part, k, value);
        return;
    case 1:
        pr[kPartModWheel] = uint8_t(value);
        update_part_modulation(part);
        update_part_mix(part);
        return;
    case 5: c.portamento_time = value; return;
    case 6: data_entry(part, value); return;
    case 7:
    case 11:
        pr[k == 7 ? 0x0B : kPartExpression] = uint8_t(value);
        // The order matters: the mix refresh reads the level that this call stores.
        update_levels_from_controller(part);
        update_part_mix(part);
        engine->compute_return_matrix();
        return;
    case 10:
        // Values 0 and 1 both store 1, so this controller cannot produce a stored pan of 0.
        pr[0x0E] = uint8_t(value < 2 ? 1 : value);
        update_part_mix(part);
        engine->compute_return_matrix();
        return;
    case 32:
        // The check uses the bank MSB pending at this moment, so the MSB has to arrive first. A
        // rejected LSB leaves the earlier one pending.
        if (pr[kPartRxBank] && engine->rx_bank_select &&
            bank_lsb_accepted(engine->holder(), params[kSystemBlock + kSysXgMode], params[kSystemBlock + kSysVoiceMap],
                              engine->pending_bank[part][0], value))
            engine->pending_bank[part][1] = uint8_t(value);
        set_assignable(part, k, value);
        return;
    case 38:
        // The fine data byte matters for RPN 0/1 alone. It joins the coarse byte that data_entry
        // kept in rp[3]: 64 and 0 give 8192 - 8192 = 0.
        if (!rp[2] && rp[0] == 0 && rp[1] == 1)
            engine->set_fine_tune(part, (rp[3] * 128 + value) - 8192);
        set_assignable(part, k, value);
        return;
    case 64: pedal(c.hold, &voice_manager::hold_on, &voice_manager::hold_off); return;
    case 65: c.portamento_on = value >= 64; return;
    case 66: pedal(c.sostenuto, &voice_manager::sostenuto_on, &voice_manager::sostenuto_off); return;
    case 67: c.soft = value >= 64; return;
    case 71:
    case 72:
    case 73:
    case 74:
    case 75: {
        static constexpr uint8_t kAddress[5] = {0x19, 0x1C, 0x1A, 0x18, 0x1B};
        pr[kAddress[k - 71]] = uint8_t(value);
        // The attack register is not part of update_part_mix, so it needs its own update, after
        // the new value is stored.
        if (k == 73)
            set_attack_time(part);
        update_part_mix(part);
        return;
    }
    case 76:
    case 77:
    case 78:
        pr[0x15 + (k - 76)] = uint8_t(value);
        if (k == 76)
            set_vibrato_rate(part);
        set_assignable(part, k, value);
        return;
    case 84: c.portamento_from = value & 0x7F; return;
    case 91:
    case 93:
        pr[k == 91 ? 0x13 : 0x12] = uint8_t(value);
        update_part_mix(part);
        engine->compute_return_matrix();
        return;
    case 94:
        pr[0x14] = uint8_t(value);
        engine->compute_return_matrix();
        return;
    case 96:
    case 97: data_step(part, k == 96); return;
    case 98:
    case 99:
        rp[k == 98 ? 1 : 0] = uint8_t(value);
        // rp[2] records whether the last selection was an NRPN (1) or an RPN (0). Both kinds share
        // the two number bytes, so the latest selection replaces the other.
        rp[2] = 1;
        return;
    case 100:
    case 101:
        rp[k == 100 ? 1 : 0] = uint8_t(value);
        rp[2] = 0;
        return;
    case 120: all_sound_off(part); return;
    case 121:
        pr[kPartModWheel] = 0;
        pr[kPartExpression] = 127;
        pr[kPartBendMsb] = 32;
        update_levels_from_controller(part);
        c.bend = 8192;
        c.portamento_on = 0;
        // Both pedal states are cleared before their off actions run, the same order as in
        // pedal().
        c.hold = c.sostenuto = 0;
        c.portamento_from = -1;
        hold_off(part);
        sostenuto_off(part);
        update_part_pitch(part);
        update_part_mix(part);
        engine->compute_return_matrix();
        return;
    case 123:
    case 124:
    case 125: all_notes_off(part, false); return;
    case 126:
    case 127:
        // The mode is stored before the part's voices are forced off; 126 sets mono and 127 clears
        // it.
        c.mono = k == 126;
        all_notes_off(part, true);
        return;
    default: set_assignable(part, k, value); return;
    }
}

// Increment and decrement work for RPNs 0/0 to 0/2; an NRPN or another RPN number is ignored.
void voice_manager::data_step(int part, bool up)
{
    uint8_t *pr = params + kPartRecord * part;
    uint8_t *rp = engine->rpn[part];
    if (rp[2] || rp[0] != 0)
        return;
    if (rp[1] == 0) {
        int b = pr[0x23];
        // Stepping stays within 64 to 88, that is 0 to 24 semitones. A negative range byte is
        // pulled up to 64 first, so one step up from 50 gives 65.
        if (up)
            b = std::min(std::max(b, 64) + 1, 88);
        else
            b = std::max((b >= 90 ? 88 : b) - 1, 64);
        pr[0x23] = uint8_t(b);
    } else if (rp[1] == 1) {
        // Steps the coarse byte through data_entry, which rebuilds the tuning from that byte alone
        // and so discards an earlier fine byte.
        if (up)
            data_entry(part, std::min(rp[3] + 1, 127));
        else if (rp[3])
            data_entry(part, rp[3] - 1);
    } else if (rp[1] == 2) {
        int coarse = int8_t(pr[kPartCoarseTune]);
        coarse = up ? std::min(coarse + 1, 24) : std::max(coarse - 1, -24);
        pr[kPartCoarseTune] = uint8_t(int8_t(coarse));
    }
}

// Applies a data byte to the selected RPN or NRPN. For RPNs, bend range 2 is stored as 66, which
// bend_cents reads as 200 cents, and coarse tune is centred on 64 and limited to 24 semitones
// either way.
void voice_manager::data_entry(int part, int value)
{
    uint8_t *pr = params + kPartRecord * part;
    uint8_t *rp = engine->rpn[part];
    if (!rp[2]) {
        if (rp[0] != 0)
            return;
        if (rp[1] == 0)
            pr[0x23] = uint8_t(value < 24 ? 64 + value : 88);
        else if (rp[1] == 1) {
            rp[3] = uint8_t(value);
            engine->set_fine_tune(part, value * 128 - 8192);
        } else if (rp[1] == 2) {
            const int coarse = value >= 89 ? 24 : value < 40 ? -24 : value - 64;
            pr[kPartCoarseTune] = uint8_t(int8_t(coarse));
        }
        return;
    }
    const int msb = rp[0], lsb = rp[1];
    if (msb == 1) {
        static constexpr struct {
            uint8_t lsb, address;
        } kMap[8] = {{8, 0x15}, {9, 0x16}, {10, 0x17}, {32, 0x18}, {33, 0x19}, {99, 0x1A}, {100, 0x1B}, {102, 0x1C}};
        for (const auto &m : kMap)
            if (m.lsb == lsb) {
                uint8_t v = uint8_t(value & 0x7F);
                // These NRPNs are sent as an internal XG parameter message instead of being
                // written straight into the part record.
                engine->send_internal_xg(0x08, uint8_t(part), m.address, &v, 1);
                return;
            }
        return;
    }
    const int mode = pr[0x07];
    // Drum NRPNs take the note from the LSB and need a part mode of 2 to 5, which selects drum
    // setup 0 to 3. The limits also keep the record address below inside the notes 13 to 91; note
    // 36 starts at 23 * 23 = 529.
    if (msb >= 20 && msb <= 31 && msb != 27 && lsb >= 13 && lsb <= 91 && mode >= 2 && mode <= 5) {
        uint8_t *note = params + kDrumSetups + kDrumSetupSize * (mode - 2) + 23 * (lsb - 13);
        // The drum setup note record bytes of the drum NRPNs 20-31 (27 has none; 23 sets both
        // decays).
        static constexpr int8_t kFields[12][2] = {{11, -1}, {12, -1}, {13, -1}, {14, 15}, {0, -1}, {1, -1},
                                                  {2, -1},  {-1, -1}, {4, -1},  {5, -1},  {6, -1}, {7, -1}};
        const uint8_t v = uint8_t(value & 0x7F);
        for (int8_t field : kFields[msb - 20])
            if (field >= 0)
                note[field] = v;
    }
}

// Decides whether a bank LSB may replace the pending one. Outside XG mode 1, with a zero revision,
// or for LSB 0, it is accepted without a lookup.
bool bank_lsb_accepted(const flash_holder &holder, int xg_mode, int selector, int msb, int lsb)
{
    if (!(xg_mode == 1 && holder.revision && lsb != 0))
        return true;
    const flash_view f = holder.view();
    const int map = f.u8(flash_map::kXgPageByMsb + (msb & 0x7F));
    uint32_t table;
    if (map == 0)
        table = flash_map::kXgPage0ByLsb + (selector ? 128 : 0);
    else if (map == 77)
        table = flash_map::kXgPage77ByLsb;
    else if (map == 201)
        table = flash_map::kXgPage201ByLsb + (selector ? 128 : 0);
    else
        return true;
    // An LSB whose table entry equals that of LSB 0 leads to the same place as the base bank, so
    // it is refused.
    return f.u8(table + (lsb & 0x7F)) != f.u8(table);
}

// Notes outside 13 to 91 have no drum record to consult and are accepted; the others depend on
// drum field 10 being non-zero.
bool voice_manager::drum_note_accepted(int part, int note) const
{
    if (note < 13 || note > 91)
        return true;
    return drum_instrument(part, note, 10) != 0;
}

// Stores the bend, refreshes the level and LFO registers it can modulate, then updates the pitch
// at once or at a scheduled time.
void voice_manager::pitch_bend(int part, int value)
{
    if (part < 0 || part >= 64)
        return;
    part_channels[part].bend = value;
    const uint8_t *pr = params + kPartRecord * part;
    // These are the resting values of the bend depths: 64 for the two signed ones and 0 for the
    // three LFO depths. With all at rest, the voice loop is skipped.
    if (pr[0x24] != 64 || pr[0x25] != 64 || pr[0x26] || pr[0x27] || pr[0x28]) {
        for (int v = 0; v < kVoices; ++v) {
            if (voices[v].part != part || !reaches(v))
                continue;
            filter_lfo_depth(v);
            wg->write_register(v, voice_register::release, voices[v].active ? amplitude_level(v) : release_word(v));
            wg->write_register(v, voice_register::lfo_amplitude_depth, amp_lfo_depth(v));
            if (voices[v].lfo_register)
                wg->write_register(v, voice_register::lfo_control, lfo_register_of(v, voices[v].lfo_register));
        }
    }
    if (tick_resync == 1) {
        // Finds the next point on a 441-clock grid shifted by tick_phase_a. With clock 1000 and
        // phase 100, 882 + 100 = 982 has passed, so the update is due at 1423. Further bends
        // before then share one update, which uses the latest bend value.
        uint64_t d = (clock / 441) * 441 + tick_phase_a;
        if (d < clock)
            d += 441;
        part_pitch_due[part] = d;
        // Slot 64 holds the earliest due time over the parts, letting service_part_pitch return
        // without a scan.
        part_pitch_due[64] = std::min(part_pitch_due[64], d);
    } else {
        update_part_pitch(part);
    }
}

// Runs the pitch updates that are due at time t and recomputes the earliest remaining one. Slot 64
// may be earlier than needed after a part was rescheduled; that costs an extra scan and nothing is
// lost.
void voice_manager::service_part_pitch(uint64_t t)
{
    if (t < part_pitch_due[64])
        return;
    uint64_t next = kNever;
    for (int p = 0; p < 64; ++p) {
        // A due time of 0 means nothing is pending for the part.
        if (!part_pitch_due[p])
            continue;
        if (part_pitch_due[p] <= t) {
            part_pitch_due[p] = 0;
            update_part_pitch(p);
        } else {
            next = std::min(next, part_pitch_due[p]);
        }
    }
    part_pitch_due[64] = next;
}

} // namespace zez2000
