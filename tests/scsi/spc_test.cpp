// The SCSI protocol controller and the board window, with disk and CD-ROM targets behind them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/devices/scsi_board.h"
#include "machine/devices/scsi_target.h"
#include "machine/devices/spc.h"
#include "tests/support/disk_fixture.h"

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

// The order matters, because the values are the register numbers given to the controller. TEMP is
// 11, the same number as its word in the board window.
enum Reg { BDID = 0, SCTL, SCMD, TMOD, INTS, PSNS, SSTS, SERR, PCTL, MBC, DREG, TEMP, TCH, TCM, TCL };
enum : uint8_t { kSelect = 0x20, kTransfer = 0x80, kResetAck = 0xC0, kSetAck = 0xE0, kBusReset = 0x10 };

// The index in targets is the SCSI ID. The seven targets take IDs 0 to 6, and the controller
// itself starts as ID 7.
class SpcTest : public DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        for (auto &t : targets)
            t.init(&ops);
        spc.init(targets, x68k::Signal{&SpcTest::irqSignal, this});
        board.setSpc(&spc);
    }

    static void irqSignal(void *t, int level) { static_cast<SpcTest *>(t)->irq = level; }

    void w(int r, uint8_t v) { spc.writeRegister(r, v); }
    uint8_t r(int reg) { return spc.readRegister(reg); }
    // The transfer counter has 24 bits, written high byte first: 1,024 goes in as 0x00, 0x04,
    // 0x00.
    void counter(uint32_t n)
    {
        w(TCH, uint8_t(n >> 16));
        w(TCM, uint8_t(n >> 8));
        w(TCL, uint8_t(n));
    }
    // Bits of INTS are cleared by writing ones to them, so 0xFF clears whatever is pending.
    void clearInts() { w(INTS, 0xFF); }

    bool select(int id)
    {
        // TEMP holds the target's bit together with the controller's own bit 7; ID 5 gives 0xA0.
        // Success is INTS equal to 0x10, command complete, and it is cleared so that the next
        // check sees its own interrupt.
        w(TEMP, uint8_t(0x80 | 1 << id));
        w(SCMD, kSelect);
        bool ok = r(INTS) == 0x10;
        clearInts();
        return ok;
    }
    // A TRANSFER of the given bytes in an output phase through DREG.
    void transferOut(int phase, const Bytes &bytes)
    {
        // PCTL has to name the phase the target is in, and the counter has to be loaded, before
        // the command starts the transfer. Completion is raised once the counted bytes have gone.
        w(PCTL, uint8_t(phase));
        counter(uint32_t(bytes.size()));
        w(SCMD, kTransfer);
        for (uint8_t b : bytes)
            w(DREG, b);
        EXPECT_EQ(r(INTS) & 0x10, 0x10);
        clearInts();
    }
    // A TRANSFER of n bytes in an input phase through DREG, emptying the FIFO as it fills.
    Bytes transferIn(int phase, uint32_t n)
    {
        w(PCTL, uint8_t(phase));
        counter(n);
        w(SCMD, kTransfer);
        Bytes out;
        // Bit 0 of SSTS means that the FIFO is empty. Stopping there turns a stalled transfer into
        // a short result instead of an endless loop.
        while (out.size() < n && !(r(SSTS) & 0x01))
            out.push_back(r(DREG));
        EXPECT_EQ(r(INTS) & 0x10, 0x10);
        clearInts();
        return out;
    }
    // Status and message phases, then the release of the bus: returns the status byte.
    int finish()
    {
        // The low three bits of PSNS are the bus phase, and 3 is status. If a data phase is still
        // unfinished, this gives -1, which no caller expects.
        if ((r(PSNS) & 7) != 3)
            return -1;
        Bytes status = transferIn(3, 1);
        EXPECT_EQ(r(PSNS), 0x8F); // message in, REQ
        Bytes message = transferIn(7, 1);
        EXPECT_EQ(message, Bytes{0x00});
        // 0x4F is ACK, BSY and the message-in phase, with REQ gone. The controller holds ACK after
        // the message byte, so the target stays on the bus until Reset ACK is written. That raises
        // 0x20, disconnected.
        EXPECT_EQ(r(PSNS), 0x4F); // ACK pending
        w(SCMD, kResetAck);
        EXPECT_EQ(r(INTS), 0x20);
        EXPECT_EQ(r(PSNS), 0x00);
        EXPECT_EQ(spc.selected(), -1);
        clearInts();
        return status.size() == 1 ? status[0] : -1;
    }

    x68k::ScsiTarget targets[7];
    x68k::Spc spc;
    x68k::ScsiBoard board;
    // It starts at neither level, so the 0 seen in the reset test shows that the set-up itself
    // drove the line.
    int irq = -1;
};

