/*
 * Drives the Crtc from a simulated picosecond clock and checks the signals it raises, the time of
 * each, and what its registers do to text and graphic memory. One fixture leaves the deferral
 * callbacks unset and records every signal but horizontal sync. The other supplies them, so a test
 * decides which time the running access counts from and whether sync edges matter. Both run the
 * clock to time 0 after init, which takes the first horizontal step, so line n starts at (n - 1) *
 * kLinePs in the first frame. Expected times are built from that rule.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "machine/video/crtc.h"
#include "machine/bus/memory_bus.h"
#include "tests/video/event_clock.h"

namespace x68k {
namespace {

constexpr uint64_t kLinePs = 31746036; // 1,104 dots at 69,551,990 Hz / 2

struct Signal2 {
    char kind;
    int value;
    uint64_t at;
};

class CrtcTest : public ::testing::Test {
protected:
    // Init must precede the run to time 0, because that run fires the first step. The log is
    // emptied afterwards so each case sees only the signals it causes itself.
    void SetUp() override
    {
        Crtc::Callbacks cb;
        cb.vdisp = Signal{&CrtcTest::record<'v'>, this};
        cb.rasterMatch = Signal{&CrtcTest::record<'r'>, this};
        cb.hsync = Signal{&CrtcTest::record<'h'>, this};
        cb.lineRender = Signal{&CrtcTest::record<'l'>, this};
        cb.frameEnd = Signal{&CrtcTest::record<'f'>, this};
        crtc.init(&clock.events, cb);
        crtc.reset();
        clock.runTo(0); // the first horizontal step fires at once: line 1
        log.clear();
        std::fill(std::begin(bus.textVram), std::end(bus.textVram), 0);
        std::fill(std::begin(bus.graphicVram), std::end(bus.graphicVram), 0);
    }
    // A callback is a plain function pointer with a context pointer, so each signal gets its own
    // instantiation and the letter K tells the log entries apart.
    template <char K> static void record(void *p, int v)
    {
        CrtcTest *t = static_cast<CrtcTest *>(p);
        // Horizontal sync changes on each line and would swamp the log, so it is dropped here;
        // CrtcDeferred records it instead.
        if (K != 'h')
            t->log.push_back({K, v, t->clock.events.now});
    }
    // Keeps the order of the log, so indexes into the result follow time.
    std::vector<Signal2> of(char kind) const
    {
        std::vector<Signal2> out;
        for (const Signal2 &s : log)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }
    void write(uint32_t index, uint16_t v) { crtc.writeWord(index, v, 0xFFFF); }

    test::EventClock clock;
    // Must stay above crtc and bus: members are built in declaration order, and both take their
    // pointer or reference from it.
    std::unique_ptr<MemoryBus> memory = std::make_unique<MemoryBus>(); // this case's own
    Crtc crtc{memory.get()};
    MemoryBus &bus = *memory;
    std::vector<Signal2> log;
};

TEST(CrtcInit, StartsLikeAReset)
{
    test::EventClock clock;
    auto memory = std::make_unique<MemoryBus>();
    Crtc crtc{memory.get()};
    // The registers are dirtied first, so the values checked below can only come from init.
    crtc.reg[0] = 0x40;
    crtc.reg[20] = 0x10;
    crtc.operationPort = 8;
    int steps = 0;
    Crtc::Callbacks cb;
    // Adds the level rather than counting calls, so a rise adds 1 and a fall adds 0: one step
    // gives 1.
    cb.hsync = Signal{[](void *p, int level) { *static_cast<int *>(p) += level; }, &steps};
    crtc.init(&clock.events, cb);
    EXPECT_EQ(crtc.reg[0], 0x89);
    EXPECT_EQ(crtc.reg[20], 0x16);
    EXPECT_EQ(crtc.operationPort, 0);
    EXPECT_EQ(crtc.horizontalTotal(), kLinePs);
    clock.runTo(0); // the first horizontal step is due at once
    EXPECT_EQ(crtc.lineCounter(), 1);
    EXPECT_EQ(steps, 1);
}

TEST_F(CrtcTest, ResetRegistersAndReadMasks)
{
    const uint16_t expected[9] = {0x89, 0x0E, 0x1C, 0x7C, 0x237, 0x05, 0x28, 0x228, 0x1B};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(crtc.readWord(i, 0xFFFF), expected[i]) << "R" << i;
    EXPECT_EQ(crtc.readWord(20, 0xFFFF), 0x16);
    // Only the read is 0; the raster match test shows that the value written to R9 is used.
    write(9, 0x123);
    EXPECT_EQ(crtc.readWord(9, 0xFFFF), 0); // the raster line reads 0
    write(10, 0xFFFF);
    write(14, 0xFFFF);
    EXPECT_EQ(crtc.readWord(10, 0xFFFF), 0x3FF);
    EXPECT_EQ(crtc.readWord(14, 0xFFFF), 0x1FF);
    EXPECT_EQ(crtc.readWord(24, 0xFFFF), 0xFFFF);
    // Only the upper byte is taken: 0x0016 becomes 0x0316.
    crtc.writeWord(20, 0x0300, 0xFF00); // masked merge
    EXPECT_EQ(crtc.reg[20], 0x0316);
}

TEST_F(CrtcTest, ResetTimingGivesThe31KHzScreen)
{
    EXPECT_EQ(crtc.horizontalTotal(), kLinePs);
    // R4 holds the last line number: 0x237 is 567, so a frame has 568 lines.
    EXPECT_EQ(crtc.verticalTotal(), 568);
    EXPECT_EQ(crtc.framePeriod(), 568 * kLinePs);
    EXPECT_EQ(crtc.framePeriod() / 1000000, 18031u);
    // In microseconds: 568 * 31,746,036 ps is 18,031,748,448 ps.
    EXPECT_EQ(crtc.displayedWidth(), 768);
    // From the reset registers: R7 - R6 is 552 - 40 = 512 lines, and for the width (R3 - R2) * 8
    // is (124 - 28) * 8 = 768 dots.
    EXPECT_EQ(crtc.displayedHeight(), 512);
    EXPECT_EQ(crtc.aspectX1000(), 1333);
    EXPECT_EQ(crtc.scanMode(), 2);
}

TEST_F(CrtcTest, DotDividerSettings)
{
    // Each line is the exact duration rounded once, not a multiple of the rounded kLinePs. The
    // reset line is about 31,746,036.31 ps, so three times it, for 0x10, is 95,238,109 and not
    // 95,238,108. HRL turns that factor 3 into 4 but changes nothing for 0x16.
    struct Case {
        uint16_t r20;
        bool hrl;
        uint64_t line;
    } cases[] = {
        {0x16, false, 31746036},  {0x10, false, 95238109}, {0x10, true, 126984145},
        {0x11, false, 47619054},  {0x15, true, 63492073},  {0x19, false, 23809527},
        {0x00, false, 227256178}, {0x05, false, 113628089}, {0x16, true, 31746036},
    };
    for (const Case &c : cases) {
        // Registers are set directly and computeTiming is called by hand, because a timing write
        // through the port would wait for the next frame.
        crtc.reg[20] = c.r20;
        crtc.setHrl(c.hrl);
        crtc.computeTiming();
        EXPECT_EQ(crtc.horizontalTotal(), c.line) << std::hex << c.r20 << " hrl " << c.hrl;
    }
}

TEST_F(CrtcTest, ScanModesAndDegenerateWindows)
{
    // The window spans 552 - 40 = 512 lines, but this mode shows half as many.
    crtc.reg[20] = 0x10;
    crtc.reg[6] = 40;
    crtc.reg[7] = 552;
    crtc.computeTiming();
    EXPECT_EQ(crtc.scanMode(), 1);
    EXPECT_EQ(crtc.displayedHeight(), 256);
    // The opposite case: 272 - 16 = 256 lines are shown as 512.
    crtc.reg[20] = 0x04;
    crtc.reg[6] = 16;
    crtc.reg[7] = 272;
    crtc.computeTiming();
    EXPECT_EQ(crtc.scanMode(), 4);
    EXPECT_EQ(crtc.displayedHeight(), 512);
    // Both windows now end before they start. The sizes must fall back to 8 dots and 1 line rather
    // than go negative or wrap.
    crtc.reg[2] = 0x50;
    crtc.reg[3] = 0x40;
    crtc.reg[6] = 300;
    crtc.reg[7] = 200;
    crtc.computeTiming();
    EXPECT_EQ(crtc.displayedWidth(), 8);
    EXPECT_EQ(crtc.displayedHeight(), 1);
    EXPECT_EQ(crtc.aspectX1000(), 1333);
    // Even with the smallest R0 a line must take some time, or the horizontal step would never
    // move the clock on.
    crtc.reg[0] = 0;
    crtc.computeTiming();
    EXPECT_GT(crtc.horizontalTotal(), 0u);
}

TEST_F(CrtcTest, FrameSignalsAndLineRenders)
{
    clock.runFor(568 * kLinePs);
    auto frames = of('f');
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].at, 567 * kLinePs); // the first step counted line 1 at time 0
    auto vdisp = of('v');
    ASSERT_EQ(vdisp.size(), 2u);
    EXPECT_EQ(vdisp[0].value, 1);
    EXPECT_EQ(vdisp[0].at, 39 * kLinePs);
    EXPECT_EQ(vdisp[1].value, 0);
    EXPECT_EQ(vdisp[1].at, 551 * kLinePs);
    auto lines = of('l');
    ASSERT_EQ(lines.size(), 512u);
    for (int y = 0; y < 512; ++y)
        ASSERT_EQ(lines[size_t(y)].value, y);
    EXPECT_EQ(lines[0].at, 39 * kLinePs + crtc.renderOffset());
}

TEST_F(CrtcTest, TimingWritesWaitForTheNextFrame)
{
    // The running frame must still end after its old 568 lines; only the one after it has 0x100 +
    // 1 = 257.
    write(4, 0x100); // vertical total 257 lines, mid-frame
    clock.runFor(568 * kLinePs);
    ASSERT_EQ(of('f').size(), 1u);
    EXPECT_EQ(of('f')[0].at, 567 * kLinePs);
    clock.runFor(257 * kLinePs);
    ASSERT_EQ(of('f').size(), 2u);
    EXPECT_EQ(of('f')[1].at, (567 + 257) * kLinePs);
}

TEST_F(CrtcTest, RasterMatchRisesAtTheComparePointAndDropsAtTheNextLine)
{
    write(9, 100);
    clock.runFor(568 * kLinePs);
    auto r = of('r');
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value, 1);
    EXPECT_EQ(r[0].at, 99 * kLinePs + crtc.rasterCompareOffset());
    EXPECT_EQ(r[1].value, 0);
    EXPECT_EQ(r[1].at, 100 * kLinePs);

    // Written during the line itself, before its compare point.
    log.clear();
    clock.runTo(567 * kLinePs + 200 * kLinePs); // start of line 200 of the second frame
    write(9, 200);
    clock.runFor(kLinePs);
    r = of('r');
    ASSERT_EQ(r.size(), 4u); // line 100 of this frame, then line 200
    EXPECT_EQ(r[2].value, 1);
    EXPECT_EQ(r[2].at, 767 * kLinePs + crtc.rasterCompareOffset());
}

TEST_F(CrtcTest, FastClearClearsSelectedPagesAndStaysBusy)
{
    for (uint32_t k = 0; k < 0x40000; ++k)
        bus.graphicVram[k] = 0xFFFF;
    // With no page selected the request must leave neither a busy bit nor any change in memory.
    write(Crtc::kOperationPortIndex, 0x02); // R21 = 0: nothing
    EXPECT_EQ(crtc.readWord(Crtc::kOperationPortIndex, 0xFFFF), 0);
    EXPECT_EQ(bus.graphicVram[0], 0xFFFF);

    // Bit 0 selects the lowest four bits of each word, so a cleared word goes from 0xFFFF to
    // 0xFFF0 and the other three pages survive.
    write(21, 0x01);
    write(20, 0x10); // 256 x 256: 256 words in each of 256 rows
    write(Crtc::kOperationPortIndex, 0x02);
    EXPECT_EQ(crtc.readWord(Crtc::kOperationPortIndex, 0xFFFF) & 2, 2);
    EXPECT_EQ(bus.graphicVram[0], 0xFFF0);
    // Rows are 512 words apart even when only 256 are cleared, so this is the last word of the
    // last row; the next two checks lie just beyond the area on each side.
    EXPECT_EQ(bus.graphicVram[255 * 512 + 255], 0xFFF0);
    EXPECT_EQ(bus.graphicVram[255 * 512 + 256], 0xFFFF);
    EXPECT_EQ(bus.graphicVram[256 * 512], 0xFFFF);        // 256 rows
    // The memory is cleared at once, but the busy bit lasts the full time: still set one
    // picosecond before the end, gone at it.
    clock.runFor(Crtc::kFastClearPs - 1);
    EXPECT_EQ(crtc.readWord(Crtc::kOperationPortIndex, 0xFFFF) & 2, 2);
    clock.runFor(1);
    EXPECT_EQ(crtc.readWord(Crtc::kOperationPortIndex, 0xFFFF) & 2, 0);
}

TEST_F(CrtcTest, GraphicWindowByColourMode)
{
    uint16_t *s = bus.graphicVram;
    // Each digit differs, so the value read shows which part of the word was picked.
    s[5] = 0x4321;
    // Pages are 0x40000 words apart. With 0x0016 page n reads digit n, so 0xC0005 gives 4; with
    // 0x0116 a page is a byte, so 0x40005 gives 0x43, and pages beyond the second read 0xFFFF.
    // With 0x0416 the pages become quadrants of one plane 1,024 words wide: 512 words right is the
    // second digit, 512 rows down the third.
    struct Case {
        uint16_t r20;
        uint32_t index;
        uint16_t read;
    } reads[] = {
        {0x0016, 5, 1},           {0x0016, 0x40005, 2},  {0x0016, 0xC0005, 4},
        {0x0116, 5, 0x21},        {0x0116, 0x40005, 0x43}, {0x0116, 0x80005, 0xFFFF},
        {0x0216, 5, 0xFFFF},      {0x0316, 5, 0x4321},   {0x0316, 0x40005, 0xFFFF},
        {0x0816, 5, 0x4321},      {0x0416, 5, 1},        {0x0416, 5 + 512, 2},
        {0x0416, 5 + 512 * 1024, 3},
    };
    for (const Case &c : reads) {
        crtc.reg[20] = c.r20;
        EXPECT_EQ(crtc.gvram.readWord(c.index, 0xFFFF), c.read) << std::hex << c.r20 << " " << c.index;
    }

    crtc.reg[20] = 0x0016;
    // Only the low four bits of 0xA9 count: the 9 replaces the top digit, and the A is lost.
    crtc.gvram.writeWord(0xC0005, 0x00A9, 0x00FF);
    EXPECT_EQ(s[5], 0x9321);
    crtc.gvram.writeWord(0x40005, 0x0F00, 0xFF00); // the low byte must be written
    EXPECT_EQ(s[5], 0x9321);
    crtc.reg[20] = 0x0116;
    crtc.gvram.writeWord(0x40005, 0x00BC, 0x00FF);
    EXPECT_EQ(s[5], 0xBC21);
    crtc.reg[20] = 0x0416;
    crtc.gvram.writeWord(5 + 512 + 512 * 1024, 0x0007, 0x00FF); // quadrant 3
    EXPECT_EQ(s[5], 0x7C21);
    crtc.reg[20] = 0x0316;
    // Raised by hand so that the row's stamp can be told from an older one; the write must record
    // the current value.
    uint64_t stamp = ++bus.writeStamp;
    crtc.gvram.writeWord(3 * 512 + 7, 0x1234, 0xFFFF);
    EXPECT_EQ(s[3 * 512 + 7], 0x1234);
    EXPECT_EQ(bus.graphicLineStamp[3], stamp);
}

TEST_F(CrtcTest, TextWindowSimultaneousAndMaskedWrites)
{
    uint16_t *t = bus.textVram;
    // Bit 8 turns on simultaneous writing and bits 4 to 7 select the four planes.
    write(21, 0x1F0);
    uint64_t stamp = ++bus.writeStamp;
    crtc.tvram.writeWord(0x20000 + 130, 0xBEEF, 0xFFFF); // plane 2 addressed, all planes written
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(t[n * 0x10000 + 130], 0xBEEF) << "plane " << n;
    // A text row is 64 words, so word 130 lies in row 2 whichever plane it is in.
    EXPECT_EQ(bus.textLineStamp[2], stamp);

    write(21, 0x200);
    // Bits set in R23 keep their old value: 0xBEEF written with 0x1234 becomes 0xBE34. Bit 9 of
    // R21 turns this on.
    write(23, 0xFF00); // protect the upper byte
    crtc.tvram.writeWord(130, 0x1234, 0xFFFF);
    EXPECT_EQ(t[130], 0xBE34);
    EXPECT_EQ(crtc.tvram.readWord(0x30000 + 130, 0xFFFF), 0xBEEF);

    // A simultaneous write that selects no plane writes no word and stamps no row.
    write(21, 0x100);
    uint64_t before = bus.textLineStamp[5];
    // Without this step a wrongly made stamp could equal the old one and go unnoticed.
    ++bus.writeStamp;
    crtc.tvram.writeWord(5 * 64, 0x5555, 0xFFFF);
    EXPECT_EQ(bus.textLineStamp[5], before);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(t[n * 0x10000 + 5 * 64], 0) << "plane " << n;
}

TEST_F(CrtcTest, RasterCopyMovesFourRowsOfSelectedPlanes)
{
    uint16_t *t = bus.textVram;
    // Fills block 1 of planes 0 and 1. A block is 256 words, that is four rows of 64.
    for (uint32_t k = 0; k < 256; ++k) {
        t[256 + k] = uint16_t(k + 1);
        t[0x10000 + 256 + k] = uint16_t(k + 0x100);
    }
    write(21, 0x01);
    // The upper byte is the source block and the lower one the target: block 1 goes to block 5,
    // words 1,280 to 1,535.
    write(22, 0x0105);
    write(Crtc::kOperationPortIndex, 0x08);
    EXPECT_EQ(t[5 * 256], 1);
    EXPECT_EQ(t[5 * 256 + 255], 256);
    EXPECT_EQ(t[0x10000 + 5 * 256], 0); // plane 1 not selected
    // While bit 3 stays set, every horizontal step copies again.
    t[256] = 0x7777;
    clock.runFor(kLinePs);
    EXPECT_EQ(t[5 * 256], 0x7777);
}

// The line render and, while nothing acts on its edges, the end of sync wait until they are
// looked at; `access` is the time the running access counts from.
class CrtcDeferred : public ::testing::Test {
protected:
    void SetUp() override
    {
        Crtc::Callbacks cb;
        cb.hsync = Signal{&CrtcDeferred::note<'h'>, this};
        cb.lineRender = Signal{&CrtcDeferred::note<'l'>, this};
        // Asks the test whether anything acts on the edges; with false, the end of sync may be
        // left until something looks.
        cb.hsyncEdgesUsed = [](void *p) { return static_cast<CrtcDeferred *>(p)->edgesUsed; };
        cb.hsyncEdgesCtx = this;
        // The answer depends on access and not on the clock, so a test can place an instruction's
        // start before or after an event already passed.
        cb.reached = [](void *p, uint64_t t, int) { return static_cast<CrtcDeferred *>(p)->access >= t; };
        cb.reachedCtx = this;
        crtc.init(&clock.events, cb);
        clock.runTo(0);
        log.clear();
    }
    template <char K> static void note(void *p, int v)
    {
        CrtcDeferred *t = static_cast<CrtcDeferred *>(p);
        t->log.push_back({K, v, t->clock.events.now});
    }
    // Starts line n + 1 (the step at n lines) and returns its start time.
    uint64_t stepTo(uint64_t n)
    {
        clock.runTo(n * kLinePs);
        return n * kLinePs;
    }

    test::EventClock clock;
    std::unique_ptr<MemoryBus> memory = std::make_unique<MemoryBus>(); // this case's own
    Crtc crtc{memory.get()};
    std::vector<Signal2> log;
    bool edgesUsed = false;
    uint64_t access = 0;
};

TEST_F(CrtcDeferred, LineRenderRunsBeforeTheFirstWriteAtOrAfterItsTime)
{
    MemoryBus &bus = *memory;
    uint64_t r = stepTo(39) + crtc.renderOffset(); // line 40: the first display line
    log.clear();
    // The clock has passed the render point, yet the line is only pending: time alone does not
    // draw it.
    clock.runTo(r + 1000);
    EXPECT_TRUE(crtc.renderPending());
    // This access counts as earlier than the render point, so its write must land before the line
    // is drawn and leave it pending.
    access = r - 1; // an instruction that began before the render point
    bus.write16(0xEC0000, 1);
    EXPECT_TRUE(log.empty());
    access = r;
    bus.write16(0xEC0000, 2);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, 'l');
    EXPECT_EQ(log[0].value, 0);
    EXPECT_FALSE(crtc.renderPending());

    // Otherwise at the end of the device pass that reaches it, or at the next step.
    r = stepTo(40) + crtc.renderOffset();
    log.clear();
    // The time passed in decides here, not the clock, which still stands at the start of the line.
    crtc.renderDue(r - 1);
    EXPECT_TRUE(log.empty());
    crtc.renderDue(r);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value, 1);
    stepTo(41);
    log.clear();
    // Nobody looked at the line in between, so the step must draw it before raising sync, which is
    // why the render is the first entry.
    stepTo(42);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].kind, 'l');
    EXPECT_EQ(log[0].value, 2);
    EXPECT_TRUE(crtc.renderPending()); // line 43's
}

TEST_F(CrtcDeferred, EndOfSyncIsAppliedWhenLookedAtUnlessItsEdgesAct)
{
    stepTo(9);
    log.clear();
    uint64_t end = stepTo(10) + crtc.hsyncEndOffset();
    // The previous line's fall is missing from the log too: an end that nobody looks at is not
    // reported.
    clock.runTo(end + kLinePs / 2);
    ASSERT_EQ(log.size(), 1u); // the rise at the step only
    EXPECT_EQ(log[0].value, 1);
    access = end;
    crtc.observeHsync(); // looked at by an instruction that began at the end: low at once
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].value, 0);
    // The fall is stamped with the time of the look, not with the end of sync itself.
    EXPECT_EQ(log[1].at, end + kLinePs / 2);

    end = stepTo(11) + crtc.hsyncEndOffset();
    access = end - 1; // began before the end: it falls when the end's event fires
    crtc.observeHsync();
    log.clear();
    clock.runTo(end);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[0].at, end);

    // Now the fall must come at its exact time with no call to observeHsync.
    edgesUsed = true;
    end = stepTo(12) + crtc.hsyncEndOffset();
    log.clear();
    clock.runTo(end);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value, 0);
    EXPECT_EQ(log[0].at, end);
}

} // namespace
} // namespace x68k
