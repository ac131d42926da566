/*
 * Tests how machine time, in picoseconds, moves and fires events. Callbacks registered in the
 * event table log their argument and the time, and the tests then advance the machine by time or
 * by CPU cycles and compare the log. The last suite has a guest program write to a probe device,
 * so that an event is scheduled while the CPU is in the middle of a slice.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine/core_interface.h"
#include "machine/event_table.h"
#include "tests/machine/fixture.h"

namespace {

using testhost::MachineTest;
using x68k::EventTable;

// Shared by all callbacks, which are plain functions; Scheduler's SetUp clears it, but not
// firedAt.
std::vector<int> fired;
uint64_t firedAt[32];

void record(void *, uint32_t argument)
{
    fired.push_back(int(argument));
    // The mask keeps the index inside the 32 entries. The time is the one the callback sees, which
    // must be the event's due time and not the end of the advance.
    firedAt[argument & 31] = x68k::processMachine().events.now;
}

// earliest is the cached minimum of all due times and has to follow each change. The table is new
// and its time is 0, so delays and due times are the same numbers here.
TEST(EventTable, CacheFollowsRearmAndCancel)
{
    EventTable t;
    int a = t.add(record, nullptr), b = t.add(record, nullptr);
    t.schedule(a, 1000, 0);
    t.schedule(b, 3000, 1);
    EXPECT_EQ(t.earliest, 1000u);
    t.schedule(a, 5000, 0); // earliest slot re-armed later
    EXPECT_EQ(t.earliest, 3000u);
    t.schedule(a, 2000, 0); // and earlier again
    EXPECT_EQ(t.earliest, 2000u);
    t.cancel(a);
    EXPECT_EQ(t.earliest, 3000u);
    t.cancel(b);
    EXPECT_EQ(t.earliest, x68k::kIdle);
    // a and b took slots 0 and 1. Once the table is full, add returns -1.
    for (int i = 2; i < EventTable::kSlots; ++i)
        EXPECT_EQ(t.add(record, nullptr), i);
    EXPECT_EQ(t.add(record, nullptr), -1);
    t.schedule(40, 1, 0); // out of range: ignored
    EXPECT_EQ(t.earliest, x68k::kIdle);
}

class Scheduler : public MachineTest {
protected:
    // The base SetUp comes first, so the devices already hold slots 0 to 26 and these three get 27
    // to 29.
    void SetUp() override
    {
        MachineTest::SetUp();
        fired.clear();
        for (int i = 0; i < 3; ++i)
            slot[i] = machine().events.add(record, nullptr);
    }
    int slot[3] = {};
};

// Slot numbers matter because events due at the same time fire in slot order. A device that
// registers one event more would shift all those after it.
TEST_F(Scheduler, DevicesHoldTheirFixedSlots)
{
    x68k::Machine &m = machine();
    struct { int first, last; const void *owner; } table[] = {
        {0, 3, &m.mfp}, {4, 4, &m.keyboard}, {5, 9, &m.crtc}, {10, 13, &m.dmac},
        {14, 14, &m.adpcm}, {15, 15, &m.mouse}, {16, 20, &m.fdc}, {21, 22, &m.opm},
        {23, 23, &m.sasi}, {24, 26, &m.midiBoard}};
    for (auto &row : table)
        for (int s = row.first; s <= row.last; ++s)
            EXPECT_EQ(m.events.slots[s].context, row.owner) << "slot " << s;
    EXPECT_EQ(slot[0], 27);
}

TEST_F(Scheduler, FiresEarliestFirstAndTiesInSlotOrder)
{
    x68k::Machine &m = machine();
    uint64_t t0 = m.events.now;
    // Scheduled in reverse slot order with the slot's index as argument, so neither the order of
    // the calls nor that of the slots alone gives the expected 2, 0, 1.
    m.events.schedule(slot[2], 500, 2);
    m.events.schedule(slot[1], 700, 1);
    m.events.schedule(slot[0], 700, 0); // same time as slot[1], lower slot
    m.runDevices(1000);
    ASSERT_EQ(fired, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(firedAt[2], t0 + 500);
    EXPECT_EQ(firedAt[0], t0 + 700);
    EXPECT_EQ(m.events.now, t0 + 1000);
}

// Re-arms itself with delay 0 the first time only; argument 8 ends the chain, which would
// otherwise never let time move on. It finds its own slot as the last one registered, so nothing
// may be added after it.
void rescheduleOnce(void *, uint32_t argument)
{
    fired.push_back(int(argument));
    if (argument == 7) {
        x68k::Machine &m = x68k::processMachine();
        m.events.schedule(m.events.count - 1, 0, 8);
    }
}

TEST_F(Scheduler, DelayZeroFromACallbackFiresInTheSameCall)
{
    x68k::Machine &m = machine();
    int s = m.events.add(rescheduleOnce, nullptr);
    uint64_t t0 = m.events.now;
    m.events.schedule(s, 100, 7);
    m.advance(1); // 100,000 ps at 10 MHz
    EXPECT_EQ(fired, (std::vector<int>{7, 8}));
    EXPECT_EQ(m.events.now, t0 + 100000);
}

TEST_F(Scheduler, RearmedLaterNeverFiresEarly)
{
    x68k::Machine &m = machine();
    uint64_t t0 = m.events.now;
    m.events.schedule(slot[0], 1000, 0);
    m.events.schedule(slot[0], 5000, 0);
    m.runDevices(2000);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(m.events.now, t0 + 2000); // time stops at the target, not at a stale due time
    // 2000 + 3000 reaches 5000 exactly: an event due at the target itself still fires.
    m.runDevices(3000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(firedAt[0], t0 + 5000);
}

// At 33 MHz a cycle is 1,000,000 / 33 = 30,303 ps with 1 left over. Dropping the remainder would
// make 33 single cycles 999,999 ps; carrying it gives the full 1,000,000.
TEST_F(Scheduler, CyclesCarryTheirRemainder)
{
    x68k::Machine &m = machine();
    struct { int mhz, cycles, steps; uint64_t ps; } cases[] = {
        {10, 3, 1, 300000}, {33, 1, 1, 30303}, {33, 1, 33, 1000000}, {300, 1, 300, 1000000}};
    for (auto &c : cases) {
        ASSERT_EQ(x68k_set_cpu_mhz(c.mhz), 0);
        // The case before may leave a remainder, as one cycle at 33 MHz does, which would shift
        // this one.
        m.cycleCarry = 0;
        uint64_t t0 = m.events.now;
        for (int i = 0; i < c.steps; ++i)
            m.advance(c.cycles);
        EXPECT_EQ(m.events.now - t0, c.ps) << c.mhz << " MHz x " << c.steps;
    }
}

// A slice's budget is the fewest cycles that reach its deadline from the carried fraction, so an
// instruction runs before an event exactly when it starts before the event's time.
TEST_F(Scheduler, SliceBudgetReachesTheDeadlineFromTheCarry)
{
    x68k::Machine &m = machine();
    for (int mhz : {10, 33, 300}) {
        ASSERT_EQ(x68k_set_cpu_mhz(mhz), 0);
        // The carry is a remainder of division by mhz, so it stays below mhz. At 300 MHz every
        // seventh value is tried to keep the loop short.
        for (uint64_t carry = 0; carry < uint64_t(mhz); carry += mhz > 33 ? 7 : 1) {
            m.cycleCarry = carry;
            for (uint64_t budget : {1ull, 29999ull, 30303ull, 30304ull, 100000ull, 999999ull, 31746036ull}) {
                uint64_t n = m.sliceCycles(budget);
                // The time n cycles cover from this carry. At 33 MHz with carry 0, one cycle gives
                // 30,303 ps, so a budget of 30,303 needs 1 cycle and 30,304 needs 2.
                auto reach = [&](uint64_t cycles) { return (carry + cycles * 1000000u) / uint64_t(mhz); };
                EXPECT_GE(reach(n), budget) << mhz << " MHz, carry " << carry << ", " << budget << " ps";
                EXPECT_LT(reach(n - 1), budget) << mhz << " MHz, carry " << carry << ", " << budget << " ps";
            }
        }
    }
    m.cycleCarry = 0;
    EXPECT_EQ(m.sliceCycles(0), 1u); // an event already due still runs one cycle
}

// move.w #1,$EC0000 once, then a tight loop.
class SliceEnd : public MachineTest {
protected:
    std::vector<uint16_t> program() const override
    {
        return {0x46FC, 0x2700, 0x33FC, 0x0001, 0x00EC, 0x0000, 0x60FE};
    }
    void SetUp() override
    {
        MachineTest::SetUp();
        probeSlot = machine().events.add(onProbeEvent, nullptr);
        probe.onWrite = onProbeWrite;
        bus().mapDevice(0xEC0000, 0xEC1FFF, &probe);
        // The statics outlive each test, and a writeTime of 0 is how the test tells that the write
        // never happened.
        writeTime = firedCycles = 0;
        nestedRun = -1;
    }
    void TearDown() override { bus().mapDevice(0xEC0000, 0xEC1FFF, &nothing); }

    // Runs inside the CPU's slice. The time comes from currentTime(), the point reached within the
    // slice, and the delay of the new event must count from there too.
    static void onProbeWrite(uint32_t, uint16_t, uint16_t)
    {
        x68k::Machine &m = x68k::processMachine();
        writeTime = m.events.currentTime();
        nestedRun = x68k_run_cpu(100);
        m.events.schedule(probeSlot, 1000, 0);
    }
    static void onProbeEvent(void *, uint32_t)
    {
        x68k::Machine &m = x68k::processMachine();
        firedCycles = m.totalCycles;
        firedTime = m.events.now;
    }

    testhost::ProbeDevice probe;
    x68k::FixedIo nothing;
    static inline int probeSlot = -1;
    static inline uint64_t writeTime = 0, firedTime = 0, firedCycles = 0;
    static inline int nestedRun = -1;
};

TEST_F(SliceEnd, EventScheduledInsideASliceEndsIt)
{
    x68k_frame f;
    x68k_run_frame(&f);
    ASSERT_NE(writeTime, 0u);
    EXPECT_EQ(firedTime, writeTime + 1000);
    // Without ending the slice the CPU would run on up to 26,667 cycles before the event fired.
    uint64_t cyclesAtWrite = writeTime / 100000;
    // At 10 MHz a cycle is 100,000 ps, which turns the write's time into cycles. The margin of 40
    // lets the current instruction finish but is far below a whole slice.
    EXPECT_LT(firedCycles - cyclesAtWrite, 40u);
    EXPECT_EQ(nestedRun, 0); // the CPU cannot be re-entered from inside a slice
}

} // namespace
