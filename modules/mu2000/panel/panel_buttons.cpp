// Button presses of the front panel: screens, menus, enter and exit, utility actions, the mode
// choice, muting and part selection.
#include <algorithm>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/panel/panel.h"
#include "modules/mu2000/panel/panel_edit.h"

namespace zez2000 {

namespace {

// Turns button codes into changes of panel_controller and messages to the engine. press_button is
// the entry: it may swallow a press, and otherwise hands it to the handler for that button, which
// mostly branches on p.screen. Screen 0 is play, 1 a menu, 2 an edit page, 4 the mode choice and 5
// a message. Pages and messages lead back through edit_return and message_return. A new mode is
// only noted while choosing and takes effect in apply_mode_choice.
constexpr uint8_t kMenuItems[7] = {5, 5, 3, 3, 5, 4, 5};

void send_xg_on(native_engine &e)
{
    static constexpr uint8_t m[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00};
    e.send_internal(m, int(sizeof m));
}

void send_gs_reset(native_engine &e)
{
    // The last byte is the GS checksum: 40 + 00 + 7F + 00 is BF in hex, its low seven bits are 3F,
    // and 80 - 3F = 41. F0 and F7 are left out of the array.
    static constexpr uint8_t m[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41};
    e.send_internal(m, int(sizeof m));
}

void open_menu(panel_controller &p, int menu)
{
    // Saved just when leaving the play screen, so going from menu to menu does not overwrite it
    // with 0.
    if (p.screen == 0)
        p.saved_sysex_view = p.sysex_view;
    p.sysex_view = 0;
    p.screen = 1;
    p.menu = uint8_t(menu);
}

void open_page(panel_controller &p, int page, int ret)
{
    p.screen = 2;
    p.edit_page = uint8_t(page);
    p.edit_return = uint8_t(ret);
    p.sysex_view = 0;
}

// A timer of 0 keeps the message up, because panel_tick only closes messages whose timer is above
// 0.
void message(panel_controller &p, int kind, int timer)
{
    p.screen = 5;
    p.message_kind = uint8_t(kind);
    p.message_timer = timer;
    p.sysex_view = 0;
}

void to_play(panel_controller &p, native_engine &e)
{
    p.screen = 0;
    p.sysex_view = 0;
    // The chosen item survives only in four-part mode, and only if the message view was open on
    // leaving play.
    if (!(p.saved_sysex_view && e.four_part)) {
        p.play_item = 0;
        p.play_sub = 0;
    }
}

bool is_drum_part(const native_engine &e, int part) { return part < 64 && e.part(part)[0x07] != 0; }

// Gives 2 for four-part, 0 for XG and 1 otherwise, the numbering mode_choice uses; the four-part
// flag wins over the XG flag.
int current_mode(const native_engine &e) { return e.four_part ? 2 : e.pm[kSystemBlock + kSysXgMode] ? 0 : 1; }

void clear_mutes(panel_controller &p, native_engine &e)
{
    p.mute_mask = 0;
    p.ad_mute_mask = 0;
    p.solo = 0;
    p.last_toggled = -1;
    p.mute_all = 0;
    e.part_mute_mask = 0;
    e.part_mute_value = 0;
    e.ad_mute_bits = p.setting[18] == 1 ? 3 : 0;
    e.compute_ad_gains();
}

} // namespace

// The engine keeps the channel in either mode, but it is sent to the four parts only while
// four-part mode is on.
void set_four_part_channel(panel_controller &p, native_engine &e, int value)
{
    (void)p;
    e.four_part_channel = value;
    if (e.four_part)
        for (int k = 0; k < 4; ++k) {
            uint8_t v = uint8_t(value);
            e.send_internal_xg(0x08, uint8_t(k), 0x04, &v, 1);
        }
}

void apply_mode_choice(panel_controller &p, native_engine &e)
{
    if (!p.mode_changed)
        return;
    // Cleared at once, so a later button that leaves the mode screen cannot repeat the change.
    p.mode_changed = 0;
    const int was = current_mode(e);
    const int choice = p.mode_choice;
    if (choice != was)
        p.four_part_view = 0;
    // Each side remembers its own part. Entering with part 20 selected and 5 saved stores 20 and
    // selects min(5, 3) = 3, since four-part mode ends at part 3.
    if (choice == 2 && was != 2) {
        const int saved = p.part_saved;
        p.part_saved = p.part;
        p.part = std::min(saved, 3);
    } else if (choice != 2 && was == 2) {
        std::swap(p.part, p.part_saved);
    }
    p.play_item = p.play_sub = 0;
    for (int k = 0; k < 5; ++k)
        p.page_cursor[k] = 0;
    clear_mutes(p, e);
    p.layer_mode = 0;
    p.ad_preset[0] = p.ad_preset[1] = p.ad_category[0] = p.ad_category[1] = 0;
    if (choice == 2) {
        // XG On resets the parameters, so it goes before the attenuator message and the setup
        // load, which it would otherwise undo.
        send_xg_on(e);
        static constexpr uint8_t kAttenuator[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x05, 0x20};
        e.send_internal(kAttenuator, int(sizeof kAttenuator));
        e.four_part = 1;
        e.four_part_channel = p.setting[2];
        e.sys()[kSysVoiceMap] = 0;
        e.vm.four_part_level_offset = 8;
        e.vm.four_part_pan_mode = 1;
        e.load_four_part_setup(e.four_part_bank, e.four_part_number, true);
    } else {
        e.four_part = 0;
        e.vm.four_part_level_offset = 0;
        e.vm.four_part_pan_mode = 0;
        if (choice == 1)
            send_gs_reset(e);
        else
            send_xg_on(e);
        // Runs after the reset message so that the panel's own values win; it also brings back the
        // voice map setting that four-part mode replaced with 0.
        apply_panel_settings(p, e);
    }
}

// Outside plain four-part mode repeated presses cycle the part. The first mutes it, the second
// solos it and clears its mute, the third ends the solo, and as last_toggled stays set a fourth
// solos it again. Plain four-part mode ends a solo or toggles mute_all.
void toggle_mute(panel_controller &p, native_engine &e)
{
    if (p.screen != 0)
        return;
    if (!e.four_part)
        p.sysex_view = 0;
    if (e.four_part && !p.layer_mode) {
        if (p.solo) {
            p.solo = 0;
            p.last_toggled = -1;
        } else {
            p.mute_all = !p.mute_all;
        }
    } else {
        const int part = p.part;
        if (p.mute_all) {
            p.mute_all = 0;
            p.solo = 1;
            p.solo_part = part;
            if (part < 64)
                p.mute_mask &= ~(uint64_t(1) << part);
        } else if (p.solo) {
            if (p.solo_part == part)
                p.solo = 0;
            else
                p.solo_part = part;
        } else if (part == p.last_toggled) {
            // Soloing the part toggled last also clears its own mute bit.
            p.solo = 1;
            p.solo_part = part;
            if (part < 64)
                p.mute_mask &= ~(uint64_t(1) << part);
            else
                p.ad_mute_mask &= uint8_t(~(1 << (part - 64)));
        } else {
            if (part < 64)
                p.mute_mask ^= uint64_t(1) << part;
            else
                p.ad_mute_mask ^= uint8_t(1 << (part - 64));
            p.last_toggled = part;
        }
    }
    apply_panel_settings(p, e);
    if (e.four_part)
        for (int k = 0; k < 4; ++k) {
            bool muted;
            // The mute in effect is worked out in the same order as in apply_panel_settings, then
            // sent as 0 for muted or 1 for sounding.
            if (p.mute_all)
                muted = true;
            else if (p.solo)
                muted = p.solo_part != k;
            else
                muted = (p.mute_mask >> k) & 1;
            uint8_t v = muted ? 0 : 1;
            e.send_internal_xg(0x08, uint8_t(k), 0x35, &v, 1);
            // Bit 6 is set for a sounding layer. panel_tick rebuilds mute_mask from it, so both
            // have to read it the same way.
            uint8_t &mode = e.edit_buffer[36 * k + 17];
            mode = uint8_t(muted ? mode & ~0x40 : mode | 0x40);
        }
}

void step_part(panel_controller &p, native_engine &e, int step)
{
    const bool effect_page = p.screen == 2 && p.edit_page >= 8 && p.edit_page <= 12;
    if (effect_page) {
        // Pages map to blocks 0 to 7: pages 8 to 10 are blocks 0 to 2, page 11 covers the blocks
        // from 3 on, and page 12 is block 7. Page 11 with effect_block 0 stepped by -1 gives block
        // 2.
        int block = p.edit_page == 11 ? 3 + p.effect_block : p.edit_page == 12 ? 7 : p.edit_page - 8;
        const int next = std::clamp(block + step, 0, 7);
        if (next != block) {
            switch_effect_block(p, e, next);
            p.cursor_blink = 17640;
        }
        return;
    }
    const bool part_page = p.screen == 2 && p.edit_page <= 4;
    if (e.four_part) {
        const bool cycles = part_page || (p.screen == 1 && p.menu == 0) || (p.screen == 0 && p.layer_mode) ||
                            (p.layer_mode && ((p.screen == 1 && p.menu == 6) || (p.screen == 2 && p.edit_page == 13)));
        // Adding 4 keeps the remainder from going negative: part 0 stepped by -1 gives 3. On other
        // screens the step does nothing.
        if (cycles)
            p.part = (p.part + step + 4) % 4;
        return;
    }
    if (p.screen == 2 && p.edit_page == 5) {
        p.drum_note = std::clamp(p.drum_note + step, 13, 91);
        return;
    }
    if (p.screen == 0 || (p.screen == 1 && p.menu == 0)) {
        // The 64 parts and both A/D parts form one ring here, so stepping down from 0 selects 65.
        p.part = (p.part + step + 66) % 66;
        if (p.part >= 64 && p.play_sub == 2)
            p.play_sub = 1;
        return;
    }
    // Stepping on the part pages leaves the A/D parts out: part 65 counts as 63, and a step up
    // gives 0.
    if (part_page)
        p.part = (std::min(p.part, 63) + step + 64) % 64;
}

void run_utility_action(panel_controller &p, native_engine &e)
{
    p.message_origin = 3;
    switch (p.utility_action) {
    case 0:
    case 1:
    case 2:
        // The message has no timer, so it is not closed by panel_tick, which counts
        // progress_countdown down from the zero set here.
        message(p, 1, 0);
        p.progress = 0;
        p.progress_countdown = 0;
        break;
    case 3:
        send_xg_on(e);
        std::copy(std::begin(kSettingInitial), std::end(kSettingInitial), p.setting);
        p.mute_mask = 0;
        p.solo = 0;
        p.part = 0;
        p.ad_preset[0] = p.ad_preset[1] = p.ad_category[0] = p.ad_category[1] = 0;
        apply_panel_settings(p, e);
        message(p, 2, 74970);
        break;
    case 4:
        if (e.four_part) {
            // A null result leaves the edit buffer as it was, and the message below is shown
            // either way.
            if (const uint8_t *initial = e.flash.at(flash_map::kFourPartInitialSetup, kFourPartSetup)) {
                std::memcpy(e.edit_buffer, initial, kFourPartSetup);
                e.apply_four_part_setup();
            }
        } else {
            if (e.pm[kSystemBlock + kSysXgMode])
                send_xg_on(e);
            else
                send_gs_reset(e);
            p.ad_preset[0] = p.ad_preset[1] = p.ad_category[0] = p.ad_category[1] = 0;
            clear_mutes(p, e);
        }
        message(p, 2, 61740);
        break;
    case 5: {
        const uint8_t m[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7D, uint8_t(std::clamp(p.utility_value, 0, 3))};
        e.send_internal(m, int(sizeof m));
        message(p, 2, 61740);
        break;
    }
    default: break;
    }
}

static void menu_enter(panel_controller &p, native_engine &e)
{
    const int i = p.menu_cursor[p.menu];
    switch (p.menu) {
    case 0:
        // An A/D part can open just entry 4; the others do nothing.
        if (p.part >= 64) {
            if (i == 4)
                open_page(p, 4, 0);
            return;
        }
        // For a drum part entry 2 leads to page 5 in place of page 2.
        open_page(p, i == 2 && is_drum_part(e, p.part) ? 5 : i, 0);
        return;
    case 1:
        switch (i) {
        case 0: open_page(p, 6, 1); return;
        case 1: open_menu(p, 2); return;
        case 2: open_menu(p, 3); return;
        case 3: press_button(p, e, 4); return;
        default: open_page(p, 7, 1); return;
        }
    case 2:
        p.screen = 3;
        // In four-part mode menu 2 has a single entry, and it stands for action 2.
        p.utility_action = uint8_t(e.four_part ? 2 : i);
        p.utility_value = 0;
        p.message_return = 2;
        p.sysex_view = 0;
        return;
    case 3:
        p.screen = 3;
        p.utility_action = uint8_t(3 + i);
        p.utility_value = 0;
        p.message_return = 3;
        p.sysex_view = 0;
        return;
    case 4:
        if (i == 3) {
            open_menu(p, 5);
            return;
        }
        // Menu 5 covers blocks 3 to 6, so entry 4 of this menu skips to block 7.
        switch_effect_block(p, e, i == 4 ? 7 : i);
        return;
    case 5: switch_effect_block(p, e, 3 + i); return;
    case 6:
        switch (i) {
        case 0: open_page(p, 13, 6); return;
        case 1:
            p.layer_mode = 1;
            p.part = std::min(p.part, 3);
            open_menu(p, 0);
            return;
        case 2:
            p.screen = 7;
            p.sysex_view = 0;
            return;
        case 3:
            p.screen = 8;
            p.store_slot = e.four_part_number;
            p.sysex_view = 0;
            return;
        default:
            if (e.recall_available) {
                p.screen = 9;
                p.sysex_view = 0;
            } else {
                p.message_return = 6;
                message(p, 4, 44100);
            }
            return;
        }
    default: return;
    }
}

// A first Enter sets cursor_blink to 0, and a second one before it reaches 17640 samples opens the
// message view. panel_tick advances the count, and putting it back to 17640 makes the next press a
// first one again.
static void play_enter(panel_controller &p)
{
    if (p.cursor_blink >= 17640) {
        p.cursor_blink = 0;
    } else {
        p.sysex_view = 1;
        p.cursor_blink = 17640;
    }
}

void press_enter(panel_controller &p, native_engine &e)
{
    switch (p.screen) {
    case 1:
        menu_enter(p, e);
        p.cursor_blink = 17640;
        return;
    case 2:
        if (p.edit_page == 13 && p.page_cursor[13] == 0) {
            p.screen = 6;
            p.name_cursor = 0;
            return;
        }
        if (p.edit_page == 7) {
            p.message_from_page7 = 1;
            message(p, 5 + p.page_cursor[7], 0);
            return;
        }
        play_enter(p);
        return;
    case 0: play_enter(p); return;
    case 3: run_utility_action(p, e); return;
    case 4: {
        // Read beforehand, since apply_mode_choice clears mode_changed.
        const bool is_four_part = p.mode_choice == 2 && p.mode_changed;
        apply_mode_choice(p, e);
        if (is_four_part)
            p.cursor_blink = 0;
        else
            play_enter(p);
        return;
    }
    case 7:
    case 8:
    case 9: {
        const int origin = p.screen;
        if (origin == 7)
            setup_copy(p, e);
        else if (origin == 8)
            setup_store(p, e);
        else
            setup_recall(p, e);
        p.message_origin = uint8_t(origin);
        p.message_return = 6;
        message(p, 2, origin == 8 ? 69000 : 67400);
        return;
    }
    default: return;
    }
}

void press_exit(panel_controller &p, native_engine &e)
{
    if (p.sysex_view) {
        p.sysex_view = 0;
        return;
    }
    switch (p.screen) {
    case 0:
        // Layer mode ends only if no item or sub-field was selected, so otherwise it takes two
        // presses.
        if (p.play_sub == 0 && p.play_item == 0)
            p.layer_mode = 0;
        p.play_item = p.play_sub = 0;
        return;
    case 1:
        if (p.menu == 2 || p.menu == 3)
            open_menu(p, 1);
        else if (p.menu == 5)
            open_menu(p, 4);
        else if (p.menu == 0 && e.four_part)
            open_menu(p, 6);
        else
            to_play(p, e);
        return;
    case 2: open_menu(p, p.edit_return); return;
    case 3: open_menu(p, p.message_return); return;
    case 4:
        p.four_part_view = 0;
        open_menu(p, 1);
        return;
    case 5:
        // Messages of kind 5 and up opened from page 7 go back to that page, with edit_return
        // passed on so that the page's own exit still works.
        if (p.message_kind >= 5 && p.message_from_page7) {
            p.message_from_page7 = 0;
            open_page(p, 7, p.edit_return);
        } else {
            open_menu(p, p.message_return);
        }
        return;
    case 6: open_page(p, 13, 6); return;
    case 7:
    case 8:
    case 9: open_menu(p, 6); return;
    default: return;
    }
}

void press_button(panel_controller &p, native_engine &e, int code)
{
    if (code < 0 || code > 14)
        return;
    if (p.skip_next) {
        p.skip_next = 0;
        return;
    }
    // Leaving the mode screen by one of these buttons carries out a pending choice before the
    // button acts. Enter does so itself, and button 4 drops the choice by clearing mode_changed.
    if (p.screen == 4 && !p.sysex_view && (code <= 3 || code == 5 || code == 12))
        apply_mode_choice(p, e);
    // Kinds 1 to 4 swallow the buttons. Exit during the progress message turns it into kind 3,
    // which panel_tick closes after 55125 samples.
    if (p.screen == 5 && p.message_kind >= 1 && p.message_kind <= 4) {
        if (code == 12 && p.message_kind == 1) {
            p.message_kind = 3;
            p.message_timer = 55125;
        }
        return;
    }
    switch (code) {
    case 0:
        if (p.screen == 0) {
            if (p.sysex_view)
                p.sysex_view = 0;
            else if (e.four_part)
                p.four_part_view = !p.four_part_view;
            else
                p.play_page = uint8_t((p.play_page + 1) % 3);
        } else {
            to_play(p, e);
        }
        return;
    case 1: open_menu(p, e.four_part ? 6 : 0); return;
    case 2: open_menu(p, 1); return;
    case 3: open_menu(p, 4); return;
    case 4:
        p.screen = 4;
        p.sysex_view = 0;
        p.mode_changed = 0;
        p.mode_choice = uint8_t(current_mode(e));
        return;
    case 5: switch_effect_block(p, e, 7); return;
    case 6: toggle_mute(p, e); return;
    case 7: step_part(p, e, -1); return;
    case 8: step_part(p, e, 1); return;
    case 9: press_enter(p, e); return;
    case 10: move_cursor(p, e, -1); return;
    case 11: move_cursor(p, e, 1); return;
    case 12: press_exit(p, e); return;
    case 13: change_value(p, e, -1); return;
    case 14: change_value(p, e, 1); return;
    default: return;
    }
}

int menu_item_count(const panel_controller &p, const native_engine &e, int menu)
{
    // Four-part mode shortens menus 2, 3 and 5; a menu number outside the table has 0 entries.
    if (menu == 2 && e.four_part)
        return 1;
    if (menu == 3 && e.four_part)
        return 2;
    if (menu == 5 && e.four_part)
        return 2;
    return menu >= 0 && menu < 7 ? kMenuItems[menu] : 0;
    (void)p;
}

} // namespace zez2000
