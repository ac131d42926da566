// Game-controller inputs to the two joystick ports, or (keyboard mode) to keys and mouse
// actions through the pad mapping. Emulation thread only.
#pragma once

#include <cstdint>

#include "host/input/pad_mapping.h"
#include "host/input/touch_mouse.h"

namespace input {

// The pad mapper's outputs.
class PadSink {
public:
    virtual void key(uint8_t code, bool down) = 0;
    virtual void mouse(int dx, int dy, bool left, bool right) = 0; // relative motion, buttons
    virtual void joypad(int port, int bits) = 0;
    virtual ~PadSink() = default;
};

constexpr int kPads = 8;

class PadMapper {
public:
    explicit PadMapper(PadSink *sink);

    // Starts over with 'sink': default mapping, joystick mode, nothing held.
    void init(PadSink *sink);
    void button(int pad, int input, bool down); // inputs 0-15, with the SELECT+START switch
    void input(int pad, int input, bool down);  // inputs 0-25
    void stick(int pad, int stick, float x, float y); // y positive downward
    void hat(int pad, float x, float y);
    void trigger(int pad, int trigger, float value);
    void tick(double seconds);
    void setMapping(const PadMapping &mapping);
    void setMode(int mode);
    int mode() const { return mode_; }
    void release();
    void releaseAll();
    void mouseReport(int dx, int dy);

private:
    void change(int pad, int input, bool down);
    void apply(PadEntry entry, bool down);
    void updatePort(int pad);
    void sendButtons();

    PadSink *sink_;
    PadMapping mapping_;
    uint8_t mode_ = 0;                 // 0 joystick, 1 keyboard
    uint8_t held_[kPads][kPadSlots]{};
    uint8_t latched_[kPads][kPadSlots]{}; // held when every output was released
    float sticks_[kPads][2][2]{};
    int32_t portBits_[2]{};
    uint8_t keyCounts_[128]{};
    uint8_t leftCount_ = 0;
    uint8_t rightCount_ = 0;
    float remainderX_ = 0.0f;
    float remainderY_ = 0.0f;
};

} // namespace input

// Forwards the pad mapper's outputs to the machine.
class PadToCore : public input::PadSink {
public:
    void key(uint8_t code, bool down) override;
    void mouse(int dx, int dy, bool left, bool right) override;
    void joypad(int port, int bits) override;
};

// The program's pad mapper (sink PadToCore until pad_mapper_init names another).
void pad_mapper_init(input::PadSink *sink);
void pad_mapper_button(int pad, int input, bool down);
void pad_mapper_input(int pad, int input, bool down);
void pad_mapper_stick(int pad, int stick, float x, float y);
void pad_mapper_hat(int pad, float x, float y);
void pad_mapper_trigger(int pad, int trigger, float value);
void pad_mapper_tick(double seconds);
void pad_mapper_set_mapping(const PadMapping &mapping);
void pad_mapper_set_mode(int mode);
int pad_mapper_mode();
void pad_mapper_release();
void pad_mapper_release_all();
void pad_mapper_mouse_report(int dx, int dy);
