// Transfers: unit times, request modes, not-ready devices, chaining.
#include "tests/dma/dmac_fixture.h"

namespace dmatest {
namespace {

// One expected timing: ps is the bus time in picoseconds that a single unit costs on this channel
// with this DCR value.
struct UnitTimeCase {
    int channel;
    uint8_t dcr;
    uint64_t ps;
};

TEST_F(DmacTest, UnitTimePerChannelAndDcr)
{
    // DCR 0x3F gives the same times as 0x00, so the low six bits alone change nothing on channels
    // 2 and 3. With upper bits set, channels 0 and 1 keep their times in these cases, while
    // channel 2 goes to 4000000 ps and channel 3 to 128000000 ps.
    const UnitTimeCase cases[] = {
        {0, 0x00, 2000000}, {1, 0x00, 450000}, {2, 0x00, 450000}, {3, 0x00, 50000},
        {0, 0x40, 2000000}, {1, 0x80, 450000}, {2, 0x40, 4000000}, {3, 0xFF, 128000000},
        {2, 0x3F, 450000},  {3, 0x3F, 50000},
    };
    for (const UnitTimeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " DCR " << int(c.dcr));
        // The fixture lives through the whole loop, so charges of the previous case have to go
        // before the size check below.
        busTimes.clear();
        fillWords(0x4000, 10, 0x500);
        setup(c.channel, kWord | 1, kMemUp | kDevUp, 10, 0x4000, 0x4100);
        // DCR is written after setup() because setup() sets it to 0; in the other order each case
        // would run with DCR 0.
        w8(c.channel, 0x04, c.dcr);
        w8(c.channel, 0x07, kStr);
        EXPECT_EQ(csr(c.channel), 0xE0);
        ASSERT_EQ(busTimes.size(), 1u) << "one charge per burst";
        EXPECT_EQ(busTimes[0], 10 * c.ps);
        // The tenth word lands at 0x4100 + 2 * 9 = 0x4112 and holds 0x500 + 9.
        EXPECT_EQ(bus().read16(0x4112), 0x509);
    }
}

// REQG 1 memory to memory: 100 words inside the CCR write, 100 unit times of bus time.
TEST_F(DmacTest, AutoRequestAtFullSpeedCompletesInsideTheWrite)
{
    fillWords(0x10000, 100, 0x1000);
    clearBytes(0x11000, 200);
    setup(2, kWord | 1, kMemUp | kDevUp, 100, 0x10000, 0x11000);
    w8(2, 0x07, kStr);
    EXPECT_EQ(csr(2), 0xE0);
    EXPECT_EQ(r16(2, 0x0A), 0);
    // Both addresses end one unit past the last word: 100 words are 200 bytes, or 0xC8.
    EXPECT_EQ(r32(2, 0x0C), 0x100C8u);
    EXPECT_EQ(r32(2, 0x14), 0x110C8u);
    EXPECT_EQ(totalBusTime(), 100u * 450000u);
    EXPECT_EQ(dmac.unitsTransferred(2), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bus().read16(0x11000 + 2 * uint32_t(i)), 0x1000 + i);
    EXPECT_FALSE(events.armed(2));
    EXPECT_EQ(terminalCounts, std::vector<int>{2});
}

TEST_F(DmacTest, SizesAndAddressDirections)
{
    bus().write32(0x5000, 0x11223344);
    bus().write32(0x5004, 0x55667788);
    clearBytes(0x5100, 16);
    setup(2, kLong | 1, kMemUp | kDevUp, 2, 0x5000, 0x5100);
    w8(2, 0x07, kStr);
    EXPECT_EQ(bus().read32(0x5104), 0x55667788u);
    // A long unit costs the same 450000 ps as a word. The sum is checked here because busTimes
    // goes on collecting during the transfers below.
    EXPECT_EQ(totalBusTime(), 2u * 450000u);

    // Bytes, memory counting down, device fixed: the last byte written wins.
    setup(2, kByte | 1, kMemDown, 3, 0x5003, 0x5200);
    // The bytes leave 0x5003, 0x5002 and 0x5001 in that order, as 0x44, 0x33 and 0x22, so 0x22
    // stays in the fixed destination. MAR ends at 0x5000, one below the last byte read.
    w8(2, 0x07, kStr);
    EXPECT_EQ(bus().read8(0x5200), 0x22);
    EXPECT_EQ(r32(2, 0x0C), 0x5000u);
    EXPECT_EQ(r32(2, 0x14), 0x5200u);

    // Device to memory without a device: from DAR to MAR.
    setup(2, kDirToMemory | kWord | 1, kMemUp | kDevUp, 2, 0x5300, 0x5000);
    w8(2, 0x07, kStr);
    EXPECT_EQ(bus().read32(0x5300), 0x11223344u);
}

// REQG 0: the channel paces itself, 64 units per 64 unit times.
TEST_F(DmacTest, AutoRequestLimitedRateMoves64UnitsPerStep)
{
    fillWords(0x6000, 100, 0);
    setup(2, kWord | 0, kMemUp | kDevUp, 100, 0x6000, 0x6400);
    w8(2, 0x07, kStr);
    EXPECT_EQ(dmac.unitsTransferred(2), 0u) << "nothing moves inside the write";
    // The start schedules its first step for the current time, so running for 0 ps is enough to
    // fire it.
    run(0);
    EXPECT_EQ(dmac.unitsTransferred(2), 64u);
    // The next step is due 64 * 450000 = 28800000 ps after the first. Stopping 1 ps short shows it
    // is not early, and the following run(1) moves the remaining 36 words.
    run(64 * 450000 - 1);
    EXPECT_EQ(dmac.unitsTransferred(2), 64u);
    run(1);
    EXPECT_EQ(dmac.unitsTransferred(2), 100u);
    EXPECT_EQ(csr(2), 0xE0);
    EXPECT_TRUE(busTimes.empty()) << "only a REQG 1 burst charges the CPU";
}

// REQG 2: one byte per request pulse from the device, and one per unit time while held.
TEST_F(DmacTest, ExternalRequestMovesOneBytePerPulse)
{
    clearBytes(0x7000, 8);
    setup(0, kDirToMemory | kByte | 2, kMemUp, 3, 0x7000, 0xE94007);
    w8(0, 0x25, 0x60);
    w8(0, 0x07, kStr | kInt);
    EXPECT_FALSE(events.armed(0)) << "request line low: the channel waits";
    run(10000000);
    EXPECT_EQ(dmac.unitsTransferred(0), 0u);

    dev0.input = {0xA1, 0xA2, 0xA3};
    // The byte moves within setRequest() itself, with no event run in between; the queue has to be
    // filled before the edge or the device has nothing to give.
    dmac.setRequest(0, 1);
    EXPECT_EQ(bus().read8(0x7000), 0xA1) << "the rising edge moves one byte at once";
    dmac.setRequest(0, 0);
    EXPECT_FALSE(events.armed(0));
    run(10000000);
    EXPECT_EQ(dmac.unitsTransferred(0), 1u);
    dmac.setRequest(0, 1);
    dmac.setRequest(0, 0);
    EXPECT_EQ(dmac.unitsTransferred(0), 2u);
    EXPECT_EQ(irq, 0);
    // The third edge brings MTC from 3 to 0, so completion, terminal count and interrupt all
    // happen inside this call.
    dmac.setRequest(0, 1);
    EXPECT_EQ(bus().read8(0x7002), 0xA3);
    EXPECT_EQ(csr(0), 0xE0);
    EXPECT_EQ(terminalCounts, std::vector<int>{0});
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(dmac.acknowledge(), 0x60);
}

TEST_F(DmacTest, ExternalRequestHeldHighMovesOneUnitPerUnitTime)
{
    setup(0, kDirToMemory | kByte | 2, kMemUp, 10, 0x7100, 0xE94007);
    dev0.input = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The line is already high when the channel starts, so there is no rising edge to move a unit
    // and the first one waits for the scheduled event.
    dmac.setRequest(0, 1);
    w8(0, 0x07, kStr);
    EXPECT_EQ(dmac.unitsTransferred(0), 0u) << "a high line starts at the next event";
    run(0);
    EXPECT_EQ(dmac.unitsTransferred(0), 1u);
    // Three more unit times of 2000000 ps add three bytes to the first one. Dropping the line
    // afterwards holds the count at 4 although six bytes are still queued.
    run(2000000 * 3);
    EXPECT_EQ(dmac.unitsTransferred(0), 4u);
    dmac.setRequest(0, 0);
    run(2000000 * 10);
    EXPECT_EQ(dmac.unitsTransferred(0), 4u);
}

// REQG 3: auto request first, then each rising edge also moves a unit.
TEST_F(DmacTest, AutoThenExternalRequest)
{
    setup(2, kWord | 3, kMemUp | kDevUp, 200, 0x8000, 0x8400);
    w8(2, 0x07, kStr);
    run(0);
    EXPECT_EQ(dmac.unitsTransferred(2), 64u);
    // The edge adds one unit to the 64 of the automatic step, without waiting for the next step.
    // Releasing the line then stops the channel with 135 of its 200 words left.
    dmac.setRequest(2, 1);
    EXPECT_EQ(dmac.unitsTransferred(2), 65u);
    dmac.setRequest(2, 0);
    EXPECT_FALSE(events.armed(2)) << "a falling line stops the channel";
}

TEST_F(DmacTest, RequestLineIgnoredWithoutExternalMode)
{
    setup(2, kWord | 0, kMemUp | kDevUp, 200, 0x8000, 0x8400);
    w8(2, 0x07, kStr);
    dmac.setRequest(2, 1);
    // In REQG 0 the edges neither move a unit nor cancel the step that the start scheduled;
    // compare REQG 3 above, where the falling edge disarms it.
    dmac.setRequest(2, 0);
    EXPECT_EQ(dmac.unitsTransferred(2), 0u);
    EXPECT_TRUE(events.armed(2));
}

// A device that is not ready leaves counters and addresses alone; the next step retries.
TEST_F(DmacTest, NotReadyDeviceLeavesTheUnitUntransferred)
{
    // Memory to device, device full.
    bus().write16(0x9000, 0x4142);
    setup(3, kByte | 0, kMemUp, 2, 0x9000, 0xE92003);
    dev3.room = 0;
    w8(3, 0x07, kStr);
    run(0);
    EXPECT_EQ(r16(3, 0x0A), 2);
    EXPECT_EQ(r32(3, 0x0C), 0x9000u);
    EXPECT_EQ(dmac.unitsTransferred(3), 0u);
    EXPECT_TRUE(events.armed(3)) << "tried again at the next step";
    // room limits the total output, not the bytes per step. The retry comes 64 unit times later,
    // moves 0x41, is refused on 0x42 and so leaves MTC at 1.
    dev3.room = 1;
    run(64 * 50000);
    EXPECT_EQ(dev3.output, std::vector<uint8_t>{0x41});
    EXPECT_EQ(r16(3, 0x0A), 1);
    dev3.room = 2;
    run(64 * 50000);
    EXPECT_EQ(dev3.output, (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(csr(3), 0xE0);

    // Device to memory at full speed, nothing ready: the burst stops without charging.
    busTimes.clear();
    // dev1 has no input yet, so dmaRead() returns -1 on the first unit. The channel stays active
    // with CSR 0x08 and schedules a retry instead of spinning inside the CCR write.
    setup(1, kDirToMemory | kByte | 1, kMemUp, 4, 0x9100, 0x123456);
    w8(1, 0x07, kStr);
    EXPECT_EQ(csr(1), 0x08);
    EXPECT_TRUE(busTimes.empty());
    EXPECT_TRUE(events.armed(1));
    dev1.input = {7, 8, 9, 10};
    run(64 * 450000);
    EXPECT_EQ(bus().read32(0x9100), 0x0708090Au);
    EXPECT_EQ(csr(1), 0xE0);
}

// Array chaining: BAR points at {MAR, MTC} entries; BTC counts the entries left.
TEST_F(DmacTest, ArrayChainRunsEveryEntry)
{
    const uint32_t table = 0xA000;
    const uint32_t src[3] = {0xA100, 0xA200, 0xA300};
    const uint16_t len[3] = {3, 1, 2};
    // An entry takes 6 bytes, a 4-byte address and a 2-byte count. Each source block starts at a
    // different multiple of 0x100, so the copied values show which entry they came from.
    for (int i = 0; i < 3; ++i) {
        bus().write32(table + 6 * uint32_t(i), src[i]);
        bus().write16(table + 6 * uint32_t(i) + 4, len[i]);
        fillWords(src[i], len[i], uint16_t(0x100 * (i + 1)));
    }
    clearBytes(0xA400, 16);
    // MTC and MAR are left at 0 because the start loads them from the first entry. DAR is not
    // reloaded, so the three blocks land one behind the other from 0xA400.
    setup(2, kWord | kArrayChain | 1, kMemUp | kDevUp, 0, 0, 0xA400);
    w32(2, 0x1C, table);
    w16(2, 0x1A, 3);
    w8(2, 0x07, kStr);
    EXPECT_EQ(csr(2), 0xE0);
    const uint16_t expect[6] = {0x100, 0x101, 0x102, 0x200, 0x300, 0x301};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bus().read16(0xA400 + 2 * uint32_t(i)), expect[i]) << i;
    EXPECT_EQ(r16(2, 0x1A), 0);
    // BAR ends behind the last entry, 3 * 6 = 18 bytes on. The bus time below covers the six words
    // alone; reading the table adds no charge.
    EXPECT_EQ(r32(2, 0x1C), table + 18);
    EXPECT_EQ(totalBusTime(), 6u * 450000u);
}

// Linked chaining: each link is {MAR, MTC, next link}; a next link of 0 ends the chain.
TEST_F(DmacTest, LinkedChainFollowsLinksToTheEnd)
{
    const uint32_t a = 0xB000, b = 0xB800;
    writeLink(a, 0xB100, 2, b);
    writeLink(b, 0xB200, 1, 0);
    fillWords(0xB100, 2, 0x11);
    fillWords(0xB200, 1, 0x22);
    clearBytes(0xB400, 8);
    // BTC is not written here: the zero link ends the chain, not a count. BAR follows the links
    // from a to b and finally holds that 0.
    setup(2, kWord | kLinkChain | 1, kMemUp | kDevUp, 0, 0, 0xB400);
    w32(2, 0x1C, a);
    w8(2, 0x07, kStr);
    EXPECT_EQ(csr(2), 0xE0);
    EXPECT_EQ(bus().read16(0xB400), 0x11);
    EXPECT_EQ(bus().read16(0xB402), 0x12);
    EXPECT_EQ(bus().read16(0xB404), 0x22);
    EXPECT_EQ(r32(2, 0x1C), 0u);
}

// CNT at a block's end: MAR = BAR, MTC = BTC, BTC bit and an interrupt; the channel goes on.
TEST_F(DmacTest, ContinueModeReloadsFromBaseRegisters)
{
    fillWords(0xC000, 2, 0x40);
    fillWords(0xC100, 3, 0x50);
    clearBytes(0xC200, 10);
    setup(2, kWord | 0, kMemUp | kDevUp, 2, 0xC000, 0xC200);
    w32(2, 0x1C, 0xC100);
    w16(2, 0x1A, 3);
    w8(2, 0x25, 0x70);
    w8(2, 0x07, kStr | kCnt | kInt);
    run(0);
    // The second block ends the channel because the single reload used up CNT, which reads back as
    // 0 below.
    EXPECT_EQ(csr(2), 0xE0 | 0x00) << "both blocks in one 64-unit step";
    EXPECT_EQ(irqChanges.front(), 1);
    // DAR runs on across the reload: two words, then three, put the last one, 0x52, at 0xC200 + 2
    // * 4.
    EXPECT_EQ(bus().read16(0xC208), 0x52);
    EXPECT_EQ(r8(2, 0x07) & kCnt, 0);
}

TEST_F(DmacTest, ContinueModeRaisesBlockCompleteBetweenBlocks)
{
    fillWords(0xC000, 70, 0);
    // The first block is exactly one 64-unit step, so run(0) stops right at the boundary, after
    // the reload and before any of the second block. CSR 0x48 is BTC 0x40 plus ACT 0x08.
    setup(2, kWord | 0, kMemUp | kDevUp, 64, 0xC000, 0xC400);
    w32(2, 0x1C, 0xC080);
    w16(2, 0x1A, 6);
    w8(2, 0x07, kStr | kCnt | kInt);
    run(0);
    EXPECT_EQ(csr(2), 0x48) << "BTC set, still active";
    EXPECT_EQ(r32(2, 0x0C), 0xC080u);
    EXPECT_EQ(r16(2, 0x0A), 6);
    EXPECT_EQ(irq, 1);
}

// A pulse of the request line does what raising and releasing it does, in every REQG mode,
// also when the pulse completes the channel.
TEST_F(DmacTest, RequestPulseMatchesRaiseThenRelease)
{
    // What both ways of driving the line must leave behind. earliest is included so that a
    // difference in the scheduled time shows even when armed agrees.
    struct Outcome {
        uint32_t units, mar;
        uint16_t mtc;
        uint8_t csr;
        bool armed;
        uint64_t earliest;
        bool operator==(const Outcome &) const = default;
    };
    auto runPulses = [this](uint8_t reqg, bool pulse) {
        // SetUp() runs again so that each run starts with cleared events and a newly initialised
        // controller. Units are compared as a difference from before, so a counter carried over
        // does no harm.
        SetUp();
        const uint32_t before = dmac.unitsTransferred(0);
        clearBytes(0x7000, 4);
        setup(0, kDirToMemory | kByte | reqg, kMemUp, 3, 0x7000, 0xE94007);
        dev0.input = {0xB1, 0xB2, 0xB3, 0xB4};
        w8(0, 0x07, kStr);
        // Four pulses for three bytes: in REQG 2 the third completes the channel and the fourth
        // reaches one that is already finished. No events run here, so only the calls themselves
        // can change the outcome.
        for (int i = 0; i < 4; ++i) {
            if (pulse) {
                dmac.pulseRequest(0);
            } else {
                dmac.setRequest(0, 1);
                dmac.setRequest(0, 0);
            }
        }
        return Outcome{dmac.unitsTransferred(0) - before, dmac.registers(0).mar, dmac.registers(0).mtc, csr(0),
                       events.armed(0), events.earliest};
    };
    for (uint8_t reqg = 0; reqg < 4; ++reqg) {
        Outcome pair = runPulses(reqg, false);
        Outcome pulse = runPulses(reqg, true);
        EXPECT_TRUE(pair == pulse) << "REQG " << int(reqg);
        // Equality alone would also hold if neither way moved anything, so REQG 2 is checked
        // against a fixed result too.
        if (reqg == 2) {
            EXPECT_EQ(pulse.csr, 0xE0) << "three pulses end the 3-byte channel";
        }
    }
}

} // namespace
} // namespace dmatest
