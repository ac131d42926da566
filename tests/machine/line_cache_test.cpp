/*
 * Checks that work saved between frames never leaves a stale line on the screen. The first suite
 * asks lineChanged directly about a hand-made record while writing to video memory and moving the
 * bus's writeStamp itself. The second runs real frames, catches the record passed to the line hook
 * and compares it with one built from the current registers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "machine/core_interface.h"
#include "machine/video/line_record.h"
#include "machine/video/line_compositor.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;

class LineCache : public MachineTest {};

// lineChanged remembers what it saw, so each answer depends on the calls before it and the order
// of the steps matters.
TEST_F(LineCache, AnUnchangedLineIsSkippedUntilItsRowIsWritten)
{
    x68k::Machine &m = machine();
    x68k::MemoryBus &b = bus();
    uint8_t record[x68k::kLineRecordBytes] = {};
    EXPECT_TRUE(m.lineChanged(record, 10));
    // A moved stamp with nothing written must not count as a change.
    ++b.writeStamp;
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE00000 + 128 * 10, 0x8000); // text row 10
    ++b.writeStamp;
    EXPECT_TRUE(m.lineChanged(record, 10));
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE82000, 0x1234); // a palette write changes every line
    EXPECT_TRUE(m.lineChanged(record, 10));
    record[53 + 2 * 11 + 1] = 4; // text scroll Y 4: now row 14 decides
    EXPECT_TRUE(m.lineChanged(record, 10));
    ++b.writeStamp;
    b.write16(0xE00000 + 128 * 10, 0x0001);
    EXPECT_FALSE(m.lineChanged(record, 10));
    b.write16(0xE00000 + 128 * 14, 0x0001);
    EXPECT_TRUE(m.lineChanged(record, 10));
    EXPECT_TRUE(m.lineChanged(record, 600)); // outside the cache: always composed
    x68k_power_reset(); // invalidates the cache
    EXPECT_TRUE(m.lineChanged(record, 10));
}

// The line hook's record of line 10, next to one made afresh from the machine's state.
class LineRecords : public MachineTest {
protected:
    // Static because the hook is a plain function pointer without context.
    static inline uint8_t seen[x68k::kLineRecordBytes];
    static void hook(const uint8_t *record, uint16_t *row)
    {
        x68k::Machine &m = x68k::processMachine();
        if (row == m.lines.picture + 10 * x68k::Machine::kWidth)
            std::memcpy(seen, record, sizeof seen);
    }
    // Two frames: timing registers take effect at the frame after the write.
    void expectFresh(const char *what)
    {
        x68k_frame f{};
        x68k_run_frame(&f);
        x68k_run_frame(&f);
        x68k::Machine &m = machine();
        // Zeroed first, then filled in by three snapshots; bytes none of them sets must be 0 in
        // the hook's record too.
        uint8_t fresh[x68k::kLineRecordBytes] = {};
        m.crtc.snapshot(fresh, 10);
        m.video.snapshot(fresh);
        x68k::snapshotSprites(fresh, 10, m.crtc.reg, bus().spriteRegs);
        EXPECT_EQ(std::memcmp(seen, fresh, sizeof fresh), 0) << what;
    }
};

// The writes are not undone, so each step changes one register on top of all the earlier ones.
TEST_F(LineRecords, EveryChangeOfWhatARecordIsMadeOfMakesItAgain)
{
    x68k_set_line_hook(&LineRecords::hook);
    expectFresh("first frame");
    expectFresh("unchanged");
    struct Write {
        const char *what;
        uint32_t address;
        uint16_t value;
    };
    const Write writes[] = {
        {"CRTC text scroll X", 0xE80014, 0x0123}, {"CRTC graphic scroll Y", 0xE8001A, 0x0045},
        {"CRTC mode R20", 0xE80028, 0x0315},      {"CRTC horizontal display R03", 0xE80006, 0x0050},
        {"video R0", 0xE82400, 0x0003},           {"video R1", 0xE82500, 0x1234},
        {"video R2", 0xE82600, 0x007F},           {"contrast", 0xE8E000, 0x0009},
        {"BG scroll X", 0xEB0800, 0x0011},        {"BG control", 0xEB0808, 0x0209},
        {"sprite vertical position", 0xEB080E, 0x0020}, {"sprite resolution", 0xEB0810, 0x0015},
    };
    for (const Write &w : writes) {
        bus().write16(w.address, w.value);
        expectFresh(w.what);
    }
    // The machine is shared by the whole process, so the hook would stay set for later tests.
    x68k_set_line_hook(nullptr);
}

} // namespace