TEST_F(SpcTest, ResetState)
{
    EXPECT_EQ(r(BDID), 0x80);
    EXPECT_EQ(r(SCTL), 0x80);
    EXPECT_EQ(r(INTS), 0x00);
    EXPECT_EQ(r(PSNS), 0x00);
    EXPECT_EQ(r(SSTS), 0x05); // counter 0, FIFO empty
    EXPECT_EQ(irq, 0);
    // BDID takes a number and reads back as a bit: 3 becomes 1 << 3 = 0x08, as ID 7 reads 0x80
    // after reset.
    w(BDID, 3);
    EXPECT_EQ(r(BDID), 0x08);
}

TEST_F(SpcTest, SelectionFindsTheLowestOtherId)
{
    targets[0].attach(makeImage(dir + "/d0.hds", 64 * 512).c_str());
    w(TEMP, 0x81);
    w(SCMD, kSelect);
    EXPECT_EQ(r(INTS), 0x10);
    EXPECT_EQ(spc.selected(), 0);
    EXPECT_EQ(r(SSTS) & 0xE0, 0x80);
    EXPECT_EQ(r(PSNS), 0x8A); // command phase, REQ and BSY
    // A bus reset ends the connection on both sides: the controller forgets its target, and the
    // target returns to bus free.
    w(SCMD, kBusReset);
    EXPECT_EQ(spc.selected(), -1);
    EXPECT_EQ(targets[0].phase(), x68k::ScsiTarget::kBusFree);
    clearInts();

    // The counter serves as the selection timer here. TCL held 100 and reads 0 afterwards, so the
    // time ran out, while the top bits of SSTS (0xA0) show the selection still pending.
    counter(100);
    w(TEMP, 0x80); // only the controller's own ID
    w(SCMD, kSelect);
    EXPECT_EQ(r(INTS), 0x04);
    EXPECT_EQ(r(SSTS) & 0xE0, 0xA0);
    EXPECT_EQ(r(TCL), 0);
    w(TEMP, 0x82); // ID 1 holds no image
    counter(5);
    w(INTS, 0x04); // clearing the time-out retries the selection
    // ID 1 fails as well, so the same bit comes back. Without the retry INTS would read 0 here.
    EXPECT_EQ(r(INTS), 0x04);
}

TEST_F(SpcTest, InterruptLineFollowsIntsAndEnable)
{
    targets[2].attach(makeImage(dir + "/d.hds", 64 * 512).c_str());
    w(SCTL, 0x01);
    EXPECT_EQ(irq, 0);
    w(TEMP, 0x84);
    w(SCMD, kSelect);
    EXPECT_EQ(irq, 1);
    // The line is the pending interrupt combined with the enable bit. Disabling lowers it but
    // keeps INTS, so enabling it again raises the line with no new event, until INTS is cleared.
    w(SCTL, 0x00);
    EXPECT_EQ(irq, 0);
    w(SCTL, 0x01);
    EXPECT_EQ(irq, 1);
    clearInts();
    EXPECT_EQ(irq, 0);
}

