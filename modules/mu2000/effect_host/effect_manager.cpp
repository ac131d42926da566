// The effect manager: XG effect types to internal types, sub-types and programs, the choice,
// reset and configuration of the effect instances, their start and control-word timing, the
// return matrix with the insertion chaining, the output EQ and the output gain.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/common/startup_const.h"
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/effects/system/chorus_types.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

using native_fx::effect_flow;

// Programs by internal type and sub-type.
struct program_table {
    // Zero-filled, so a sub-type that no row sets gets program 0. Row 0 uses all 35 columns, and
    // the row helper does not check the length, so a longer list would run into the next type.
    uint8_t p[32][35]{};
    program_table()
    {
        auto row = [&](int type, std::initializer_list<int> v) {
            int i = 0;
            for (int x : v)
                p[type][i++] = uint8_t(x);
        };
        row(0, {0,  0,  18, 18, 0,  18, 18, 18, 18, 18, 19, 19, 19, 20, 21, 22, 23, 24,
                25, 25, 26, 18, 18, 18, 18, 18, 19, 21, 18, 18, 18, 19, 19, 20, 19});
        row(1, {0, 27, 28, 29, 30, 31, 27, 29, 30, 30, 29, 30, 30, 29, 29, 30, 30});
        row(2, {0, 38, 39, 38, 38, 38, 39});
        row(3, {0, 15, 15, 15, 15, 16, 16, 16});
        row(4, {0, 47, 48, 47, 47, 48, 48, 48, 47, 47, 47, 48, 48, 48, 48});
        row(5, {0, 3, 3, 4, 5, 6, 7, 8, 6, 4, 4, 7});
        for (int s = 1; s <= 29; ++s)
            p[6][s] = uint8_t(s >= 9 && s <= 12 ? 41 : 40);
        row(7, {0, 33, 33, 34, 35, 36, 37, 37, 37, 33});
        row(9, {0, 42, 43});
        row(10, {0, 46});
        row(11, {0, 17});
        row(13, {0, 49, 49, 0, 0, 49, 49});
        row(14, {0, 1, 1, 2, 2, 0, 0, 0, 0, 2, 2, 1, 1});
        row(15, {0, 9, 9, 10, 10});
        row(16, {0, 44, 44, 45, 45, 45, 45, 45});
        row(17, {0, 11, 11, 12, 13, 13, 14});
        row(18, {0, 32});
        // These types have only sub-type 1. With rows 27 and 28 to 31 below they take programs 50
        // to 63, the range decode_effect_type tests for, so a renumbering here has to be matched
        // there.
        for (int t = 19; t <= 26; ++t)
            p[t][1] = uint8_t(50 + t - 19);
        row(27, {0, 58, 59});
        for (int t = 28; t <= 31; ++t)
            p[t][1] = uint8_t(60 + t - 28);
    }
};
MODULES_STARTUP_CONST(kPrograms) const program_table kPrograms;

// The internal type and sub-type also select the flash parameter record and the effect instance;
// the program is the kPrograms entry for the pair.
struct type_code {
    int type, sub, program;
};

