// Builds complete MIDI messages from a transmitted byte stream: running status, real-time
// bytes inside other messages, and system exclusive messages of up to 4,096 bytes.
#pragma once

#include <cstdint>

namespace x68k {

class MidiAssembler {
public:
    static constexpr int kMaxSysEx = 4096;
    using Sink = void (*)(void *ctx, const uint8_t *bytes, int length);

    void setSink(Sink sink, void *ctx)
    {
        sink_ = sink;
        ctx_ = ctx;
    }
    void clear();
    void put(uint8_t b);

private:
    void emit(const uint8_t *bytes, int length)
    {
        if (sink_)
            sink_(ctx_, bytes, length);
    }

    Sink sink_ = nullptr;
    void *ctx_ = nullptr;
    uint8_t buffer_[kMaxSysEx] = {};
    int length_ = 0;
    int expected_ = 0;
    uint8_t running_ = 0;
    bool inSysEx_ = false;
    bool overflow_ = false;
};

} // namespace x68k
