/*
 * Splits a transmitted MIDI byte stream into complete messages and hands each to the sink through
 * emit(). put() takes one byte at a time and keeps its place in shared state: buffer_ and length_
 * hold the partial message, expected_ the data bytes still due, and running_ the status to reuse.
 */
#include "machine/devices/midi_assembler.h"

namespace x68k {

namespace {
int dataBytesOf(uint8_t status) { return status >= 0xC0 && status <= 0xDF ? 1 : 2; }
} // namespace

void MidiAssembler::clear()
{
    length_ = 0;
    expected_ = 0;
    running_ = 0;
    inSysEx_ = false;
    overflow_ = false;
}

void MidiAssembler::put(uint8_t b)
{
    if (b >= 0xF8) {
        emit(&b, 1);
        return;
    }
    if (inSysEx_) {
        if (b < 0x80 || b == 0xF7) {
            // The closing F7 needs room too; once a byte has been dropped, the whole message is
            // withheld.
            if (length_ < kMaxSysEx)
                buffer_[length_++] = b;
            else
                overflow_ = true;
            if (b == 0xF7) {
                inSysEx_ = false;
                if (!overflow_)
                    emit(buffer_, length_);
                length_ = 0;
            }
            return;
        }
        inSysEx_ = false; // another status byte abandons the system exclusive
        length_ = 0;
    }
    if (b < 0x80) {
        if (expected_ == 0) {
            if (!running_)
                return;
            // Running status: after 90 3C 40, the bytes 3E 40 go out as 90 3E 40.
            buffer_[0] = running_;
            length_ = 1;
            expected_ = dataBytesOf(running_);
        }
        buffer_[length_++] = b;
        if (--expected_ == 0)
            emit(buffer_, length_);
        return;
    }
    length_ = 0;
    expected_ = 0;
    if (b == 0xF0) {
        buffer_[0] = b;
        length_ = 1;
        inSysEx_ = true;
        overflow_ = false;
        running_ = 0;
    } else if (b < 0xF0) {
        running_ = b;
        buffer_[0] = b;
        length_ = 1;
        expected_ = dataBytesOf(b);
    } else if (b == 0xF1 || b == 0xF2 || b == 0xF3) {
        running_ = 0;
        buffer_[0] = b;
        length_ = 1;
        expected_ = b == 0xF2 ? 2 : 1;
    } else {
        running_ = 0;
        emit(&b, 1);
    }
}

} // namespace x68k
