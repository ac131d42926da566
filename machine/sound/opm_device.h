// The OPM (YM2151) as the machine sees it at E90000h: timers A and B on the event table, the
// status and IRQ line, the busy flag and the CT pins. Every register write, CSM trigger, reset
// and output level becomes an OPM event for the host or the machine's own renderer.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class Opm : public IoDevice {
public:
    struct Callbacks {
        int64_t (*samplePosition)(void *ctx) = nullptr; // current time in 62,500 Hz ticks
        void *samplePositionCtx = nullptr;
        Signal irq;    // timer interrupt line, 1 = asserted
        Signal ctPins; // bit 0 CT1, bit 1 CT2
    };

    static constexpr uint64_t kBusyPs = 16000000;        // 16 us after a data write
    static constexpr uint64_t kTimerAUnitPs = 16000000;  // timer A counts 16 us steps
    static constexpr uint64_t kTimerBUnitPs = 256000000; // timer B counts on a 256 us grid

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, const x68k_host_ops *ops, const Callbacks &callbacks);
    void reset();
    // Adds n frames of 48 kHz OPM sound (nothing when the host renders the OPM itself).
    void render(int16_t *frames, int n);

    uint8_t address = 0;
    uint8_t status = 0; // bit 0 timer A flag, bit 1 timer B flag
    uint8_t mode = 0;
    uint16_t na = 0;
    uint8_t nb = 0;
    uint8_t timerRunning[2] = {};
    uint8_t irqLine = 0;
    uint64_t busyUntil = 0;

private:
    static void timerEvent(void *context, uint32_t argument);
    void startTimer(int timer, bool run);
    void updateIrq();
    void emit(uint8_t kind, uint8_t reg, uint8_t data);

    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Callbacks cb_;
    int slots_[2] = {-1, -1};
};

} // namespace x68k
