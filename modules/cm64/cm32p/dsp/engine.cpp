#include "modules/cm64/cm32p/dsp/engine_internal.h"

#include <cstring>

#include "modules/cm64/cm32p/dsp/tables.h"

namespace cm64 {

namespace {

void reset_records(Cm32pDspScratch &s)
{
    for (Cm32pDspRecord &r : s.record)
        for (int t = 0; t < kDspMaxChunk; ++t) {
            r.sum[t] = 0;
            r.low[t] = -8388608;
            r.high[t] = 8388607;
        }
    s.used_records = 0;
}

} // namespace

// Bookkeeping of r silent samples that the engine skips.
void cm32p_dsp_skip_idle(Cm32pDspEngine &e, int32_t r)
{
    Cm32pDspCore &c = e.core;
    c.interp_a = 0;
    c.interp_b = 0;
    c.latched_target = c.reg_index[0];
    c.write_pointer = uint16_t(c.write_pointer - r);
    c.latched_high = uint16_t(c.slot_offset[0] & 0xF000u);
    c.latched_end = uint16_t(c.write_pointer + c.slot_offset[63]);
    c.block_done = 1;
}

namespace {

// Mask of lanes not silent somewhere in the chunk; fills the per-sample activity words.
uint32_t cm32p_dsp_lane_activity(const int32_t (*inputs)[32], int32_t r, uint32_t silence, uint32_t *activity,
                       uint32_t mask)
{
    uint32_t active = 0;
    for (int32_t j = 0; j < r; ++j)
        activity[j] = 0;
    for (uint32_t m = mask; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        uint32_t any = 0;
        for (int32_t j = 0; j < r; ++j) {
            uint32_t d = (uint32_t(inputs[j][i]) & 0x3FFFFu) ^ silence;
            activity[j] |= d;
            any |= d;
        }
        if (any)
            active |= 1u << i;
    }
    return active;
}

void cm32p_dsp_run_chunk(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], int16_t (*outputs)[kDspOutputWords],
               uint32_t mask)
{
    Cm32pDspCore &c = e.core;
    int32_t r = n;
    while (r > 0) {
        const uint32_t silence = (c.flags & kDspFlagSigned) ? 0u : 0x20000u;
        const uint32_t active = cm32p_dsp_lane_activity(inputs, r, silence, e.scratch->activity, mask);
        if (active == 0 && cm32p_dsp_is_idle(e)) {
            if (!(c.flags & kDspFlagOff))
                cm32p_dsp_skip_idle(e, r);
            std::memset(outputs, 0, sizeof(int16_t) * kDspOutputWords * size_t(r));
            c.silence = 0;
            e.stats.idle_samples += uint64_t(r);
            return;
        }
        cm32p_dsp_analyse(e);
        const Cm32pDspAnalysis &an = e.an;
        const uint32_t live = active & ~an.ignored_lanes;
        bool interpret = an.template_mode < 0 ||
                         an.blocked_lanes != 0 || (live & an.unsupported_lanes) != 0 || c.prev_base != 0;
        if (!interpret && kDspTemplates[an.template_mode].lane28 &&
            ((live >> 28) & 1 || cm32p_dsp_effective(e, 4) != 0))
            interpret = true;
        if (interpret) {
            cm32p_dsp_interpret(e, r, inputs, outputs, mask);
            return;
        }
        bool zero_registers = true;
        for (int x : {0, 1, 2, 3, 17, 19, 20, 21, 22, 23})
            if (cm32p_dsp_effective(e, x) != 0) {
                zero_registers = false;
                break;
            }
        if (!zero_registers) {
            cm32p_dsp_interpret(e, 1, inputs, outputs, mask);
            --r;
            ++inputs;
            ++outputs;
            continue;
        }
        if (e.execution == DspExecution::Interpreter)
            cm32p_dsp_interpret(e, r, inputs, outputs, mask);
        else
            if (e.execution == DspExecution::Interpreter)
            cm32p_dsp_interpret(e, r, inputs, outputs, mask);
        else
            cm32p_dsp_run_mode(e, r, inputs, outputs, live);
        return;
    }
}

} // namespace

int32_t cm32p_dsp_effective(const Cm32pDspEngine &e, int x)
{
    const Cm32pDspCore &c = e.core;
    if (c.reg_index[1] == x)
        return c.pending_b;
    if (c.latched_target == x)
        return c.pending_a;
    return c.reg[x];
}

void cm32p_dsp_engine_init(Cm32pDspEngine &e)
{
    std::memset(&e.core, 0, sizeof e.core);
    e.ram.reset(new int32_t[2 * kDspRamWords]());
    e.ram_all_zero = 1;
    e.ram_scan = 0;
    std::memset(&e.an, 0, sizeof e.an);
    e.an.dirty_groups = 0xFFFFFFFFu;
    e.an.template_mode = -1;
    std::memset(e.an.lane_record, 0xFF, sizeof e.an.lane_record);
    e.offsets_changed = 0;
    e.safe_cache[0] = e.safe_cache[1] = -1;
    e.execution = DspExecution::Automatic;
    e.stats = {};
    e.scratch.reset(new Cm32pDspScratch());
    reset_records(*e.scratch);
    e.core.auto_clear = 1;
    cm32p_dsp_engine_reset(e);
}