// Kind 0 takes the variation tables in flash, any other kind the insertion tables; c is the type
// MSB and t the LSB. The result is type, then sub-type, then the program for both.
type_code map_effect_type(const flash_view &f, int kind, int c, int t)
{
    if (t >= 32)
        return {0, 1, kPrograms.p[0][1]};
    int type;
    // The exceptions that depend on the LSB come first, as the flash map knows only the MSB. For
    // example MSB 0x4B gives type 19 with LSB 1, type 16 with LSB 8 or 18 to 21, and the map's
    // type with any other LSB.
    if (c == 0x41 && t == 2)
        type = 18;
    else if ((c == 0x45 || c == 0x56) && t >= 1 && t <= 3)
        type = 17;
    else if (c == 0x47 && t == 1)
        type = 26;
    else if ((c == 0x49 || c == 0x4A) && t == 8)
        type = 16;
    else if (c == 0x4B && t == 1)
        type = 19;
    else if (c == 0x4B && (t == 8 || (t >= 18 && t <= 21)))
        type = 16;
    else
        type = f.u8((kind == 0 ? flash_map::kVariationTypeMap : flash_map::kInsertionTypeMap) + uint32_t(c & 0x7F));
    // Sub-type 1 stands for MSBs 100 to 103, which skip the search, and for an MSB that no range
    // contains.
    int sub = 1;
    if (!(c >= 100 && c <= 103)) {
        for (const flash_map::sub_type_range &r :
             kind == 0 ? flash_map::kVariationSubTypes : flash_map::kInsertionSubTypes) {
            if (c < r.first || c > r.last)
                continue;
            const uint32_t at = uint32_t((c - r.first) * r.count);
            // Each MSB of a range owns r.count consecutive entries. An LSB past the row or with a
            // zero flag falls back to LSB 0 of the same MSB, so an unlisted LSB still gives a
            // valid row.
            const int lsb = t < r.count && f.u8(r.flags + at + uint32_t(t)) ? t : 0;
            sub = f.u8(r.sub_types + at + uint32_t(lsb));
            break;
        }
    }
    // The type and sub-type can come straight from flash bytes, so both are checked against the
    // table's size; outside it the program is 0.
    const int program = type >= 0 && type < 32 && sub >= 0 && sub < 35 ? kPrograms.p[type][sub] : 0;
    return {type, sub, program};
}

// The rounding of the codes can put a pole of a low, wide band on the unit circle (at z = 1 the
// band holds a DC for ever and integrates its input up to the rail): the feedback pair c1, c2
// (y = c1 y[-1] + c2 y[-2], codes of 2^(shift - 15)) moves the least step inside the circle.
void keep_poles_inside(int16_t &c1, int16_t &c2, int shift)
{
    // The code of 1.0: 8192 for shift 2, 2048 for shift 4. The stable region is |c2| < 1 and |c1|
    // < 1 - c2, so c2 is limited first and c1 against the result. With shift 2, the double pole at
    // z = 1 (16384, -8192) becomes (16382, -8191).
    const int one = 1 << (15 - shift);
    const int a2 = std::clamp(int(c2), 1 - one, one - 1);
    const int a1 = std::clamp(int(c1), a2 - one + 1, one - a2 - 1);
    c1 = int16_t(a1);
    c2 = int16_t(a2);
}

} // namespace

void native_engine::create_effect_banks() { native_fx::create_effect_banks(banks); }

void native_engine::destroy_effect_banks()
{
    native_fx::destroy_effect_banks(
        banks,
        [](void *context) {
            auto *e = static_cast<native_engine *>(context);
            // Swapping with an empty temporary releases the memory; clear() would keep the
            // capacity.
            std::vector<float>().swap(e->aux2);
        },
        this);
}

