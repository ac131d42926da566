// MIDI interface board (YM3802): registers in ten groups, a 16-byte transmit FIFO at 31,250
// baud, the general timer, the MIDI-clock counters and a level-4 interrupt with its vector.
// Every transmitted byte passes the message assembler, which hands complete messages to the
// host's midi_out while a sound module is connected.
#pragma once

#include <cstdint>

#include "machine/devices/midi_assembler.h"
#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class MidiBoard : public IoDevice {
public:
    static constexpr uint64_t kBytePs = 320000000ull;     // ten bits at 31,250 baud
    static constexpr uint64_t kTimerUnitPs = 8000000ull;  // 8 us
    static constexpr uint64_t kLongestPeriodPs = 16384ull * kTimerUnitPs;

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, const x68k_host_ops *ops, Signal irq, int (*connected)());
    void reset();
    int vector() const { return readRegister(0); }

    uint8_t readRegister(int n) const;
    void writeRegister(int n, uint8_t value);

    bool irqLine() const { return irqLine_; }
    uint8_t isr() const { return isr_; }
    int countdown() const { return countdown_; }
    uint8_t clickCounter() const { return click_; }

private:
    enum { kTransmit = 0, kGeneralTimer = 1, kMidiClock = 2 };

    static void onEvent(void *board, uint32_t argument);
    void writeGroup(int reg, uint8_t value);
    uint8_t readGroup(int reg) const;
    void updateIrq();
    void setIsrBit(int bit, bool level);
    void startTransmit();
    void transmitDone();
    void generalTimer();
    void midiClock();
    void scheduleClock();
    uint64_t clockPeriod() const;
    void schedule(int which, uint64_t at);
    static void sendMessage(void *board, const uint8_t *bytes, int length);

    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Signal irq_;
    int (*connected_)() = nullptr;
    int slots_[3] = {-1, -1, -1};
    bool irqLine_ = false;

    uint8_t regs_[10 * 10] = {};
    uint8_t vectorBase_ = 0;
    uint8_t imr_ = 0;
    uint8_t ier_ = 0;
    uint8_t trr_ = 0, tmr_ = 0;
    uint8_t tcr_ = 0;
    uint8_t rgr_ = 0;
    uint8_t isr_ = 0x40;
    uint8_t lastWritten_ = 0;
    int interruptIndex_ = -1;

    uint8_t fifo_[16] = {};
    int fifoRead_ = 0, fifoCount_ = 0;
    bool transmitting_ = false;
    uint8_t onLine_ = 0;
    MidiAssembler assembler_;

    uint16_t gtr_ = 0, mtr_ = 0, spr_ = 0;
    int divisor_ = 1, subCount_ = 0;
    uint64_t periodStart_ = 0;
    uint8_t cdr_ = 0, click_ = 128, clock_ = 0;
    int32_t countdown_ = -32768;
};

} // namespace x68k
