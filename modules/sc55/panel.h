// The front panel: snapshots handed from the render side to the UI through a triple buffer,
// the UI's replay of the display messages, and the level bars.
#pragma once

#include <atomic>
#include <cstdint>

#include "modules/api/panel.h"
#include "modules/common/triple_buffer.h"
#include "modules/sc55/engine/engine_state.h"

namespace sc55 {

struct synth_instance;

struct panel_part {
    uint8_t channel; // 16 = off
    uint8_t program;
    uint8_t level;
    uint8_t pan;
    uint8_t reverb;
    uint8_t chorus;
    uint8_t key_shift; // 64 = 0
    char name[12];
    uint16_t meter; // filled on the UI side
};

struct panel_voice {
    uint16_t a, b;
    uint8_t part;
    uint8_t valid;
};

struct panel_snapshot {
    panel_part parts[16]; // block order
    panel_voice voices[128];
    uint8_t selected_part;
    uint8_t failed;
    display_ring ring;
    uint64_t engine_time;
};

// The UI side's replay of the display messages.
struct panel_display_state {
    uint8_t visible_text[32];
    uint32_t visible_length;
    uint32_t visible_scroll;
    uint8_t hold_running;
    uint8_t text_active;
    uint8_t pending_text[32];
    uint8_t dots[64];
    uint32_t text_length;
    uint32_t scroll;
    uint32_t text_hold;    // 10 ms units
    uint32_t dot_hold;     // 10 ms units
    uint32_t scroll_timer; // 10 ms units
    uint8_t scrolling;
    uint64_t engine_id;
    uint64_t consumed;
    uint64_t time; // engine clocks
};

struct display_view {
    uint8_t text[32];
    uint32_t length;
    uint32_t scroll;
    uint8_t hold_running;
    uint8_t text_active;
    uint8_t dots[64];
    uint8_t dots_shown;
};

struct panel_exchange {
    modules::SnapshotExchange<panel_snapshot> snapshots;
    panel_snapshot ui_copy = {};
    panel_display_state display = {};
    double peaks[16] = {};
    uint64_t previous_ms = 0;
    bool has_previous = false;
};

void build_panel_snapshot(const synth_instance &instance, panel_snapshot &out);
struct module_state;
// Render side: publishes a snapshot when the UI has asked for one.
void publish_panel_snapshot(module_state &m, const synth_instance &instance);

void apply_display_message(panel_display_state &d, const display_message &m);
void advance_display_clock(panel_display_state &d, uint64_t t);
void sync_display_state(panel_display_state &d, display_view &out, const display_ring &ring, uint64_t engine_time);

// The front-panel model from the UI copy (tests reach it without an instance).
void fill_front_panel(panel_exchange &x, modules::FrontPanel &panel, uint64_t now_ms);

} // namespace sc55
