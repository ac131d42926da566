#include "machine/devices/midi_board.h"

namespace x68k {

void MidiBoard::init(EventTable *events, const x68k_host_ops *ops, Signal irq, int (*connected)())
{
    events_ = events;
    ops_ = ops;
    irq_ = irq;
    connected_ = connected;
    for (int i = 0; i < 3; ++i)
        slots_[i] = events->add(&MidiBoard::onEvent, this);
    assembler_.setSink(&MidiBoard::sendMessage, this);
    reset();
}

void MidiBoard::reset()
{
    if (!events_)
        return;
    events_->cancel(slots_[kTransmit]);
    events_->cancel(slots_[kGeneralTimer]);
    gtr_ = mtr_ = spr_ = 0;
    divisor_ = 1;
    subCount_ = 0;
    periodStart_ = events_->currentTime();
    clock_ = 0;
    cdr_ = 0;
    click_ = 128;
    countdown_ = -32768;
    schedule(kMidiClock, periodStart_ + kLongestPeriodPs);
    fifoRead_ = fifoCount_ = 0;
    transmitting_ = false;
    assembler_.clear();
    for (uint8_t &r : regs_)
        r = 0;
    rgr_ = 0;
    lastWritten_ = 0;
    vectorBase_ = imr_ = ier_ = trr_ = tmr_ = tcr_ = 0;
    isr_ = 0x40;
    interruptIndex_ = -1;
    irqLine_ = false;
    irq_(0);
}

void MidiBoard::schedule(int which, uint64_t at)
{
    uint64_t now = events_->currentTime();
    events_->schedule(slots_[which], at > now ? at - now : 0, uint32_t(which));
}

void MidiBoard::onEvent(void *p, uint32_t argument)
{
    MidiBoard *b = static_cast<MidiBoard *>(p);
    switch (argument) {
    case kTransmit: b->transmitDone(); break;
    case kGeneralTimer: b->generalTimer(); break;
    case kMidiClock: b->midiClock(); break;
    default: break;
    }
}

uint16_t MidiBoard::readWord(uint32_t index, uint16_t)
{
    if (index >= 0xD00 && index <= 0xD07)
        return uint16_t(0xFF00 | readRegister(int(index - 0xD00)));
    return 0xFFFF;
}

void MidiBoard::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if ((mask & 0x00FF) && index >= 0xD00 && index <= 0xD07)
        writeRegister(int(index - 0xD00), uint8_t(value));
}

uint8_t MidiBoard::readRegister(int n) const
{
    switch (n) {
    case 0: return uint8_t(interruptIndex_ < 0 ? vectorBase_ | 0x10 : vectorBase_ | (interruptIndex_ * 2));
    case 1: return rgr_;
    case 2: return isr_;
    case 3: return lastWritten_;
    default: return readGroup(n);
    }
}

uint8_t MidiBoard::readGroup(int reg) const
{
    switch (rgr_ * 10 + reg) {
    case 16: // 1 R6 DSR
    case 34: // 3 R4 RSR
    case 36: // 3 R6 RDR
        return 0;
    case 54: { // 5 R4 TSR
        uint8_t v = fifoCount_ == 0 ? 0xC0 : fifoCount_ < 16 ? 0x40 : 0x00;
        return uint8_t(v | (transmitting_ ? 0x01 : 0));
    }
    case 74: return clock_; // 7 R4
    default: return lastWritten_;
    }
}

void MidiBoard::writeRegister(int n, uint8_t value)
{
    lastWritten_ = value;
    switch (n) {
    case 0:
    case 2: return;
    case 1:
        if (value & 0x80)
            reset();
        rgr_ = value & 0x0F;
        return;
    case 3:
        isr_ &= uint8_t(~value);
        updateIrq();
        return;
    default:
        if (rgr_ < 10)
            regs_[rgr_ * 10 + n] = value;
        writeGroup(n, value);
        return;
    }
}

