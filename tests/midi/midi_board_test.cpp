// The MIDI board on its own event table: transmit pacing, message assembly, timers, interrupts.
#include <vector>

#include <gtest/gtest.h>

#include "machine/devices/midi_board.h"
#include "tests/support/event_runner.h"

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives an emulated MIDI board through register writes and checks what reaches the host and when.
// Tests pick a register group, write data or timer registers, then move emulated time by running
// the event table; the writes themselves take no time. Transmitted bytes pass through a FIFO and a
// paced serial line into a message assembler, whose complete messages arrive at a callback and are
// logged with their time. The interrupt line is logged the same way, so tests can compare exact
// instants. One time unit is a picosecond, so 1 us is 1,000,000 units.
constexpr uint64_t kUs = 1000000ull;
constexpr uint64_t kMs = 1000 * kUs;

struct Sent {
    uint64_t at;
    Bytes bytes;
};

class MidiBoardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must be set before the board can send, because the host callback has no context argument
        // and finds the fixture through this pointer.
        self = this;
        ops.midi_out = &MidiBoardTest::midiOut;
        board.init(&events, &ops, x68k::Signal{&MidiBoardTest::irqSignal, this}, &MidiBoardTest::isConnected);
    }

    // Copies the bytes and stamps them with the event table's time, so a test can check pacing as
    // well as content.
    static void midiOut(const uint8_t *bytes, int32_t length)
    {
        self->sent.push_back({self->events.currentTime(), Bytes(bytes, bytes + length)});
    }
    static int isConnected() { return self->connected ? 1 : 0; }
    static void irqSignal(void *t, int level)
    {
        auto *me = static_cast<MidiBoardTest *>(t);
        me->irq = level;
        me->irqEdges.push_back({me->events.currentTime(), level});
    }

    void reg(int n, uint8_t v) { board.writeRegister(n, v); }
    // Registers 4 to 7 depend on the group chosen through register 1, while 0 to 3 answer whatever
    // group is selected. The group stays selected afterwards.
    void group(int g, int n, uint8_t v)
    {
        reg(1, uint8_t(g));
        reg(n, v);
    }
    uint8_t read(int g, int n)
    {
        reg(1, uint8_t(g));
        return board.readRegister(n);
    }
    void enableTransmit()
    {
        group(4, 4, 0x08); // TRR: 8 data bits at the MIDI rate
        group(4, 5, 0x00); // TMR
        group(5, 5, 0x01); // TCR: transmit enable
    }
    // Bit 7 means the FIFO is empty, bit 6 that it has room, bit 0 that a byte is on the line.
    // Selects group 5 as a side effect.
    uint8_t tsr() { return read(5, 4); }
    // Writes each byte to TDR as soon as the FIFO has room, letting time run meanwhile.
    void send(const Bytes &bytes)
    {
        reg(1, 5);
        for (uint8_t b : bytes) {
            // Both values have bit 6 clear, so the FIFO is full and events must run to free a
            // place. With transmit disabled nothing leaves the FIFO, so the bytes must then fit in
            // it.
            while (board.readRegister(4) == 0x00 || board.readRegister(4) == 0x01)
                runNext(events);
            board.writeRegister(6, b);
        }
    }
    // At most 17 bytes can be pending after a send, 16 in the FIFO and one on the line. At 320 us
    // each they need 5.44 ms.
    void drain() { runFor(events, 20 * kMs); }
    std::vector<Bytes> messages() const
    {
        std::vector<Bytes> out;
        for (const Sent &s : sent)
            out.push_back(s.bytes);
        return out;
    }

    static MidiBoardTest *self;
    x68k::EventTable events;
    x68k_host_ops ops{};
    x68k::MidiBoard board;
    bool connected = true;
    // Starts at a level the board does not signal, so an expected 0 proves that the line was
    // really driven low.
    int irq = -1;
    std::vector<std::pair<uint64_t, int>> irqEdges;
    std::vector<Sent> sent;
};

MidiBoardTest *MidiBoardTest::self = nullptr;