TEST_F(SpcTest, ReadThroughTransfers)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512, 3);
    targets[0].attach(img.c_str());
    ASSERT_TRUE(select(0));
    transferOut(2, {0x08, 0x00, 0x00, 0x01, 0x02, 0x00});
    EXPECT_EQ(r(PSNS), 0x89); // data in
    // One transfer of 1,024 bytes crosses from sector 1 into sector 2, so the target has to load
    // the second sector in the middle of it.
    EXPECT_EQ(transferIn(1, 1024), readAt(img, 512, 1024));
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, InquiryAndCapacityOfACdRomThroughTheController)
{
    targets[5].attach(makeImage(dir + "/c.ISO", 2048 * 100).c_str());
    ASSERT_TRUE(select(5));
    transferOut(2, {0x12, 0, 0, 0, 36, 0});
    Bytes inquiry = transferIn(1, 36);
    ASSERT_EQ(inquiry.size(), 36u);
    EXPECT_EQ(inquiry[0], 0x05);
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 16), "Sony    ");
    EXPECT_EQ(finish(), 0);
    // finish() has released the bus, so a second command needs a new selection.
    ASSERT_TRUE(select(5));
    transferOut(2, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(transferIn(1, 8), (Bytes{0, 0, 0, 99, 0, 0, 8, 0}));
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, WriteThroughTheDmaSide)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512);
    targets[1].attach(img.c_str());
    ASSERT_TRUE(select(1));
    transferOut(2, {0x2A, 0, 0, 0, 0, 9, 0, 0, 2, 0});
    EXPECT_EQ(r(PSNS), 0x88); // data out
    w(PCTL, 0);
    counter(1024);
    w(SCMD, kTransfer);
    Bytes data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 5 + 1);
    // A false return means that the byte was not taken. Stopping at once keeps the later bytes
    // from being sent out of step.
    for (uint8_t b : data)
        ASSERT_TRUE(spc.dmaWrite(b));
    EXPECT_EQ(r(INTS) & 0x10, 0x10);
    clearInts();
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(readAt(img, 9 * 512, 1024), data);
}

TEST_F(SpcTest, ReadThroughTheDmaSide)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512, 11);
    targets[0].attach(img.c_str());
    ASSERT_TRUE(select(0));
    transferOut(2, {0x28, 0, 0, 0, 0, 4, 0, 0, 1, 0});
    // The target already offers data, but without a running transfer there is nothing to hand
    // over.
    EXPECT_EQ(spc.dmaRead(), -1); // no transfer running yet
    w(PCTL, 1);
    counter(512);
    w(SCMD, kTransfer);
    Bytes got;
    // The value stays an int until after the test, so a data byte of 0xFF (255) is not mistaken
    // for the -1 that ends the loop once the 512 counted bytes are out.
    for (int b; (b = spc.dmaRead()) >= 0;)
        got.push_back(uint8_t(b));
    EXPECT_EQ(got, readAt(img, 4 * 512, 512));
    EXPECT_EQ(r(INTS) & 0x10, 0x10);
    clearInts();
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, HandshakeByteByByte)
{
    targets[0].attach(makeImage(dir + "/d.hds", 64 * 512).c_str());
    ASSERT_TRUE(select(0));
    for (uint8_t b : {0x00, 0, 0, 0, 0, 0}) { // TEST UNIT READY
        // For output the byte has to be in TEMP before Set ACK. Bit 0x40 shows ACK held, and Reset
        // ACK finishes the byte. After the sixth, the target moves on to status.
        w(TEMP, b);
        w(SCMD, kSetAck);
        EXPECT_EQ(r(PSNS) & 0x40, 0x40);
        w(SCMD, kResetAck);
    }
    EXPECT_EQ(r(PSNS), 0x8B); // status
    // For input the direction turns round: Set ACK brings the target's byte into TEMP.
    w(SCMD, kSetAck);
    EXPECT_EQ(r(TEMP), 0x00);
    w(SCMD, kResetAck);
    EXPECT_EQ(r(PSNS), 0x8F);
    w(SCMD, kSetAck);
    EXPECT_EQ(r(PSNS), 0x4F);
    w(SCMD, kResetAck);
    EXPECT_EQ(r(INTS), 0x20);
    EXPECT_EQ(spc.selected(), -1);
}

