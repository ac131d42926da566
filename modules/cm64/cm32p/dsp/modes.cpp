// Template mode drivers: the choice of network and the stage records of the lanes.
#include "modules/cm64/cm32p/dsp/modes.h"

#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/tables.h"

namespace cm64 {

namespace {

constexpr int32_t kSumLimit = 67108864; // 2^26

} // namespace

void cm32p_dsp_prepare_handlers(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence,
                                uint32_t mask, bool lane31)
{
    Cm32pDspScratch &s = *e.scratch;
    const Cm32pDspCore &c = e.core;
    const uint32_t plain = kDspPlainRecords[e.an.template_mode];
    const int32_t last = int32_t(s.lastHandlerLength);
    for (uint32_t used = s.usedRecords; used; used &= used - 1) {
        Cm32pDspRecord &r = s.record[__builtin_ctz(used)];
        for (int32_t t = 0; t < last; ++t) {
            r.sum[t] = 0;
            r.low[t] = kDspMin;
            r.high[t] = kDspMax;
        }
    }
    s.usedRecords = 0;
    s.lastHandlerLength = uint32_t(n);
    for (uint32_t m = mask & 0x6FFFFFFFu; m; m &= m - 1) {
        const int u = __builtin_ctz(m);
        for (int mac = 0; mac < 2; ++mac) {
            const int rec = e.an.laneRecord[u][mac];
            if (rec < 0)
                continue;
            const int step = kDspLaneMacs[u][mac].coef;
            const int32_t cf = c.coef[step], h = c.shift[step];
            Cm32pDspRecord &r = s.record[rec];
            s.usedRecords |= 1u << rec;
            if ((plain >> rec) & 1) {
                for (int32_t t = 0; t < n; ++t)
                    r.sum[t] = sat24(r.sum[t] + sendContribution(cf, h, dspLaneSample(uint32_t(inputs[t][u]), silence)));
            } else {
                for (int32_t t = 0; t < n; ++t) {
                    const int32_t v = sendContribution(cf, h, dspLaneSample(uint32_t(inputs[t][u]), silence));
                    int32_t sum = r.sum[t] + v;
                    if (h == 0)
                        sum = sum < -kSumLimit ? -kSumLimit : (sum > kSumLimit ? kSumLimit : sum);
                    r.sum[t] = sum;
                    r.low[t] = sat24(r.low[t] + v);
                    r.high[t] = sat24(r.high[t] + v);
                }
            }
        }
    }
    // Register 4 at the start of each sample after the first: IN(28) of the sample before (the
    // first entry is set once the pending writes are in).
    const bool lane28 = (mask >> 28) & 1;
    for (int32_t t = 0; t < n; ++t)
        s.reg4Feed[t + 1] = lane28 ? dspLaneSample(uint32_t(inputs[t][28]), silence) * 64 : 0;
    if (lane31) {
        for (int32_t t = 0; t < n; ++t) {
            const int32_t x = dspLaneSample(uint32_t(inputs[t][31]), silence);
            s.feed31A[t] = sendContribution(c.coef[254], c.shift[254], x);
            s.feed31B[t] = sendContribution(c.coef[255], c.shift[255], x);
        }
    }
}

void cm32p_dsp_run_mode(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                        int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    Cm32pDspCore &c = e.core;
    const Cm32pDspAnalysis &an = e.an;
    const int mode = an.template_mode;
    const uint32_t silence = (c.flags & kDspFlagSigned) ? 0u : 0x20000u;
    const bool b = ((mask >> 28) & 1) || dspEffective(e, 4) != 0 || !an.idleInvariant[0];
    const bool lane31 = (mask >> 31) & 1;
    DspNetwork network;
    int32_t chunk = kDspMaxChunk;
    const int32_t least = n < 8 ? n : 8;
    if ((b ? an.idleInvariant[2] : an.idleInvariant[1]) && (mask & an.effectLanes) == 0 &&
        dspEffective(e, 5) == 0 && dspEffective(e, 6) == 0 && dspRamSilent(e)) {
        network = DspNetwork::Quiet;
    } else if (c.latchedHigh != (c.slotOffset[0] & 0xF000u)) {
        network = DspNetwork::PerSample;
    } else if (an.noRamTaps && cm32p_dsp_safe_chunk(e, 1) >= least) {
        network = DspNetwork::NoTaps;
        chunk = cm32p_dsp_safe_chunk(e, 1);
    } else {
        chunk = cm32p_dsp_safe_chunk(e, 0);
        network = chunk >= least ? DspNetwork::Full : DspNetwork::PerSample;
    }
    if (e.execution == DspExecution::Handlers && network != DspNetwork::Quiet)
        network = DspNetwork::PerSample;
    cm32p_dsp_prepare_handlers(e, n, inputs, silence, mask, lane31);
    dspRunTemplate(e, mode, network, chunk, n, outputs, lane31);
}

void cm32p_dsp_dispatch_mode2(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                              int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    cm32p_dsp_run_mode(e, n, inputs, outputs, mask);
}

} // namespace cm64