TEST_F(MidiBoardTest, NoteGoesOutWhenItsLastByteHasBeenSent)
{
    enableTransmit();
    EXPECT_EQ(tsr(), 0xC0);
    uint64_t t0 = events.now;
    send({0x90, 0x3C, 0x64});
    EXPECT_EQ(tsr(), 0x41); // two bytes waiting, one on the line
    // Each byte takes 320 us, so three end at 960 us. One tick earlier the message must still be
    // incomplete.
    runUntil(events, t0 + 960 * kUs - 1);
    EXPECT_TRUE(sent.empty());
    runUntil(events, t0 + 960 * kUs);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at, t0 + 960 * kUs);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(tsr(), 0xC0);
    send({0x3C, 0x40}); // running status
    drain();
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x40}}));
}

TEST_F(MidiBoardTest, FifoHoldsSixteenBytes)
{
    enableTransmit();
    reg(1, 5);
    for (int i = 0; i < 17; ++i)
        board.writeRegister(6, uint8_t(0xF8)); // the first goes on the line at once
    EXPECT_EQ(tsr(), 0x01); // full, transmitting
    board.writeRegister(6, 0xFE); // lost
    drain();
    EXPECT_EQ(sent.size(), 17u);
    for (const Sent &s : sent)
        EXPECT_EQ(s.bytes, Bytes{0xF8});
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].at - sent[i - 1].at, 320 * kUs);
}

TEST_F(MidiBoardTest, AssemblyCases)
{
    struct Case {
        const char *what;
        Bytes in;
        std::vector<Bytes> out;
    } cases[] = {
        {"real time inside a note", {0x90, 0xF8, 0x3C, 0x64}, {{0xF8}, {0x90, 0x3C, 0x64}}},
        {"real time inside a system exclusive", {0xF0, 0x41, 0xFE, 0x10, 0xF7}, {{0xFE}, {0xF0, 0x41, 0x10, 0xF7}}},
        {"status abandons a note", {0x90, 0x3C, 0xB0, 0x07, 0x64}, {{0xB0, 0x07, 0x64}}},
        {"program change has one data byte", {0xC3, 0x05, 0x06}, {{0xC3, 0x05}, {0xC3, 0x06}}},
        {"data without status is ignored", {0x3C, 0x40, 0x80, 0x3C, 0x00}, {{0x80, 0x3C, 0x00}}},
        {"system common clears running status", {0x90, 0x3C, 0x64, 0xF3, 0x02, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}, {0xF3, 0x02}}},
        {"song position", {0xF2, 0x01, 0x02}, {{0xF2, 0x01, 0x02}}},
        {"tune request alone", {0xF6}, {{0xF6}}},
        {"system exclusive abandoned by a status", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"end of exclusive alone", {0xF7}, {{0xF7}}},
    };
    enableTransmit();
    for (const Case &c : cases) {
        sent.clear();
        send(c.in);
        drain();
        EXPECT_EQ(messages(), c.out) << c.what;
        // Without this, the C3 left by the program change case would turn the next case's stray 3C
        // into a message. The log is cleared before the next comparison, so the F6 itself does not
        // count.
        send({0xF6}); // leaves no running status behind
        drain();
    }
}

TEST_F(MidiBoardTest, SystemExclusiveLengthBoundary)
{
    enableTransmit();
    // F0 and F7 add two bytes, so 4,094 data bytes make 4,096 in total and 4,095 make 4,097. The
    // note that follows shows that the assembler recovers after a dropped message.
    for (int data : {4094, 4095}) {
        sent.clear();
        Bytes sysex{0xF0};
        for (int i = 0; i < data; ++i)
            sysex.push_back(uint8_t(i & 0x7F));
        sysex.push_back(0xF7);
        send(sysex);
        send({0x90, 0x40, 0x7F});
        drain();
        if (data == 4094) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].bytes, sysex);
            EXPECT_EQ(sent[0].bytes.size(), 4096u);
        } else {
            ASSERT_EQ(sent.size(), 1u) << "a 4,097-byte exclusive is dropped";
        }
        EXPECT_EQ(sent.back().bytes, (Bytes{0x90, 0x40, 0x7F}));
    }
}

