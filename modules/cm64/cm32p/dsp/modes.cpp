// Template mode drivers: the choice of network and the stage records of the lanes.
#include "modules/cm64/cm32p/dsp/modes.h"

#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#if VONTA_X86
#include <immintrin.h>
#endif

namespace cm64 {

namespace {

// Turns a chunk of lane input into stage records and picks the delay network that will use them.
// cm32p_dsp_run_mode chooses the network from the engine's state, has cm32p_dsp_prepare_handlers
// reset and refill the shared scratch, and then hands over to dspRunTemplate. A record folds a run
// of saturating additions into one sum and two bounds, so they can later be applied to a stage
// value in one go. Chunks hold at most kDspMaxChunk samples, the size of the scratch arrays.
constexpr int32_t kSumLimit = 67108864; // 2^26

} // namespace

namespace {

// One lane MAC's contributions added to a record over n samples of the lane; halved products
// for shift 4, eight times the product for shift 0.
template <bool Plain, bool Halved>
inline void addSends(Cm32pDspRecord &r, const int32_t *__restrict x, int32_t cf, int32_t n)
{
    int32_t *__restrict sum = r.sum;
    int32_t *__restrict low = r.low;
    int32_t *__restrict high = r.high;
    for (int32_t t = 0; t < n; ++t) {
        const int32_t p = cf * x[t];
        // Halving rounds away from zero: 3 becomes 2 and -3 becomes -2.
        const int32_t v = Halved ? (p + (p > 0 ? 1 : 0)) >> 1 : p * 8;
        if constexpr (Plain) {
            // A plain record saturates its sum at each addition and leaves the bounds at their
            // reset values.
            sum[t] = sat24(sum[t] + v);
        } else {
            int32_t u = sum[t] + v;
            // An unhalved contribution can reach 2^27, so repeated ones could overflow 32 bits.
            // Clamping loses nothing: a sum beyond 2^24 has already driven low and high to the
            // same value, which alone decides the result.
            if constexpr (!Halved)
                u = u < -kSumLimit ? -kSumLimit : (u > kSumLimit ? kSumLimit : u);
            sum[t] = u;
            // Moving both bounds along with saturation keeps the composite exact: clamping value +
            // sum between low and high equals performing the additions one by one.
            low[t] = sat24(low[t] + v);
            high[t] = sat24(high[t] + v);
        }
    }
}

#if VONTA_X86
// The lanes' 18-bit samples of n rows, lane by lane: blocks of eight rows and eight lanes
// transposed in registers (rows past n as far as the block reaches are read as silence).
__attribute__((target("avx2"))) inline void laneMajor_avx2(const int32_t (*inputs)[32], int32_t n, uint32_t silence,
                                                           int32_t (*x)[kDspMaxChunk])
{
    const __m256i quiet = _mm256_set1_epi32(int32_t(silence));
    for (int32_t t0 = 0; t0 < n; t0 += 8) {
        for (int u0 = 0; u0 < 32; u0 += 8) {
            __m256i r[8];
            for (int j = 0; j < 8; ++j) {
                const __m256i raw = t0 + j < n ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(inputs[t0 + j] + u0))
                                               : quiet;
                // The XOR maps the silent word to 0 and the shifts sign-extend 18 bits: with
                // silence 20000h, raw 20001h gives 1 and 1FFFFh gives -1. Rows past n hold the
                // silent word itself and so become 0.
                r[j] = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_xor_si256(raw, quiet), 14), 14);
            }
            const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
            const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
            const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
            const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
            const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
            const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
            const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
            const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
            // The unpacks leave lanes 0-3 of the block in the low 128-bit halves and lanes 4-7 in
            // the high ones; 0x20 joins the low halves of rows 0-3 and 4-7, 0x31 the high halves.
            const __m256i c[8] = {_mm256_permute2x128_si256(b0, b4, 0x20), _mm256_permute2x128_si256(b1, b5, 0x20),
                                  _mm256_permute2x128_si256(b2, b6, 0x20), _mm256_permute2x128_si256(b3, b7, 0x20),
                                  _mm256_permute2x128_si256(b0, b4, 0x31), _mm256_permute2x128_si256(b1, b5, 0x31),
                                  _mm256_permute2x128_si256(b2, b6, 0x31), _mm256_permute2x128_si256(b3, b7, 0x31)};
            // The aligned store relies on x being 32-byte aligned and t0 a multiple of 8. It
            // writes whole blocks, so n = 13 fills samples 0-15.
            for (int l = 0; l < 8; ++l)
                _mm256_store_si256(reinterpret_cast<__m256i *>(x[u0 + l] + t0), c[l]);
        }
    }
}
#endif

