#include "machine/devices/mfp.h"

namespace x68k {

namespace {

constexpr uint64_t kMfpTickPs = 250000; // 4 MHz
constexpr uint16_t kPrescaler[8] = {0, 4, 10, 16, 50, 64, 100, 200};
constexpr uint8_t kGpipChannel[8] = {0, 1, 2, 3, 6, 7, 14, 15};
constexpr uint8_t kTimerChannel[4] = {13, 8, 5, 4};
constexpr uint8_t kTimerInputPin[2] = {4, 3};

} // namespace

void Mfp::init(EventTable *table, Signal irq)
{
    events = table;
    irq_ = irq;
    for (int t = 0; t < 4; ++t)
        timers_[t].event = table->add(&Mfp::timerExpired, this);
    for (int t = 0; t < 4; ++t)
        table->slots[timers_[t].event].argument = uint32_t(t);
    reset();
}

void Mfp::reset()
{
    for (Timer &t : timers_) {
        int slot = t.event;
        if (events)
            events->cancel(slot);
        t = Timer{};
        t.event = slot;
    }
    gpdr = aer = ddr = vr = 0;
    ier = ipr = isr = imr = 0;
    tacr = tbcr = tcdcr = 0;
    scr = ucr = rsr = udr = 0;
    tsr = 0x80;
    if (irqLine_) {
        irqLine_ = false;
        irq_(0);
    }
}

uint16_t Mfp::pendingUnmasked() const
{
    uint16_t active = ipr & imr;
    if ((vr & 0x08) && isr) {
        int h = 15;
        while (!(isr & (1u << h)))
            --h;
        active &= uint16_t(~0u << (h + 1));
    }
    return active;
}

void Mfp::updateIrq()
{
    bool line = pendingUnmasked() != 0;
    if (line != irqLine_) {
        irqLine_ = line;
        irq_(line ? 1 : 0);
    }
}

void Mfp::raisePending(uint16_t bits)
{
    ipr |= bits;
    updateIrq();
}

int Mfp::acknowledge()
{
    uint16_t active = pendingUnmasked();
    if (!active)
        return 24;
    int n = 15;
    while (!(active & (1u << n)))
        --n;
    ipr &= uint16_t(~(1u << n));
    if (vr & 0x08)
        isr |= uint16_t(1u << n);
    updateIrq();
    return (vr & 0xF0) | n;
}

void Mfp::setGpip(int pin, int level)
{
    if (pin < 0 || pin > 7)
        return;
    uint8_t bit = uint8_t(1u << pin);
    bool high = level != 0;
    if (high == ((gpipInput & bit) != 0))
        return;
    uint16_t channel = uint16_t(1u << kGpipChannel[pin]);
    if (high == ((aer & bit) != 0) && (ier & channel))
        raisePending(channel);
    gpipInput = high ? uint8_t(gpipInput | bit) : uint8_t(gpipInput & ~bit);
}

bool Mfp::edgeEnabled(int pin) const { return pin >= 0 && pin < 8 && (ier & (1u << kGpipChannel[pin])); }

void Mfp::timerInput(int t, int level)
{
    if (t < 0 || t > 1)
        return;
    Timer &tm = timers_[t];
    uint8_t in = level ? 1 : 0;
    uint8_t mode = (t == 0 ? tacr : tbcr) & 0x0F;
    uint8_t active = (aer >> kTimerInputPin[t]) & 1;
    if (in != tm.inputLevel) {
        if (mode == 8 && in == active) {
            if (tm.held == 1) {
                tm.output ^= 1;
                uint16_t channel = uint16_t(1u << kTimerChannel[t]);
                if (ier & channel)
                    raisePending(channel);
                tm.held = tm.reload;
            } else {
                tm.held = uint8_t(tm.held - 1);
            }
        } else if (mode > 8 && in != active) {
            uint16_t channel = uint16_t(1u << kGpipChannel[kTimerInputPin[t]]);
            if (ier & channel)
                raisePending(channel);
        }
    }
    tm.inputLevel = in;
}

uint8_t Mfp::timerCount(int t) const
{
    const Timer &tm = timers_[t];
    if (!tm.running)
        return tm.held;
    uint64_t elapsed = tm.tickPeriod ? (now() - tm.startTime) / tm.tickPeriod : 0;
    if (elapsed < uint64_t(tm.startCount))
        return uint8_t(uint64_t(tm.startCount) - elapsed);
    return tm.reload;
}

void Mfp::setTimerMode(int t, int p)
{
    Timer &tm = timers_[t];
    uint8_t current = timerCount(t);
    if (events)
        events->cancel(tm.event);
    tm.running = false;
    tm.held = current;
    if (p <= 0 || p > 7 || !events)
        return;
    tm.tickPeriod = uint64_t(kPrescaler[p]) * kMfpTickPs;
    tm.startTime = now();
    tm.startCount = current ? current : 256;
    tm.running = true;
    events->schedule(tm.event, tm.tickPeriod * uint64_t(tm.startCount), uint32_t(t));
}

void Mfp::timerExpired(void *p, uint32_t t) { static_cast<Mfp *>(p)->expire(int(t & 3)); }

void Mfp::expire(int t)
{
    Timer &tm = timers_[t];
    tm.output ^= 1;
    uint16_t channel = uint16_t(1u << kTimerChannel[t]);
    if (ier & channel)
        raisePending(channel);
    tm.held = tm.reload;
    if (tm.running) {
        tm.startTime = now();
        tm.startCount = tm.reload ? tm.reload : 256;
        events->schedule(tm.event, tm.tickPeriod * uint64_t(tm.startCount), uint32_t(t));
    }
}

void Mfp::receive(uint8_t byte)
{
    if (!(rsr & 0x01))
        return;
    if (rsr & 0x80) {
        rsr |= 0x40;
        if (ier & (1u << kChReceiveError))
            raisePending(uint16_t(1u << kChReceiveError));
        return;
    }
    udr = byte;
    rsr |= 0x80;
    if (ier & (1u << kChReceiveFull))
        raisePending(uint16_t(1u << kChReceiveFull));
}

uint16_t Mfp::readWord(uint32_t index, uint16_t)
{
    uint8_t v;
    switch (index) {
    case kGpip:
        inputObserver_(0);
        v = uint8_t((gpipInput & ~ddr) | (gpdr & ddr));
        break;
    case kAer: v = aer; break;
    case kDdr: v = ddr; break;
    case kIera: v = uint8_t(ier >> 8); break;
    case kIerb: v = uint8_t(ier); break;
    case kIpra: v = uint8_t(ipr >> 8); break;
    case kIprb: v = uint8_t(ipr); break;
    case kIsra: v = uint8_t(isr >> 8); break;
    case kIsrb: v = uint8_t(isr); break;
    case kImra: v = uint8_t(imr >> 8); break;
    case kImrb: v = uint8_t(imr); break;
    case kVr: v = vr; break;
    case kTacr: v = tacr; break;
    case kTbcr: v = tbcr; break;
    case kTcdcr: v = tcdcr; break;
    case kTadr:
    case kTbdr:
    case kTcdr:
    case kTddr: v = timerCount(int(index - kTadr)); break;
    case kScr: v = scr; break;
    case kUcr: v = ucr; break;
    case kRsr: v = rsr; break;
    case kTsr: v = tsr; break;
    case kUdr:
        v = udr;
        rsr &= 0x7F;
        break;
    default: return 0xFF00;
    }
    return uint16_t(0xFF00 | v);
}

void Mfp::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF) || index > kUdr)
        return;
    uint8_t v = uint8_t(value);
    switch (index) {
    case kGpip: gpdr = v; break;
    case kAer: aer = v; break;
    case kDdr: ddr = v; break;
    case kIera:
    case kIerb:
        if (index == kIera)
            inputObserver_(0);
        ier = index == kIera ? uint16_t(v << 8 | (ier & 0xFF)) : uint16_t((ier & 0xFF00) | v);
        ipr &= ier;
        updateIrq();
        break;
    case kIpra: ipr &= uint16_t(v << 8 | 0xFF); updateIrq(); break;
    case kIprb: ipr &= uint16_t(v | 0xFF00); updateIrq(); break;
    case kIsra: isr &= uint16_t(v << 8 | 0xFF); updateIrq(); break;
    case kIsrb: isr &= uint16_t(v | 0xFF00); updateIrq(); break;
    case kImra:
    case kImrb:
        imr = index == kImra ? uint16_t(v << 8 | (imr & 0xFF)) : uint16_t((imr & 0xFF00) | v);
        isr &= imr;
        updateIrq();
        break;
    case kVr:
        vr = v & 0xF8;
        if (!(v & 0x08))
            isr = 0;
        updateIrq();
        break;
    case kTacr:
    case kTbcr: {
        int t = int(index - kTacr);
        (t == 0 ? tacr : tbcr) = v & 0x1F;
        setTimerMode(t, (v & 0x08) ? 0 : (v & 7));
        if (v & 0x10)
            timers_[t].output = 0;
        break;
    }
    case kTcdcr:
        tcdcr = v & 0x77;
        setTimerMode(3, v & 7);
        setTimerMode(2, (v >> 4) & 7);
        break;
    case kTadr:
    case kTbdr:
    case kTcdr:
    case kTddr: {
        Timer &tm = timers_[index - kTadr];
        tm.reload = v;
        if (!tm.running)
            tm.held = v;
        break;
    }
    case kScr: scr = v; break;
    case kUcr: ucr = v; break;
    case kRsr: rsr = (v & 0x01) ? uint8_t((rsr & 0xF0) | (v & 0x0B)) : 0; break;
    case kTsr: tsr = uint8_t((tsr & 0xD0) | (v & 0x2F)); break;
    case kUdr:
        if (tsr & 0x01)
            transmit_(v);
        tsr |= 0x80;
        if (ier & (1u << kChTransmitEmpty))
            raisePending(uint16_t(1u << kChTransmitEmpty));
        break;
    default: break;
    }
}

} // namespace x68k
