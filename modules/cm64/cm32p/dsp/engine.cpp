#include "modules/cm64/cm32p/dsp/engine_internal.h"

#include <cstring>

#include "modules/cm64/cm32p/dsp/feed_tail.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#if VONTA_X86
#include <emmintrin.h>
#endif

namespace cm64 {

namespace {

void resetRecords(Cm32pDspScratch &s)
{
    for (Cm32pDspRecord &r : s.record)
        for (int t = 0; t < kDspMaxChunk; ++t) {
            r.sum[t] = 0;
            r.low[t] = -8388608;
            r.high[t] = 8388607;
        }
    s.usedRecords = 0;
}

} // namespace

// Bookkeeping of r silent samples that the engine skips.
void dspSkipIdle(Cm32pDspEngine &e, int32_t r)
{
    Cm32pDspCore &c = e.core;
    c.interpA = 0;
    c.interpB = 0;
    c.latchedTarget = c.regIndex[0];
    c.writePointer = uint16_t(c.writePointer - r);
    c.latchedHigh = uint16_t(c.slotOffset[0] & 0xF000u);
    c.latchedEnd = uint16_t(c.writePointer + c.slotOffset[63]);
    c.blockDone = 1;
}

namespace {

// Mask of lanes not silent somewhere in the chunk; fills the per-sample activity words (lanes
// outside the mask count as silent). Lane by lane, and with rows read whole four lanes at a time.
uint32_t lane_activity_plain(const int32_t (*inputs)[32], int32_t r, uint32_t silence, uint32_t *activity,
                             uint32_t mask)
{
    uint32_t any[32] = {};
    for (int32_t j = 0; j < r; ++j) {
        uint32_t all = 0;
        for (int l = 0; l < 32; ++l) {
            const uint32_t d = (mask >> l & 1) ? (uint32_t(inputs[j][l]) & 0x3FFFFu) ^ silence : 0;
            any[l] |= d;
            all |= d;
        }
        activity[j] = all;
    }
    uint32_t active = 0;
    for (int l = 0; l < 32; ++l)
        active |= uint32_t(any[l] != 0) << l;
    return active;
}

#if VONTA_X86
uint32_t lane_activity_sse2(const int32_t (*inputs)[32], int32_t r, uint32_t silence, uint32_t *activity, uint32_t mask)
{
    const __m128i low = _mm_set1_epi32(0x3FFFF), quiet = _mm_set1_epi32(int32_t(silence));
    __m128i keep[8], any[8];
    for (int q = 0; q < 8; ++q) {
        keep[q] = _mm_cmpeq_epi32(_mm_and_si128(_mm_setr_epi32(int32_t(mask >> (4 * q)), int32_t(mask >> (4 * q + 1)),
                                                               int32_t(mask >> (4 * q + 2)), int32_t(mask >> (4 * q + 3))),
                                                _mm_set1_epi32(1)),
                                  _mm_set1_epi32(1));
        any[q] = _mm_setzero_si128();
    }
    for (int32_t j = 0; j < r; ++j) {
        const __m128i *row = reinterpret_cast<const __m128i *>(inputs[j]);
        __m128i all = _mm_setzero_si128();
        for (int q = 0; q < 8; ++q) {
            const __m128i d = _mm_and_si128(keep[q], _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(row + q), low), quiet));
            any[q] = _mm_or_si128(any[q], d);
            all = _mm_or_si128(all, d);
        }
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, 0x4E));
        all = _mm_or_si128(all, _mm_shuffle_epi32(all, 0xB1));
        activity[j] = uint32_t(_mm_cvtsi128_si32(all));
    }
    uint32_t active = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int q = 0; q < 8; ++q) {
        const int quietLanes = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(any[q], zero)));
        active |= uint32_t(~quietLanes & 15) << (4 * q);
    }
    return active;
}
#endif

uint32_t cm32p_dsp_lane_activity(const Cm32pDspEngine &e, const int32_t (*inputs)[32], int32_t r, uint32_t silence,
                                 uint32_t *activity, uint32_t mask)
{
#if VONTA_X86
    if (e.kernels->dspLanes)
        return lane_activity_sse2(inputs, r, silence, activity, mask);
#else
    (void)e;
#endif
    return lane_activity_plain(inputs, r, silence, activity, mask);
}

