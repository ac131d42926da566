// MC68901 multi-function peripheral: GPIP edge interrupts, timers A-D at 4 MHz, the
// 16-channel interrupt controller on level 6, and the keyboard USART.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class Mfp : public IoDevice {
public:
    // Register numbers (word index in the window).
    enum Reg {
        kGpip = 0, kAer, kDdr, kIera, kIerb, kIpra, kIprb, kIsra, kIsrb, kImra, kImrb, kVr,
        kTacr, kTbcr, kTcdcr, kTadr, kTbdr, kTcdr, kTddr, kScr, kUcr, kRsr, kTsr, kUdr,
    };

    // Interrupt channels, bit n of IER/IPR/ISR/IMR.
    enum Channel {
        kChGpip0 = 0, kChGpip1 = 1, kChGpip2 = 2, kChGpip3 = 3, kChTimerD = 4, kChTimerC = 5,
        kChGpip4 = 6, kChGpip5 = 7, kChTimerB = 8, kChTransmitError = 9, kChTransmitEmpty = 10,
        kChReceiveError = 11, kChReceiveFull = 12, kChTimerA = 13, kChGpip6 = 14, kChGpip7 = 15,
    };

    struct Timer {
        uint8_t reload = 0;
        uint8_t held = 0;
        bool running = false;
        uint64_t startTime = 0;
        uint64_t tickPeriod = 0;
        int32_t startCount = 0;
        uint8_t output = 0;
        uint8_t inputLevel = 0;
        int32_t event = -1;
    };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, Signal irq);
    void reset();
    void setGpip(int pin, int level);
    void timerAInput(int level) { timerInput(0, level); }
    void timerInput(int timer, int level);
    void receive(uint8_t byte);
    int acknowledge();
    void setTransmitHook(Signal hook) { transmit_ = hook; }
    // Called before the input levels are read and before IERA changes, so a source that
    // updates its pin only when looked at can bring it up to date first.
    void setInputObserver(Signal observer) { inputObserver_ = observer; }
    bool edgeEnabled(int pin) const;

    void setTimerMode(int timer, int prescalerIndex);
    uint8_t timerCount(int timer) const;
    void updateIrq();
    uint16_t pendingUnmasked() const;
    void raisePending(uint16_t bits);

    bool irqLine() const { return irqLine_; }
    const Timer &timer(int t) const { return timers_[t]; }

    // Signal adapters for the machine's wiring. The vertical-display level drives GPIP 4 and
    // timer A's event input.
    static void gpip4(void *m, int level)
    {
        Mfp *mfp = static_cast<Mfp *>(m);
        mfp->setGpip(4, level);
        mfp->timerAInput(level);
    }
    static void gpip6Inverted(void *m, int level) { static_cast<Mfp *>(m)->setGpip(6, !level); }
    static void gpip7(void *m, int level) { static_cast<Mfp *>(m)->setGpip(7, level); }
    static void gpip3Inverted(void *m, int level) { static_cast<Mfp *>(m)->setGpip(3, !level); }
    static void timerA(void *m, int level) { static_cast<Mfp *>(m)->timerAInput(level); }

    EventTable *events = nullptr;
    uint8_t gpdr = 0;
    uint8_t gpipInput = 0; // input levels, bit n = pin n
    uint8_t aer = 0, ddr = 0, vr = 0;
    uint16_t ier = 0, ipr = 0, isr = 0, imr = 0;
    uint8_t tacr = 0, tbcr = 0, tcdcr = 0;
    uint8_t scr = 0, ucr = 0, rsr = 0, tsr = 0x80, udr = 0;

private:
    static void timerExpired(void *mfp, uint32_t timer);
    void expire(int timer);
    uint64_t now() const { return events ? events->currentTime() : 0; }

    Signal irq_;
    bool irqLine_ = false;
    Signal transmit_;
    Signal inputObserver_;
    Timer timers_[4];
};

} // namespace x68k