// Rebuilds the block's record from its type bytes with the flash defaults and forgets the stored
// parameter values. It picks no instance: configure_block does that later by comparing
// rec.type_index with prev_type.
void native_engine::decode_effect_type(fx_block &b, int kind)
{
    // For an insertion, b must be an element of insertion_blocks, because its unit number is its
    // distance from the start of that array.
    const int unit = kind == 0 ? 0 : int(&b - insertion_blocks);
    b.alternate = kind == 1 && unit >= 1;
    const type_code tc = map_effect_type(flash, kind, b.type_msb, b.type_lsb);
    effect_block &rec = b.rec;
    rec.flash = fx_flash();
    rec.is_variation = kind == 0;
    rec.unit_number = uint32_t(unit);
    rec.type_index = tc.type;
    rec.param_row = tc.sub;
    rec.algorithm = tc.program;
    b.sub_type = tc.sub;
    b.program = tc.program;
    rec.level_type_index = tc.type;
    rec.level_param_row = tc.sub;
    // Units 1 to 3 running one of these programs take their level type and row from insertion 1's
    // type, so insertion 1's type bytes must be up to date before such a unit is decoded.
    if (b.alternate && tc.program >= 50 && tc.program <= 63) {
        const type_code first = map_effect_type(flash, 1, insertion_blocks[0].type_msb, insertion_blocks[0].type_lsb);
        rec.level_type_index = first.type;
        rec.level_param_row = first.sub;
    }
    // The record table sets: 0 the insertion blocks of unit 0, 1 the variation, 2 units 1-3.
    const int set = b.alternate ? 2 : kind == 0 ? 1 : 0;
    // A base of 0 means there are no defaults, and all 16 parameters become 0. Otherwise each
    // sub-type has a record of 32 bytes: parameter index 2 of sub-type 3 is read at base + 96 + 4.
    const uint32_t base = tc.type >= 0 && tc.type < 32 ? uint32_t(flash_map::kRecordTables[set][tc.type].defaults) : 0;
    for (int i = 0; i < 16; ++i)
        rec.params[i] = base ? flash.u16(base + 32u * uint32_t(tc.sub) + 2u * uint32_t(i)) : 0;
    const bool system = kind == 0 && (b.flag_value & 1);
    // The first ten values fill the settings, the last four the first engine words. Settings 5 to
    // 8 and 9 are then overwritten below, so the order of these steps matters.
    static constexpr uint16_t kFixed[14] = {0x40, 0x40, 0x40, 0x40, 0, 0, 127, 0, 0, 0, 0, 0, 0x40, 0x40};
    for (int i = 0; i < 10; ++i)
        rec.settings[i] = kFixed[i];
    for (int i = 0; i < 4; ++i)
        rec.settings[5 + i] = system ? b.overrides[i] : kFixed[5 + i];
    rec.settings[9] = b.flag_value;
    for (int i = 0; i < 6; ++i)
        rec.engine_words[i] = i < 4 ? kFixed[10 + i] : 0;
    // The latches are taken from the flash defaults; stored values replace rec.params only later,
    // in configure_block.
    rec.param4_latch = rec.params[3];
    rec.system_connection_copy = rec.settings[9];
    rec.param14_latch = rec.params[13];
    rec.auto_pan_latch = rec.params[3] < 5;
    rec.param1_latch = rec.params[0];
    // -1 marks a parameter as not stored, so the new type runs with its defaults until a value of
    // 0 or more is put in the cache.
    std::fill(std::begin(b.cache), std::end(b.cache), int16_t(-1));
}

// Turns the type bytes of the reverb and chorus into program, kind and row, then fills their 16
// parameters, a cached value of 0 or more winning over the flash default. It must run before
// configure_chorus, which reads both selections.
void native_engine::select_system_effects()
{
    const uint8_t *f = fx();
    // Reverb.
    {
        const int msb = f[0x00], lsb = f[0x01];
        int program = 0;
        if (lsb < 32) {
            if (msb <= 4) {
                const uint32_t at = 20u * uint32_t(msb);
                // 20 entries per MSB; an LSB without a flag takes LSB 0. MSB 2 with LSB 25 thus
                // reads entry 40. MSBs in neither branch, or an LSB from 32 on, leave program 0.
                const int t = lsb < 20 && flash.u8(flash_map::kReverbProgramFlags + at + uint32_t(lsb)) ? lsb : 0;
                program = flash.u8(flash_map::kReverbPrograms + at + uint32_t(t));
            } else if (msb >= 16 && msb <= 19) {
                // This table is indexed by the MSB itself, 16 to 19, not by MSB - 16.
                program = flash.u8(flash_map::kReverbProgramsHigh + uint32_t(msb));
            }
        }
        reverb_sel.flash = flash;
        reverb_sel.program = program;
        for (int i = 0; i < 16; ++i)
            reverb_sel.params[i] =
                reverb_cache[i] >= 0
                    ? uint16_t(reverb_cache[i])
                    : flash.u16(flash_map::kReverbDefaults + 32u * uint32_t(program) + 2u * uint32_t(i));
    }
    // Chorus.
    {
        const int msb = f[0x20], lsb = f[0x21];
        int kind = 0, sub = 0;
        // A type that is not found leaves kind 0 and row 0, whose defaults are then loaded like
        // any other's.
        if (const native_fx::chorus_type_entry *t = native_fx::chorus_type_of(msb, lsb)) {
            kind = int(t->kind);
            switch (t->source) {
            case native_fx::chorus_row_source::fixed: sub = t->row; break;
            case native_fx::chorus_row_source::type_rows: {
                const uint32_t at = 18u * uint32_t(msb);
                const int l = lsb < 18 && flash.u8(flash_map::kChorusRowFlags + at + uint32_t(lsb)) ? lsb : 0;
                sub = flash.u8(flash_map::kChorusRows + at + uint32_t(l));
                break;
            }
            case native_fx::chorus_row_source::chorus3_rows:
                // A flash byte chooses between the first and the third entry of this table; the
                // LSB plays no part.
                sub = flash.u8(flash_map::kChorus3Rows + (flash.u8(flash_map::kChorus3RowChoice) ? 2 : 0));
                break;
            }
        }
        chorus.kind = kind;
        chorus.sub_type = sub;
        const int64_t defaults = flash_map::kChorusTables[kind].defaults;
        for (int i = 0; i < 16; ++i)
            chorus.params[i] = chorus_cache[i] >= 0
                                   ? uint16_t(chorus_cache[i])
                                   : flash.u16(defaults + 32u * uint32_t(sub) + 2u * uint32_t(i));
    }
}

