// Template mode 2 with signal on lane 28 or in register 4: that signal only ever reaches
// registers 0 and 4 and the two interpolation values, which the template path does not keep.
// A dependency check proves it for the current microprogram; the four values at the end of a
// chunk are then recomputed from the last sample on an otherwise empty engine.
#include "modules/cm64/cm32p/dsp/feed_tail.h"

#include "modules/cm64/cm32p/dsp/int_domain.h"
#include "modules/cm64/cm32p/dsp/schedule.h"
#include "modules/cm64/cm32p/dsp/tables.h"

namespace cm64 {

namespace {

constexpr uint8_t kFed = 1;    // depends on lane 28, register 4 or register 0 of the sample before
constexpr uint8_t kUnseen = 2; // may differ from the value on the empty engine
constexpr uint8_t kLane = 4;   // exactly the sample's IN(28)

// Dependency bits over one sample of the schedule.
struct FeedDomain {
    using V = uint8_t;

    const Cm32pDspCore &c;
    V reg[32];
    bool escaped = false; // fed signal reached something the template path keeps
    V y2 = 0, y228 = 0, y236 = 0, y254 = 0, y255 = 0, rd255 = 0;

    void begin() {}
    static V in(int i) { return i == 28 ? kFed | kLane : kUnseen; }
    V rd(int k) const { return reg[c.regIndex[k]]; }
    void wr(int k, V v) { reg[c.regIndex[k]] = v; }
    void wrReg(int r, V v) { reg[r] = v; }
    int latchedTarget() const { return c.regIndex[0]; }
    static V pendingA() { return kUnseen; }
    static V pendingB() { return kUnseen; }
    static V prevBase() { return 0; }
    static V prevReg255() { return kUnseen; }
    static V interpA() { return kUnseen; }
    static V interpB() { return kUnseen; }
    // A zero value (no bits) is exactly 0; the product by one (8, no shift) keeps IN(28) exact.
    V M(int k, V x) const
    {
        if (c.coef[k] == 0)
            return 0;
        return c.coef[k] == 8 && c.shift[k] == 0 ? x : V(x & ~kLane);
    }
    static V mix(V a, V b) { return V((a | b) & ~kLane); }
    static V add(V a, V b) { return a == 0 ? b : b == 0 ? a : mix(a, b); }
    static V sub(V a, V b) { return b == 0 ? a : mix(a, b); }
    static V addabs(V a, V m) { return mix(a, m); }
    static V subabs(V a, V m) { return mix(a, m); }
    static V ltSel(V a, V b, V other) { return mix(a, mix(b, other)); }
    static V gain(V base, V x, V g) { return mix(base, mix(x, g)); }
    static V ram(int) { return kUnseen; }
    void ramWrite(int, V v) { escaped = escaped || (v & kFed); }
    static V late() { return kUnseen; }
    static V interpPrev(V x) { return mix(x, kUnseen); }
    static V interpNow(V x) { return mix(x, kUnseen); }
    void output(int, V v) { escaped = escaped || (v & kFed); }
    void end(V a2, V a228, V a236, V a254, V a255, V r255)
    {
        y2 = a2;
        y228 = a228;
        y236 = a236;
        y254 = a254;
        y255 = a255;
        rd255 = r255;
    }
};

// One sample from a known start of register 4.
FeedDomain feedSample(const Cm32pDspCore &c)
{
    FeedDomain d{c, {}};
    const uint32_t zero = dspTemplateZeroSet(2);
    for (int i = 0; i < 32; ++i)
        d.reg[i] = (zero >> i) & 1 ? 0 : kUnseen;
    d.reg[0] = kFed | kUnseen;
    d.reg[4] = kFed;
    dspSchedule(d);
    return d;
}

// The exact schedule on an empty engine: no delay RAM, no other lanes, no pending values.
struct TailDomain : IntDomain {
    int32_t end228 = 0, end236 = 0;

    void begin() {}
    int latchedTarget() const { return ri[0]; }
    static V pendingA() { return 0; }
    static V pendingB() { return 0; }
    static V prevBase() { return 0; }
    static V prevReg255() { return 0; }
    static V interpA() { return 0; }
    static V interpB() { return 0; }
    static V ram(int) { return 0; }
    static void ramWrite(int, V) {}
    static V late() { return 0; }
    static V interpPrev(V) { return 0; }
    static V interpNow(V) { return 0; }
    static void output(int, V) {}
    void end(V, V a228, V a236, V, V, V)
    {
        end228 = a228;
        end236 = a236;
    }
};

TailDomain tailSample(Cm32pDspEngine &e, int32_t reg4, int32_t lane28)
{
    Cm32pDspCore &c = e.core;
    TailDomain d{{c, nullptr, c.coef, c.shift, c.regIndex, c.slotOffset, nullptr, nullptr, 0, 0, 0, 0, false, {}, {}}};
    d.reg[4] = reg4;
    d.lane[28] = lane28;
    dspSchedule(d);
    return d;
}

} // namespace

bool cm32p_dsp_feed_contained(const Cm32pDspEngine &e)
{
    const Cm32pDspCore &c = e.core;
    const FeedDomain known = feedSample(c);
    if (known.escaped || ((known.y2 | known.y254 | known.y255 | known.rd255) & kFed))
        return false;
    for (int i = 0; i < 32; ++i)
        if (i != 0 && i != 4 && (known.reg[i] & kFed))
            return false;
    if ((known.reg[0] | known.reg[4] | known.y228 | known.y236) & kUnseen)
        return false;
    // Register 4 ends as the sample's IN(28), so the feed gives it at the start of every sample.
    return (known.reg[4] & kLane) != 0;
}

void cm32p_dsp_feed_tail(Cm32pDspEngine &e, int32_t n)
{
    const int32_t *feed = e.scratch->reg4Feed; // feed[0]: register 4 at the start, feed[t + 1]: IN(28) of sample t
    const TailDomain last = tailSample(e, feed[n - 1], feed[n]);
    Cm32pDspCore &c = e.core;
    c.reg[0] = last.reg[0];
    c.reg[4] = last.reg[4];
    c.interpA = last.end228;
    c.interpB = last.end236;
}

} // namespace cm64