// Runs a chunk; returns whether some input lane carried sound in it.
bool cm32p_dsp_run_chunk(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], int16_t (*outputs)[kDspOutputWords],
               uint32_t mask)
{
    Cm32pDspCore &c = e.core;
    int32_t r = n;
    bool sounding = false;
    while (r > 0) {
        const uint32_t silence = (c.flags & kDspFlagSigned) ? 0u : 0x20000u;
        const uint32_t active = cm32p_dsp_lane_activity(e, inputs, r, silence, e.scratch->activity, mask);
        sounding = sounding || active != 0;
        if (active == 0 && cm32p_dsp_is_idle(e)) {
            if (!(c.flags & kDspFlagOff))
                dspSkipIdle(e, r);
            std::memset(outputs, 0, sizeof(int16_t) * kDspOutputWords * size_t(r));
            c.silence = 0;
            e.stats.idle_samples += uint64_t(r);
            return sounding;
        }
        cm32p_dsp_analyse(e);
        const Cm32pDspAnalysis &an = e.an;
        const uint32_t live = active & ~an.ignoredLanes;
        bool interpret = an.template_mode < 0 ||
                         an.blockedLanes != 0 || (live & an.unsupportedLanes) != 0 || c.prevBase != 0;
        // Template 2 keeps registers 0 and 4 at zero unless the feed of lane 28 is contained.
        bool feed = false;
        if (!interpret && kDspTemplates[an.template_mode].lane28) {
            const bool fed = ((live >> 28) & 1) || dspEffective(e, 4) != 0;
            if (fed || dspEffective(e, 0) != 0) {
                if (e.feedContained == 0xFF)
                    e.feedContained = cm32p_dsp_feed_contained(e) ? 1 : 0;
                feed = e.feedContained == 1;
            }
            interpret = fed && !feed;
        }
        if (interpret) {
            cm32p_dsp_interpret(e, r, inputs, outputs, mask);
            return sounding;
        }
        bool zeroRegisters = true;
        for (int x : {0, 1, 2, 3, 17, 19, 20, 21, 22, 23})
            if (dspEffective(e, x) != 0 && !(x == 0 && feed)) {
                zeroRegisters = false;
                break;
            }
        if (!zeroRegisters) {
            cm32p_dsp_interpret(e, 1, inputs, outputs, mask);
            --r;
            ++inputs;
            ++outputs;
            continue;
        }
        if (e.execution == DspExecution::Interpreter) {
            cm32p_dsp_interpret(e, r, inputs, outputs, mask);
        } else {
            cm32p_dsp_run_mode(e, r, inputs, outputs, live);
            if (feed)
                cm32p_dsp_feed_tail(e, r);
        }
        return sounding;
    }
    return sounding;
}

// Delay RAM, registers and pending values back to zero.
void clearSignal(Cm32pDspEngine &e)
{
    Cm32pDspCore &c = e.core;
    std::memset(e.ram.get(), 0, sizeof(int32_t) * 2 * kDspRamWords);
    e.ramAllZero = 1;
    c.pendingA = c.pendingB = c.prevBase = c.prevReg255 = c.interpA = c.interpB = 0;
    std::memset(c.reg, 0, sizeof c.reg);
    c.silence = 0;
}

} // namespace

int32_t dspEffective(const Cm32pDspEngine &e, int x)
{
    const Cm32pDspCore &c = e.core;
    if (c.regIndex[1] == x)
        return c.pendingB;
    if (c.latchedTarget == x)
        return c.pendingA;
    return c.reg[x];
}

void cm32p_dsp_engine_init(Cm32pDspEngine &e)
{
    std::memset(&e.core, 0, sizeof e.core);
    e.ram.reset(new int32_t[2 * kDspRamWords]());
    e.ramAllZero = 1;
    e.ramScan = 0;
    std::memset(&e.an, 0, sizeof e.an);
    e.an.dirtyGroups = 0xFFFFFFFFu;
    e.an.template_mode = -1;
    std::memset(e.an.laneRecord, 0xFF, sizeof e.an.laneRecord);
    e.offsetsChanged = 0;
    e.safeCache[0] = e.safeCache[1] = -1;
    e.feedContained = 0xFF;
    e.execution = DspExecution::Automatic;
    e.stats = {};
    e.scratch.reset(new Cm32pDspScratch());
    resetRecords(*e.scratch);
    e.core.autoClear = 1;
    cm32p_dsp_engine_reset(e);
}

