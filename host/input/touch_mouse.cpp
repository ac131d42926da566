/*
 * Follows the fingers of one gesture, from the first touch to the last lift, and turns them into
 * relative mouse reports. down starts the gesture and decides whether it is a drag, move sends
 * motion, and up decides whether it was a tap. A tap presses a button at once and leaves a
 * deadline for its release. No timer runs here: the release happens in the first down, move, up or
 * tick at or after that deadline, so tick must be called regularly.
 */
#include "host/input/touch_mouse.h"

#include <cmath>

#include "machine/x68k.h"

namespace input {

namespace {

constexpr double kDoubleTapWindow = 0.3;
constexpr double kTapLength = 0.25;
constexpr float kTapTravel = 8.0f;
constexpr double kClickLength = 0.04;
constexpr float kSpeed = 1.5f;

} // namespace

// The output function is called without a null check, so it must be a real function.
TouchMapper::TouchMapper(MouseOutput output) : output_(output) {}

void TouchMapper::releaseDue(double time)
{
    if (releasePending_ && releaseDeadline_ <= time) {
        releasePending_ = false;
        left_ = right_ = false;
        output_(0, 0, false, false);
    }
}

int TouchMapper::find(int id) const
{
    for (int i = 0; i < count_; ++i)
        if (touches_[i].id == id)
            return i;
    return -1;
}

void TouchMapper::down(int id, float x, float y, double time)
{
    releaseDue(time);
    // A sixth finger or a repeated id is ignored. The later move and up of an ignored finger find
    // no entry and do nothing.
    if (count_ >= kMaxTouches || find(id) >= 0)
        return;
    if (count_ == 0) {
        start_ = time;
        primary_ = id;
        mostFingers_ = 0;
        movement_ = 0.0f;
        remainderX_ = remainderY_ = 0.0f;
        // After a tap ending at 1.0, a touch at 1.2 starts a drag and one at 1.4 does not. The
        // initial lastTap_ of -1e9 means that no tap is near.
        drag_ = time - lastTap_ <= kDoubleTapWindow;
        if (drag_) {
            // A touch within 0.04 s of the tap finds the click's release still pending. It is
            // cancelled, or it would let go of the button in the middle of the drag.
            releasePending_ = false;
            left_ = true;
            right_ = false;
            output_(0, 0, true, false);
        }
    }
    touches_[count_++] = Touch{id, x, y};
    if (count_ > mostFingers_)
        mostFingers_ = count_;
}

void TouchMapper::move(int id, float x, float y, double time)
{
    releaseDue(time);
    int i = find(id);
    if (i < 0)
        return;
    float dx = x - touches_[i].x;
    float dy = y - touches_[i].y;
    touches_[i].x = x;
    touches_[i].y = y;
    // Travel of every finger adds up, so wobbling back and forth counts against a tap even if the
    // finger ends where it began.
    movement_ += std::fabs(dx) + std::fabs(dy);
    // Only the first finger steers, and once a second has landed the pointer stays still until the
    // gesture ends, even if one lifts.
    if (id != primary_ || mostFingers_ > 1)
        return;
    remainderX_ += kSpeed * dx;
    remainderY_ += kSpeed * dy;
    // Reports carry whole steps, so the fraction is kept for the next move. Two moves of 1 give
    // 1.5, sent as 1 with 0.5 kept, then 2.0, sent as 2.
    float moveX = std::trunc(remainderX_);
    float moveY = std::trunc(remainderY_);
    remainderX_ -= moveX;
    remainderY_ -= moveY;
    if (moveX != 0.0f || moveY != 0.0f)
        output_(int(moveX), int(moveY), left_, right_);
}

void TouchMapper::up(int id, double time)
{
    releaseDue(time);
    int i = find(id);
    if (i < 0)
        return;
    // The last entry fills the gap, so the order of touches_ is not kept; that is why primary_
    // holds an id and not an index.
    touches_[i] = touches_[--count_];
    if (count_ > 0)
        return;
    if (drag_) {
        drag_ = false;
        left_ = false;
        // Forgetting the tap keeps the next touch from starting another drag.
        lastTap_ = -1e9;
        output_(0, 0, false, right_);
        return;
    }
    if (time - start_ < kTapLength && movement_ < kTapTravel) {
        if (mostFingers_ <= 1) {
            lastTap_ = time;
            left_ = true;
            output_(0, 0, true, right_);
        } else {
            // A right click leaves lastTap_ alone, so it does not lead into a drag.
            right_ = true;
            output_(0, 0, left_, true);
        }
        releasePending_ = true;
        releaseDeadline_ = time + kClickLength;
    }
}

void TouchMapper::tick(double time) { releaseDue(time); }

void TouchMapper::clear()
{
    count_ = 0;
    left_ = right_ = false;
    drag_ = false;
    releasePending_ = false;
    lastTap_ = -1e9;
    output_(0, 0, false, false);
}

void TouchMapper::report(int dx, int dy) { output_(dx, dy, left_, right_); }

} // namespace input

void touch_to_mouse_output(int dx, int dy, bool left, bool right)
{
    x68k_mouse(dx, dy, left ? 1 : 0, right ? 1 : 0);
}

namespace {

input::TouchMapper &touches()
{
    static input::TouchMapper mapper(&touch_to_mouse_output);
    return mapper;
}

} // namespace

void touch_down(int id, float x, float y, double time) { touches().down(id, x, y, time); }
void touch_move(int id, float x, float y, double time) { touches().move(id, x, y, time); }
void touch_up(int id, double time) { touches().up(id, time); }
void touch_tick(double time) { touches().tick(time); }
void touch_clear() { touches().clear(); }
int touch_find(int id) { return touches().find(id); }
void touch_report(int dx, int dy) { touches().report(dx, dy); }
