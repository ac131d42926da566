// The MIDI-in byte stream: complete messages out of bytes split into calls in any way. A call
// may hold several messages, running status carries over calls, real-time bytes (F8-FF) are
// passed over wherever they fall, and any status byte ends an open message: F7 delivers an
// exclusive, every other one drops it. System common bytes (F1-F6) clear the running status,
// so their data bytes are dropped with them. An exclusive longer than the limit is refused
// whole, and its bytes counted.
#pragma once

#include <cstdint>
#include <vector>

namespace gs88 {

class MidiStream {
public:
    static constexpr size_t kSysexLimit = 65536; // a longer exclusive is dropped

    MidiStream() { sysex_.reserve(1024); }

    // Calls take(message, length) for every message the bytes complete, in order: a channel
    // message with its status byte, an exclusive from F0 to F7.
    template <class Take> void feed(const uint8_t *bytes, int32_t length, Take &&take)
    {
        for (int32_t i = 0; i < length; ++i) {
            const uint8_t b = bytes[i];
            if (b >= 0xF8)
                continue;
            if (b < 0x80) {
                takeData(b, take);
                continue;
            }
            const bool delivers = b == 0xF7 && inSysex_;
            if (delivers && !overflow_) {
                sysex_.push_back(b);
                take(sysex_.data(), int32_t(sysex_.size()));
            } else if (delivers) {
                ++refused_;
            }
            inSysex_ = overflow_ = false;
            count_ = 0;
            running_ = b < 0xF0 ? b : 0;
            if (b != 0xF0)
                continue;
            // An exclusive whole in this call, with no real-time byte inside, goes as it stands.
            int32_t end = i + 1;
            while (end < length && bytes[end] < 0x80)
                ++end;
            if (end < length && bytes[end] == 0xF7 && size_t(end - i + 1) <= kSysexLimit) {
                take(bytes + i, end - i + 1);
                i = end;
                continue;
            }
            sysex_.assign(1, 0xF0);
            inSysex_ = true;
        }
    }

    // Back to the state of a fresh stream.
    void clear()
    {
        running_ = count_ = 0;
        inSysex_ = overflow_ = false;
        sysex_.clear();
        refused_ = 0;
    }

    // Bytes of the exclusives refused for their length, from F0 to F7.
    uint64_t refused() const { return refused_; }

private:
    template <class Take> void takeData(uint8_t b, Take &take)
    {
        if (inSysex_) {
            if (overflow_) {
                ++refused_;
            } else if (sysex_.size() + 1 < kSysexLimit) {
                sysex_.push_back(b);
            } else {
                overflow_ = true;
                refused_ += sysex_.size() + 1;
            }
            return;
        }
        if (!running_)
            return;
        data_[count_++] = b;
        const int need = (running_ & 0xE0) == 0xC0 ? 1 : 2;
        if (count_ < need)
            return;
        const uint8_t message[3] = {running_, data_[0], data_[1]};
        count_ = 0;
        take(message, need + 1);
    }

    uint8_t running_ = 0; // running status 80-EF, 0 for none
    uint8_t data_[2] = {};
    uint8_t count_ = 0; // data bytes of the channel message so far
    bool inSysex_ = false;
    bool overflow_ = false;      // the open exclusive grew past the limit
    std::vector<uint8_t> sysex_; // the open exclusive from its F0
    uint64_t refused_ = 0;
};

} // namespace gs88
