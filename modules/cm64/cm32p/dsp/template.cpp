// The template paths: the register side of a template-shaped program from the stage records,
// and its delay network sample by sample or stage by stage.
#include "modules/cm64/cm32p/dsp/arith.h"
#include "modules/cm64/cm32p/dsp/modes.h"

namespace cm64 {

namespace {

// Masking replaces a modulo, which is valid only while kDspRamWords is a power of two.
constexpr uint32_t kRamMask = kDspRamWords - 1;

// A step's product with its coefficient and shift held in registers (the microprogram is an
// int32_t array the delay RAM writes could alias).
struct Step {
    int32_t cf, h;
    Step(const Cm32pDspCore &c, int k) : cf(c.coef[k]), h(c.shift[k]) {}
    int32_t operator()(int32_t x) const { return stepProduct(cf, h, x); }
};

// The steps the delay networks multiply by.
constexpr int kNetSteps[] = {7,  11, 15, 18, 20, 26, 27, 31, 35,  38,  40,  44,  46,  50,  56,  57,  63, 65,
                             67, 79, 82, 84, 93, 95, 98, 107, 112, 115, 117, 120, 123, 138, 141, 148, 152};

// The delay network's view of the engine: the RAM, and the coefficients and shifts of its steps
// held as 16-bit words (the delay RAM's 32-bit writes cannot alias them, so they stay in registers).
struct Net {
    const Cm32pDspCore &c;
    int32_t *ram;
    uint32_t w0; // write pointer at the start of the chunk
    // Only the entries named in kNetSteps are filled. A step passed to M without being in that
    // list would read an indeterminate value, so extend the list together with the networks.
    int16_t cf[kDspSteps], sh[kDspSteps];