TEST_F(SpcTest, PhaseMismatchStopsTheTransfer)
{
    targets[0].attach(makeImage(dir + "/d.hds", 64 * 512).c_str());
    ASSERT_TRUE(select(0));
    // TEST UNIT READY has no data, so the target goes to status while PCTL asks for data in. INTS
    // reports 0x08 and the transfer stops without taking the status byte, which finish() still
    // reads.
    transferOut(2, {0x00, 0, 0, 0, 0, 0});
    w(PCTL, 1);
    counter(10);
    w(SCMD, kTransfer);
    EXPECT_EQ(r(INTS), 0x08);
    EXPECT_EQ(r(SSTS) & 0x30, 0x00);
    clearInts();
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, CheckConditionThenSense)
{
    targets[0].attach(makeImage(dir + "/c.iso", 2048 * 4).c_str());
    ASSERT_TRUE(select(0));
    transferOut(2, {0x0A, 0, 0, 0, 1, 0});
    // The refused write asks for no data, so status follows the command bytes directly. The sense
    // data has to outlast the release and the new selection.
    EXPECT_EQ(finish(), 2);
    ASSERT_TRUE(select(0));
    transferOut(2, {0x03, 0, 0, 0, 18, 0});
    Bytes sense = transferIn(1, 18);
    ASSERT_EQ(sense.size(), 18u);
    EXPECT_EQ(sense[2], 0x07);
    EXPECT_EQ(sense[12], 0x27);
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, BusyTargetShowsBusyUntilPolledReady)
{
    std::string img = makeImage(dir + "/d.hds", 64 * 512, 2);
    targets[0].attach(img.c_str());
    gate().ready = false;
    ASSERT_TRUE(select(0));
    transferOut(2, {0x08, 0, 0, 0, 1, 0});
    // BSY alone, without REQ, means connected but nothing to transfer yet. Reading PSNS also polls
    // the target, so the first read after the medium is ready shows data in.
    EXPECT_EQ(r(PSNS), 0x08);
    EXPECT_EQ(r(PSNS), 0x08);
    gate().ready = true;
    EXPECT_EQ(r(PSNS), 0x89);
    EXPECT_EQ(transferIn(1, 512), readAt(img, 0, 512));
    EXPECT_EQ(finish(), 0);
}

TEST_F(SpcTest, FifoFillsToEightBytes)
{
    targets[0].attach(makeImage(dir + "/d.hds", 64 * 512).c_str());
    ASSERT_TRUE(select(0));
    transferOut(2, {0x08, 0, 0, 0, 1, 0});
    w(PCTL, 1);
    counter(512);
    w(SCMD, kTransfer);
    EXPECT_EQ(r(SSTS), 0x80 | 0x30 | 0x02); // connected, transferring, FIFO full
    // The counter falls as bytes enter the FIFO, not as they are read from DREG: eight were
    // fetched ahead, so 504 remain.
    EXPECT_EQ(r(TCH) << 16 | r(TCM) << 8 | r(TCL), 512 - 8);
    w(SCTL, 0x80); // stops the transfer and empties the FIFO
    // The target stays connected. Bit 0x04 stays clear because the counter has not reached 0.
    EXPECT_EQ(r(SSTS), 0x80 | 0x01);
}

// Each command runs once on a target of its own, byte by byte, and once through the
// controller; both give the same data and status.
struct Outcome {
    int status = -1;
    Bytes data;
    bool operator==(const Outcome &) const = default;
};

