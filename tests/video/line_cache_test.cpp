#include <gtest/gtest.h>

#include <cstring>

#include "machine/core_interface.h"
#include "machine/machine.h"

namespace x68k {
namespace {

int hookCalls = 0, hookNullRows = 0;
void countingHook(const uint8_t *, uint16_t *row)
{
    ++hookCalls;
    hookNullRows += row == nullptr;
}

// The machine's line-render path without a CPU: each frame composes every displayed line.
class LineCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.crtc.reset();
        m.video.reset();
        m.video.writeWord(257, 0xFFFE, 0xFFFF); // text palette 1: white
        m.video.writeWord(768, 0x0020, 0xFFFF); // text on
        std::memset(bus.textVram, 0, sizeof bus.textVram);
        frame();
        changed();
    }
    void frame()
    {
        for (int y = 0; y < m.crtc.displayedHeight(); ++y)
            m.composeLine(y);
    }
    // Lines recomposed since the last call.
    int changed()
    {
        int n = 0;
        for (uint8_t &b : m.lines.changedFlags) {
            n += b;
            b = 0;
        }
        return n;
    }

    Machine &m = x68k::processMachine();
    MemoryBus &bus = x68k::processMachine().bus;
};

TEST_F(LineCacheTest, UnchangedFrameRecomposesNothing)
{
    frame();
    EXPECT_EQ(changed(), 0);
    frame();
    EXPECT_EQ(changed(), 0);
}

TEST_F(LineCacheTest, TextWriteRecomposesOnlyTheLinesShowingItsRow)
{
    m.crtc.tvram.writeWord(5 * 64 + 3, 0xFFFF, 0xFFFF); // row 5, pixels 48-63
    frame();
    EXPECT_EQ(changed(), 1);
    EXPECT_EQ(m.lines.picture[5 * Machine::kWidth + 48], 0xFFDF);
    EXPECT_EQ(m.lines.picture[5 * Machine::kWidth + 47], 0);

    m.crtc.tvram.writeWord(700 * 64, 0xFFFF, 0xFFFF); // a row no line shows
    frame();
    EXPECT_EQ(changed(), 0);

    m.crtc.writeWord(11, 200, 0xFFFF); // scroll Y: every line moves, row 700 on line 500
    frame();
    EXPECT_EQ(changed(), 512);
    EXPECT_EQ(m.lines.picture[500 * Machine::kWidth], 0xFFDF);
}

// A scroll register written between lines (row 0 shown again from line 'split' on): each line
// keeps the record of its own scroll.
TEST_F(LineCacheTest, RasterScrollRecomposesTheLinesWhoseRowsMoved)
{
    m.crtc.tvram.writeWord(0, 0xFFFF, 0xFFFF); // text row 0, pixels 0-15
    auto rasterFrame = [&](int split) {
        for (int y = 0; y < m.crtc.displayedHeight(); ++y) {
            m.crtc.writeWord(11, y < split ? 0 : uint16_t(1024 - split), 0xFFFF); // scroll Y
            m.composeLine(y);
        }
    };
    rasterFrame(100);
    changed();
    rasterFrame(100);
    EXPECT_EQ(changed(), 0);
    EXPECT_EQ(m.lines.picture[100 * Machine::kWidth], 0xFFDF); // row 0 again on line 100
    rasterFrame(200);
    EXPECT_EQ(changed(), 412); // lines 100-511 show other rows
    EXPECT_EQ(m.lines.picture[200 * Machine::kWidth], 0xFFDF);
    EXPECT_EQ(m.lines.picture[100 * Machine::kWidth], 0);
}

TEST_F(LineCacheTest, PaletteWriteRecomposesEveryLineOnce)
{
    m.video.writeWord(0, 0x0002, 0xFFFF);
    frame();
    EXPECT_EQ(changed(), 512);
    frame();
    EXPECT_EQ(changed(), 0);
}

TEST_F(LineCacheTest, GraphicWriteAfterItsLineWasComposedIsSeenNextFrame)
{
    m.video.writeWord(512, 0x0003, 0xFFFF); // 65,536 colours
    m.video.writeWord(768, 0x0021, 0xFFFF);
    m.crtc.writeWord(20, 0x0316, 0xFFFF);
    frame();
    changed();
    for (int y = 0; y < 512; ++y) {
        m.composeLine(y);
        if (y == 100) // the CPU writes row 50 after line 50 was composed
            m.crtc.gvram.writeWord(50 * 512, 0x0302, 0xFFFF);
    }
    EXPECT_EQ(changed(), 0);
    frame();
    EXPECT_EQ(changed(), 1);
    EXPECT_TRUE(m.lines.changedFlags[50] == 0);
}

TEST_F(LineCacheTest, SkipComposeLeavesThePictureButAdvancesTheStamp)
{
    m.lines.hook = &countingHook;
    m.lines.skipCompose = true;
    m.lines.picture[0] = 0x1234;
    m.video.writeWord(0, 0x0004, 0xFFFF);
    hookCalls = hookNullRows = 0;
    uint64_t stamp = bus.writeStamp;
    frame();
    EXPECT_EQ(bus.writeStamp, stamp + 512);
    EXPECT_EQ(hookCalls, 512);
    EXPECT_EQ(hookNullRows, 512);
    EXPECT_EQ(m.lines.picture[0], 0x1234);
    EXPECT_EQ(changed(), 0);
    m.lines.skipCompose = false;
    frame();
    EXPECT_EQ(hookNullRows, 512);
    EXPECT_EQ(changed(), 512);
    m.lines.hook = nullptr;
}

} // namespace
} // namespace x68k