namespace {

// Picks the block's instance for its type (reset on a change) and configures it; false when
// the block has no instance.
bool configure_block(native_engine &e, fx_block &b, native_fx::effect_bank &bank, float *aux)
{
    const int type = b.rec.type_index;
    // An unchanged type keeps its instance and its running state, so a parameter edit does not cut
    // the sound; only a change of type resets.
    if (type == b.prev_type) {
        if (!b.instance)
            return false;
    } else {
        b.prev_type = type;
        b.instance = type >= 0 && type <= 31 ? bank[size_t(type)].get() : nullptr;
        if (!b.instance)
            return false;
        b.instance->reset();
    }
    // Stored values go over the flash defaults just before the instance reads the record.
    for (int i = 0; i < 16; ++i)
        if (b.cache[i] >= 0)
            b.rec.params[i] = uint16_t(b.cache[i]);
    // fx_result is shared by all blocks. It is cleared so that nothing of the block configured
    // before remains, and the caller must take its control words before the next block is
    // configured.
    std::memset(&e.fx_result, 0, sizeof e.fx_result);
    b.instance->configure_effect(b.rec, e.fx_result);
    native_fx::store_effect_table(e.fx_result, aux, native_fx::kAuxTableSize);
    // Wakes the block: effect_due skips it on silent input only once the counter has reached the
    // threshold, here 69946 samples, the same point at which run_reverb stops.
    b.silence = 0;
    b.threshold = 69946;
    return true;
}

// The chorus: its kind's instance (reset on a change of kind) and its four control words.
void configure_chorus(native_engine &e, uint16_t words[24])
{
    chorus_block &chorus = e.chorus;
    if (chorus.kind != chorus.prev_kind) {
        chorus.prev_kind = chorus.kind;
        chorus.instance = e.banks.system[size_t(chorus.kind)].get();
        if (chorus.instance)
            chorus.instance->reset();
    }
    system_effect_block block;
    block.flash = e.fx_flash();
    block.reverb_row = uint8_t(e.reverb_sel.program);
    block.chorus_kind = uint32_t(chorus.kind);
    block.chorus_param_row = chorus.sub_type;
    std::memcpy(block.reverb_params, e.reverb_sel.params, sizeof block.reverb_params);
    std::memcpy(block.chorus_params, chorus.params, sizeof block.chorus_params);
    // Zeroed so that a chorus kind without an instance hands out four zero words.
    system_effect_result result{};
    if (chorus.instance)
        chorus.instance->configure_system(block, result);
    for (int i = 0; i < 4; ++i)
        words[8 + i] = result.lfo_words[i];
    chorus.silence = 0;
    chorus.threshold = 69946;
}

// The variation or insertion 1 and its six control words from 'base' on; without an instance
// the words come from the flash parameter record.
void configure_set_one_block(native_engine &e, fx_block &b, native_fx::effect_bank &bank, int base, uint16_t words[24])
{
    if (!configure_block(e, b, bank, e.aux1.data())) {
        // configure_block returns before touching fx_result when there is no instance, so the
        // previous block's results are still in it and have to be cleared here.
        std::memset(&e.fx_result, 0, sizeof e.fx_result);
        native_fx::read_effect_parameters(b.rec, e.fx_result);
    }
    for (int i = 0; i < 6; ++i)
        words[base + i] = e.fx_result.lfo_words[i];
}

// A newly chosen type of the variation or insertion 1 starts on the 882-sample grid, later for
// the types that take longer to set up (or after the effect-switch delay and 'extra').
void set_start_time(const native_engine &e, fx_block &b, int extra)
{
    const uint64_t now = e.sample_clock;
    uint64_t x;
    // With a switch delay pending, the start is not put on the grid.
    if (e.effect_switch_delay) {
        x = now + uint64_t(e.effect_switch_delay) + uint64_t(extra);
    } else {
        const int msb = b.type_msb, lsb = b.type_lsb;
        int base = 7400;
        if ((msb == 0x47 || msb == 0x4B) && lsb == 1)
            base = 12700;
        else if (msb == 0x68 || msb == 0x72)
            base = 10100;
        else if (msb == 0x69)
            base = 19800;
        else if (msb >= 0x74 && msb <= 0x76)
            base = 21500;
        x = now + uint64_t(base);
        // Rounds x up to the next time that is 837 modulo 882. From clock 0 with base 7400 the
        // remainder is 344, so 493 is added and x is 7893. The constant 4365 exceeds any
        // remainder, which keeps the unsigned subtraction from wrapping.
        x += (4365 - x % 882) % 882;
    }
    const uint64_t less = (b.type_msb == 0x47 && b.type_lsb == 1) ? 57 : 70;
    b.start_time = x > less ? x - less : 0;
}

// The due times of the 24 words of control set 1 (0-11 the chorus, 12-17 insertion 1, 18-23
// the variation) for timing code a.
void schedule_control_words(native_engine &e, const uint16_t words[24], int a)
{
    const uint64_t now = e.sample_clock;
    control_set &set = e.controls[0];
    // Both codes add reset_delay to the due time, but only 8362 also forces the words of insertion
    // 1 and the variation.
    const bool reset_code = a == 8362 || a == 8723;
    for (int w = 0; w < 24; ++w) {
        control_signal_state &s = set.s[w];
        const bool chorus_group = w < 12;
        fx_block *block = w < 12 ? nullptr : w < 18 ? &e.insertion_blocks[0] : &e.variation_block;
        bool forced;
        if (!chorus_group) {
            forced = block->type_changed || a == 8362;
        } else if (!reset_code) {
            forced = a != 0 && a != 130;
        } else {
            // While a reset is held, a chorus word already waiting with the same value keeps its
            // due time, moved by 765 samples at most, instead of being scheduled afresh.
            if (e.reset_hold && s.due > now && s.pending == words[w]) {
                if (e.reset_extend)
                    s.due += 765;
                continue;
            }
            forced = a != 0 && a != 130 && !e.reset_hold;
        }
        if (!forced && words[w] == s.word)
            continue;
        uint64_t M;
        // A new type's words fall due exactly at the block's start time, so set_start_time must
        // have run. Otherwise the chorus waits a samples and the blocks 130, or 8362 for that
        // code; with code 8362 and a reset_delay of 100 the words are due at now + 8462.
        if (!chorus_group && block->type_changed)
            M = block->start_time;
        else
            M = now + uint64_t(!chorus_group && a != 8362 ? 130 : a) +
                uint64_t(reset_code ? std::max(e.reset_delay, 0) : 0);
        s.pending = words[w];
        // A due time still outstanding is never brought forward; the newer word simply replaces
        // the one waiting for it.
        s.due = std::max(s.due, M);
        e.controls_due = true;
    }
}

// The pan and level codes of the reverb's and chorus's returns.
void set_return_codes(native_engine &e)
{
    const uint8_t *f = e.fx();
    const flash_view &flash = e.flash;
    const int rp = f[0x0D], cp = f[0x2D];
    // The left pan table is read downwards from its address and the right one upwards, with the
    // same pan value. Codes 0 to 2 are the reverb's left, right and level, 3 to 6 the chorus's
    // left, right and two levels; compute_return_matrix uses them for rows 6 and 5.
    e.return_codes[0] = flash.u8(flash_map::kReturnPanLeft - rp);
    e.return_codes[1] = flash.u8(flash_map::kReturnPanRight + rp);
    e.return_codes[2] = flash.u8(flash_map::kReturnLevelCurve + f[0x0C]);
    e.return_codes[3] = flash.u8(flash_map::kReturnPanLeft - cp);
    e.return_codes[4] = flash.u8(flash_map::kReturnPanRight + cp);
    e.return_codes[5] = flash.u8(flash_map::kReturnLevelCurve + f[0x2C]);
    e.return_codes[6] = flash.u8(flash_map::kReturnLevelCurve + f[0x2E]);
    e.return_codes[7] = 0;
}

} // namespace