TEST_F(SpcTest, CommandsThroughTheControllerMatchTheTargetsOwnAnswers)
{
    std::string disk = makeImage(dir + "/d.hds", 300 * 512, 4);
    std::string cd = makeImage(dir + "/c.iso", 2048000, 5);
    targets[0].attach(disk.c_str());
    targets[3].attach(cd.c_str());
    Bytes block(1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 11 + 2);
    // The order matters for the last entry: REQUEST SENSE follows the table of contents refused by
    // the disk, so it compares the sense data that the refusal left on both sides.
    struct Case {
        const char *what;
        int id;
        Bytes cdb;
        Bytes out;
    } cases[] = {
        {"inquiry", 0, {0x12, 0, 0, 0, 36, 0}, {}},
        {"inquiry of the CD-ROM", 3, {0x12, 0, 0, 0, 56, 0}, {}},
        {"read capacity", 0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"mode sense", 3, {0x1A, 0, 0, 0, 12, 0}, {}},
        {"read(6)", 0, {0x08, 0, 0, 7, 3, 0}, {}},
        {"read(10)", 3, {0x28, 0, 0, 0, 0, 10, 0, 0, 2, 0}, {}},
        {"write(6)", 0, {0x0A, 0, 0, 20, 2, 0}, block},
        {"write(10)", 0, {0x2A, 0, 0, 0, 1, 0x10, 0, 0, 1, 0}, Bytes(block.begin(), block.begin() + 512)},
        {"TOC in MSF", 3, {0x43, 2, 0, 0, 0, 0, 0, 0, 100, 0}, {}},
        {"TOC on a disk", 0, {0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, {}},
        {"request sense", 0, {0x03, 0, 0, 0, 18, 0}, {}},
    };
    x68k::ScsiTarget direct;
    direct.init(&ops);
    for (const Case &c : cases) {
        Outcome own;
        direct.attach(c.id == 0 ? disk.c_str() : cd.c_str());
        ASSERT_TRUE(direct.select());
        for (uint8_t b : c.cdb)
            direct.writeByte(b);
        // Nothing pads the output here, so a write case has to supply exactly as many bytes as its
        // sector count asks for.
        size_t sent = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            int phase = direct.phase();
            // These are the same numbers as the low bits of PSNS: 1 data in, 0 data out, 3 status,
            // 7 message in.
            if (phase == 1)
                own.data.push_back(direct.readByte());
            else if (phase == 0)
                direct.writeByte(c.out[sent++]);
            else if (phase == 3)
                own.status = direct.readByte();
            else if (phase == 7) {
                direct.readByte();
                direct.release();
            } else
                break;
        }
        // The direct run has to come first, because the length of its data sets the counter for
        // the transfer through the controller. A write repeats the same bytes at the same address,
        // so the second run expects the same image.
        ASSERT_TRUE(select(c.id)) << c.what;
        transferOut(2, c.cdb);
        Outcome via;
        if ((r(PSNS) & 7) == 1)
            via.data = transferIn(1, uint32_t(own.data.size()));
        else if ((r(PSNS) & 7) == 0) {
            w(PCTL, 0);
            counter(uint32_t(c.out.size()));
            w(SCMD, kTransfer);
            for (uint8_t b : c.out)
                ASSERT_TRUE(spc.dmaWrite(b)) << c.what;
            EXPECT_EQ(r(INTS) & 0x10, 0x10) << c.what;
            clearInts();
        }
        via.status = finish();
        EXPECT_EQ(via, own) << c.what;
        if (!c.out.empty()) {
            // 0x110 comes from bytes 4 and 5 of the ten-byte write; both addresses have to follow
            // the table.
            int64_t lba = c.cdb[0] == 0x0A ? 20 : 0x110;
            EXPECT_EQ(readAt(disk, lba * 512, int(c.out.size())), c.out) << c.what;
        }
    }
}

TEST_F(SpcTest, BoardWindowShowsRegistersThenRom)
{
    for (int i = 0; i < x68k::ScsiBoard::kRomBytes; ++i)
        board.rom[i] = uint8_t(i * 3 + 7);
    // A register answers on the low byte of its word and the high byte reads 0xFF, so BDID's 0x80
    // becomes 0xFF80.
    EXPECT_EQ(board.readWord(0, 0x00FF), 0xFF80); // BDID
    EXPECT_EQ(board.readWord(1, 0xFFFF), 0xFF80); // SCTL
    board.writeWord(11, 0x1234, 0x00FF);
    EXPECT_EQ(board.readWord(11, 0x00FF), 0xFF34);
    board.writeWord(11, 0x5600, 0xFF00); // without the low byte: ignored
    EXPECT_EQ(r(TEMP), 0x34);
    // Words from 16 on show the ROM at its own offset, high byte first: word 16 is bytes 32 and
    // 33, so the ROM's first 32 bytes do not move up behind the registers.
    EXPECT_EQ(board.readWord(16, 0xFFFF), uint16_t(board.rom[32] << 8 | board.rom[33]));
    // The last word is bytes 8,190 and 8,191. Both come back although the mask names the high byte
    // alone.
    EXPECT_EQ(board.readWord(4095, 0xFF00), uint16_t(board.rom[8190] << 8 | board.rom[8191]));
}

} // namespace
