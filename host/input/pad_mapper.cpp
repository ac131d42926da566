/*
 * Turns controller inputs into joystick port bits or, in keyboard mode, into mapped keys and mouse
 * actions. Buttons, sticks, hats and triggers are all reduced to on/off slots that go through
 * change, which drops repeats and then feeds updatePort or apply. Stick positions are also stored,
 * for tick to turn into mouse motion. Releasing the outputs latches the slots held at that moment,
 * so they have no effect until let go and pressed again; mode and mapping may change only after
 * such a release.
 */
#include "host/input/pad_mapper.h"

#include <cmath>
#include <cstring>

namespace input {

namespace {

bool validPad(int pad) { return pad >= 0 && pad < kPads; }

// Rescales what lies beyond the dead zone so that motion starts from zero: 0.6 gives (0.6 - 0.2) /
// 0.8 = 0.5, and 1.0 or more gives 1.0.
float deadZoned(float v)
{
    float a = std::fabs(v);
    if (a <= 0.2f)
        return 0.0f;
    float scaled = (std::fmin(a, 1.0f) - 0.2f) / 0.8f;
    return v < 0.0f ? -scaled : scaled;
}

} // namespace

PadMapper::PadMapper(PadSink *sink) { init(sink); }

void PadMapper::init(PadSink *sink)
{
    sink_ = sink;
    mapping_ = default_pad_mapping();
    mode_ = 0;
    std::memset(held_, 0, sizeof held_);
    std::memset(latched_, 0, sizeof latched_);
    std::memset(sticks_, 0, sizeof sticks_);
    portBits_[0] = portBits_[1] = 0;
    std::memset(keyCounts_, 0, sizeof keyCounts_);
    leftCount_ = rightCount_ = 0;
    remainderX_ = remainderY_ = 0.0f;
}

void PadMapper::sendButtons() { sink_->mouse(0, 0, leftCount_ != 0, rightCount_ != 0); }

// Several slots may share one key or mouse button, so holders are counted and only the first press
// and the last release are sent. With 8 pads of 26 slots a count reaches at most 208, which fits
// its byte.
void PadMapper::apply(PadEntry entry, bool down)
{
    uint8_t *count = nullptr;
    switch (entry.kind) {
    case kPadKey: {
        uint8_t code = entry.value & 0x7F;
        uint8_t &n = keyCounts_[code];
        if (down) {
            if (n++ == 0)
                sink_->key(code, true);
        } else if (n != 0 && --n == 0) {
            // A release at count 0 is ignored rather than wrapping the count to 255.
            sink_->key(code, false);
        }
        return;
    }
    case kPadMouseLeft: count = &leftCount_; break;
    case kPadMouseRight: count = &rightCount_; break;
    default: return;
    }
    if (down) {
        if ((*count)++ == 0)
            sendButtons();
    } else if (*count != 0 && --*count == 0) {
        sendButtons();
    }
}

void PadMapper::updatePort(int pad)
{
    // A direction is on when either the D-pad or the left stick gives it; latched slots count as
    // off.
    auto on = [&](int slot) { return held_[pad][slot] && !latched_[pad][slot]; };
    int bits = 0;
    if (on(kPadUp) || on(kPadLsUp))
        bits |= 1;
    if (on(kPadDown) || on(kPadLsDown))
        bits |= 2;
    if (on(kPadLeft) || on(kPadLsLeft))
        bits |= 4;
    if (on(kPadRight) || on(kPadLsRight))
        bits |= 8;
    if (on(kPadA))
        bits |= 16;
    if (on(kPadB))
        bits |= 32;
    if (bits != portBits_[pad]) {
        portBits_[pad] = bits;
        sink_->joypad(pad, bits);
    }
}

void PadMapper::change(int pad, int input, bool down)
{
    uint8_t state = down ? 1 : 0;
    if (held_[pad][input] == state)
        return;
    held_[pad][input] = state;
    // A latched slot had its output released already, so letting it go only lifts the latch and
    // must not lower a count again.
    if (latched_[pad][input]) {
        if (!down)
            latched_[pad][input] = 0;
        return;
    }
    if (mode_ == 1) {
        // While a stick moves the mouse, its four direction slots record their state but send
        // nothing.
        if (input >= kPadLsUp && input <= kPadRsRight) {
            int stickSlot = input < kPadRsUp ? kPadLs : kPadRs;
            if (mapping_[stickSlot].kind == kPadMouseMove)
                return;
        }
        apply(mapping_[input], down);
    } else if (pad < 2) {
        updatePort(pad);
    }
}

// Pressing SELECT while START is held, or the reverse, switches the mode instead of acting as a
// button.
void PadMapper::button(int pad, int input, bool down)
{
    if (!validPad(pad) || input < 0 || input > kPadStart)
        return;
    if (down && (input == kPadSelect || input == kPadStart) && !held_[pad][input]) {
        int other = input == kPadSelect ? kPadStart : kPadSelect;
        if (held_[pad][other] && !latched_[pad][other]) {
            // Marked held before release so that this button is latched too and does nothing in
            // the new mode.
            held_[pad][input] = 1;
            release();
            mode_ ^= 1;
            return;
        }
    }
    change(pad, input, down);
}

void PadMapper::input(int pad, int input, bool down)
{
    if (!validPad(pad) || input < 0 || input >= kPadSlots)
        return;
    change(pad, input, down);
}

void PadMapper::stick(int pad, int stick, float x, float y)
{
    if (!validPad(pad) || stick < 0 || stick > 1)
        return;
    sticks_[pad][stick][0] = x;
    sticks_[pad][stick][1] = y;
    // The four direction slots follow each other as up, down, left, right. A value of exactly 0.5
    // does not count as pressed.
    int first = stick == 0 ? kPadLsUp : kPadRsUp;
    change(pad, first + 0, y < -0.5f);
    change(pad, first + 1, y > 0.5f);
    change(pad, first + 2, x < -0.5f);
    change(pad, first + 3, x > 0.5f);
}

void PadMapper::hat(int pad, float x, float y)
{
    if (!validPad(pad))
        return;
    change(pad, kPadUp, y < -0.5f);
    change(pad, kPadDown, y > 0.5f);
    change(pad, kPadLeft, x < -0.5f);
    change(pad, kPadRight, x > 0.5f);
}

void PadMapper::trigger(int pad, int trigger, float value)
{
    if (!validPad(pad) || trigger < 0 || trigger > 1)
        return;
    change(pad, kPadL2 + trigger, value > 0.5f);
}

void PadMapper::tick(double seconds)
{
    if (mode_ != 1)
        return;
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (int pad = 0; pad < kPads; ++pad) {
        for (int s = 0; s < 2; ++s) {
            if (mapping_[kPadLs + s].kind != kPadMouseMove)
                continue;
            sumX += deadZoned(sticks_[pad][s][0]);
            sumY += deadZoned(sticks_[pad][s][1]);
        }
    }
    if (sumX == 0.0f && sumY == 0.0f)
        return;
    float dt = float(seconds);
    // Full tilt is 480 units a second, 8 in a step of 1/60 s. The fraction is carried over: a sum
    // of 0.1 gives 0.8 and sends nothing, then 1.6 sends 1 and keeps 0.6.
    remainderX_ = std::fma(sumX * 480.0f, dt, remainderX_);
    float moveX = std::trunc(remainderX_);
    remainderX_ -= moveX;
    remainderY_ = std::fma(sumY * 480.0f, dt, remainderY_);
    float moveY = std::trunc(remainderY_);
    remainderY_ -= moveY;
    if (moveX != 0.0f || moveY != 0.0f)
        sink_->mouse(int(moveX), int(moveY), leftCount_ != 0, rightCount_ != 0);
}

void PadMapper::setMapping(const PadMapping &mapping)
{
    // Must come before the new mapping, or a held key could be released under a code other than
    // the one pressed.
    release();
    mapping_ = mapping;
}

void PadMapper::setMode(int mode)
{
    release();
    mode_ = mode != 0 ? 1 : 0;
}

void PadMapper::release()
{
    for (int pad = 0; pad < kPads; ++pad)
        for (int i = 0; i < kPadSlots; ++i)
            if (held_[pad][i])
                latched_[pad][i] = 1;
    for (int code = 0; code < 128; ++code) {
        if (keyCounts_[code]) {
            keyCounts_[code] = 0;
            sink_->key(uint8_t(code), false);
        }
    }
    if (leftCount_ || rightCount_) {
        leftCount_ = rightCount_ = 0;
        sink_->mouse(0, 0, false, false);
    }
    // Both ports are sent as 0 even if they were 0 already.
    portBits_[0] = portBits_[1] = 0;
    sink_->joypad(0, 0);
    sink_->joypad(1, 0);
    remainderX_ = remainderY_ = 0.0f;
}

// Unlike release, this forgets what is held, so an input reported as down again counts as a new
// press.
void PadMapper::releaseAll()
{
    release();
    std::memset(held_, 0, sizeof held_);
    std::memset(latched_, 0, sizeof latched_);
    std::memset(sticks_, 0, sizeof sticks_);
}

void PadMapper::mouseReport(int dx, int dy) { sink_->mouse(dx, dy, leftCount_ != 0, rightCount_ != 0); }

} // namespace input