// Applies the current types and parameters to every effect; a is the timing code for the control
// words. The order counts: selection before configuration, start times before scheduling,
// type_changed cleared only after both have used it, and return codes before the matrix.
void native_engine::update_effects(int a)
{
    ++effect_updates;
    select_system_effects();
    uint16_t words[24] = {};
    configure_chorus(*this, words);
    configure_set_one_block(*this, variation_block, banks.variation, 18, words);
    configure_set_one_block(*this, insertion_blocks[0], banks.insertion1, 12, words);
    if (variation_block.type_changed)
        set_start_time(*this, variation_block, 415);
    if (insertion_blocks[0].type_changed)
        set_start_time(*this, insertion_blocks[0], 850);
    schedule_control_words(*this, words, a);
    reset_extend = 0;
    variation_block.type_changed = 0;
    insertion_blocks[0].type_changed = 0;
    set_return_codes(*this);
    compute_return_matrix();
    // Units 1 to 3 use control set 2 and clear their own type_changed flags.
    for (int k = 1; k < 4; ++k)
        configure_insertion(k, a);
    design_output_eq();
    {
        reverb_params params{};
        compute_reverb_params(reverb_sel, params);
        reverb.configure(params);
    }
    update_master_attenuator();
    // The lagging phases must be advanced with the old increments before these are replaced. The
    // new increments come from the words in force, not from those still pending.
    flush_controls();
    for (control_signal_state &s : controls[0].s)
        s.increment = native_fx::lfo_increment(s.word);
    effects_enabled = 1;
}

