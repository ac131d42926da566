/*
 * Turns the CRTC registers into frame timing, signals each frame end, and gives word access to
 * graphic and text video memory. The constructor loads the reset registers and timing, init adds
 * the event slots, and a later reset arms the first step, after which onEvent keeps rescheduling
 * itself. Register writes only store values; computeTiming picks them up at the next frame end.
 * Video memory lives in the memory bus, and a write there also marks a block dirty and stamps a
 * display line.
 */
#include "machine/devices/crtc.h"

#include <cmath>

#include "machine/memory_bus.h"

namespace x68k {

Crtc::Crtc() : gvram(this), tvram(this)
{
    resetRegisters();
    computeTiming();
}

void Crtc::resetRegisters()
{
    static const uint16_t kReset[9] = {0x89, 0x0E, 0x1C, 0x7C, 0x237, 0x05, 0x28, 0x228, 0x1B};
    for (int i = 0; i < 24; ++i)
        reg[i] = i < 9 ? kReset[i] : 0;
    reg[20] = 0x16;
    operationPort = 0;
}

void Crtc::init(EventTable *events, const Callbacks &callbacks)
{
    events_ = events;
    cb_ = callbacks;
    slotStep_ = events->add(&Crtc::onEvent, this);
    slotRaster_ = events->add(&Crtc::onEvent, this);
    slotRender_ = events->add(&Crtc::onEvent, this);
    slotHsyncEnd_ = events->add(&Crtc::onEvent, this);
    slotOpEnd_ = events->add(&Crtc::onEvent, this);
}

// Arms the step event only if init has run; before that it just restores registers and timing.
void Crtc::reset()
{
    resetRegisters();
    computeTiming();
    started_ = false;
    if (events_)
        events_->schedule(slotStep_, 0, 0);
}

void Crtc::computeTiming()
{
    double divider;
    switch (reg[20] & 0x1F) {
    case 0x00: divider = 8; break;
    case 0x10: divider = 6; break;
    case 0x11:
    case 0x15: divider = 3; break;
    case 0x16: divider = 2; break;
    case 0x19: divider = 1.5; break;
    default: divider = 4; break;
    }
    if ((reg[20] & 0x10) && hrl_ && (divider == 3 || divider == 6))
        divider = divider * 4 / 3;
    double clock = (reg[20] & 0x10) ? 69551990.0 : 38863630.0;
    double g = divider / clock * 1e12;
    // At reset reg[0] is 0x89, so 138 characters of 8 dots at 2 / 69551990 s per dot give a line
    // of about 31.75 us; 568 such lines make a frame of about 18.03 ms.
    hTotal_ = uint64_t(std::floor((reg[0] + 1) * 8 * g + 0.5));
    vTotal_ = (reg[4] & 0x3FF) + 1;
    framePeriod_ = uint64_t(vTotal_) * hTotal_;
    int n = (reg[3] & 0xFF) - (reg[2] & 0xFF);
    width_ = n < 1 ? 8 : (8 * n > 768 ? 768 : 8 * n);
    int end = reg[7] & 0x3FF;
    if (end > vTotal_)
        end = vTotal_;
    int start = reg[6] & 0x3FF;
    if (start > end)
        start = end;
    int lines = end - start;
    // Mode 1 halves the line count, mode 4 doubles it and mode 2 keeps it. At reset 0x16 & 0x14 is
    // 0x14, so 0x228 - 0x28 = 512 lines stay 512.
    int mode = (reg[20] & 0x14) == 0x10 ? 1 : (reg[20] & 0x14) == 0x04 ? 4 : 2;
    height_ = mode == 1 ? lines / 2 : mode == 4 ? lines * 2 : lines;
    height_ = height_ < 1 ? 1 : height_ > 600 ? 600 : height_;
    aspect_ = 1333;
    if (reg[3] > reg[2] && reg[4] != 0 && reg[7] > reg[6] && reg[0] != 0) {
        double h = (double(reg[3] - reg[2]) / (reg[0] + 1) / 0.6956521739130435) * 4000.0;
        double v = (double(reg[7] - reg[6]) / (reg[4] + 1) / 0.9014084507042254) * 3.0;
        aspect_ = int(h / v + 0.5);
    }
}

// The first step fires at reset and counts line 1; the frame ends after the remaining
// vertical total - 1 lines, then once per vertical total.
void Crtc::onEvent(void *p, uint32_t argument)
{
    Crtc *c = static_cast<Crtc *>(p);
    if (argument != 0)
        return;
    if (!c->started_) {
        c->started_ = true;
        c->events_->schedule(c->slotStep_, uint64_t(c->vTotal_ - 1) * c->hTotal_, 0);
        return;
    }
    // The callback runs before the recalculation, so registers it changes already shape the frame
    // scheduled below.
    c->cb_.frameEnd(0);
    c->computeTiming();
    c->events_->schedule(c->slotStep_, c->framePeriod_, 0);
}

uint16_t Crtc::readWord(uint32_t index, uint16_t)
{
    if (index < 24)
        return index == 9 ? 0 : reg[index];
    if (index == 576)
        return operationPort;
    return 0xFFFF;
}

void Crtc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index < 24)
        reg[index] = uint16_t((value & mask) | (reg[index] & ~mask));
    else if (index == 576)
        operationPort = value & 0xFFFD;
}

uint16_t Crtc::Gvram::readWord(uint32_t index, uint16_t)
{
    return index <= 0x3FFFF ? MemoryBus::instance().graphicVram[index] : 0xFFFF;
}

void Crtc::Gvram::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index > 0x3FFFF)
        return;
    MemoryBus &bus = MemoryBus::instance();
    uint16_t &w = bus.graphicVram[index];
    w = uint16_t((value & mask) | (w & ~mask));
    bus.markDirty(MemoryBus::kGraphicBlock0 + index / 32);
    bus.graphicLineStamp[(index >> 9) & 0x1FF] = bus.writeStamp;
}

uint16_t Crtc::Tvram::readWord(uint32_t index, uint16_t)
{
    return MemoryBus::instance().textVram[index & 0x3FFFF];
}

void Crtc::Tvram::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    MemoryBus &bus = MemoryBus::instance();
    index &= 0x3FFFF;
    uint16_t &w = bus.textVram[index];
    w = uint16_t((value & mask) | (w & ~mask));
    bus.markDirty(MemoryBus::kTextBlock0 + index / 32);
    bus.textLineStamp[((index & 0xFFFF) >> 6) & 0x3FF] = bus.writeStamp;
}

} // namespace x68k
