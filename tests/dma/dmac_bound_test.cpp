// Transfers that would never end or that restart the controller from inside a transfer.
#include "tests/dma/dmac_fixture.h"
#include "machine/core_interface.h"
#include "machine/machine.h"

namespace dmatest {
namespace {

// Two links pointing at each other: a REQG 1 start moves one capped burst, then the
// channel goes on 64 units per 64 unit times through its event.
TEST_F(DmacTest, CircularLinkedChainIsCappedPerBurst)
{
    const uint32_t a = 0xE000, b = 0xE010;
    writeLink(a, 0xE100, 3, b);
    writeLink(b, 0xE200, 2, a);
    setup(2, kWord | kLinkChain | 1, kMemUp | kDevUp, 0, 0, 0xE400);
    w32(2, 0x1C, a);
    w8(2, 0x07, kStr);
    EXPECT_EQ(dmac.unitsTransferred(2), x68k::Dmac::kBurstCap);
    EXPECT_EQ(csr(2), 0x08) << "still active";
    ASSERT_EQ(busTimes.size(), 1u);
    EXPECT_EQ(busTimes[0], uint64_t(x68k::Dmac::kBurstCap) * 450000u);
    ASSERT_TRUE(events.armed(2));
    EXPECT_EQ(events.slots[2].due, events.now) << "it continues at the next event";
    run(0);
    EXPECT_EQ(dmac.unitsTransferred(2), x68k::Dmac::kBurstCap + 64);
    run(64 * 450000);
    EXPECT_EQ(dmac.unitsTransferred(2), x68k::Dmac::kBurstCap + 128);
    w8(2, 0x07, kSab);
    EXPECT_EQ(csr(2), 0x90);
    EXPECT_FALSE(events.armed(2));
}

// Each unit writes STR into the channel's own CCR. Without a guard every unit would run a
// nested burst inside the last one, 65,535 deep.
TEST_F(DmacTest, TransferIntoItsOwnControlRegisterStaysFlat)
{
    bus().write16(0xE800, uint16_t(0x00 << 8 | kStr)); // SCR 0, CCR STR
    setup(2, kWord | 1, 0, 0xFFFF, 0xE800, 0xE84086);
    w8(2, 0x07, kStr);
    EXPECT_EQ(dmac.unitsTransferred(2), 0xFFFFu);
    EXPECT_EQ(csr(2), 0xE0);
    EXPECT_FALSE(events.armed(2));
    EXPECT_EQ(totalBusTime(), 0xFFFFull * 450000u);
}

// Channel 2 restarts channel 3 and channel 3 restarts channel 2 from inside their transfers;
// every restart made from inside a transfer is due one unit time later, so machine time
// moves on while they keep each other busy.
TEST_F(DmacTest, ChannelsRestartingEachOtherLetTimeAdvance)
{
    // Circular chains so that neither channel ever runs out.
    const uint32_t l2 = 0xF000, l3 = 0xF010;
    writeLink(l2, 0xF100, 1, l2);
    writeLink(l3, 0xF200, 1, l3);
    bus().write16(0xF100, uint16_t(0x00 << 8 | kStr)); // restarts the other channel
    bus().write16(0xF200, uint16_t(0x00 << 8 | kStr));
    setup(2, kWord | kLinkChain | 0, 0, 0, 0, 0xE840C6); // DAR: channel 3's SCR/CCR
    w32(2, 0x1C, l2);
    setup(3, kWord | kLinkChain | 0, 0, 0, 0, 0xE84086); // DAR: channel 2's SCR/CCR
    w32(3, 0x1C, l3);
    w8(2, 0x07, kStr);
    w8(3, 0x07, kStr);
    uint64_t start = events.now;
    int fired = 0;
    while (fired < 1000 && events.earliest != x68k::kIdle) {
        run(events.earliest - events.now);
        ++fired;
    }
    EXPECT_GT(events.now, start + 100 * 50000) << "time moves on";
    EXPECT_GT(dmac.unitsTransferred(2) + dmac.unitsTransferred(3), 1000u);
}

// A device that raises its request line again from inside its own dmaRead is served at the
// channel's next step rather than inside the running unit.
struct EagerDevice : x68k::DmaDevice {
    x68k::Dmac *dmac = nullptr;
    int calls = 0;
    int depth = 0, deepest = 0;
    int dmaRead() override
    {
        ++calls;
        ++depth;
        deepest = depth > deepest ? depth : deepest;
        dmac->setRequest(0, 0);
        dmac->setRequest(0, 1);
        --depth;
        return 0x5A;
    }
    bool dmaWrite(uint8_t) override { return true; }
};

TEST(DmacAlone, RequestRaisedInsideTheDeviceAccessIsNotNested)
{
    x68k::EventTable events;
    events.clear();
    x68k::Dmac dmac;
    EagerDevice dev;
    dev.dmac = &dmac;
    x68k::DmaDevice *const peers[4] = {&dev, nullptr, nullptr, nullptr};
    auto memory = std::make_unique<x68k::MemoryBus>();
    dmac.init(&events, memory.get(), x68k::Dmac::Callbacks{}, peers);
    x68k::MemoryBus &bus = *memory;
    bus.mapDevice(0xE84000, 0xE85FFF, &dmac);
    bus.write8(0xE84005, kDirToMemory | kByte | 2);
    bus.write8(0xE84006, kMemUp);
    bus.write16(0xE8400A, 1000);
    bus.write32(0xE8400C, 0x20000);
    bus.write8(0xE84007, kStr);
    dmac.setRequest(0, 1);
    EXPECT_EQ(dev.calls, 1);
    EXPECT_EQ(dev.deepest, 1);
    ASSERT_TRUE(events.armed(0));
    EXPECT_EQ(events.slots[0].due, 2000000u) << "the next unit at the next step";
}

} // namespace
} // namespace dmatest