// For units 1 to 3: configures the block and schedules its six words in the second control set.
// Without an instance it returns at once, leaving the words, start time and type_changed as they
// were.
void native_engine::configure_insertion(int k, int a)
{
    fx_block &b = insertion_blocks[k];
    native_fx::effect_bank *bank[4] = {&banks.insertion1, &banks.insertion2, &banks.insertion3, &banks.insertion4};
    if (!configure_block(*this, b, *bank[k], aux2.data()))
        return;
    const uint64_t now = sample_clock;
    uint64_t f;
    if (effect_switch_delay)
        f = now + uint64_t(effect_switch_delay) + 960;
    else if (b.type_changed) {
        uint64_t h = now + (b.type_msb >= 0x74 && b.type_msb <= 0x76 ? 8800 : 7000);
        // Rounds up to 447 modulo 882: from clock 0, h is 7000 with remainder 826, so 503 is added
        // and f is 7503. The block then starts 10 samples earlier, at 7493.
        f = h + (3975 - h % 882) % 882;
    } else {
        f = now + 130;
        if (a == 8362)
            f = now + uint64_t(std::max(reset_delay, 0)) + 8362;
    }
    control_set &set = controls[1];
    // Gives 6, 12 and 18 for units 1 to 3, which must agree with the base effect_run_of uses to
    // read the signals.
    const int base = 6 * (k - 1) + 6;
    const bool all = b.type_changed || a == 8362;
    if (b.type_changed) {
        b.type_changed = 0;
        b.start_time = f > 10 ? f - 10 : 0;
    }
    for (int i = 0; i < 6; ++i) {
        control_signal_state &s = set.s[base + i];
        if (all || fx_result.lfo_words[i] != s.word) {
            s.pending = fx_result.lfo_words[i];
            // Unlike schedule_control_words, this replaces an outstanding due time even when the
            // new one is earlier.
            s.due = f;
            controls_due = true;
        }
    }
}

