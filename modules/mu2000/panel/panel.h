// The MU2000 front panel: the state machine over the panel_controller record that takes button
// codes and engine events and turns every edit into the messages an external sequencer would
// send.
#pragma once

#include <cstdint>

namespace zez2000 {

struct native_engine;

struct panel_controller {
    uint8_t screen = 0;
    uint8_t play_page = 0;
    uint8_t play_item = 0;
    uint8_t play_sub = 0;
    uint8_t menu = 0;
    uint8_t edit_return = 0;
    uint8_t message_return = 1;
    uint8_t edit_page = 0;
    uint8_t utility_action = 0;
    int32_t utility_value = 0;
    uint8_t message_kind = 0;
    uint8_t mode_choice = 0;
    uint8_t mode_changed = 0;
    uint8_t menu_cursor[7]{};
    uint8_t page_cursor[14]{};
    int16_t setting[20]{};
    int32_t part = 0;
    int32_t part_saved = 0;
    int32_t drum_note = 24;
    int32_t effect_block = 0;
    uint8_t effect_page_last = 8;
    int32_t effect_block_last = 0;
    uint64_t mute_mask = 0;
    uint8_t ad_mute_mask = 0;
    int32_t last_toggled = -1;
    uint8_t solo = 0;
    int32_t solo_part = 0;
    uint8_t part_meter[66]{}; // 64 parts, then the two A/D parts
    int32_t meter_clock = 0, blink_clock = 0;
    int32_t held_button = -1;
    int32_t held_time = 0, next_repeat = 0;
    int32_t message_timer = 0;
    int32_t ad_preset[2]{}, ad_category[2]{};
    uint8_t sysex_view = 0;
    uint8_t skip_next = 0;
    uint8_t saved_sysex_view = 0;
    int32_t event_overlay = 0;
    int32_t event_timer = 0;
    uint8_t event_value = 0;
    int32_t cursor_blink = 17640;
    uint8_t four_part_view = 0;
    uint8_t mute_all = 0;
    uint8_t layer_mode = 0;
    int32_t name_cursor = 0;
    int32_t copy_bank = 0, copy_source = 0, copy_dest = 0, copy_cursor = 0, store_slot = 0;
    uint8_t block_extra[7] = {64, 64, 64, 64, 64, 64, 64};
    int32_t progress = 0, progress_countdown = 0;
    uint8_t message_origin = 3;
    // Counters of the engine last seen by the panel tick.
    uint32_t seen_reset = 0, seen_four_part = 0;
    uint8_t message_from_page7 = 0;

    panel_controller();
};

// The panel settings' initial values and ranges.
extern const int16_t kSettingInitial[20];
extern const int16_t kSettingMin[20];
extern const int16_t kSettingMax[20];

void press_button(panel_controller &panel, native_engine &engine, int code);
void drain_panel_events(panel_controller &panel, native_engine &engine);
void apply_panel_settings(panel_controller &panel, native_engine &engine);
void set_four_part_channel(panel_controller &panel, native_engine &engine, int value);
// The panel tick of one render call that rendered r engine samples.
void panel_tick(panel_controller &panel, native_engine &engine, int32_t r);
// The next-repeat step of the key repeat.
int32_t next_repeat_after(int32_t next_repeat);

} // namespace zez2000
