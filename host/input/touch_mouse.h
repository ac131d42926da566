// Finger gestures to mouse motion and clicks: one finger moves, a tap clicks left, a two-finger
// tap clicks right, a tap and a touch within 0.3 s drags with the left button held.
// Emulation thread only; times in seconds on the monotonic clock.
#pragma once

#include <cstdint>

namespace input {

using MouseOutput = void (*)(int dx, int dy, bool left, bool right);

class TouchMapper {
public:
    explicit TouchMapper(MouseOutput output);

    void down(int id, float x, float y, double time);
    void move(int id, float x, float y, double time);
    void up(int id, double time);
    void tick(double time);
    void clear();
    // Index of the touch with 'id', or -1.
    int find(int id) const;
    void report(int dx, int dy);

private:
    struct Touch {
        int32_t id;
        float x, y;
    };
    static constexpr int kMaxTouches = 5;

    void releaseDue(double time);

    MouseOutput output_;
    Touch touches_[kMaxTouches]{};
    int32_t count_ = 0;
    int32_t primary_ = 0;
    int32_t mostFingers_ = 0;
    double start_ = 0.0;
    float movement_ = 0.0f;
    float remainderX_ = 0.0f;
    float remainderY_ = 0.0f;
    bool left_ = false;
    bool right_ = false;
    bool drag_ = false;
    bool releasePending_ = false;
    double releaseDeadline_ = 0.0;
    double lastTap_ = -1e9;
};

} // namespace input

// Sends a report to the machine's mouse.
void touch_to_mouse_output(int dx, int dy, bool left, bool right);

// The program's touch-to-mouse mapper.
void touch_down(int id, float x, float y, double time);
void touch_move(int id, float x, float y, double time);
void touch_up(int id, double time);
void touch_tick(double time);
// Clears every touch, button, drag and pending release and reports a still mouse.
void touch_clear();
int touch_find(int id);
void touch_report(int dx, int dy);
