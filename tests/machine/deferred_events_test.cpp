// Work the machine defers until it is looked at must look the same as when it runs as events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/video/line_compositor.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

// Samples GPIP into RAM at 10000h 20,000 times, writing d1 to the MFP register at E88000h +
// reg each time and toggling d1 by d2; the interrupt masks stay closed.
std::vector<uint16_t> gpipSampler(uint16_t reg, uint8_t d1, uint8_t d2)
{
    return {0x46FC, 0x2700,                 // move.w #$2700,sr
            uint16_t(0x7200 | d1),          // moveq #d1,d1
            uint16_t(0x7400 | d2),          // moveq #d2,d2
            0x41F9, 0x0001, 0x0000,         // lea $10000,a0
            0x43F9, 0x00E8, 0x8001,         // lea $E88001,a1
            0x45F9, 0x00E8, uint16_t(0x8000 | reg), // lea $E88000+reg,a2
            0x303C, 0x4E1F,                 // move.w #19999,d0
            0x10D1,                         // loop: move.b (a1),(a0)+
            0x1481,                         // move.b d1,(a2)
            0xB501,                         // eor.b d2,d1
            0x51C8, 0xFFF8,                 // dbra d0,loop
            0x60FE};                        // bra.s *
}

class DeferredEvents : public MachineTest {
protected:
    std::vector<uint16_t> samples(uint16_t reg, uint8_t d1, uint8_t d2, int mhz)
    {
        testsupport::resetHost();
        testsupport::addRoms(kFolder, gpipSampler(reg, d1, d2));
        const char *missing = nullptr;
        EXPECT_EQ(x68k_init(&ops, kFolder, &missing), 0);
        EXPECT_EQ(x68k_set_cpu_mhz(mhz), 0);
        x68k_frame f{};
        for (int i = 0; i < 8; ++i)
            x68k_run_frame(&f);
        const uint16_t *ram = bus().ram + 0x10000 / 2;
        return std::vector<uint16_t>(ram, ram + 10000);
    }
};

// With GPIP 7's interrupt off the end of sync is applied only when GPIP is read; with it on
// it is an event. The levels read must not tell the two apart, also across the switches.
constexpr uint16_t kIera = 0x07, kIerb = 0x09;

TEST_F(DeferredEvents, HorizontalSyncLevelIsTheSameWhetherItsEdgesActOrNot)
{
    for (int mhz : {10, 33}) {
        std::vector<uint16_t> off = samples(kIerb, 0x00, 0x00, mhz);
        bool high = false, low = false;
        for (uint16_t w : off) {
            for (uint16_t b : {uint16_t(w >> 8), uint16_t(w & 0xFF)}) {
                high |= (b & 0x80) != 0;
                low |= (b & 0x80) == 0;
            }
        }
        EXPECT_TRUE(high && low) << mhz << " MHz";
        EXPECT_EQ(samples(kIera, 0x00, 0x00, mhz), off) << mhz << " MHz, looked at by IERA writes";
        EXPECT_EQ(samples(kIera, 0x80, 0x00, mhz), off) << mhz << " MHz, interrupt on";
        EXPECT_EQ(samples(kIera, 0x80, 0x80, mhz), off) << mhz << " MHz, switched every sample";
    }
}

// A device event and a line render that one device pass reaches in turn keep their order:
// the line shows a register written by an event just before its render point, and not one
// written just after it.
class RenderOrder : public MachineTest {
protected:
    static inline uint8_t seen[x68k::kLineRecordBytes];
    static void hook(const uint8_t *record, uint16_t *) { std::memcpy(seen, record, sizeof seen); }
    static void writeVideoR1(void *, uint32_t value) { x68k::processMachine().bus.write16(0xE82500, uint16_t(value)); }
};

TEST_F(RenderOrder, EventsBeforeARenderPointShowOnItsLineAndLaterOnesDoNot)
{
    x68k::Machine &m = machine();
    int slot = m.events.add(&writeVideoR1, nullptr);
    ASSERT_GE(slot, 0);
    x68k_set_line_hook(&RenderOrder::hook);
    struct Case {
        int64_t offset; // of the write from the render point
        uint16_t value;
        bool shown;
    };
    for (const Case &c : {Case{-1, 0x0123, true}, Case{1, 0x0456, false}}) {
        while (!m.crtc.renderPending())
            m.runDevices(1000000);
        uint64_t at = m.crtc.renderAt();
        m.events.scheduleAt(slot, uint64_t(int64_t(at) + c.offset), c.value);
        std::memset(seen, 0, sizeof seen);
        m.runDevices(at + 1000 - m.events.currentTime()); // one pass past both
        uint16_t r1 = uint16_t(seen[x68k::line_record::kVideoRegs + 2] << 8 | seen[x68k::line_record::kVideoRegs + 3]);
        EXPECT_EQ(r1 == c.value, c.shown) << c.offset;
        EXPECT_FALSE(m.crtc.renderPending());
    }
    x68k_set_line_hook(nullptr);
}

} // namespace