void cm32p_dsp_engine_reset(Cm32pDspEngine &e)
{
    Cm32pDspCore &c = e.core;
    std::memset(e.ram.get(), 0, sizeof(int32_t) * 2 * kDspRamWords);
    std::memset(c.reg, 0, sizeof c.reg);
    c.pending_a = c.pending_b = c.prev_base = c.prev_reg255 = c.interp_a = c.interp_b = 0;
    c.write_pointer = 0xBBBB;
    c.latched_target = 0;
    c.latched_high = 0;
    c.latched_end = 0;
    c.block_done = 0;
    c.flags = 0;
    c.silence = 0;
    std::memset(c.word, 0, sizeof c.word);
    std::memset(c.coef, 0, sizeof c.coef);
    std::memset(c.shift, 0, sizeof c.shift);
    std::memset(c.reg_index, 0, sizeof c.reg_index);
    std::memset(c.slot_offset, 0, sizeof c.slot_offset);
    e.ram_all_zero = 1;
    e.an.reanalyse = 1;
    e.offsets_changed = 1;
}

bool cm32p_dsp_is_idle(Cm32pDspEngine &e)
{
    const Cm32pDspCore &c = e.core;
    if (!(c.flags & kDspFlagSigned))
        return false;
    for (int32_t v : c.reg)
        if (v != 0)
            return false;
    if (c.pending_a || c.pending_b || c.prev_base || c.prev_reg255)
        return false;
    return cm32p_dsp_ram_silent(e);
}

bool cm32p_dsp_ram_silent(Cm32pDspEngine &e)
{
    if (e.ram_all_zero)
        return true;
    const int32_t *ram = e.ram.get();
    const uint32_t start = e.ram_scan & (kDspRamWords - 1);
    for (uint32_t i = 0; i < uint32_t(kDspRamWords); ++i) {
        const uint32_t p = (start + i) & (kDspRamWords - 1);
        if (ram[p] != 0) {
            e.ram_scan = p;
            return false;
        }
    }
    e.ram_all_zero = 1;
    return true;
}

uint32_t cm32p_dsp_run_block(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                             int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    Cm32pDspCore &c = e.core;
    if (c.flags & kDspFlagOff)
        return 0;
    if (n <= 0)
        return uint32_t(n);
    int32_t done = 0;
    while (done < n) {
        int32_t len = n - done < kDspMaxChunk ? n - done : kDspMaxChunk;
        if (c.auto_clear && int64_t(len) > int64_t(32768) - int64_t(c.silence))
            len = int32_t(32768 - c.silence);
        if (c.flags & kDspFlagSigned) {
            cm32p_dsp_run_chunk(e, len, inputs + done, outputs + done, mask);
        } else {
            int32_t (*staging)[32] = e.scratch->staging;
            for (int32_t j = 0; j < len; ++j)
                for (int i = 0; i < 32; ++i)
                    staging[j][i] = (mask >> i) & 1 ? inputs[done + j][i] : 0;
            cm32p_dsp_run_chunk(e, len, staging, outputs + done, 0xFFFFFFFFu);
        }
        if (c.auto_clear && c.silence > 32767) {
            std::memset(e.ram.get(), 0, sizeof(int32_t) * 2 * kDspRamWords);
            e.ram_all_zero = 1;
            c.pending_a = c.pending_b = c.prev_base = c.prev_reg255 = c.interp_a = c.interp_b = 0;
            std::memset(c.reg, 0, sizeof c.reg);
            c.silence = 0;
        }
        done += len;
    }
    return uint32_t(n);
}

void cm32p_dsp_write_microprogram_word(Cm32pDspEngine &e, int k, uint32_t w)
{
    Cm32pDspCore &c = e.core;
    k &= 0xFF;
    w &= 0x3FFFFu;
    const uint32_t old = c.word[k];
    const uint8_t old_reg = c.reg_index[k];
    c.word[k] = w;
    c.coef[k] = int8_t(w & 0xFFu);
    c.shift[k] = (w & 0x100u) ? 4 : 0;
    c.reg_index[k] = uint8_t((w >> 9) & 31u);
    const int j = k >> 2;
    c.slot_offset[j] = uint16_t(((c.word[4 * j] >> 14) & 15u) << 12 | ((c.word[4 * j + 1] >> 14) & 15u) << 8 |
                                ((c.word[4 * j + 2] >> 14) & 15u) << 4 | ((c.word[4 * j + 3] >> 14) & 15u));
    if (c.block_done == 0) {
        c.latched_target = c.reg_index[0];
        c.latched_high = uint16_t(c.slot_offset[0] & 0xF000u);
    }
    c.silence = 0;
    if (((old ^ w) >> 14) & 15u)
        e.offsets_changed = 1;
    const bool zero_changed = ((old & 0xFFu) == 0) != ((w & 0xFFu) == 0);
    if (kDspMarking.coef_class[k] == 1) {
        if (zero_changed || ((old ^ w) & kDspMarking.mask[k]))
            e.an.reanalyse = 1;
    } else if (zero_changed && kDspMarking.zero_group[k] >= 0) {
        e.an.dirty_groups |= 1u << kDspMarking.zero_group[k];
    }
    if (old_reg != c.reg_index[k]) {
        if (kDspMarking.reg_class[k] == 1)
            e.an.reanalyse = 1;
        else if (kDspMarking.reg_group[k] >= 0)
            e.an.dirty_groups |= 1u << kDspMarking.reg_group[k];
    }
}

} // namespace cm64