// Builds seven rows of 16 gains: 0 to 3 the insertions, 4 the variation, 5 the chorus, 6 the
// reverb. The chaining at the end overwrites insertion rows, so it has to come after they are
// filled.
void native_engine::compute_return_matrix()
{
    const uint8_t *f = fx();
    const bool system = f[0x5A] == 1;
    auto level_code = [&](int v) { return flash.u8(flash_map::kReturnLevelCurve + v); };
    // P is indexed by the column i and S by the group j; the two codes are added before
    // conversion, so row[4 * j + i] combines P[i] with S[j].
    auto set_row = [&](float *row, const int P[4], const int S[4]) {
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                row[4 * j + i] = code_gain(P[i] + S[j]);
    };
    auto part_codes = [&](int m, int P[4], int S[4]) {
        if (m >= 64) {
            P[0] = P[3] = 25;
            P[1] = P[2] = 255;
            S[0] = 0x13;
            S[1] = 0x26;
            S[2] = S[3] = 255;
            return;
        }
        const uint8_t *pr = part(m);
        const int lv = pr[kPartLevel];
        const int L = lv == 0 ? 255 : flash.u8(flash_map::kLevelCurve + std::min(lv, 128));
        auto send = [&](int v) { return flash.u8(flash_map::kSendCurve + v); };
        // The offset of 8 is added only below 247, so the sum stays at 254 or less; from 247 on
        // the code is 255. The part's own send counts here only when the variation is a system
        // effect.
        int dry = L + (system ? send(pr[0x11]) : 0);
        S[0] = dry < 247 ? dry + 8 : 255;
        S[1] = std::min(L + send(pr[0x13]), 255);
        S[2] = std::min(L + send(pr[0x12]), 255);
        S[3] = system ? std::min(L + send(pr[0x14]), 255) : 255;
        // A pan of 0 is read as 64. The offset of 16 below is capped in the same way: 238 gives
        // 254, and 239 or more gives 255.
        const int p = pr[0x0E] ? pr[0x0E] : 64;
        const int l = flash.u8(flash_map::kReturnPanLeft - p), r = flash.u8(flash_map::kReturnPanRight + p);
        P[0] = l >= 239 ? 255 : l + 16;
        P[3] = r >= 239 ? 255 : r + 16;
        P[1] = P[2] = 255;
    };
    int P[4], S[4];
    for (int k = 0; k < 4; ++k) {
        part_codes(pm[kInsertionStore + 128 * k + 0x0C], P, S);
        set_row(return_matrix[k], P, S);
    }
    if (variation_block.flag_value & 1) {
        const int pan = variation_block.overrides[0];
        const int P4[4] = {flash.u8(flash_map::kReturnPanLeft - pan), 255, 255,
                           flash.u8(flash_map::kReturnPanRight + pan)};
        const int S4[4] = {level_code(variation_block.overrides[1]), level_code(variation_block.overrides[2]),
                           level_code(variation_block.overrides[3]), 255};
        set_row(return_matrix[4], P4, S4);
    } else {
        part_codes(f[0x5B], P, S);
        // The variation's fourth group stays at 255 in both branches, whatever the part's own send
        // would give.
        S[3] = 255;
        set_row(return_matrix[4], P, S);
    }
    {
        const int P5[4] = {return_codes[3], 255, 255, return_codes[4]};
        const int S5[4] = {return_codes[5], return_codes[6], 255, 255};
        set_row(return_matrix[5], P5, S5);
        const int P6[4] = {return_codes[0], 255, 255, return_codes[1]};
        const int S6[4] = {return_codes[2], 255, 255, 255};
        set_row(return_matrix[6], P6, S6);
    }
    for (int k = 0; k < 4; ++k) {
        const int c = pm[kInsertionStore + 128 * k + 0x0C];
        chain_target[k] = -1;
        chain_gain[k] = 0.0f;
        if (c >= 64)
            continue;
        int later = -1;
        // Finds the nearest later insertion on the same part. With units 0, 2 and 3 on one part,
        // unit 0 targets 6 and unit 2 targets 7, while unit 3 has no target and keeps its part row
        // unless the variation is inserted there too.
        for (int j = k + 1; j < 4; ++j)
            if (pm[kInsertionStore + 128 * j + 0x0C] == c) {
                later = j;
                break;
            }
        static constexpr int kSilentP[4] = {16, 255, 255, 16};
        if (later >= 0) {
            static constexpr int kNoS[4] = {255, 255, 255, 255};
            set_row(return_matrix[k], kSilentP, kNoS);
            chain_target[k] = 4 + later;
            chain_gain[k] = 0.5f;
        } else if (f[0x5A] == 0 && f[0x5B] == c) {
            // The last insertion of a part that the variation is also inserted on leaves only
            // through the fourth group.
            static constexpr int kBus3[4] = {255, 255, 255, 0};
            set_row(return_matrix[k], kSilentP, kBus3);
        }
    }
}