TEST_F(MidiBoardTest, NothingIsSentWithoutAModuleOrTheRightLineFormat)
{
    enableTransmit();
    connected = false;
    send({0x90, 0x3C, 0x64});
    drain();
    EXPECT_TRUE(sent.empty());
    connected = true;
    group(4, 4, 0x00); // TRR
    reg(1, 5);
    board.writeRegister(6, 0x90);
    // Still empty and idle: with this line format the byte is discarded, not queued for later.
    EXPECT_EQ(tsr(), 0xC0);
    group(4, 4, 0x08);
    group(4, 5, 0x02); // TMR
    reg(1, 5);
    board.writeRegister(6, 0x90);
    EXPECT_EQ(tsr(), 0xC0);
    drain();
    EXPECT_TRUE(sent.empty());
    ops.midi_out = nullptr;
    // Also puts back the TMR value of 0 that the previous step changed, without which the byte
    // would never get as far as the host slot.
    enableTransmit();
    send({0xF8});
    drain(); // no host slot: nothing to call
}

TEST_F(MidiBoardTest, TransmitDisabledHoldsTheFifo)
{
    group(4, 4, 0x08);
    group(4, 5, 0x00);
    send({0x90, 0x3C, 0x64});
    drain();
    EXPECT_TRUE(sent.empty());
    // Room but not empty, and nothing on the line.
    EXPECT_EQ(tsr(), 0x40);
    group(5, 5, 0x01);
    drain();
    EXPECT_EQ(messages(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
    send({0x90, 0x3C});
    group(5, 5, 0x81); // empties the FIFO
    // Bit 0 is masked out because the 90 may still be on the line; emptying the FIFO concerns
    // waiting bytes.
    EXPECT_EQ(tsr() & 0xC0, 0xC0);
    EXPECT_EQ(board.isr() & 0x40, 0x40);
}

TEST_F(MidiBoardTest, GeneralTimerInterruptAndVector)
{
    group(0, 4, 0x60); // vector base
    group(0, 6, 0x80); // IER: general timer
    group(0, 5, 0x02); // IMR: interrupts on
    EXPECT_EQ(irq, 0);
    // The low part is twice the number of the active interrupt bit: 7 gives 0x0E for the general
    // timer, 6 gives 0x0C for transmit empty. With none active it is 0x10.
    EXPECT_EQ(board.readRegister(0), 0x70); // none active
    uint64_t t0 = events.now;
    group(8, 4, 125);
    group(8, 5, 0x80); // start, 125 x 8 us
    runUntil(events, t0 + kMs - 1);
    EXPECT_EQ(irq, 0);
    runUntil(events, t0 + kMs);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(board.readRegister(0), 0x6E);
    EXPECT_EQ(board.vector(), 0x6E);
    reg(3, 0x80);
    EXPECT_EQ(irq, 0);
    // The timer reloads itself, so a second interrupt comes one period later without another
    // start. It shows as a new edge because the write to register 3 cleared the first.
    runUntil(events, t0 + 2 * kMs);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(irqEdges.back().first, t0 + 2 * kMs);
    reg(3, 0x80);
    group(8, 4, 0);
    group(8, 5, 0x80); // GTR 0 stops it
    runFor(events, 10 * kMs);
    EXPECT_EQ(irq, 0);
}

TEST_F(MidiBoardTest, TransmitEmptyInterrupt)
{
    enableTransmit();
    group(0, 6, 0x40);
    group(0, 5, 0x02);
    EXPECT_EQ(irq, 1); // the FIFO is empty after reset
    EXPECT_EQ(board.readRegister(0), 0x0C);
    // The first byte moves to the line and the second stays in the FIFO, which drops the interrupt
    // without a write to register 3.
    send({0xF8, 0xF8});
    EXPECT_EQ(irq, 0);
    runNext(events); // first byte out, second on the line
    EXPECT_EQ(irq, 1);
}

TEST_F(MidiBoardTest, MidiClockCounters)
{
    group(0, 6, 0x08); // IER: clock counter wrapped
    group(0, 5, 0x02);
    reg(3, 0xFF);
    uint64_t t0 = events.now;
    // 2500 x 8 us is 20 ms. The value is split into 0xC4 and 0x09, and the high byte goes last
    // because that write restarts the clock.
    group(8, 6, uint8_t(2500 & 0xFF));
    group(8, 7, uint8_t(2500 >> 8)); // 20 ms, restarts the clock
    runUntil(events, t0 + 255 * 20 * kMs);
    EXPECT_EQ(read(7, 4), 255);
    EXPECT_EQ(irq, 0);
    runUntil(events, t0 + 256 * 20 * kMs);
    EXPECT_EQ(irq, 1);
    EXPECT_EQ(read(7, 4), 0);
}

TEST_F(MidiBoardTest, ClickAndCountdownCounters)
{
    group(8, 6, 125);
    group(8, 7, 0); // 1 ms periods
    group(6, 7, 0x83); // CDR 3, click counter 3
    group(7, 5, 0x02); // divisor 2
    reg(3, 0xFF);
    runFor(events, 3 * kMs - 1);
    // This test writes no IER, so the flag is seen to rise without being enabled as an interrupt.
    EXPECT_EQ(board.isr() & 0x02, 0x00);
    runFor(events, 1);
    EXPECT_EQ(board.isr() & 0x02, 0x02); // three periods
    // Reads 3 again after running out, so it has been reloaded.
    EXPECT_EQ(board.clickCounter(), 3);

    group(7, 6, 5);
    group(7, 7, 0); // SPR 5
    group(7, 5, 0x12); // countdown 0, divisor 2
    EXPECT_EQ(board.countdown(), 0);
    group(7, 5, 0x22); // + SPR
    EXPECT_EQ(board.countdown(), 5);
    reg(3, 0xFF);
    // Five events take the count from 5 to 0 without raising the flag; reaching 0 is not enough,
    // and the sixth event raises it.
    for (int i = 0; i < 5; ++i) {
        runNext(events);
        EXPECT_EQ(board.isr() & 0x04, 0) << i;
    }
    runNext(events); // the event that finds it at 0
    EXPECT_EQ(board.isr() & 0x04, 0x04);
    group(6, 7, 0x01);
    group(0, 5, 0x08); // IMR bit 3 silences the click
    reg(3, 0xFF);
    runFor(events, 10 * kMs);
    EXPECT_EQ(board.isr() & 0x02, 0);
}

TEST_F(MidiBoardTest, RegisterGroupOneWithBitSevenResets)
{
    enableTransmit();
    group(0, 6, 0xFF);
    group(0, 5, 0x02);
    send({0x90, 0x3C});
    reg(1, 0x80);
    EXPECT_EQ(board.readRegister(1), 0);
    // The emptied FIFO raises its flag again, yet the line stays low because the reset also
    // cleared the interrupt enables.
    EXPECT_EQ(board.isr(), 0x40);
    EXPECT_EQ(irq, 0);
    EXPECT_EQ(tsr(), 0xC0);
    enableTransmit();
    // Had 90 3C survived the reset, this byte would complete a note.
    send({0x64});
    drain();
    EXPECT_TRUE(sent.empty()); // the byte on the line, the FIFO and the assembler are gone
    EXPECT_EQ(board.readRegister(2), 0x40);
    // Resets and selects group 5 in one write: bit 7 is the reset, the low bits are the group.
    reg(1, 0x85);
    EXPECT_EQ(board.readRegister(1), 5);
    EXPECT_EQ(board.readWord(0xD01, 0xFFFF), 0xFF05);
    EXPECT_EQ(board.readWord(0xD08, 0xFFFF), 0xFFFF);
    // Had this been accepted, group 3 would be selected instead of 5.
    board.writeWord(0xD01, 0x0003, 0xFF00); // without the low byte: ignored
    EXPECT_EQ(board.readRegister(1), 5);
}

} // namespace
