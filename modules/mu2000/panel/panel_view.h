// The panel snapshot: one flat record filled on the render side from the front panel and the
// engine, from which the UI thread builds the LCD pages without touching the engine.
#pragma once

#include <cstdint>

namespace zez2000 {

struct native_engine;
struct panel_controller;

struct panel_snapshot {
    uint8_t screen, play_page, play_item, play_sub;
    uint8_t menu, edit_page, utility_action, menu_cursor, edit_cursor, utility_value;
    uint8_t message_kind, mode_choice, blink, part;
    uint8_t bank_msb, bank_lsb, program, part_mode, ad_value, ad_source, voice_absent;
    uint8_t msb_voice_map, voice_map_variant, contrast, solo;
    uint64_t mute_mask;
    uint8_t ad_mute_mask, solo_part;
    uint8_t volume, expression, pan, reverb_send, chorus_send, variation_send, note_shift;
    uint8_t meters[66];
    uint8_t meters_are_levels;
    int32_t edit_value;
    uint8_t drum_note;
    int32_t effect_type;
    int32_t effect_part;
    uint8_t variation_system;
    uint8_t eq_gain[5], eq_freq[5], eq_type;
    int8_t effect_block;
    uint8_t four_part, four_part_view, setup_bank, setup_number;
    uint8_t setup_name[12];
    uint8_t layer_byte17[4];
    uint8_t layer_voice[4][3];
    uint8_t setup_volume, setup_pan, setup_common[3], transpose, layer_volume, layer_mode, layer_item_value;
    uint8_t recall_bank, recall_number, name_cursor, message_origin;
    uint8_t copy_bank, copy_source, copy_dest, copy_cursor, store_slot, mute_all;
    uint8_t sysex_view, notice, overlay, overlay_value, progress;
    uint8_t sysex_address[3], sysex_data[4], sysex_count, sysex_four_part, sysex_native;
};

void fill_panel_view(const panel_controller &panel, const native_engine &engine, panel_snapshot &snapshot);

} // namespace zez2000