void native_engine::design_output_eq()
{
    const uint8_t *e = eq();
    bool all_bypassed = true;
    for (int b = 0; b < 5; ++b) {
        // Four bytes per band from byte 1 on: gain, frequency, Q and shape. Only the outer bands
        // look at the shape, where 0 selects their own filter type.
        const int gain = e[1 + 4 * b], freq = e[2 + 4 * b], q = e[3 + 4 * b], shape = e[4 + 4 * b];
        int type = 10;
        if (b == 0 && !shape)
            type = 2;
        if (b == 4 && !shape)
            type = 7;
        const int shift = b == 4 ? 4 : 2;
        const native_fx::section_codes c = native_fx::quantize_second_order(fx_flash(), type, shift, freq, gain, q);
        int16_t codes[5] = {c.b0, c.b1, c.b2, c.c1, c.c2};
        // Reads codes at each call, so the values stored below include the correction made by
        // keep_poles_inside. A shift of 2 spans -4 to 4, a shift of 4 spans -16 to 16.
        auto value = [&](int i) { return std::ldexp(float(codes[i]), shift) / 32768.0f; };
        // With b0 = 1, b1 = -c1 and b2 = -c2 the numerator equals the denominator and the band
        // passes its input unchanged. The scaling is by powers of two, so exact comparison works.
        // This is tested before the poles are moved, which could break the equality.
        eq_bands[b].bypass = value(0) == 1.0f && value(1) == -value(3) && value(2) == -value(4);
        if (!eq_bands[b].bypass)
            keep_poles_inside(codes[3], codes[4], shift);
        // Brings both shifts to one scale, where 1.0 is 32768: code 8192 with shift 2 and code
        // 2048 with shift 4 both give it.
        for (int i = 0; i < 5; ++i)
            eq_bands[b].c[i] = int32_t(std::lround(double(value(i)) * 32768.0));
        all_bypassed = all_bypassed && eq_bands[b].bypass;
    }
    eq_off = all_bypassed;
}

} // namespace zez2000
