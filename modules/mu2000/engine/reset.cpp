// Engine resets to the XG defaults, drum setups from drum kits and the program setup of parts.
#include <algorithm>
#include <cstring>

#include "modules/common/startup_const.h"
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/voices/voice_lookup.h"

namespace zez2000 {

namespace {

// XG Multi Part defaults of bytes 00-77 (the receive channel is the part's own).
struct part_defaults {
    // Zero-initialised, so any byte the constructor doesn't set defaults to 0. Byte 04, the
    // receive channel, is one of these and is filled in per part after the copy.
    uint8_t b[0x80]{};
    part_defaults()
    {
        auto fill = [&](int from, int to, uint8_t v) {
            for (int i = from; i <= to; ++i)
                b[i] = v;
        };
        b[0x00] = 2;
        b[0x05] = 1;
        b[0x06] = 1;
        b[0x08] = 0x40;
        b[0x09] = 0x08;
        b[0x0B] = 0x64;
        b[0x0C] = b[0x0D] = 0x40;
        b[0x0E] = 0x40;
        b[0x10] = 0x7F;
        b[0x11] = 0x7F;
        b[0x13] = 0x28;
        fill(0x15, 0x1C, 0x40);
        fill(0x1D, 0x1F, 0x40);
        b[0x20] = 0x0A;
        b[0x23] = 0x42;
        b[0x24] = b[0x25] = 0x40;
        fill(0x30, 0x3F, 0x01);
        fill(0x41, 0x4C, 0x40);
        fill(0x4D, 0x4F, 0x40);
        fill(0x53, 0x55, 0x40);
        b[0x59] = 0x10;
        fill(0x5A, 0x5C, 0x40);
        b[0x60] = 0x11;
        fill(0x61, 0x63, 0x40);
        fill(0x69, 0x6C, 0x40);
        b[0x6D] = 0x01;
        b[0x6E] = 0x7F;
        fill(0x72, 0x75, 0x40);
        b[0x76] = 0x0C;
        b[0x77] = 0x36;
    }
};
MODULES_STARTUP_CONST(kPartDefaults) const part_defaults kPartDefaults;

// Indexed by the number of earlier resets less two, capped at the last entry. The previous reset's
// option picks the table.
constexpr int32_t kDelayAfterGs[6] = {9289, 9179, 9069, 9310, 9220, 9109};
constexpr int32_t kDelayAfterXg[6] = {9520, 9410, 9301, 9191, 9101, 8990};

// The reset delay, hold and extend flags from the resets before this one, and the tick phases.
void reset_bookkeeping(native_engine &e, int option)
{
    e.chorus_change_pending = 1;
    e.vm.tick_resync = 1;
    // 1323 is three quarters of 1764, so successive resets step the phase back by a quarter
    // period: from 0 it goes to 1323, 882, 441 and 0 again.
    e.tick_phase = (e.tick_phase + 1323) % 1764;
    e.set_tick_phases(e.tick_phase);
    // Both values describe the resets before this one, so they are read before the fields are
    // updated below.
    const uint32_t c = e.reset_count;
    const uint8_t last = e.last_reset_option;
    if (c <= 1) {
        e.reset_delay = 0;
    } else {
        // The first two resets have no delay. The third (c = 2) uses entry 0, the eighth and later
        // ones entry 5. With c = 2, last = 0 and option = 0 the delay is 9520 - 8526 = 994. The
        // smallest possible result is 8990 - 8915 = 75, so it never goes negative.
        const uint32_t index = c - 2 < 5 ? c - 2 : 5;
        e.reset_delay = (last == 1 ? kDelayAfterGs[index] : kDelayAfterXg[index]) - (option ? 8915 : 8526);
    }
    e.reset_extend = 1;
    e.reset_count = c + 1;
    e.last_reset_option = uint8_t(option);
    e.reset_hold = (last == 0 && c > 1) ? 1 : 0;
}

// Every part's XG defaults and engine bytes; the parts on MIDI channel 10 of each port are
// drum parts.
void reset_part_defaults(native_engine &e)
{
    for (int p = 0; p < 64; ++p) {
        uint8_t *pr = e.part(p);
        // The table copy comes first, since it would overwrite the channel byte set next.
        std::memcpy(pr, kPartDefaults.b, 0x80);
        pr[0x04] = uint8_t(p);
        e.set_voice_offset(p, 0);
        e.set_fine_tune(p, 0);
        pr[kPartCoarseTune] = 0;
        pr[kPartHighPass] = 64;
        pr[kPartModWheel] = 0;
        pr[kPartExpression] = 127;
        pr[kPartBendMsb] = 32;
        pr[kPartRxBank] = 1;
        pr[kPartKit] = 0;
        pr[kPartLevel] = 101;
        pr[kPartMeterLevel] = 101;
        // 127, 127 is MIDI's null parameter number: no parameter is selected.
        e.rpn[p][0] = e.rpn[p][1] = 127;
        e.rpn[p][2] = e.rpn[p][3] = 0;
        e.pending_bank[p][0] = e.pending_bank[p][1] = e.pending_bank[p][2] = 0;
        e.auto_drum[p] = 0;
    }
    static constexpr int kDrumParts[4] = {9, 25, 41, 57};
    // Modes 2 and 4 give parts 9 and 25 the drum setups 0 and 2, as setup_part_program uses mode -
    // 2. Mode 1 has no setup there, so parts 41 and 57 only get a kit number.
    static constexpr uint8_t kDrumModes[4] = {2, 4, 1, 1};
    for (int i = 0; i < 4; ++i) {
        uint8_t *pr = e.part(kDrumParts[i]);
        pr[0x00] = 0;
        pr[0x01] = 127;
        pr[kPartKit] = 36;
        pr[0x07] = kDrumModes[i];
        // setup_part_program takes the bank from pending_bank and not from the part's byte 01, so
        // both are set.
        e.pending_bank[kDrumParts[i]][0] = 127;
    }
}

// The system block and the GS effect state.
void reset_system(native_engine &e)
{
    uint8_t *s = e.sys();
    s[0] = 0x00;
    s[1] = 0x04;
    s[2] = 0x00;
    s[3] = 0x00;
    s[4] = 127;
    s[5] = 0;
    s[6] = 64;
    s[kSysXgMode] = 1;
    s[kSysVoiceMap] = 1;
    e.gs_reverb_char = 4;
    e.gs_pre_lpf = 0;
    e.gs_reverb_time = 64;
    e.gs_chorus_delay = e.flash.u8(flash_map::kChorusMacroRecords + 2 * flash_map::kChorusMacroBytes + 3);
    const int v = e.flash.u8(flash_map::kChorusMacroRecords + 2 * flash_map::kChorusMacroBytes + 5);
    // Multiplying by 87384 / 65536 scales by about 4/3 in integers: 3 gives 4 and 95 gives 126.
    // From 96 up the result would pass 127, so it is held there.
    e.gs_chorus_depth = uint8_t(v < 96 ? (v * 87384) >> 16 : 127);
}

// The variation's and insertions' routing bytes in the effect storage.
void reset_effect_routing(native_engine &e)
{
    uint8_t *f = e.fx();
    f[0x56] = 0x40;
    f[0x57] = 0x40;
    f[0x5A] = 0;
    f[0x5B] = 0x7F;
    for (int n = 0; n < 4; ++n) {
        uint8_t *ins = e.insertion_store(n);
        ins[0x0C] = 0x7F;
        for (int l = 0x0D; l <= 0x11; ++l)
            ins[l] = 0x40;
    }
}

// Reverb 01 00, chorus 41 00 and the EQ bands (kept by an external reset with the keep-EQ
// option); the flags of a reset after the first.
void reset_system_effects(native_engine &e, bool external, uint32_t count)
{
    std::fill(std::begin(e.reverb_cache), std::end(e.reverb_cache), -1);
    std::fill(std::begin(e.chorus_cache), std::end(e.chorus_cache), -1);
    uint8_t *f = e.fx();
    f[0x00] = 0x01;
    f[0x01] = 0x00;
    f[0x20] = 0x41;
    f[0x21] = 0x00;
    f[0x0C] = 64;
    f[0x0D] = 64;
    f[0x2C] = 64;
    f[0x2D] = 64;
    f[0x2E] = 0;
    if (!(external && e.keep_eq)) {
        // Five bands of four bytes each, stored after the byte at eq()[0].
        static constexpr uint8_t kBands[20] = {0x40, 0x0C, 0x07, 0x00, 0x40, 0x1C, 0x07, 0x00, 0x40, 0x22,
                                               0x07, 0x00, 0x40, 0x2E, 0x07, 0x00, 0x40, 0x34, 0x07, 0x00};
        e.eq()[0] = 0;
        std::memcpy(e.eq() + 1, kBands, 20);
    }
    if (external && count >= 1)
        ++e.panel_reset_counter;
    if (count >= 1) {
        e.reverb_changed = 1;
        e.chorus_changed = 1;
    }
    e.reset_seen = 1;
}

// A block cleared to a type, keeping its instance and run state.
void clear_block(native_engine &e, fx_block &b, uint8_t msb, uint8_t lsb, int kind)
{
    // These fields must outlive the wipe below. A new field that has to survive a reset needs both
    // a save here and a restore after the assignment.
    native_fx::effect_flow *instance = b.instance;
    const int32_t prev = b.prev_type;
    const uint64_t start = b.start_time;
    const uint32_t silence = b.silence, threshold = b.threshold;
    b = fx_block{};
    b.instance = instance;
    b.prev_type = prev;
    b.start_time = start;
    b.silence = silence;
    b.threshold = threshold;
    b.type_msb = msb;
    b.type_lsb = lsb;
    e.decode_effect_type(b, kind);
}

// The variation (05 00) and the four insertions (49 00).
void reset_effect_blocks(native_engine &e)
{
    clear_block(e, e.variation_block, 0x05, 0x00, 0);
    // Set after clear_block, which would otherwise wipe them.
    e.variation_block.overrides[0] = 64;
    e.variation_block.overrides[1] = 64;
    for (fx_block &b : e.insertion_blocks)
        clear_block(e, b, 0x49, 0x00, 1);
    // The stored type bytes must agree with the types just given to the blocks.
    uint8_t *f = e.fx();
    f[0x40] = 0x05;
    f[0x41] = 0x00;
    for (int n = 0; n < 4; ++n) {
        e.insertion_store(n)[0x00] = 0x49;
        e.insertion_store(n)[0x01] = 0x00;
    }
}

} // namespace

flash_holder native_engine::holder() const { return {flash_ref, revision, catalogue}; }

void native_engine::reset_engine(int option)
{
    const bool external = !internal_message;
    // Taken before reset_bookkeeping raises reset_count, so it is 0 on the first reset.
    const uint32_t count = reset_count;
    reset_bookkeeping(*this, option);
    reset_part_defaults(*this);
    reset_system(*this);
    reset_effect_routing(*this);
    // All four setups start from kit 36. The setup_part_program loop further down then rebuilds
    // those belonging to parts in modes 2 to 5. It must follow the part and system defaults,
    // because it reads the pending banks, part modes and XG mode they set.
    for (int d = 0; d < 4; ++d)
        init_drum_setup(d, 36);
    reset_system_effects(*this, external, count);
    reset_effect_blocks(*this);
    update_effects(8362);
    vm.reset_parts();
    for (int p = 0; p < 64; ++p)
        setup_part_program(p);
    if (!(external && keep_ad)) {
        for (auto &r : ad_record) {
            static constexpr uint8_t kAd[6] = {0x00, 0x40, 0x00, 0x00, 0x00, 0x7F};
            std::memcpy(r, kAd, 6);
        }
    }
    // Needed even when the A/D records are kept, since the gains also depend on effect byte 5A,
    // which reset_effect_routing has cleared.
    compute_ad_gains();
}

void native_engine::init_drum_setup(int s, int kit)
{
    if (s < 0 || s > 3)
        return;
    uint32_t map = 0;
    // Kit 128, which setup_part_program passes when a bank 126 lookup fails, is rejected here, so
    // every note gets the default record.
    const bool have_kit = kit >= 0 && kit < 128 && flash.size;
    if (have_kit)
        map = flash.u32(flash_map::kDrumKitMaps + 4u * uint32_t(kit));
    const bool map_ok = have_kit && map >= flash_map::kDrumKitMapFirst && map <= flash_map::kDrumKitMapLast;
    for (int n = 13; n <= 91; ++n) {
        uint8_t *rec = drum_note(s, n);
        // The map holds one 16-bit record offset per note, counted from note 0: note 36 is read at
        // map + 72. 0xFFFF marks a note without a record.
        const uint16_t word = map_ok ? flash.u16(map + 2u * uint32_t(n)) : 0xFFFF;
        if (!map_ok || word == 0xFFFF) {
            for (int j = 0; j <= 10; ++j)
                rec[j] = flash.u8(flash_map::kDefaultDrumNote + j);
            for (int j = 11; j <= 22; ++j)
                rec[j] = 64;
            // These two replace the 64 the loop has just written, so they must come after it.
            rec[18] = 12;
            rec[19] = 54;
        } else {
            const uint32_t at = flash_map::kDrumNoteRecords + word;
            for (int j = 0; j < 23; ++j)
                rec[j] = flash.u8(at + j);
            // Bytes 0, 1, 11 to 15 and 20 always start at 64, whatever the flash record holds. The
            // others keep the kit's values.
            rec[0] = rec[1] = 64;
            for (int j = 11; j <= 15; ++j)
                rec[j] = 64;
            rec[20] = 64;
        }
    }
}

// Turns the part's pending bank and program into either a melodic voice offset or a drum kit. A
// part whose mode is already nonzero takes the drum path whatever its bank.
void native_engine::setup_part_program(int p)
{
    if (p < 0 || p >= 64)
        return;
    uint8_t *pr = part(p);
    const int x = sys()[kSysXgMode];
    const int msb = pending_bank[p][0], lsb = pending_bank[p][1], program = pending_bank[p][2];
    int m = pr[0x07];
    if (x == 1 && (msb == 126 || msb == 127) && m == 0) {
        // Takes the first of modes 2 to 4 that no other part uses, or else 5, which several parts
        // may share. After a reset parts 9 and 25 hold 2 and 4, so the next such part gets 3 and
        // the one after it 5.
        m = 5;
        for (int candidate = 2; candidate <= 4; ++candidate) {
            bool used = false;
            for (int q = 0; q < 64; ++q)
                if (q != p && part(q)[0x07] == candidate)
                    used = true;
            if (!used) {
                m = candidate;
                break;
            }
        }
        pr[0x07] = uint8_t(m);
        auto_drum[p] = 1;
    } else if (m == 0) {
        auto_drum[p] = 0;
        set_voice_offset(p, int32_t(zez2000::voice_offset(holder(), x, sys()[kSysVoiceMap], msb, lsb, program)));
        return;
    }
    int kit = x ? drum_kit_index(holder(), msb == 126 ? 126 : 127, program) : gs_drum_kit(program);
    // A failed lookup falls back to kit 36, or for bank 126 to 128, which lies outside the kit
    // table.
    if (kit < 0)
        kit = msb == 126 ? 128 : 36;
    pr[kPartKit] = uint8_t(kit);
    // Rebuilds the whole setup, so note changes made in it are lost, also for other parts in the
    // same mode.
    if (m >= 2 && m <= 5)
        init_drum_setup(m - 2, kit);
}

} // namespace zez2000