// The body of cm32p_dsp_prepare_handlers, built for the baseline and for AVX2: the lanes are
// first turned into 18-bit samples laid out lane by lane, then every MAC runs over the chunk.
template <int Build>
inline void prepareSends(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence,
                         uint32_t mask)
{
    Cm32pDspScratch &s = *e.scratch;
    const Cm32pDspCore &c = e.core;
    // The template mode indexes this table, so it must be 0, 1 or 2 here, not -1.
    const uint32_t plain = kDspPlainRecords[e.an.template_mode];
    alignas(32) int32_t x[32][kDspMaxChunk];
#if VONTA_X86
    if constexpr (Build == 1)
        laneMajor_avx2(inputs, n, silence, x);
    else
#endif
        for (int32_t t = 0; t < n; ++t)
            for (int u = 0; u < 32; ++u)
                x[u][t] = dspLaneSample(uint32_t(inputs[t][u]), silence);
    // Lanes 28 and 31 are left out because they travel through reg4Feed and feed31A/feed31B. The
    // others go in ascending order, which matters since saturating additions do not commute.
    for (uint32_t m = mask & 0x6FFFFFFFu; m; m &= m - 1) {
        const int u = __builtin_ctz(m);
        for (int mac = 0; mac < 2; ++mac) {
            const int rec = e.an.laneRecord[u][mac];
            if (rec < 0)
                continue;
            const int step = kDspLaneMacs[u][mac].coef;
            const int32_t cf = c.coef[step];
            const bool halved = c.shift[step] != 0;
            Cm32pDspRecord &r = s.record[rec];
            // Marks the record for reset before the next chunk is prepared.
            s.usedRecords |= 1u << rec;
            if ((plain >> rec) & 1) {
                if (halved)
                    addSends<true, true>(r, x[u], cf, n);
                else
                    addSends<true, false>(r, x[u], cf, n);
            } else if (halved) {
                addSends<false, true>(r, x[u], cf, n);
            } else {
                addSends<false, false>(r, x[u], cf, n);
            }
        }
    }
}

void prepareSends_plain(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence, uint32_t mask)
{
    prepareSends<0>(e, n, inputs, silence, mask);
}

#if VONTA_X86
// Reached only when dspWide is set. Flattening pulls the template bodies in, so they are built for
// AVX2 as well.
__attribute__((target("avx2"), flatten)) void
prepareSends_avx2(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence, uint32_t mask)
{
    prepareSends<1>(e, n, inputs, silence, mask);
}
#endif

} // namespace

void cm32p_dsp_prepare_handlers(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32], uint32_t silence,
                                uint32_t mask, bool lane31)
{
    Cm32pDspScratch &s = *e.scratch;
    const Cm32pDspCore &c = e.core;
    const int32_t last = int32_t(s.lastHandlerLength);
    // Only records the last chunk used, over that chunk's length, need resetting. Sum 0 with the
    // full 24-bit range leaves a stage value unchanged. The old length must be read before it is
    // replaced by n.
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
#if VONTA_X86
    if (e.kernels->dspWide)
        prepareSends_avx2(e, n, inputs, silence, mask);
    else
#endif
        prepareSends_plain(e, n, inputs, silence, mask);
    // Register 4 at the start of each sample after the first: IN(28) of the sample before (the
    // first entry is set once the pending writes are in).
    const bool lane28 = (mask >> 28) & 1;
    // The factor 64 lifts the 18-bit sample to 24 bits. Without lane 28 zeros are written, so no
    // feed of an earlier chunk remains.
    for (int32_t t = 0; t < n; ++t)
        s.reg4Feed[t + 1] = lane28 ? dspLaneSample(uint32_t(inputs[t][28]), silence) * 64 : 0;
    // Lane 31 feeds steps 254 and 255, whose results stay pending into the next sample. When it is
    // absent these arrays keep old values, and the lane31 flag passed to dspRunTemplate tells it
    // so.
    if (lane31) {
        const int32_t ca = c.coef[254], ha = c.shift[254], cb = c.coef[255], hb = c.shift[255];
        for (int32_t t = 0; t < n; ++t) {
            const int32_t x = dspLaneSample(uint32_t(inputs[t][31]), silence);
            s.feed31A[t] = sendContribution(ca, ha, x);
            s.feed31B[t] = sendContribution(cb, hb, x);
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
    // True when register 4 may carry signal or is not known to stay idle; the quiet test below
    // then needs the third invariant instead of the second.
    const bool b = ((mask >> 28) & 1) || dspEffective(e, 4) != 0 || !an.idleInvariant[0];
    const bool lane31 = (mask >> 31) & 1;
    DspNetwork network;
    int32_t chunk = kDspMaxChunk;
    // A block shorter than 8 samples is accepted only if it covers the whole chunk: with n = 32 a
    // safe length of 5 falls back to PerSample, with n = 4 it is enough.
    const int32_t least = n < 8 ? n : 8;
    // The RAM test comes last because it may have to scan the delay RAM.
    if ((b ? an.idleInvariant[2] : an.idleInvariant[1]) && (mask & an.effectLanes) == 0 &&
        dspEffective(e, 5) == 0 && dspEffective(e, 6) == 0 && dspRamSilent(e)) {
        network = DspNetwork::Quiet;
    } else if (c.latchedHigh != (c.slotOffset[0] & 0xF000u)) {
        // Slot 0 would use the old high bits for the first sample and the new ones afterwards, so
        // a block cannot address it uniformly.
        network = DspNetwork::PerSample;
    } else if (an.noRamTaps && cm32p_dsp_safe_chunk(e, 1) >= least) {
        network = DspNetwork::NoTaps;
        chunk = cm32p_dsp_safe_chunk(e, 1);
    } else {
        chunk = cm32p_dsp_safe_chunk(e, 0);
        network = chunk >= least ? DspNetwork::Full : DspNetwork::PerSample;
    }
    // Forced handlers replace the block networks but keep Quiet.
    if (e.execution == DspExecution::Handlers && network != DspNetwork::Quiet)
        network = DspNetwork::PerSample;
    // Records are filled for all n samples even when the safe chunk is shorter, and must be
    // complete before the template runs.
    cm32p_dsp_prepare_handlers(e, n, inputs, silence, mask, lane31);
    dspRunTemplate(e, mode, network, chunk, n, outputs, lane31);
}

// Runs the mode the analysis holds; it neither sets nor checks for mode 2.
void cm32p_dsp_dispatch_mode2(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                              int16_t (*outputs)[kDspOutputWords], uint32_t mask)
{
    cm32p_dsp_run_mode(e, n, inputs, outputs, mask);
}

} // namespace cm64