    Net(const Cm32pDspCore &core, int32_t *r, uint32_t w) : c(core), ram(r), w0(w)
    {
        for (int k : kNetSteps) {
            cf[k] = int16_t(core.coef[k]);
            sh[k] = int16_t(core.shift[k]);
        }
    }
    int32_t M(int k, int32_t x) const { return stepProduct(cf[k], sh[k], x); }
    // Addresses fall by one per sample: with w0 = 10 and an offset of 5, sample 0 uses word 14 and
    // sample 1 word 13. A slot whose offset is larger by d therefore reads what the other slot
    // wrote d samples earlier. Unsigned wraparound is harmless because of the mask.
    uint32_t addr(int j, int32_t t) const { return (w0 - 1u - uint32_t(t) + c.slotOffset[j]) & kRamMask; }
    int32_t at(int j, int32_t t) const { return ram[addr(j, t)]; }
    void put(int j, int32_t t, int32_t v)
    {
        const uint32_t a = addr(j, t);
        // Both copies must be written together, as run() may read a word from either half. The
        // buffer therefore needs twice kDspRamWords words.
        ram[a] = v;
        ram[a + kDspRamWords] = v;
    }
    // len words of slot j from sample t0 on, descending through the mirror half.
    void run(int j, int32_t t0, int32_t len, int32_t *dst) const
    {
        uint32_t base = addr(j, t0);
        // The run goes down len - 1 words from base, so a low base moves to the upper copy instead
        // of passing below word 0. With base 3 and len 8 it reads kDspRamWords + 3 down to
        // kDspRamWords - 4, crossing the wrap without a test per word.
        if (base < uint32_t(len - 1))
            base += kDspRamWords;
        const int32_t *p = ram + base;
        for (int32_t i = 0; i < len; ++i)
            dst[i] = p[-i];
    }
};

// Five taps through the saturating chain: k[0..2] scale the first three, k[3] their sum,
// k[4..5] the last two.
inline int32_t tapChain(const Net &n, const int (&k)[6], int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    // The sum is clamped after each term, so terms cannot be regrouped: at the upper limit, adding
    // 5 and then -5 ends 5 below the limit, while adding their total of 0 would stay on it.
    int32_t x = sat24(n.M(k[0], a));
    x = sat24(x + n.M(k[1], b));
    x = sat24(x + n.M(k[2], c));
    x = sat24(n.M(k[3], x));
    x = sat24(x + n.M(k[4], d));
    return sat24(x + n.M(k[5], e));
}

// The sends' mix written to slot 15 (coefficients 50 and 57).
inline int32_t sendMix(const Net &n, int32_t r6, int32_t r5) { return sat24(sat24(n.M(50, r6)) + n.M(57, r5)); }

// Slot 17: slots 12 and 11 (coefficients 63 and 65) with the sends' mix (67).
inline int32_t slot17Value(const Net &n, int32_t d12, int32_t d11, int32_t y57)
{
    return sat24(sat24(sat24(n.M(63, d12)) + n.M(65, d11)) + n.M(67, y57));
}

// The coefficients of the chains over slots 0-4 (into coefficient 46) and 5-9 (into 56).
constexpr int kChain46[6] = {7, 11, 15, 18, 20, 26};
constexpr int kChain56[6] = {27, 31, 35, 38, 40, 44};

// The network of one sample in schedule order: every read sees the writes of lower slots.
void networkSample(Net &n, int32_t t, uint32_t slot0, int32_t r6, int32_t r5, int32_t &p46, int32_t &y56)
{
    int32_t *ram = n.ram;
    // The caller supplies this address because slot 0 of a block's first sample may use latched
    // offset bits.
    const int32_t d0 = ram[slot0];
    p46 = n.M(46, tapChain(n, kChain46, d0, n.at(1, t), n.at(2, t), n.at(3, t), n.at(4, t)));
    y56 = sat24(n.M(56, tapChain(n, kChain56, n.at(5, t), n.at(6, t), n.at(7, t), n.at(8, t), n.at(9, t))));
    const int32_t d11 = n.at(11, t), d12 = n.at(12, t);
    Net &w = n;
    // Zero writes are kept here and at slots 43, 44 and 53, since they overwrite words that
    // another slot could read later.
    w.put(13, t, 0);
    const int32_t y57 = sendMix(n, r6, r5);
    w.put(15, t, y57);
    const int32_t d16 = n.at(16, t);
    w.put(17, t, slot17Value(n, d12, d11, y57));
    const int32_t d18 = n.at(18, t), d19 = n.at(19, t);
    // Slots 18, 19 and 22 form three chained sections of one shape. The stored word, scaled, is
    // added to the incoming signal and the sum is written (slots 20, 21, 24); the stored word plus
    // that sum, scaled, goes on to the next section, ending in y98.
    const int32_t y79 = sat24(d16 + n.M(79, d18));
    w.put(20, t, y79);
    const int32_t y84 = sat24(sat24(d18 + n.M(82, y79)) + n.M(84, d19));
    w.put(21, t, y84);
    const int32_t d22 = n.at(22, t);
    const int32_t y95 = sat24(sat24(d19 + n.M(93, y84)) + n.M(95, d22));
    w.put(24, t, y95);
    const int32_t y98 = sat24(d22 + n.M(98, y95));
    const int32_t d25 = n.at(25, t), d26 = n.at(26, t), d27 = n.at(27, t);
    const int32_t y112 = sat24(n.M(112, d26));
    w.put(28, t, y112);
    const int32_t y115 = sat24(sat24(n.M(107, d25)) + n.M(115, y112));
    w.put(29, t, y115);
    const int32_t y120 = sat24(sat24(y115 + n.M(117, y98)) + n.M(120, d27));
    w.put(30, t, y120);
    w.put(31, t, sat24(d27 + n.M(123, y120)));
    const int32_t d32 = n.at(32, t), d33 = n.at(33, t), d34 = n.at(34, t), d35 = n.at(35, t);
    const int32_t y138 = sat24(d33 + n.M(138, d32));
    w.put(36, t, sat24(d32 + n.M(141, y138)));
    const int32_t y148 = sat24(d35 + n.M(148, d34));
    w.put(37, t, y148);
    w.put(38, t, sat24(d34 + n.M(152, y148)));
    w.put(39, t, y138);
    w.put(43, t, 0);
    w.put(44, t, 0);
    w.put(53, t, 0);
}

// The full network over samples [t0, t0 + len), stage by stage.
void networkFull(Net &n, int32_t t0, int32_t len, const int32_t *r6, const int32_t *r5, int32_t *p46, int32_t *y56)
{
    int32_t a[kDspMaxChunk], b[kDspMaxChunk], c[kDspMaxChunk], d[kDspMaxChunk], e[kDspMaxChunk];
    // Whole runs are read before this chunk writes anything, so no read here may need a word
    // written earlier in the same chunk. The kernel does not test this and depends on the chunk
    // length it is given.
    n.run(0, t0, len, a);
    n.run(1, t0, len, b);
    n.run(2, t0, len, c);
    n.run(3, t0, len, d);
    n.run(4, t0, len, e);
    for (int32_t i = 0; i < len; ++i)
        p46[t0 + i] = n.M(46, tapChain(n, kChain46, a[i], b[i], c[i], d[i], e[i]));
    n.run(5, t0, len, a);
    n.run(6, t0, len, b);
    n.run(7, t0, len, c);
    n.run(8, t0, len, d);
    n.run(9, t0, len, e);
    for (int32_t i = 0; i < len; ++i)
        y56[t0 + i] = sat24(n.M(56, tapChain(n, kChain56, a[i], b[i], c[i], d[i], e[i])));
    int32_t y57[kDspMaxChunk], y112[kDspMaxChunk], y115[kDspMaxChunk];
    n.run(26, t0, len, a);
    for (int32_t i = 0; i < len; ++i) {
        y112[i] = sat24(n.M(112, a[i]));
        y57[i] = sendMix(n, r6[t0 + i], r5[t0 + i]);
    }
    // This stage stays sample by sample, so a read of slot 11, 12 or 25 can see what an earlier
    // sample of the chunk wrote to slots 15, 17, 29 or 53. Slots 11 and 12 are read before slot 15
    // is written, as in networkSample.
    for (int32_t i = 0; i < len; ++i) {
        const int32_t t = t0 + i;
        const int32_t s17 = slot17Value(n, n.at(12, t), n.at(11, t), y57[i]);
        n.put(15, t, y57[i]);
        n.put(17, t, s17);
        y115[i] = sat24(sat24(n.M(107, n.at(25, t))) + n.M(115, y112[i]));
        n.put(29, t, y115[i]);
        n.put(53, t, 0);
    }
    int32_t y98[kDspMaxChunk];
    n.run(16, t0, len, a);
    n.run(18, t0, len, b);
    n.run(19, t0, len, c);
    for (int32_t i = 0; i < len; ++i) {
        d[i] = sat24(a[i] + n.M(79, b[i]));                                   // U: slot 20
        e[i] = sat24(sat24(b[i] + n.M(82, d[i])) + n.M(84, c[i]));          // V: slot 21
        // First half of y95. Its second term needs slot 22, which is read only after slots 20 and
        // 21 are stored, so the sum is finished in the next loop with the same clamps.
        a[i] = sat24(c[i] + n.M(93, e[i]));                                   // X
    }
    for (int32_t i = 0; i < len; ++i)
        n.put(20, t0 + i, d[i]);
    for (int32_t i = 0; i < len; ++i)
        n.put(21, t0 + i, e[i]);
    n.run(22, t0, len, b);
    for (int32_t i = 0; i < len; ++i) {
        c[i] = sat24(a[i] + n.M(95, b[i])); // slot 24
        y98[i] = sat24(b[i] + n.M(98, c[i]));
    }
    for (int32_t i = 0; i < len; ++i)
        n.put(24, t0 + i, c[i]);
    n.run(27, t0, len, a);
    for (int32_t i = 0; i < len; ++i) {
        b[i] = sat24(sat24(y115[i] + n.M(117, y98[i])) + n.M(120, a[i])); // slot 30
        c[i] = sat24(a[i] + n.M(123, b[i]));                                 // slot 31
    }
    for (int32_t i = 0; i < len; ++i)
        n.put(30, t0 + i, b[i]);
    for (int32_t i = 0; i < len; ++i)
        n.put(31, t0 + i, c[i]);
    int32_t g[kDspMaxChunk];
    n.run(32, t0, len, a);
    n.run(33, t0, len, b);
    n.run(34, t0, len, c);
    n.run(35, t0, len, d);
    for (int32_t i = 0; i < len; ++i) {
        g[i] = sat24(b[i] + n.M(138, a[i]));
        e[i] = sat24(a[i] + n.M(141, g[i])); // slot 36
        // Reuses b, which held slot 33, so it has to come after g[i] has consumed that value.
        b[i] = sat24(d[i] + n.M(148, c[i])); // slot 37
    }
    for (int32_t i = 0; i < len; ++i)
        n.put(36, t0 + i, e[i]);
    for (int32_t i = 0; i < len; ++i)
        n.put(37, t0 + i, b[i]);
    for (int32_t i = 0; i < len; ++i)
        n.put(38, t0 + i, sat24(c[i] + n.M(152, b[i])));
    for (int32_t i = 0; i < len; ++i)
        n.put(39, t0 + i, g[i]);
}

// The network when every delay RAM tap coefficient is zero, over the short access list.
void networkNoTaps(Net &n, int32_t t0, int32_t len, const int32_t *r6, const int32_t *r5, int32_t *p46,
                     int32_t *y56)
{
    int32_t a[kDspMaxChunk], y57[kDspMaxChunk], y115[kDspMaxChunk];
    // With zero taps the five-tap chain shrinks to its first term and the scaling of the sum, so
    // of slots 0 to 9 only 0 and 5 are read. The nested clamps remain because they still limit
    // each product.
    n.run(0, t0, len, a);
    for (int32_t i = 0; i < len; ++i)
        p46[t0 + i] = n.M(46, sat24(n.M(18, sat24(n.M(7, a[i])))));
    n.run(5, t0, len, a);
    for (int32_t i = 0; i < len; ++i)
        y56[t0 + i] = sat24(n.M(56, sat24(n.M(38, sat24(n.M(27, a[i]))))));
    n.run(26, t0, len, a);
    for (int32_t i = 0; i < len; ++i) {
        y115[i] = sat24(n.M(115, sat24(n.M(112, a[i]))));
        y57[i] = sendMix(n, r6[t0 + i], r5[t0 + i]);
    }
    for (int32_t i = 0; i < len; ++i) {
        const int32_t t = t0 + i;
        const int32_t s17 = slot17Value(n, n.at(12, t), n.at(11, t), y57[i]);
        n.put(15, t, y57[i]);
        n.put(17, t, s17);
        // y98 reduces to slot 22 alone when coefficient 98 is zero, so slot 30 can be formed
        // without slots 16, 18, 19 or the writes to 20, 21 and 24.
        const int32_t d22 = n.at(22, t), d27 = n.at(27, t);
        n.put(29, t, y115[i]);
        n.put(30, t, sat24(sat24(y115[i] + n.M(117, d22)) + n.M(120, d27)));
        n.put(53, t, 0);
    }
}

inline int32_t apply(const Cm32pDspRecord &r, int32_t t, int32_t x)
{
    // One record stands for a series of clamped adds. Adding 5 and then -3 under an upper limit L
    // becomes sum 2 with high L - 3: starting from L, the steps give L and then L - 3, and the
    // record clamps L + 2 to the same L - 3.
    const int32_t v = x + r.sum[t];
    return v < r.low[t] ? r.low[t] : (v > r.high[t] ? r.high[t] : v);
}

template <int Mode>
void runTemplateChunk(Cm32pDspEngine &e, DspNetwork network, int32_t chunk, int32_t n, int16_t (*outputs)[kDspOutputWords],
                  bool lane31)
{
    Cm32pDspCore &c = e.core;
    Cm32pDspScratch &s = *e.scratch;
    const Cm32pDspRecord *rec = s.record;
    // Commits the two results left pending by the previous block. B goes second and wins if both
    // name one register. This must precede the reads of registers 4, 5, 6, 16 and 18 below, as
    // either result may land in one of them.
    c.reg[c.latchedTarget] = c.pendingA;
    c.reg[c.regIndex[1]] = c.pendingB;
    const int r254 = c.regIndex[254], r255 = c.regIndex[255];
    s.reg4Feed[0] = c.reg[4];

    // Gives the value a register has at the start of the next sample. Within the block it takes
    // the place of the pendingA and pendingB commit, which is done only once per call.
    auto nextStart = [&](int x, int32_t v, int32_t t) {
        if (lane31) {
            if (x == r254)
                v = sat24(v + s.feed31A[t]);
            if (x == r255)
                v = sat24(v + s.feed31B[t]);
        }
        return v;
    };

    // The local arrays hold kDspMaxChunk samples, so n must not exceed that.
    int32_t p200[kDspMaxChunk], p212[kDspMaxChunk];
    const Step m200(c, 200), m212(c, 212);
    for (int32_t t = 0; t < n; ++t) {
        const int32_t r4 = s.reg4Feed[t];
        const int32_t p = m200(r4);
        p200[t] = p > kDspMax ? kDspMax : p;
        p212[t] = m212(r4);
    }
    // Registers 5, 6 and 18 end every sample from the later lanes' sends alone.
    int32_t e5[kDspMaxChunk], e6[kDspMaxChunk], e18[kDspMaxChunk];
    for (int32_t t = 0; t < n; ++t) {
        // The step 200 and 212 products enter between two records: in mode 0 lanes up to 24 reach
        // register 6 through record 6, then p200 is added, then record 9 applies the later lanes.
        // Mode 2 needs neither product.
        if constexpr (Mode == 0) {
            e6[t] = apply(rec[9], t, sat24(rec[6].sum[t] + p200[t]));
            e5[t] = apply(rec[8], t, sat24(rec[7].sum[t] + p212[t]));
            e18[t] = rec[11].sum[t];
        } else if constexpr (Mode == 1) {
            e6[t] = rec[9].sum[t];
            e5[t] = rec[8].sum[t];
            e18[t] = apply(rec[11], t, sat24(rec[7].sum[t] + p212[t]));
        } else {
            e6[t] = rec[7].sum[t];
            e5[t] = rec[6].sum[t];
            e18[t] = rec[9].sum[t];
        }
    }
    int32_t r6At48[kDspMaxChunk], r5At56[kDspMaxChunk], r18At73[kDspMaxChunk];
    int32_t s6 = c.reg[6], s5 = c.reg[5], s18 = c.reg[18];
    // Carries registers 6, 5 and 18 from sample to sample up to the steps where they are used.
    // None of them depends on the delay network, so the whole block can be prepared before the
    // network runs; register 16 does depend on it and is handled in the last loop.
    for (int32_t t = 0; t < n; ++t) {
        r6At48[t] = apply(rec[2], t, s6);
        r5At56[t] = apply(rec[3], t, s5);
        r18At73[t] = apply(rec[4], t, s18);
        s6 = nextStart(6, e6[t], t);
        s5 = nextStart(5, e5[t], t);
        s18 = nextStart(18, e18[t], t);
    }

    int32_t p46[kDspMaxChunk], y56[kDspMaxChunk];
    Net net(c, e.ram.get(), c.writePointer);
    switch (network) {
    case DspNetwork::Quiet:
        for (int32_t t = 0; t < n; ++t)
            p46[t] = y56[t] = 0;
        e.stats.quiet_samples += uint64_t(n);
        e.stats.batchSamples += uint64_t(n);
        break;
    case DspNetwork::PerSample:
        for (int32_t t = 0; t < n; ++t) {
            uint32_t o0 = c.slotOffset[0];
            // For the block's first sample, slot 0 combines the low 12 bits of the current offset
            // with the top four latched when the previous block ended. Later samples use the
            // current offset alone.
            if (t == 0)
                o0 = (o0 & 0x0FFFu) | c.latchedHigh;
            networkSample(net, t, (net.w0 - 1u - uint32_t(t) + o0) & kRamMask, r6At48[t], r5At56[t], p46[t], y56[t]);
        }
        e.stats.handler_samples += uint64_t(n);
        break;
    case DspNetwork::NoTaps:
    case DspNetwork::Full:
        // The last piece may be shorter: n = 20 with chunk 8 runs 8, 8 and 4 samples.
        for (int32_t t0 = 0; t0 < n; t0 += chunk) {
            const int32_t len = n - t0 < chunk ? n - t0 : chunk;
            if (network == DspNetwork::Full)
                networkFull(net, t0, len, r6At48, r5At56, p46, y56);
            else
                networkNoTaps(net, t0, len, r6At48, r5At56, p46, y56);
        }
        e.stats.kernel_samples += uint64_t(n);
        e.stats.batchSamples += uint64_t(n);
        break;
    }

    const uint16_t mask16 = (c.flags & kDspFlagOutputs) ? 0xFFFF : 0;
    int32_t s16 = c.reg[16], e16 = 0;
    uint32_t silence = c.silence;
    for (int32_t t = 0; t < n; ++t) {
        // The first output uses register 16 as it stood at the start of the sample, before e16 is
        // computed. The shift drops the low 8 bits of the 24-bit value.
        const int32_t o0 = apply(rec[0], t, s16) >> 8;
        const int32_t y49 = sat24(sat24(p46[t] + rec[1].sum[t]) + r6At48[t]);
        const int32_t y74 = sat24(sat24(y56[t] + r5At56[t]) + r18At73[t]);
        const int32_t o2 = apply(rec[5], t, y74) >> 8;
        if constexpr (Mode == 0)
            e16 = apply(rec[10], t, y49);
        else if constexpr (Mode == 1)
            e16 = apply(rec[10], t, sat24(p200[t] + apply(rec[6], t, y49)));
        else
            e16 = apply(rec[8], t, y49);
        int16_t *row = outputs[t];
        for (int i = 0; i < kDspOutputWords; ++i)
            row[i] = 0;
        row[0] = int16_t(uint16_t(o0) & mask16);
        row[2] = int16_t(uint16_t(o2) & mask16);
        // Counts consecutive samples with no activity and both outputs within -1 to 1. The range
        // includes -1 because the arithmetic shift turns a tiny negative value such as -1 into -1,
        // not 0. The test uses the unmasked values, so disabled outputs do not count as silence by
        // themselves.
        silence = (s.activity[t] != 0 || o0 < -1 || o0 > 1 || o2 < -1 || o2 > 1) ? 0 : silence + 1;
        s16 = nextStart(16, e16, t);
    }

    c.reg[5] = e5[n - 1];
    c.reg[6] = e6[n - 1];
    c.reg[16] = e16;
    c.reg[18] = e18[n - 1];
    c.reg[4] = s.reg4Feed[n];
    // Needs the final registers stored just above. The sums are left pending instead of written
    // back, and the next call commits them at its start.
    c.pendingA = lane31 ? sat24(c.reg[r254] + s.feed31A[n - 1]) : c.reg[r254];
    c.pendingB = lane31 ? sat24(c.reg[r255] + s.feed31B[n - 1]) : c.reg[r255];
    c.prevReg255 = c.reg[r255];
    c.prevBase = 0;
    c.interpA = c.interpB = 0;
    c.silence = silence;
    c.latchedTarget = c.regIndex[0];
    // Must change before latchedEnd is computed from it. The drop by n continues the
    // one-word-per-sample descent used in Net::addr, and it happens for the quiet network too.
    c.writePointer = uint16_t(c.writePointer - n);
    c.latchedHigh = uint16_t(c.slotOffset[0] & 0xF000u);
    c.latchedEnd = uint16_t(c.writePointer + c.slotOffset[63]);
    c.blockDone = 1;
    if (network != DspNetwork::Quiet)
        e.ramAllZero = 0;
}

} // namespace

void dspRunTemplate(Cm32pDspEngine &e, int mode, DspNetwork network, int32_t chunk, int32_t n,
                            int16_t (*outputs)[kDspOutputWords], bool lane31)
{
    // The closing state reads sample n - 1, so an empty block returns before anything is touched
    // and pending results stay pending.
    if (n <= 0)
        return;
    // A chunk of 0 would never advance the block-kernel loop.
    if (chunk < 1)
        chunk = 1;
    switch (mode) {
    case 0:
        runTemplateChunk<0>(e, network, chunk, n, outputs, lane31);
        break;
    case 1:
        runTemplateChunk<1>(e, network, chunk, n, outputs, lane31);
        break;
    default:
        runTemplateChunk<2>(e, network, chunk, n, outputs, lane31);
        break;
    }
}

} // namespace cm64