void MidiBoard::writeGroup(int reg, uint8_t value)
{
    switch (rgr_ * 10 + reg) {
    case 4: // 0 R4 IOR
        vectorBase_ = value & 0xE0;
        updateIrq();
        break;
    case 5: // 0 R5 IMR
        imr_ = value & 0x0F;
        updateIrq();
        break;
    case 6: // 0 R6 IER
        ier_ = value;
        updateIrq();
        break;
    case 44: trr_ = value; break;
    case 45: tmr_ = value; break;
    case 55: // 5 R5 TCR
        tcr_ = value & 0x8D;
        if (value & 0x80) {
            fifoRead_ = fifoCount_ = 0;
            setIsrBit(6, true);
        }
        if (value & 0x01)
            startTransmit();
        break;
    case 56: // 5 R6 TDR
        if ((trr_ & 0x38) != 0x08 || (tmr_ & 0x32) != 0 || fifoCount_ >= 16)
            break;
        fifo_[(fifoRead_ + fifoCount_) & 15] = value;
        ++fifoCount_;
        setIsrBit(6, false);
        startTransmit();
        break;
    case 67: // 6 R7 CDR
        cdr_ = value & 0x7F;
        if (value & 0x80)
            click_ = value & 0x7F;
        break;
    case 75: // 7 R5 SCR
        divisor_ = (value & 0x0E) == 0 ? 1 : value & 0x0F;
        if (subCount_ >= divisor_)
            subCount_ = 0;
        scheduleClock();
        if (value & 0x10)
            countdown_ = 0;
        if (value & 0x20) {
            int32_t v = countdown_ + spr_;
            countdown_ = v > 32767 ? 32767 : v;
        }
        break;
    case 76: spr_ = uint16_t((spr_ & 0x7F00) | value); break;
    case 77: spr_ = uint16_t((spr_ & 0x00FF) | (value & 0x7F) << 8); break;
    case 84: gtr_ = uint16_t((gtr_ & 0x3F00) | value); break;
    case 85:
        gtr_ = uint16_t((gtr_ & 0x00FF) | (value & 0x3F) << 8);
        if (value & 0x80) {
            if (gtr_)
                events_->schedule(slots_[kGeneralTimer], uint64_t(gtr_) * kTimerUnitPs, kGeneralTimer);
            else
                events_->cancel(slots_[kGeneralTimer]);
        }
        break;
    case 86: mtr_ = uint16_t((mtr_ & 0x3F00) | value); break;
    case 87:
        mtr_ = uint16_t((mtr_ & 0x00FF) | (value & 0x3F) << 8);
        periodStart_ = events_->currentTime();
        subCount_ = 0;
        scheduleClock();
        break;
    default: break;
    }
}

void MidiBoard::updateIrq()
{
    uint8_t active = isr_ & ier_;
    bool line = (imr_ & 0x02) && active;
    interruptIndex_ = -1;
    if (line)
        for (int bit = 7; bit >= 0; --bit)
            if (active & (1u << bit)) {
                interruptIndex_ = bit;
                break;
            }
    if (line != irqLine_) {
        irqLine_ = line;
        irq_(line ? 1 : 0);
    }
}

void MidiBoard::setIsrBit(int bit, bool level)
{
    if (level)
        isr_ |= uint8_t(1u << bit);
    else
        isr_ &= uint8_t(~(1u << bit));
    updateIrq();
}

void MidiBoard::startTransmit()
{
    if (transmitting_ || fifoCount_ == 0 || !(tcr_ & 0x01))
        return;
    onLine_ = fifo_[fifoRead_];
    fifoRead_ = (fifoRead_ + 1) & 15;
    --fifoCount_;
    transmitting_ = true;
    events_->schedule(slots_[kTransmit], kBytePs, kTransmit);
    if (fifoCount_ == 0)
        setIsrBit(6, true);
}

void MidiBoard::transmitDone()
{
    transmitting_ = false;
    assembler_.put(onLine_);
    startTransmit();
}

void MidiBoard::generalTimer()
{
    setIsrBit(7, true);
    if (gtr_)
        events_->schedule(slots_[kGeneralTimer], uint64_t(gtr_) * kTimerUnitPs, kGeneralTimer);
}

uint64_t MidiBoard::clockPeriod() const
{
    return mtr_ < 2 ? kLongestPeriodPs : uint64_t(mtr_) * kTimerUnitPs;
}

void MidiBoard::scheduleClock()
{
    schedule(kMidiClock, periodStart_ + clockPeriod() * uint64_t(subCount_ + 1) / uint64_t(divisor_));
}

void MidiBoard::midiClock()
{
    if (++clock_ == 0)
        setIsrBit(3, true);
    int32_t before = countdown_;
    if (countdown_ >= -32767)
        --countdown_;
    if (before <= 0)
        setIsrBit(2, true);
    if (++subCount_ >= divisor_) {
        subCount_ = 0;
        periodStart_ += clockPeriod();
        if (--click_ == 0) {
            click_ = cdr_ ? cdr_ : 128;
            if (!(imr_ & 0x08))
                setIsrBit(1, true);
        }
    }
    scheduleClock();
}

void MidiBoard::sendMessage(void *p, const uint8_t *bytes, int length)
{
    MidiBoard *b = static_cast<MidiBoard *>(p);
    if (b->ops_ && b->ops_->midi_out && b->connected_ && b->connected_())
        b->ops_->midi_out(bytes, length);
}

} // namespace x68k
