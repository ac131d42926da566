// Voice setup from the flash voice data: key splits, the 30-register block of an element, the
// note-on overrides, the legato continuation and drum notes that carry their own element.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/voices/vibrato_curves.h"

namespace zez2000 {

namespace {

int keyFollow(const flash_view &f, const uint8_t *E) { return E[19] <= 5 ? f.u8(0x1E5E58 + E[19]) : 100; }

// Signed pitch code of a cents value.
int32_t centsCode(const flash_view &f, int32_t c)
{
    const int32_t m = std::abs(c);
    int32_t code;
    if (m < 4801)
        code = c ? f.u16(0x1E6D14 + 2u * uint32_t(m)) : 0;
    else
        code = f.u16(0x1E6D14 + 2u * uint32_t(m % 1200)) + 256 * (m / 1200);
    return c < 0 ? -code : code;
}

// A pitch-envelope level byte in cents, scaled by the velocity.
int32_t pegLevel(const uint8_t *E, int x, int v)
{
    if (x == 64)
        return 0;
    const int g = E[22] == 64 ? 0 : ((((E[22] < 65 ? v : 128 - v) * std::abs(E[22] - 64) * 9) >> 5) & 0xFF);
    int32_t e = x < 65 ? (64 - x) - ((g * (64 - x)) >> 8) : (x - 63) - ((g * (x - 63)) >> 8);
    const int shift = E[21] == 3 ? 15 : E[21] == 1 ? 17 : E[21] ? 16 : 18;
    const int64_t level = (int64_t(e) * 0x4B0000) >> shift;
    return int32_t(x < 65 ? -level : level);
}

int32_t keyScaling(const flash_view &f, int a, int b, int key)
{
    const uint64_t at = 0x23CED0 + uint64_t(a) * 32768 + uint64_t(b) * 128 + uint64_t(key & 0x7F);
    return at < f.size ? f.s8(at) : 0;
}

} // namespace

int32_t peg_code(const flash_view &f, const uint8_t *E, int x, int v) { return centsCode(f, pegLevel(E, x, v)); }

// Rate of a pitch-envelope stage after the part, key-scaling and rate-velocity adjustments.
int peg_adjust_rate(const uint8_t *E, int u, int kn, int v)
{
    u = std::clamp(u, 0, 63);
    if (E[24] != 64)
        u = std::max<int>(u + int8_t(uint8_t(((E[24] - 64) * (kn - E[25])) >> 4)), 0);
    if (u > 62)
        return 63;
    if (E[23] != 64) {
        const int8_t sv = int8_t(uint8_t(E[23] < 65 ? (v | 0x80) : (v & 0x7F)));
        u = std::min(u + (((sv * (E[23] - 64)) >> 4) & 0xFF), 62);
    }
    return u;
}

const uint8_t *voice_manager::wave_split(const uint8_t *E, int wave_key, int transpose) const
{
    const int w = E[2] * 128 + (E[3] & 0x7F);
    if (w > 503)
        return nullptr;
    const int k = keyFollow(flash, E);
    const int target = std::min(transpose - 64 + E[20] + E[17] + k * (wave_key - transpose - E[20]) / 100, 127);
    const uint32_t list = 0x1F55A0 + flash.u16(0x200AF0 + 2u * uint32_t(w));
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
    if (vr == 64)
        return s;
    const bool program = params[kSystemBlock + kSysXgMode] == 0;
    int m;
    if (program) {
        const int i = std::min(std::min(vr, 127) + flash.u8(0x1E6A10 + (pr[0x03] & 0x7F)), 141);
        m = flash.u8(0x1E6470 + std::max(i, 14));
    } else {
        if (vr >= 63 && vr <= 74)
            return s;
        m = flash.u8(0x1E647E + std::min(vr, 127));
    }
    s = vr < 64 ? std::min(s, m) : std::max(s, m);
    return std::min(s, 63);
}

int voice_manager::setup_element_voice(int v, int part, int note, const uint8_t *flashElement, int drum_key,
                                       int vel_eff, int header_level, int wave_key, int vel)
{
    voice_record &r = voices[v];
    const uint8_t *pr = params + kPartRecord * part;
    const bool drum = drum_key >= 0;
    const int mode = pr[0x07];
    const bool setupNote = drum && mode >= 2 && mode <= 5 && note >= 13 && note <= 91;
    const bool xg = params[kSystemBlock + kSysXgMode] != 0;
    r.drum = drum;
    // 1. The element, adjusted by the drum setup for drum voices.
    if (drum) {
        std::memcpy(r.element_copy, flashElement, 84);
        uint8_t *c = r.element_copy;
        auto dv = [&](int i) { return setupNote ? drum_instrument(part, note, i) : 64; };
        c[37] = uint8_t(std::clamp(flashElement[37] + dv(11) - 64, 0, 127));
        c[35] = uint8_t(std::clamp(flashElement[35] + dv(12) / 2 - 32, 0, 63));
        c[73] = uint8_t(std::clamp(flashElement[73] + dv(13) - 64, 0, 63));
        c[74] = uint8_t(std::clamp(flashElement[74] + dv(14) - 64, 0, 63));
        c[75] = uint8_t(std::clamp(flashElement[75] + dv(15) - 64, 0, 63));
        r.element = r.element_copy;
    } else {
        r.element = flashElement;
    }
    const uint8_t *E = r.element;
    // 2. Wave and key.
    r.wave = wave_split(E, drum ? 64 : wave_key, r.transpose);
    if (drum) {
        r.key = 64;
        r.transpose = 0;
    }
    const int kn = drum ? 64 : note;
    r.feg_velocity = vel_eff;
    // 5. Element level.
    {
        int L = (E[60] == 255 ? 2 * keyScaling(flash, E[66], E[67], kn) : 0) + E[59] * header_level / 99;
        L = std::clamp(L, 0, 128);
        if (drum && note >= 13 && note <= 91)
            L = (L + L * drum_instrument(part, note, 2)) >> 7;
        r.element_level = L;
    }
    // 6. Amplitude base.
    {
        int h = vel_eff;
        if (E[36])
            h = std::min(h + E[36] * 4 * (1143 - 9 * vel_eff) / 256, 127);
        const int curve = E[68] > 6 ? 0 : E[68];
        const int c = flash.u8(0x1E5E5E + 128u * uint32_t(curve) + uint32_t(std::max(h, 0))) & 0x7F;
        r.amp_base = flash.u8(0x1E6798 + c) + (r.wave ? r.wave[0] : 0);
    }
    // 8. Portamento.
    const int k = keyFollow(flash, E);
    {
        const part_channel &c = part_channels[part];
        if (c.portamento_on && c.portamento_time >= 1) {
            const int source = c.portamento_from >= 0 ? c.portamento_from : c.last_note;
            if (source >= 0 && source != note && c.portamento_time < 128) {
                const int t = c.portamento_time;
                const int32_t rate = int32_t(flash.u16(0x1E6698 + 2u * uint32_t(t))) << (t < 24 ? 9 : 1);
                if (rate) {
                    r.portamento_offset = (source - note) * k * 256;
                    r.portamento_rate = rate;
                }
            }
        }
    }
    // The element delay (its start time moves the filter envelope's first step).
    r.element_delay = 0;
    if (const int n = E[72] & 0x7F) {
        const int nn = std::min(n, 23);
        const int64_t ticks = n <= 3 ? (int64_t(1) << (n - 1)) : int64_t(2 + (nn & 1)) << (nn >> 1);
        const int64_t floor = std::max<int64_t>(int64_t(clock) * 64 - 1920, 0);
        const int64_t base = (int64_t(setup_pipeline) < floor ? floor : int64_t(pipeline_start)) >> 4;
        const int64_t target = base + ticks * 1764 - 440;
        const int64_t q = 4 * int64_t(tick_phase_a);
        const int64_t t2 = q + (q + 6 < target ? ((target - q + 434) / 441) * 441 : 0);
        const int64_t S = (t2 + 8) >> 2;
        const int64_t d = S - int64_t(clock);
        r.element_delay = d > 0 ? int32_t(d) : 1;
    }
    // 3. Envelope, random-pitch, LFO and pitch-envelope start state.
    feg_start(v);
    if (E[9] >= 2) {
        r.random_counter = 4;
        r.random_next_time = r.feg_next_tick + 441;
    }
    r.peg_velocity = vel_eff;
    r.peg_stage = 0;
    r.peg_next_tick = tick_resync ? group_grid(v, clock > 3 ? clock - 3 : 0)
                                  : (r.feg_next_tick >= 442 ? r.feg_next_tick - 441 : (clock / 441 + 1) * 441);
    if (r.portamento_offset)
        r.portamento_next_tick = r.peg_next_tick;
    timers_active = 1;
    next_timer_time = 0;
    shared_pitch_eg_flag = E[10] ? 0x4000 : 0;
    if (!E[10])
        engine->random_byte = uint8_t(17 - 77 * engine->random_byte);

    // 10. The key for pitch and 11. the pitch offset.
    int K = r.key;
    int drumFine = 0;
    if (drum) {
        K = 64;
        if (note >= 13 && note <= 91) {
            const uint8_t *rec = drum_record(part, note);
            const int b = (!xg && rec) ? rec[23] : 64;
            int coarse, fine;
            if (mode >= 2 && mode <= 5) {
                coarse = drum_instrument(part, note, 0);
                fine = drum_instrument(part, note, 1);
            } else if (rec) {
                coarse = fine = 64;
            } else {
                coarse = flash.u8(0x1F530C);
                fine = flash.u8(0x1F530D);
            }
            K = std::clamp(b + coarse - 64, 0, 127);
            drumFine = fine - 64;
        }
    }
    r.pitch_key = K;
    r.pitch_fine = drumFine;
    const int part_bend = part_channels[part].bend;
    const int32_t P = engine->fine_tune(part) * 100 / 8192 + bend_cents(part_bend, pr[0x23]) +
                      master_tune_term(params + kSystemBlock) + detune_term(pr) + drumFine +
                      (pr[0x41 + ((K % 12) + 12) % 12] - 64) + (r.portamento_offset >> 8) +
                      pitch_cents_sum(*this, part, note) - 64;

    // The register block.
    uint16_t reg[30] = {};
    uint32_t mask = 0;
    const uint8_t *rec = r.wave;
    static const uint8_t kZeroRecord[16] = {};
    const uint8_t *rc = rec ? rec : kZeroRecord;
    const int pa = pr[0x1A], pd = pr[0x1B];
    const int ks = ((kn - E[71]) * (E[70] - 64)) / 16;
    const bool hasDelay = E[12] || E[13];
    // 0: cutoff.
    int32_t ksCutoff = flash.u16(0x1E5B58 + 2u * E[37]);
    if (E[38] == 255)
        ksCutoff += 32 * keyScaling(flash, E[44], E[45], r.key);
    int32_t cc = (r.feg_current >> 2) + std::clamp(ksCutoff, 0, 4095);
    const uint16_t cutoffCode = uint16_t(cc < 2049 ? 4097 : ((std::min(cc, 4095) & 0x7FF) | 0x1000));
    reg[0] = cutoffCode;
    // 1: high-pass.
    {
        int c = pr[kPartHighPass];
        if (setupNote)
            c += drum_instrument(part, note, 20) - 64;
        const int x = 24 * c + 16 * E[82] - 1536;
        reg[1] = uint16_t(x < 0 ? 0x8000 : x < 2041 ? (x | 0x8000) : 0x87FF);
    }
    // 2: resonance.
    reg[2] = uint16_t(((std::max(resonance_of(v), 0) >> 1) & 0x1F) << 11);
    // 3: LFO amplitude depth.
    reg[3] = uint16_t(hasDelay ? 0xFA00 : 0xFA00 + 2 * (E[16] & 0x3F));
    // 4: attack.
    const int a = attack_rate(v);
    {
        const int entry = a == 0 ? 4 : a >= 63 ? 63 : a;
        reg[4] = uint16_t(flash.u8(0x1F4DB8 + 2u * uint32_t(entry)) << 8 | (a < 63 ? 126 : 0));
    }
    // 5, 6: decays.
    {
        int d1 = E[74];
        if (pa > 64)
            d1 = std::min(d1, 33 - (std::min(pa, 127) >> 2));
        int d2 = E[75];
        if (pd > 64)
            d2 -= ((std::min(pd, 127) * 7 + 65088) >> 4) & 0xFFF;
        else if (pd < 64)
            d2 += (67 - pd) >> 2;
        reg[5] =
            uint16_t(flash.u8(0x1F4E38 + 2u * uint32_t(std::clamp(ks + d1, 1, 63))) << 8 | ((254 - 2 * E[77]) & 0xFE));
        reg[6] =
            uint16_t(flash.u8(0x1F4E38 + 2u * uint32_t(std::clamp(ks + d2, 0, 63))) << 8 | ((254 - 2 * E[78]) & 0xFE));
    }
    // 8: LFO.
    const int speed = lfo_speed(v);
    {
        int depth = 0;
        if (!(hasDelay || E[9] >= 2)) {
            depth = flash.u8(0x1E6596 + flash.u8(0x1E63F0 + std::min<int>(E[14], 63)));
            const int vd = pr[0x16];
            const bool program = !xg;
            if (vd != 64 && (!program || vd > 63)) {
                const int c = kVibratoCurves[program ? 1 : 0][std::min(vd, 127)];
                depth = vd < 64 ? std::min(c, depth) : std::max(c, depth);
            }
        }
        reg[8] = uint16_t((speed + (E[9] ? 64 : 0)) << 8 | (depth & 0xFF));
    }
    // 9, 10: pitch envelope.
    int A;
    {
        int u = E[26];
        const int pt = pr[0x6A];
        if (pt > 64)
            u = std::min<int>(u, flash.u8(0x1E5464 + std::min(pt, 127)));
        else if (pt < 64)
            u = std::min(u + (65 - pt) / 2, 63);
        u += (64 - pa) >> 2;
        A = peg_adjust_rate(E, u, kn, vel_eff);
        reg[9] = uint16_t(flash.u8(0x1E6C95 + 2u * uint32_t(A)) << 8);
        int32_t Lv;
        if (flash.u16(0x1E6C94 + 2u * uint32_t(A)) == 127) {
            Lv = pegLevel(E, E[31], vel_eff);
        } else {
            const int pi = pr[0x69];
            Lv = pegLevel(E, E[30], vel_eff) + (pi < 65 ? -((4800 - 75 * pi) >> 1) : (75 * pi - 4725) >> 1);
        }
        reg[10] = uint16_t((E[10] ? 0x4000 : 0) | (centsCode(flash, Lv) & 0x3FFF));
    }
    // 11: pitch.
    {
        const int T = r.transpose;
        const int kf = k * (K - T - E[20]);
        const int M = std::clamp(T + E[20] + E[17] + kf / 100 - 64, 0, 127);
        const int32_t C = kf + (M - rc[1] + 64 - kf / 100) * 100 + int8_t(rc[2]) + P + E[18];
        reg[11] = uint16_t((rc[12] > 191 ? 0x4000 : 0) | (((C * 1024 - 0x650000) / 1200) & 0x3FFF));
    }
    // 12-17: addresses and format.
    {
        const uint32_t addr1 = uint32_t(rc[5]) << 16 | uint32_t(rc[6]) << 8 | rc[7];
        const uint32_t addr2 = uint32_t(rc[9]) << 16 | uint32_t(rc[10]) << 8 | rc[11];
        const bool swap = rc[8] & 0x80;
        const uint32_t first = swap ? addr2 : addr1, second = swap ? addr1 : addr2;
        int64_t start = int64_t(uint32_t(rc[4]) << 24 | first) - (E[79] * 128 + E[80]);
        if (start < 0)
            start = 0;
        const uint32_t loop = uint32_t(rc[8]) << 24 | second;
        reg[12] = uint16_t(uint64_t(start) >> 16);
        reg[13] = uint16_t(uint64_t(start) & 0xFFFF);
        reg[14] = uint16_t(loop >> 16);
        reg[15] = uint16_t(loop & 0xFFFF);
        reg[16] = uint16_t(rc[12] << 8 | rc[13]);
        reg[17] = uint16_t(rc[14] << 8 | rc[15]);
    }
    // 18-23: equaliser.
    {
        int g, G, f, F;
        if (drum) {
            g = drum_instrument(part, note, 16);
            G = drum_instrument(part, note, 17);
            f = drum_instrument(part, note, 18);
            F = drum_instrument(part, note, 19);
        } else {
            g = pr[0x72];
            G = pr[0x73];
            f = pr[0x76];
            F = pr[0x77];
        }
        const int ib = (f < 4 ? 0 : 96 * std::min(f, 40) - 384) + 3 * (std::min(g, 127) >> 2);
        const int it = (F < 28 ? 0 : 96 * std::min(F, 58) - 2688) + 3 * (std::min(G, 127) >> 2);
        for (int i = 0; i < 3; ++i) {
            reg[18 + i] = flash.u16(0x1EDD98 + 2u * uint32_t(ib) + 2u * uint32_t(i));
            reg[21 + i] = flash.u16(0x1F0298 + 2u * uint32_t(it) + 2u * uint32_t(i));
        }
    }
    reg[24] = 0;
    reg[25] = 0x182B;
    reg[26] = 0xFFFF;
    const int routing = insertion_routing_code(part);
    reg[27] = 0x4D00;
    reg[28] = 0x4800;
    reg[29] = 0x4400;
    if (routing) {
        reg[27] = reg[28] = reg[29] = uint16_t(routing);
        reg[26] = uint16_t((reg[26] & 0xFF00) | 0x10);
    }
    mask = rec ? 0x3FFFFFFF
               : (1u << 0 | 1u << 1 | 1u << 2 | 1u << 8 | 0x3F << 18 | 1u << 24 | 1u << 25 | 1u << 26 |
                  (hasDelay ? (1u << 3) : 0) | (routing ? (7u << 27) : 0));

    // Note-on overrides.
    {
        const uint16_t target =
            uint16_t((E[10] ? 0x4000 : 0) | (centsCode(flash, pegLevel(E, E[31], vel_eff)) & 0x3FFF));
        r.pending_pitch_target = target == reg[10] ? 0xFFFF : target;
    }
    r.lfo_step = flash.u16(0x1E6516 + 2u * uint32_t(speed));
    r.lfo_phase = r.lfo_step;
    r.lfo_triangle = E[9] != 0;
    if (r.lfo_step) {
        const int x = std::clamp(controller_fmod(v), 0, 22);
        const int c = x < 2 ? 4 * x : (x + 1) / 2 + 4;
        r.lfo_depth = r.lfo_target_depth = flash.u8(0x1E62E0 + std::max(c, E[15] & 0x7F));
    } else {
        r.lfo_depth = r.lfo_target_depth = 0;
    }
    r.lfo_depth_live = 1;
    r.lfo_offset = 0;
    lfo_fade_start(v, reg);
    if (lfo_fade_unfinished(v) && r.lfo_depth_live && r.lfo_depth)
        r.lfo_phase = (r.lfo_step + r.lfo_phase) & 0x7FFF;
    // Pan and sends.
    r.pan_index = -1;
    bool randomPan = pr[0x0E] == 0;
    if (drum && note >= 13 && note <= 91 && drum_instrument(part, note, 4) == 0)
        randomPan = true;
    if (randomPan) {
        engine->random_byte = uint8_t(17 - 77 * engine->random_byte);
        r.pan_index = (engine->random_byte >> 1) & 0x7F;
    }
    if (routing) {
        int p = E[69] == 15 ? flash.u8(0x1E68EB + (r.key & 0x7F)) : flash.u8(0x1E68DC + (E[69] & 15));
        p = std::min(p, 127);
        reg[24] = r.pan_index >= 0 ? pan_pair(v) : uint16_t(flash.u8(0x1E6C11 + p) << 8 | flash.u8(0x1E6C91 - p));
    } else {
        reg[24] = pan_pair(v);
    }
    r.send_pair = reg[25];
    r.dry_pair = reg[26];
    r.lfo_register = reg[8];
    r.cutoff_register = cutoffCode;
    r.key_on_level = reg[4] & 0xFF;
    r.velocity = vel;
    // The level needs the element level and the amplitude base set above.
    r.level = amplitude_level(v);
    if (drum && r.element_level == 0)
        r.level = 254;
    reg[7] = uint16_t(r.level & 0xFF);

    // Legato continuation.
    if (legato_count > 0) {
        const legato_source *src = nullptr;
        for (int i = 0; i < legato_count; ++i)
            if (legato_sources[i].element == r.element)
                src = &legato_sources[i];
        const int32_t t = src ? src->level : 0x3FFF;
        const int u = reg[6] & 0xFF;
        if (u >= 254) {
            r.legato_level_offset = t < 8192 ? ((std::max(t / 64 - 15, 0) >> (E[75] - E[74] > 2 ? 1 : 0)) + 1) & ~1
                                             : (E[75] - E[74] < 3 ? 182 : 54);
            reg[5] = 0x7800;
            reg[6] = uint16_t((reg[6] & 0xFF00) | 252);
        } else if (u != 0 && t >= 64 * u) {
            r.legato_level_offset = u;
            reg[6] = uint16_t(reg[6] & 0xFF00);
        }
        reg[4] = 0x3A7E;
        r.key_on_level = 126;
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
        r.level = amplitude_level(v);
        reg[7] = uint16_t(r.level & 0xFF);
    }
    // The final values of the overridden registers.
    reg[25] = send_reverb_register(v, r.send_pair);
    reg[26] = send_chorus_register(v, r.dry_pair);
    reg[8] = lfo_register_of(v, r.lfo_register);
    reg[0] = cutoff_register_of(v, r.cutoff_register, r.lfo_offset + controller_filter_offset(v));
    for (int i = 0; i < 30; ++i)
        if ((mask >> i) & 1)
            wg->write_register(v, i, reg[i]);
    if (!rec && hasDelay) {
        wg->write_register(v, 3, reg[3]);
        wg->write_register(v, 8, reg[8]);
    }

    return r.element_delay;
}

void voice_manager::setup_own_element_drum(int v, int part, int note, int velocity, const uint8_t *r)
{
    voice_record &vr = voices[v];
    const uint8_t *pr = params + kPartRecord * part;
    const int mode = pr[0x07];
    const bool inRange = note >= 13 && note <= 91;
    const bool setupNote = mode >= 2 && mode <= 5 && inRange;
    auto dv = [&](int i) { return setupNote ? drum_instrument(part, note, i) : 64; };
    const bool G = params[kSystemBlock + kSysXgMode] == 0;
    vr.drum = 1;
    vr.key = 64;
    vr.transpose = 0;
    vr.velocity = velocity;
    vr.feg_velocity = velocity;
    // 1. Level.
    {
        const int fl = inRange ? drum_instrument(part, note, 2) : -1;
        const int volume = pr[0x0B], expression = pr[kPartExpression];
        const int q =
            volume ? ((std::min(expression, 127) + 1) * std::min(volume, 127) + std::min(expression, 127) + 1) >> 7 : 0;
        const int t = q * (params[kSystemBlock + 0x04] + 1) < 128 ? 0 : std::min<int>(pr[kPartMeterLevel], 128);
        if (fl == 0) {
            vr.level = 254;
        } else {
            const int flp = fl < 0 ? 127 : fl;
            const int l = std::clamp((t + t * (flp + r[29])) >> 7, 1, 128);
            vr.level = 2 * std::min(flash.u8(0x1E6798 + (flash.u8(0x1E5EDE + (velocity & 0x7F)) & 0x7F)) +
                                        flash.u8(0x1E6818 + l),
                                    127);
        }
        vr.element_level = 0;
    }
    // 2. Pan.
    vr.pan_index = -1;
    if (pr[0x0E] == 0 || (inRange && drum_instrument(part, note, 4) == 0)) {
        engine->random_byte = uint8_t(17 - 77 * engine->random_byte);
        vr.pan_index = (engine->random_byte >> 1) & 0x7F;
    }
    // 3. The block.
    uint16_t reg[30] = {};
    int rs;
    {
        rs = std::clamp((r[12] & 0x7F) + dv(12) - 64, 0, 127) >> 2;
        const int prr = pr[0x19];
        if (prr > 64)
            rs = std::max(rs, (prr - 64) >> 1);
        else if (prr < 64)
            rs = std::max(rs - ((64 - prr) >> 1), 0);
        reg[2] = uint16_t(rs << 11);
    }
    {
        const int d = std::clamp((r[11] & 0x7F) + dv(11) - 64, 0, 127);
        int f = flash.u16(0x1E5B58 + 2u * uint32_t(d)) & 0x7FF;
        const int pc = pr[0x18];
        if (pc != 64)
            f = std::clamp(f + (G ? nonlinear_cutoff_step(pc - 64) : (pc - 64) * 16), 0, 2047);
        reg[0] = uint16_t((rs < 4 && f > 1983) ? 6080 : (f | 0x1000));
    }
    reg[1] = uint16_t(r[20] >= 128 ? 0x87FF : 0x8000 + 16 * r[20]);
    reg[3] = 64000;
    {
        int o = std::clamp((r[13] & 0x7F) + dv(13) - 64, 0, 127);
        const int pa = pr[0x1A];
        if (pa != 64) {
            o >>= 1;
            if (pa > 64)
                o = std::min<int>(o, flash.u8(0x1E5464 + std::min(pa, 127)));
            else
                o = std::min(o + (65 - pa) / 2, 63);
            o = 2 * std::max(o, 16);
        }
        reg[4] = uint16_t(flash.u8(0x1F4DB8 + uint32_t(o)) << 8 | (o < 126 ? 126 : 0));
    }
    {
        const int d1 = std::clamp((r[14] & 0x7F) + dv(14) - 64, 0, 127);
        reg[5] = uint16_t(flash.u8(0x1F4E38 + uint32_t(d1)) << 8 | 4);
        int A = std::clamp((r[15] & 0x7F) + dv(15) - 64, 0, 127);
        const int pd = pr[0x1B];
        if (pd != 64) {
            A >>= 1;
            if (pd > 64)
                A -= ((std::min(pd, 127) * 7 + 65088) >> 4) & 0xFFF;
            else
                A += (67 - pd) >> 2;
            A = 2 * std::clamp(A, 0, 63);
        }
        reg[6] = uint16_t(flash.u8(0x1F4E38 + uint32_t(A)) << 8 | ((254 - 2 * r[10]) & 0xFE));
    }
    reg[7] = uint16_t(vr.level & 0xFF);
    reg[8] = 0x7000;
    reg[9] = 0;
    reg[10] = shared_pitch_eg_flag;
    {
        const int coarse = inRange ? dv(0) : 64, fine = inRange ? dv(1) : 64;
        const int Pd = (int8_t(pr[kPartCoarseTune]) + pr[0x08]) * 100 + detune_term(pr) - 6400;
        const bool alt = G && r[0] != 64;
        const int B = (coarse + (alt ? r[0] - 64 : 0) + (alt ? r[27] : r[28]) - r[26]) * 100 + Pd + fine + r[1];
        const int J = B - 128;
        int c = flash.u16(0x1E9298 + 2u * uint32_t(std::min(std::abs(J), 9600))) & 0x3FFF;
        if (J < 0)
            c = -c;
        const int limit = r[38] < 192 ? 7167 : 2047;
        reg[11] = uint16_t((r[38] > 191 ? 0x4000 : 0) | ((c < -8191 ? 8193 : std::min(c, limit)) & 0x3FFF));
    }
    {
        const uint32_t addr1 = uint32_t(r[31]) << 16 | uint32_t(r[32]) << 8 | r[33];
        const uint32_t addr2 = uint32_t(r[35]) << 16 | uint32_t(r[36]) << 8 | r[37];
        const bool swap = r[34] & 0x80;
        const uint32_t first = swap ? addr2 : addr1, second = swap ? addr1 : addr2;
        const uint32_t start = uint32_t(r[30]) << 24 | first;
        const uint32_t loop = uint32_t(r[34]) << 24 | second;
        reg[12] = uint16_t(start >> 16);
        reg[13] = uint16_t(start & 0xFFFF);
        reg[14] = uint16_t(loop >> 16);
        reg[15] = uint16_t(loop & 0xFFFF);
        reg[16] = uint16_t(r[38] << 8 | r[39]);
        reg[17] = uint16_t(r[40] << 8 | r[41]);
    }
    {
        const int g = drum_instrument(part, note, 16), Gt = drum_instrument(part, note, 17);
        const int f = drum_instrument(part, note, 18), F = drum_instrument(part, note, 19);
        const int ib = (f < 4 ? 0 : 96 * std::min(f, 40) - 384) + 3 * (std::min(g, 127) >> 2);
        const int it = (F < 28 ? 0 : 96 * std::min(F, 58) - 2688) + 3 * (std::min(Gt, 127) >> 2);
        for (int i = 0; i < 3; ++i) {
            reg[18 + i] = flash.u16(0x1EDD98 + 2u * uint32_t(ib) + 2u * uint32_t(i));
            reg[21 + i] = flash.u16(0x1F0298 + 2u * uint32_t(it) + 2u * uint32_t(i));
        }
    }
    vr.send_pair = 0x182B;
    vr.dry_pair = 0xFFFF;
    reg[24] = pan_pair(v);
    reg[25] = send_reverb_register(v, vr.send_pair);
    reg[26] = send_chorus_register(v, vr.dry_pair);
    reg[27] = 0x4D00;
    reg[28] = 0x4800;
    reg[29] = 0x4400;
    const int routing = insertion_routing_code(part);
    if (routing) {
        reg[27] = reg[28] = reg[29] = uint16_t(routing);
        reg[26] = uint16_t((reg[26] & 0xFF00) | 0x10);
        if (vr.pan_index < 0) {
            const int p = std::min(inRange ? drum_instrument(part, note, 4) : 64, 127);
            reg[24] = uint16_t(flash.u8(0x1E6C11 + p) << 8 | flash.u8(0x1E6C91 - p));
        }
    }
    for (int i = 0; i < 30; ++i)
        wg->write_register(v, i, reg[i]);
    {
        const int c = pr[kPartHighPass] + (setupNote ? drum_instrument(part, note, 20) - 64 : 0);
        const int x = 24 * c + 16 * r[20] - 3072;
        wg->write_register(v, 1, uint16_t(x < 0 ? 0x8000 : x < 2041 ? (x | 0x8000) : 0x87FF));
    }
}

} // namespace zez2000
