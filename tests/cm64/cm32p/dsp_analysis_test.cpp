#include <gtest/gtest.h>

#include "modules/cm64/cm32p/dsp/analysis.h"
#include "modules/cm64/cm32p/dsp/engine_internal.h"
#include "modules/cm64/cm32p/dsp/tables.h"
#include "tests/cm64/cm32p/dsp_random.h"

using namespace cm64;
using namespace cm32p_test;

namespace {

// Template 0 with every lane MAC on register 16 or 18 and nothing else sounding.
Program plainTemplate(int mode)
{
    Rng r(99);
    ShapeOptions o;
    o.mode = mode;
    o.oddLanesPercent = 0;
    return templateShaped(r, o);
}

struct Engine {
    Cm32pDspEngine e;
    explicit Engine(const Program &p)
    {
        cm32p_dsp_engine_init(e);
        e.core.flags = 0x44;
        p.load(e);
    }
};

TEST(DspAnalysis, TemplateMatch)
{
    Engine zero{Program{}};
    cm32p_dsp_analyse(zero.e);
    EXPECT_EQ(zero.e.an.template_mode, -1);
    for (int mode = 0; mode < 3; ++mode) {
        Engine t{plainTemplate(mode)};
        cm32p_dsp_analyse(t.e);
        EXPECT_EQ(t.e.an.template_mode, mode);
    }
    // Template 0 with step 201 naming register 16 (and its partners) is template 1.
    Program p = plainTemplate(0);
    p.reg(201, 16).reg(204, 16).reg(209, 18).reg(214, 18);
    Engine one{p};
    cm32p_dsp_analyse(one.e);
    EXPECT_EQ(one.e.an.template_mode, 1);
}

TEST(DspAnalysis, LaneRouting)
{
    Program p = plainTemplate(0);
    const DspLaneMac &m0 = kDspLaneMacs[5][0], &m1 = kDspLaneMacs[5][1];
    p.reg(m0.base, 16).reg(m0.dest, 18); // base and destination disagree
    p.coef(m0.coef, 20);
    Engine blocked{p};
    cm32p_dsp_analyse(blocked.e);
    EXPECT_TRUE(blocked.e.an.blockedLanes & (1u << 5));

    Program q = plainTemplate(0);
    q.coef(m0.coef, 0).coef(m1.coef, 0);
    Engine ignored{q};
    cm32p_dsp_analyse(ignored.e);
    EXPECT_TRUE(ignored.e.an.ignoredLanes & (1u << 5));
    EXPECT_FALSE(ignored.e.an.blockedLanes & (1u << 5));
    EXPECT_FALSE(ignored.e.an.unsupportedLanes & (1u << 5));
}

TEST(DspAnalysis, SafeChunkSeesStageOrderAgainstTimeOrder)
{
    Program p = plainTemplate(0);
    Engine a{p};
    const int32_t safe = cm32p_dsp_safe_chunk(a.e, 0);
    EXPECT_GE(safe, 8);
    // Slot 17 is written in stage 3 (time 87), slot 16 read in stage 4 (time 85).
    p.offset(16, a.e.core.slotOffset[17]);
    Engine b{p};
    EXPECT_EQ(cm32p_dsp_safe_chunk(b.e, 0), 0);
    // A left-out write away from slot 53's word.
    Program q = plainTemplate(0);
    q.offset(28, uint16_t(a.e.core.slotOffset[53] + 1));
    Engine c{q};
    EXPECT_EQ(cm32p_dsp_safe_chunk(c.e, 0), 0);
}

TEST(DspAnalysis, MarkingOfChangedWords)
{
    Engine t{plainTemplate(0)};
    Cm32pDspEngine &e = t.e;
    cm32p_dsp_analyse(e);
    ASSERT_EQ(e.an.template_mode, 0);
    ASSERT_EQ(e.an.reanalyse, 0);
    struct {
        int step;
        uint32_t change; // XOR into the word
        bool reanalyse;
        uint32_t groups;
    } cases[] = {
        {11, 0x100, true, 0},          // shift of a shift-constrained step
        {11, 0x003 ^ 0x005, false, 0}, // 3 -> 5 stays non-zero (set below)
        {2, 1u << 9, true, 0},         // register of a template register step
        {6, 1u << 9, false, 1u << 0},  // lane 0's destination
        {230, 1u << 9, false, 0},      // never read
    };
    for (auto c : cases) {
        uint32_t w = e.core.word[c.step];
        if (c.step == 11)
            w = (w & ~0xFFu) | 0x03u;
        cm32p_dsp_write_microprogram_word(e, c.step, w);
        cm32p_dsp_analyse(e);
        e.an.reanalyse = 0;
        e.an.dirtyGroups = 0;
        cm32p_dsp_write_microprogram_word(e, c.step, w ^ c.change);
        EXPECT_EQ(e.an.reanalyse != 0, c.reanalyse) << c.step;
        EXPECT_EQ(e.an.dirtyGroups, c.groups) << c.step;
        cm32p_dsp_write_microprogram_word(e, c.step, w);
        cm32p_dsp_analyse(e);
    }
    // Lane 0's first coefficient: 0 -> 5 marks lane group 0, 5 -> 7 nothing.
    uint32_t w4 = e.core.word[4] & ~0xFFu;
    cm32p_dsp_write_microprogram_word(e, 4, w4);
    cm32p_dsp_analyse(e);
    e.an.reanalyse = 0;
    e.an.dirtyGroups = 0;
    cm32p_dsp_write_microprogram_word(e, 4, w4 | 5);
    EXPECT_EQ(e.an.dirtyGroups, 1u);
    e.an.dirtyGroups = 0;
    cm32p_dsp_write_microprogram_word(e, 4, w4 | 7);
    EXPECT_EQ(e.an.dirtyGroups, 0u);
    EXPECT_EQ(e.an.reanalyse, 0);
}

TEST(DspAnalysis, QuietKernelAndSlotZeroPage)
{
    Engine t{plainTemplate(2)};
    Cm32pDspEngine &e = t.e;
    int32_t in[32][32] = {};
    int16_t out[32][8];
    cm32p_dsp_analyse(e);
    // A lane sent only to registers 16 and 18, sounding alone: the quiet kernel.
    int direct = 0;
    while (e.an.lanePath[direct] != 2 || ((e.an.effectLanes | e.an.unsupportedLanes) >> direct & 1))
        ++direct;
    in[3][direct] = 1000;
    cm32p_dsp_run_block(e, 32, in, out, 0xFFFFFFFFu);
    EXPECT_EQ(e.stats.quiet_samples, 32u);
    EXPECT_EQ(e.ramAllZero, 1);
    // A lane feeding the effect network takes the kernels; a new page in slot 0 takes the
    // whole-chunk handlers for one chunk.
    int lane = 0;
    while (!(e.an.effectLanes >> lane & 1) || (e.an.unsupportedLanes >> lane & 1))
        ++lane;
    in[3][direct] = 0;
    for (int s = 0; s < 32; ++s)
        in[s][lane] = 5000;
    cm32p_dsp_run_block(e, 32, in, out, 0xFFFFFFFFu);
    EXPECT_EQ(e.stats.kernel_samples, 32u);
    const uint32_t w = e.core.word[0] ^ (8u << 14);
    cm32p_dsp_write_microprogram_word(e, 0, w);
    cm32p_dsp_run_block(e, 32, in, out, 0xFFFFFFFFu);
    EXPECT_EQ(e.stats.handler_samples, 32u);
    cm32p_dsp_run_block(e, 32, in, out, 0xFFFFFFFFu);
    EXPECT_EQ(e.stats.kernel_samples, 64u);
}

} // namespace
