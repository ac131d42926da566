// Game-controller inputs to joystick ports, keys and mouse; the pad mapping and its names.
#pragma once

#include <array>
#include <cstdint>

namespace input {

// The pad mapper's outputs.
class PadSink {
public:
    virtual void key(uint8_t code, bool down) = 0;
    virtual void mouse(int dx, int dy, bool left, bool right) = 0;
    virtual void joypad(int port, int bits) = 0;
    virtual ~PadSink() = default;
};

} // namespace input

constexpr int kPadSlots = 26;

struct PadEntry {
    uint8_t kind = 0; // 0 none, 1 key, 2 mouse left, 3 mouse right, 4 mouse move
    uint8_t value = 0;
};

using PadMapping = std::array<PadEntry, kPadSlots>;

PadMapping default_pad_mapping();
PadMapping parse_pad_mapping(const char *text);
// Length of the text, or -1 when it and its terminator do not fit in 'size'.
int format_pad_mapping(const PadMapping &mapping, char *buffer, int size);
const char *pad_slot_name(int slot);
int pad_choice_count(int slot);
PadEntry pad_choice(int slot, int n);
const char *pad_mapping_display_name(PadEntry entry);

// The pad mapper (emulation thread only).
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

// The touch-to-mouse mapper (emulation thread only; times in monotonic seconds).
void touch_down(int id, float x, float y, double time);
void touch_move(int id, float x, float y, double time);
void touch_up(int id, double time);
void touch_tick(double time);
// Clears every touch, button, drag and pending release and reports a still mouse.
void touch_clear();
