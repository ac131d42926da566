// Keyboard: X68000 key codes from the host become the byte stream sent over the MFP's
// serial line, with the keyboard's own key repeat and its command bytes.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/x68k.h"

namespace x68k {

class Mfp;

class Keyboard {
public:
    static constexpr uint64_t kBytePs = 4166667000ull; // one byte per 4.166667 ms

    void init(EventTable *events, Mfp *mfp, const x68k_host_ops *ops);
    void key(int code, bool pressed);
    void command(uint8_t byte);
    void repeatTick();
    void push(uint8_t byte);
    void kick();
    static void commandSignal(void *k, int byte) { static_cast<Keyboard *>(k)->command(uint8_t(byte)); }

    uint32_t dropped() const { return dropped_; }
    uint32_t highest() const { return highest_; }
    uint32_t sent() const { return sent_; }
    // The n-th most recent of the last 16 bytes sent (0 = newest); -1 outside 0-15.
    int recent(int n) const;
    int waiting() const { return uint8_t(write_ - read_); }
    bool sendEnabled() const { return enabled_; }
    uint64_t repeatDelayUs() const { return repeatDelay_; }
    uint64_t repeatIntervalUs() const { return repeatInterval_; }
    uint8_t repeatKey() const { return repeatKey_; }
    uint64_t nextRepeatUs() const { return nextRepeat_; }

private:
    static void sendNext(void *keyboard, uint32_t);
    void send();
    bool receiverReady() const;

    EventTable *events_ = nullptr;
    Mfp *mfp_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    int slot_ = -1;
    bool enabled_ = false;
    uint8_t queue_[256] = {};
    uint8_t write_ = 0, read_ = 0;
    uint32_t dropped_ = 0, highest_ = 0, sent_ = 0;
    uint8_t recent_[16] = {};
    uint32_t recentIndex_ = 0;
    uint64_t repeatDelay_ = 500000;
    uint64_t repeatInterval_ = 110000;
    uint64_t nextRepeat_ = 0;
    uint8_t repeatKey_ = 0;
};

} // namespace x68k
