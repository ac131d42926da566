#include "machine/devices/spc.h"

#include "machine/devices/scsi_target.h"

namespace x68k {

void Spc::init(ScsiTarget *targets, Signal irq)
{
    targets_ = targets;
    irq_ = irq;
    reset();
}

void Spc::reset()
{
    bdid_ = 7;
    sctl_ = 0x80;
    scmd_ = ints_ = pctl_ = temp_ = dreg_ = 0;
    counter_ = 0;
    selected_ = -1;
    transfer_ = ackPending_ = selectionFailed_ = false;
    fifoRead_ = fifoCount_ = 0;
    if (targets_)
        for (int i = 0; i < kTargets; ++i)
            targets_[i].busFree();
    irqLine_ = false;
    irq_(0);
}

void Spc::updateIrq()
{
    bool line = ints_ != 0 && (sctl_ & 0x01);
    if (line != irqLine_) {
        irqLine_ = line;
        irq_(line ? 1 : 0);
    }
}

uint8_t Spc::readRegister(int n)
{
    switch (n) {
    case 0: return uint8_t(1u << bdid_);
    case 1: return sctl_;
    case 2: return scmd_;
    case 4: return ints_;
    case 5: return phaseSense();
    case 6: return status();
    case 8: return pctl_;
    case 10:
        runTransfer();
        if (fifoCount_)
            dreg_ = pop();
        runTransfer();
        return dreg_;
    case 11: return temp_;
    case 12: return uint8_t(counter_ >> 16);
    case 13: return uint8_t(counter_ >> 8);
    case 14: return uint8_t(counter_);
    default: return 0;
    }
}

void Spc::writeRegister(int n, uint8_t value)
{
    switch (n) {
    case 0: bdid_ = value & 7; break;
    case 1:
        sctl_ = value;
        if (value & 0x80) {
            transfer_ = false;
            fifoRead_ = fifoCount_ = 0;
        }
        updateIrq();
        break;
    case 2:
        scmd_ = value;
        command(value);
        break;
    case 4:
        ints_ &= uint8_t(~value);
        if ((value & 0x04) && selectionFailed_ && counter_)
            select();
        updateIrq();
        break;
    case 8: pctl_ = value; break;
    case 10:
        dreg_ = value;
        if (fifoCount_ < kFifo)
            push(value);
        runTransfer();
        break;
    case 11: temp_ = value; break;
    case 12: counter_ = (counter_ & 0x00FFFF) | uint32_t(value) << 16; break;
    case 13: counter_ = (counter_ & 0xFF00FF) | uint32_t(value) << 8; break;
    case 14: counter_ = (counter_ & 0xFFFF00) | value; break;
    default: break;
    }
}

int Spc::dmaRead()
{
    runTransfer();
    if (fifoCount_ == 0)
        return -1;
    uint8_t b = pop();
    runTransfer();
    return b;
}

bool Spc::dmaWrite(uint8_t byte)
{
    runTransfer();
    if (fifoCount_ >= kFifo)
        return false;
    push(byte);
    runTransfer();
    return true;
}

void Spc::command(uint8_t value)
{
    if (value & 0x10) {
        busReset();
        return;
    }
    switch (value >> 5) {
    case 1: select(); break;
    case 4:
    case 5:
        if (selected_ >= 0) {
            transfer_ = true;
            runTransfer();
        }
        break;
    case 6:
        if (selected_ >= 0 && ackPending_) {
            ackPending_ = false;
            targets_[selected_].release();
            checkDisconnect();
        }
        break;
    case 7:
        if (selected_ >= 0 && !ackPending_) {
            ScsiTarget &t = targets_[selected_];
            int phase = t.phase();
            if (phase >= 0 && !t.messageDone()) {
                if (phase & 1)
                    temp_ = t.readByte();
                else
                    t.writeByte(temp_);
                ackPending_ = true;
            }
        }
        break;
    default: break;
    }
}

void Spc::select()
{
    uint8_t candidates = temp_ & uint8_t(~(1u << bdid_));
    int id = -1;
    for (int i = 0; i < kTargets; ++i)
        if (candidates & (1u << i)) {
            id = i;
            break;
        }
    if (id >= 0 && targets_[id].select()) {
        selected_ = id;
        selectionFailed_ = false;
        ints_ |= 0x10;
    } else {
        counter_ = 0;
        selectionFailed_ = true;
        ints_ |= 0x04;
    }
    updateIrq();
}

void Spc::dropConnection()
{
    selected_ = -1;
    transfer_ = false;
    fifoRead_ = fifoCount_ = 0;
}

bool Spc::checkDisconnect()
{
    if (selected_ < 0 || ackPending_ || targets_[selected_].phase() != ScsiTarget::kBusFree)
        return false;
    dropConnection();
    ints_ = 0x20;
    updateIrq();
    return true;
}

void Spc::busReset()
{
    for (int i = 0; i < kTargets; ++i)
        targets_[i].busFree();
    dropConnection();
    ackPending_ = false;
    selectionFailed_ = false;
    updateIrq();
}

void Spc::runTransfer()
{
    if (!transfer_ || selected_ < 0)
        return;
    if (checkDisconnect())
        return;
    ScsiTarget &t = targets_[selected_];
    while (counter_) {
        if (ackPending_)
            break;
        int phase = t.phase();
        if (phase < 0 || t.messageDone())
            break;
        if (phase != (pctl_ & 7)) {
            transfer_ = false;
            ints_ |= 0x08;
            updateIrq();
            return;
        }
        if (phase & 1) {
            if (fifoCount_ >= kFifo)
                break;
            push(t.readByte());
            if (--counter_ == 0 && phase == ScsiTarget::kMessageIn)
                ackPending_ = true;
        } else {
            if (fifoCount_ == 0)
                break;
            t.writeByte(pop());
            --counter_;
        }
    }
    if (counter_ == 0 && fifoCount_ == 0) {
        transfer_ = false;
        ints_ |= 0x10;
        updateIrq();
    }
}

uint8_t Spc::phaseSense()
{
    if (selected_ < 0 || checkDisconnect())
        return 0;
    ScsiTarget &t = targets_[selected_];
    int phase = t.phase();
    if (ackPending_)
        return uint8_t(0x48 | (phase & 7));
    if (phase < 0)
        return 0x08;
    return uint8_t(phase | (t.messageDone() ? 0x08 : 0x88));
}

uint8_t Spc::status()
{
    runTransfer();
    uint8_t v = selectionFailed_ ? 0xA0 : selected_ >= 0 ? 0x80 : 0x00;
    if (transfer_)
        v |= 0x30;
    if (counter_ == 0)
        v |= 0x04;
    if (fifoCount_ == kFifo)
        v |= 0x02;
    else if (fifoCount_ == 0)
        v |= 0x01;
    return v;
}

} // namespace x68k