void cm32p_dsp_engine_reset(Cm32pDspEngine &e)
{
    Cm32pDspCore &c = e.core;
    std::memset(e.ram.get(), 0, sizeof(int32_t) * 2 * kDspRamWords);
    std::memset(c.reg, 0, sizeof c.reg);
    c.pendingA = c.pendingB = c.prevBase = c.prevReg255 = c.interpA = c.interpB = 0;
    c.writePointer = 0xBBBB;
    c.latchedTarget = 0;
    c.latchedHigh = 0;
    c.latchedEnd = 0;
    c.blockDone = 0;
    c.flags = 0;
    c.silence = 0;
    std::memset(c.word, 0, sizeof c.word);
    std::memset(c.coef, 0, sizeof c.coef);
    std::memset(c.shift, 0, sizeof c.shift);
    std::memset(c.regIndex, 0, sizeof c.regIndex);
    std::memset(c.slotOffset, 0, sizeof c.slotOffset);
    e.ramAllZero = 1;
    e.quietInput = 0;
    e.an.reanalyse = 1;
    e.offsetsChanged = 1;
    e.feedContained = 0xFF;
}

bool cm32p_dsp_is_idle(Cm32pDspEngine &e)
{
    const Cm32pDspCore &c = e.core;
    if (!(c.flags & kDspFlagSigned))
        return false;
    int32_t any = c.pendingA | c.pendingB | c.prevBase | c.prevReg255;
    for (int32_t v : c.reg)
        any |= v;
    if (any)
        return false;
    return dspRamSilent(e);
}

bool dspRamSilent(Cm32pDspEngine &e)
{
    if (e.ramAllZero)
        return true;
    const int32_t *ram = e.ram.get();
    const uint32_t start = e.ramScan & (kDspRamWords - 1);
    for (uint32_t i = 0; i < uint32_t(kDspRamWords); ++i) {
        const uint32_t p = (start + i) & (kDspRamWords - 1);
        if (ram[p] != 0) {
            e.ramScan = p;
            return false;
        }
    }
    e.ramAllZero = 1;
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
        if (c.autoClear && int64_t(len) > int64_t(32768) - int64_t(c.silence))
            len = int32_t(32768 - c.silence);
        bool sounding;
        if (c.flags & kDspFlagSigned) {
            sounding = cm32p_dsp_run_chunk(e, len, inputs + done, outputs + done, mask);
        } else {
            int32_t (*staging)[32] = e.scratch->staging;
            for (int32_t j = 0; j < len; ++j)
                for (int i = 0; i < 32; ++i)
                    staging[j][i] = (mask >> i) & 1 ? inputs[done + j][i] : 0;
            sounding = cm32p_dsp_run_chunk(e, len, staging, outputs + done, 0xFFFFFFFFu);
        }
        if (c.autoClear && c.silence > 32767)
            clearSignal(e);
        // Without input for long, whatever the microprogram holds ends in silence.
        e.quietInput = sounding ? 0 : e.quietInput + uint32_t(len);
        if (c.autoClear && e.quietInput >= kDspQuietInputLimit) {
            if (!cm32p_dsp_is_idle(e))
                clearSignal(e);
            e.quietInput = 0;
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
    const uint8_t oldReg = c.regIndex[k];
    c.word[k] = w;
    c.coef[k] = int8_t(w & 0xFFu);
    c.shift[k] = (w & 0x100u) ? 4 : 0;
    c.regIndex[k] = uint8_t((w >> 9) & 31u);
    const int j = k >> 2;
    c.slotOffset[j] = uint16_t(((c.word[4 * j] >> 14) & 15u) << 12 | ((c.word[4 * j + 1] >> 14) & 15u) << 8 |
                                ((c.word[4 * j + 2] >> 14) & 15u) << 4 | ((c.word[4 * j + 3] >> 14) & 15u));
    if (c.blockDone == 0) {
        c.latchedTarget = c.regIndex[0];
        c.latchedHigh = uint16_t(c.slotOffset[0] & 0xF000u);
    }
    c.silence = 0;
    e.feedContained = 0xFF;
    if (((old ^ w) >> 14) & 15u)
        e.offsetsChanged = 1;
    const bool zeroChanged = ((old & 0xFFu) == 0) != ((w & 0xFFu) == 0);
    if (kDspMarking.coefClass[k] == 1) {
        if (zeroChanged || ((old ^ w) & kDspMarking.mask[k]))
            e.an.reanalyse = 1;
    } else if (zeroChanged && kDspMarking.zeroGroup[k] >= 0) {
        e.an.dirtyGroups |= 1u << kDspMarking.zeroGroup[k];
    }
    if (oldReg != c.regIndex[k]) {
        if (kDspMarking.regClass[k] == 1)
            e.an.reanalyse = 1;
        else if (kDspMarking.regGroup[k] >= 0)
            e.an.dirtyGroups |= 1u << kDspMarking.regGroup[k];
    }
}

} // namespace cm64
