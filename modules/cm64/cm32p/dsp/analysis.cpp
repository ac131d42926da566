// Program analysis: template match, lane routing, zero invariants and the safe chunk length.
#include "modules/cm64/cm32p/dsp/analysis.h"

#include "modules/cm64/cm32p/dsp/schedule.h"
#include "modules/cm64/cm32p/dsp/tables.h"

namespace cm64 {

namespace {

// "May be non-zero" bits over one sample of the schedule.
struct BoolDomain {
    using V = bool;

    const Cm32pDspCore &c;
    bool reg[32];
    bool lane[32];
    bool ramNz;
    bool pa, pb;
    bool y2 = true, y254 = true, y255 = true;

    void begin() {}
    V in(int i) const { return lane[i]; }
    V rd(int k) const { return reg[c.regIndex[k]]; }
    void wr(int k, V v) { reg[c.regIndex[k]] = v; }
    void wrReg(int r, V v) { reg[r] = v; }
    int latchedTarget() const { return c.regIndex[0]; }
    V pendingA() const { return pa; }
    V pendingB() const { return pb; }
    static V prevBase() { return false; }
    static V prevReg255() { return true; }
    static V interpA() { return true; }
    static V interpB() { return true; }
    V M(int k, V x) const { return c.coef[k] != 0 && x; }
    static V add(V a, V b) { return a || b; }
    static V sub(V a, V b) { return a || b; }
    static V addabs(V a, V m) { return a || m; }
    static V subabs(V a, V m) { return a || m; }
    static V ltSel(V a, V, V other) { return a || other; }
    static V gain(V base, V x, V g) { return base || (g && x); }
    V ram(int) const { return ramNz; }
    void ramWrite(int, V v) { ramNz = ramNz || v; }
    V late() const { return ramNz; }
    V interpPrev(V) const { return ramNz; }
    V interpNow(V) const { return ramNz; }
    static void output(int, V) {}
    void end(V a2, V, V, V a254, V a255, V)
    {
        y2 = a2;
        y254 = a254;
        y255 = a255;
    }
};

bool isRouteRegister(int x) { return x == 5 || x == 6 || x == 16 || x == 18; }

} // namespace

bool cm32p_dsp_zero_invariant(const Cm32pDspEngine &e, uint32_t zero, uint32_t silent, bool ramZero)
{
    const Cm32pDspCore &c = e.core;
    BoolDomain d{c, {}, {}, !ramZero, !((zero >> c.regIndex[0]) & 1), !((zero >> c.regIndex[1]) & 1)};
    for (int i = 0; i < 32; ++i) {
        d.reg[i] = !((zero >> i) & 1);
        d.lane[i] = !((silent >> i) & 1);
    }
    dspSchedule(d);
    for (int i = 0; i < 32; ++i)
        if ((zero >> i) & 1 && d.reg[i])
            return false;
    if (d.y2)
        return false;
    if (ramZero && d.ramNz)
        return false;
    if ((zero >> c.regIndex[0]) & 1 && d.y254)
        return false;
    if ((zero >> c.regIndex[1]) & 1 && d.y255)
        return false;
    return true;
}

void cm32p_dsp_idle_invariants(Cm32pDspEngine &e)
{
    const uint32_t l = e.an.unsupportedLanes | e.an.ignoredLanes;
    const uint32_t eff = e.an.effectLanes;
    const uint32_t lane28 = 1u << 28;
    e.an.idleInvariant[0] = cm32p_dsp_zero_invariant(e, 0x00FA001Fu, l | lane28, false);
    e.an.idleInvariant[1] = cm32p_dsp_zero_invariant(e, 0x00FA007Fu, l | eff | lane28, true);
    if (e.an.template_mode == 2)
        e.an.idleInvariant[2] = e.an.idleInvariant[1];
    else
        e.an.idleInvariant[2] = cm32p_dsp_zero_invariant(e, 0x00FA006Fu, l | eff, true);
}

void cm32p_dsp_match_template(Cm32pDspEngine &e)
{
    const Cm32pDspCore &c = e.core;
    for (int t = 0; t < 3; ++t) {
        const DspTemplate &tp = kDspTemplates[t];
        bool ok = true;
        for (int k = 0; k < 256 && ok; ++k) {
            if (tp.reg[k] != 0xFF && tp.reg[k] != c.regIndex[k])
                ok = false;
            else if (tp.zero[k] && c.coef[k] != 0)
                ok = false;
            else if (tp.code[k] == 0xFF && (c.coef[k] != -128 || c.shift[k] != 4))
                ok = false;
            else if (tp.code[k] == 1 && (c.coef[k] != 8 || c.shift[k] != 0))
                ok = false;
            else if (tp.shift[k] != 0xFF && c.coef[k] != 0 && c.shift[k] != tp.shift[k])
                ok = false;
        }
        if (ok) {
            e.an.template_mode = t;
            return;
        }
    }
}

void cm32p_dsp_route_lanes(Cm32pDspEngine &e, uint32_t groups)
{
    const Cm32pDspCore &c = e.core;
    Cm32pDspAnalysis &an = e.an;
    const int mode = an.template_mode;
    for (uint32_t g = groups; g; g &= g - 1) {
        const int u = __builtin_ctz(g);
        const uint32_t bit = 1u << u;
        an.blockedLanes &= ~bit;
        an.unsupportedLanes &= ~bit;
        an.ignoredLanes &= ~bit;
        an.effectLanes &= ~bit;
        if (u == 28)
            continue;
        if (u == 31) {
            const int r254 = c.regIndex[254], r255 = c.regIndex[255];
            if (r254 != c.regIndex[0] || r255 != c.regIndex[1])
                an.blockedLanes |= bit;
            if (c.coef[254] == 0 && c.coef[255] == 0) {
                an.ignoredLanes |= bit;
            } else {
                if (r254 == r255 || !isRouteRegister(r254) || !isRouteRegister(r255))
                    an.unsupportedLanes |= bit;
                if ((c.coef[254] != 0 && (r254 == 5 || r254 == 6)) || (c.coef[255] != 0 && (r255 == 5 || r255 == 6)))
                    an.effectLanes |= bit;
            }
            continue;
        }
        an.lanePath[u] = 0;
        int32_t c0 = 0;
        bool ignored = false;
        for (int m = 0; m < 2; ++m) {
            const DspLaneMac &mac = kDspLaneMacs[u][m];
            const int x = c.regIndex[mac.base];
            an.laneRecord[u][m] = -1;
            if (x != c.regIndex[mac.dest] || (u == 9 && m == 0 && x == 18))
                an.blockedLanes |= bit;
            const int32_t cm = c.coef[mac.coef];
            if (cm != 0) {
                const int col = dspRouteColumn(x);
                if (col >= 0) {
                    const DspRoute &rt = kDspRoutes[mode][u][col];
                    an.laneRecord[u][m] = rt.record;
                    if (rt.record >= 0)
                        an.lanePath[u] |= (x == 16 || x == 18) ? 2 : 1;
                } else {
                    an.unsupportedLanes |= bit;
                }
                if (x == 5 || x == 6)
                    an.effectLanes |= bit;
            }
            if (m == 0)
                c0 = cm;
            else if (cm == 0 && c0 == 0) {
                an.ignoredLanes |= bit;
                ignored = true;
            }
        }
        if (ignored)
            continue;
        const DspLaneMac &m0 = kDspLaneMacs[u][0], &m1 = kDspLaneMacs[u][1];
        if (m0.readOrder < m1.writeOrder && m1.readOrder < m0.writeOrder &&
            c.regIndex[m0.base] == c.regIndex[m1.base])
            an.unsupportedLanes |= bit;
    }
}

void cm32p_dsp_analyse(Cm32pDspEngine &e)
{
    Cm32pDspAnalysis &an = e.an;
    const Cm32pDspCore &c = e.core;
    if (an.reanalyse || (an.failed && an.dirtyGroups != 0)) {
        an.reanalyse = 0;
        an.failed = 0;
        an.dirtyGroups = 0xFFFFFFFFu;
        an.template_mode = -1;
        cm32p_dsp_match_template(e);
        bool taps = true;
        for (int k : kDspTapSteps)
            taps = taps && c.coef[k] == 0;
        an.noRamTaps = taps ? 1 : 0;
    }
    if (an.template_mode < 0 || an.dirtyGroups == 0)
        return;
    const uint32_t before[4] = {an.blockedLanes, an.unsupportedLanes, an.ignoredLanes, an.effectLanes};
    const bool all = an.dirtyGroups == 0xFFFFFFFFu;
    cm32p_dsp_route_lanes(e, an.dirtyGroups);
    an.dirtyGroups = 0;
    if (!all && before[0] == an.blockedLanes && before[1] == an.unsupportedLanes &&
        before[2] == an.ignoredLanes && before[3] == an.effectLanes)
        return;
    uint32_t silent = an.unsupportedLanes | an.ignoredLanes;
    if (kDspTemplates[an.template_mode].lane28)
        silent |= 1u << 28;
    if (cm32p_dsp_zero_invariant(e, dspTemplateZeroSet(an.template_mode), silent, false)) {
        cm32p_dsp_idle_invariants(e);
    } else {
        an.failed = 1;
        an.dirtyGroups = 0;
        an.template_mode = -1;
    }
}

int32_t cm32p_dsp_safe_chunk(Cm32pDspEngine &e, int list)
{
    if (e.offsetsChanged) {
        e.offsetsChanged = 0;
        e.safeCache[0] = e.safeCache[1] = -1;
    }
    if (e.safeCache[list] >= 0)
        return e.safeCache[list];
    const uint16_t *o = e.core.slotOffset;
    const DspAccessList &l = kDspAccessLists[list];
    int32_t result = kDspMaxChunk;
    for (int i = 0; i < l.count; ++i) {
        const DspAccess &p = l.access[i];
        for (int j = i + 1; j < l.count; ++j) {
            const DspAccess &q = l.access[j];
            if (!p.write && !q.write)
                continue;
            int32_t d = int32_t((uint32_t(o[q.slot]) - uint32_t(o[p.slot])) & (kDspRamWords - 1));
            if (d > 8192)
                d -= kDspRamWords;
            const int32_t ad = d < 0 ? -d : d;
            if (ad >= result)
                continue;
            const bool a = d > 0 || (d == 0 && p.time < q.time);
            bool b;
            if (p.stage != q.stage)
                b = p.stage < q.stage;
            else if (p.inOrder)
                b = a;
            else
                b = p.time < q.time;
            if (a != b)
                result = ad;
        }
    }
    const uint32_t f = o[53] & (kDspRamWords - 1);
    for (int w = 0; w < l.leftOutCount; ++w) {
        const DspLeftOut &lo = l.leftOut[w];
        if ((o[lo.slot] & (kDspRamWords - 1)) != f)
            result = 0;
        for (int i = 0; i < l.count; ++i) {
            const DspAccess &r = l.access[i];
            if (!r.write && r.time <= 250 && r.time > lo.time && (o[r.slot] & (kDspRamWords - 1)) == f)
                result = 0;
        }
    }
    e.safeCache[list] = result;
    return result;
}

} // namespace cm64
