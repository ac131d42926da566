#include "machine/devices/scc.h"

namespace x68k {

void Scc::init(Signal irq)
{
    irq_ = irq;
    reset();
}

void Scc::resetShared()
{
    pointer_ = 0;
    wr2_ = wr9_ = modified_ = 0;
    for (uint8_t &s : slots_)
        s = 0;
    if (irqLine_) {
        irqLine_ = false;
        irq_(0);
    }
}

void Scc::reset()
{
    resetChannel(kChannelA);
    resetChannel(kChannelB);
    resetShared();
}

void Scc::resetChannel(int c)
{
    Channel &ch = ch_[c];
    bool hadRts = ch.rts;
    for (uint8_t &r : ch.wr)
        r = 0;
    ch.count = 0;
    ch.rts = false;
    for (int i = 0; i < 3; ++i)
        slots_[slotBase(c) + i] = 0;
    if (c == kChannelB && hadRts)
        rts_(0);
    updateIrq();
}

// Word index bit 1 picks the channel (0 B, 1 A), bit 0 the port (0 control, 1 data).
uint16_t Scc::readWord(uint32_t index, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return 0xFFFF;
    int c = (index & 2) ? kChannelA : kChannelB;
    uint8_t byte = (index & 1) ? readData(c) : readControl(c);
    return uint16_t(0xFF00 | byte);
}

void Scc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF) || (index & 1))
        return;
    writeControl((index & 2) ? kChannelA : kChannelB, uint8_t(value));
}

void Scc::writeControl(int c, uint8_t v)
{
    Channel &ch = ch_[c];
    int reg = pointer_;
    pointer_ = 0;
    switch (reg) {
    case 0:
        pointer_ = uint8_t((v & 7) + ((v & 0x38) == 0x08 ? 8 : 0));
        if ((v & 0x38) == 0x38) {
            for (uint8_t &s : slots_)
                if (s & kIus) {
                    s &= uint8_t(~kIus);
                    break;
                }
            updateIrq();
        }
        break;
    case 1:
        ch.wr[1] = v;
        if ((v & 0x18) && ch.count)
            raise(c, 2);
        break;
    case 2:
        wr2_ = v;
        modified_ = v;
        break;
    case 5: {
        ch.wr[5] = v;
        bool rts = (v & 2) != 0;
        bool changed = rts != ch.rts;
        ch.rts = rts;
        if (c == kChannelB && changed)
            rts_(rts ? 1 : 0);
        break;
    }
    case 8:
        break;
    case 9:
        if (v & 0x80) {
            resetChannel(kChannelA);
            if ((v & 0xC0) != 0x80) {
                resetChannel(kChannelB);
                resetShared();
            }
        } else if ((v & 0xC0) == 0x40) {
            resetChannel(kChannelB);
        }
        wr9_ = v;
        updateIrq();
        break;
    default:
        ch.wr[reg] = v;
        break;
    }
}

uint8_t Scc::readControl(int c)
{
    const Channel &ch = ch_[c];
    int reg = pointer_;
    pointer_ = 0;
    switch (reg) {
    case 0:
    case 4: return uint8_t(0x2C | (ch.count ? 1 : 0));
    case 1:
    case 5: return 0x07;
    case 2:
    case 6: return c == kChannelA ? wr2_ : modified_;
    case 3:
    case 7: {
        if (c != kChannelA)
            return 0;
        uint8_t bits = 0;
        for (int s = 0; s < kSlots; ++s)
            if (slots_[s] & kIp)
                bits |= uint8_t(0x20 >> s);
        return bits;
    }
    case 8: return readData(c);
    case 12:
    case 13:
    case 15: return ch.wr[reg];
    default: return 0;
    }
}

void Scc::receive(int c, uint8_t byte)
{
    Channel &ch = ch_[c];
    if (!(ch.wr[3] & 1))
        return;
    if (ch.count == 3)
        ch.fifo[2] = byte;
    else
        ch.fifo[ch.count++] = byte;
    if (ch.wr[1] & 0x18)
        raise(c, 2);
}

uint8_t Scc::readData(int c)
{
    Channel &ch = ch_[c];
    if (!ch.count)
        return 0;
    uint8_t byte = ch.fifo[0];
    ch.fifo[0] = ch.fifo[1];
    ch.fifo[1] = ch.fifo[2];
    --ch.count;
    if (!ch.count) {
        slots_[slotBase(c)] &= uint8_t(~kIp);
        updateIrq();
    } else if ((ch.wr[1] & 0x18) == 0x10) {
        raise(c, 2);
    }
    return byte;
}

// status: 0 transmit empty, 1 external/status, 2 receive character, 3 special receive.
void Scc::raise(int c, int s)
{
    bool a = c == kChannelA;
    if (wr9_ & 0x01) {
        if (wr9_ & 0x10)
            modified_ = uint8_t((wr2_ & ~0x70) | (a ? 0x10 : 0) | ((s & 2) ? 0x20 : 0) | ((s & 1) ? 0x40 : 0));
        else
            modified_ = uint8_t((wr2_ & ~0x0E) | ((((a ? 4 : 0) | s) & 7) << 1));
    } else {
        modified_ = wr2_;
    }
    int slot = slotBase(c) + (s >= 2 ? 0 : s == 0 ? 1 : 2);
    slots_[slot] |= kIp;
    updateIrq();
}

void Scc::kickReceive(int c)
{
    if (ch_[c].count && (ch_[c].wr[1] & 0x18))
        raise(c, 2);
}

void Scc::updateIrq()
{
    bool out = false;
    for (uint8_t s : slots_) {
        if (s & kIus)
            break;
        if (s & kIp) {
            out = (wr9_ & 0x08) != 0;
            break;
        }
    }
    if (out != irqLine_) {
        irqLine_ = out;
        irq_(out ? 1 : 0);
    }
}

int Scc::acknowledge()
{
    if (!(wr9_ & 0x08))
        return 24;
    for (uint8_t &s : slots_) {
        if (s & kIp) {
            s = uint8_t((s & ~kIp) | kIus);
            updateIrq();
            return (wr9_ & 0x02) ? 24 : modified_;
        }
    }
    return 24;
}

} // namespace x68k
