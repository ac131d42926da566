// The front panel's tick, its engine events and its settings.
#include "modules/mu2000/panel/panel.h"

#include <algorithm>

#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

// Advances the front panel by one rendered block and keeps the engine in step with its settings.
// panel_tick runs the blink and meter clocks, drains the engine's event ring, notices engine
// resets and four-part setup changes by comparing counters, and then handles message timeouts and
// key repeat. apply_panel_settings pushes settings and mutes to the engine and has to run after a
// change to either. The three tables share the index of panel_controller::setting.
const int16_t kSettingInitial[20] = {0, 16, 0, 0, 60, 38, 100, 0, 0, 0, 1, 1, 1, 1, 2, 0, 0, 1, 0, 0};
const int16_t kSettingMin[20] = {0, 0, 0, 0, 13, 13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const int16_t kSettingMax[20] = {2047, 16, 15, 1, 91, 91, 127, 1, 1, 1, 1, 1, 1, 7, 4, 7, 1, 1, 2, 2};

panel_controller::panel_controller() { std::copy(std::begin(kSettingInitial), std::end(kSettingInitial), setting); }

// The repeat speeds up while the button stays down: 45000 is followed by 48660, and from 66150 on
// the step is 3130. The result is always later than the argument, which the repeat loop in
// panel_tick needs in order to end.
int32_t next_repeat_after(int32_t next)
{
    if (next < 42000)
        return next + 7500;
    if (next < 66150)
        return next + 3660;
    return next + 3130;
}

void panel_tick(panel_controller &p, native_engine &e, int32_t r)
{
    p.cursor_blink = std::min(p.cursor_blink + r, 17640);
    p.blink_clock = (p.blink_clock + r) % 17640;
    p.meter_clock += r;
    // Meters move once per 1102 samples. The remainder is kept, and a longer block still makes
    // just one step.
    if (p.meter_clock > 1101) {
        p.meter_clock %= 1102;
        int target[64] = {};
        const voice_manager &vm = e.vm;
        if (vm.flash.size) {
            for (const voice_record &v : vm.voices) {
                if (v.part < 0 || v.part > 63 || v.velocity <= 0)
                    continue;
                // A released voice still counts for 11024 samples.
                if (!(v.active || (v.released && vm.clock - v.released_at <= 11024)))
                    continue;
                const int L = e.part(v.part)[kPartMeterLevel];
                // Velocity 100 at level 101 gives 100 * 100 / 128 = 78. The loudest voice sets the
                // part's target; voices are not summed.
                const int contribution = L < 2 ? 0 : std::min(v.velocity * (L - 1) / 128, 127);
                target[v.part] = std::max(target[v.part], contribution);
            }
        }
        // Moves halfway to the target. The division drops fractions, so a difference of 1 leaves
        // the meter where it is.
        for (int i = 0; i < 64; ++i)
            p.part_meter[i] = uint8_t(p.part_meter[i] + (target[i] - p.part_meter[i]) / 2);
    }
    drain_panel_events(p, e);
    if (p.event_timer > 0)
        p.event_timer -= r;
    if (e.panel_reset_counter != p.seen_reset) {
        p.seen_reset = e.panel_reset_counter;
        if (!p.setting[7]) {
            // Worked out before the mutes are cleared: a solo below part 64 implies both A/D bits,
            // and a solo on an A/D part implies the bit of the other one.
            uint8_t keep;
            if (p.solo)
                keep = p.solo_part < 64 ? 3 : uint8_t(p.solo_part == 64 ? 2 : 1);
            else
                keep = p.ad_mute_mask;
            p.mute_mask = 0;
            p.ad_mute_mask = 0;
            p.solo = 0;
            p.mute_all = 0;
            p.last_toggled = -1;
            e.part_mute_mask = 0;
            e.ad_mute_bits = p.setting[18] == 1 ? 3 : 0;
            e.compute_ad_gains();
            p.ad_mute_mask = p.setting[8] ? keep : 0;
            e.vm.silence_parts(0, uint32_t((p.setting[18] == 1 ? 3 : 0) | p.ad_mute_mask));
        }
        if (!p.setting[8]) {
            p.ad_preset[0] = p.ad_preset[1] = 0;
            p.ad_category[0] = p.ad_category[1] = 0;
        }
    }
    if (e.four_part && e.four_part_counter != p.seen_four_part) {
        p.seen_four_part = e.four_part_counter;
        p.ad_mute_mask = 0;
        p.solo = 0;
        p.mute_all = 0;
        p.last_toggled = -1;
        p.mute_mask = 0;
        // Bit 6 of byte 17 in each 36-byte block means sounding, so a clear bit becomes a mute;
        // toggle_mute writes the same bit.
        for (int k = 0; k < 4; ++k)
            if (!((e.edit_buffer[36 * k + 17] >> 6) & 1))
                p.mute_mask |= uint64_t(1) << k;
    }
    if (p.message_timer > 0) {
        if (r >= p.message_timer) {
            p.message_timer = 0;
            p.screen = 1;
            p.menu = p.message_return;
        } else {
            p.message_timer -= r;
        }
    }
    if (p.screen == 5 && p.message_kind == 1)
        p.progress_countdown -= r;
    const int h = p.held_button;
    if (h == 7 || h == 8 || h == 10 || h == 11 || h == 13 || h == 14) {
        p.held_time += r;
        // Catches up when a block is longer than one repeat step.
        while (p.held_time >= p.next_repeat) {
            press_button(p, e, h);
            p.next_repeat = next_repeat_after(p.next_repeat);
        }
    }
}

void drain_panel_events(panel_controller &p, native_engine &e)
{
    while (e.panel_event_read != e.panel_event_write) {
        const uint8_t *ev = e.panel_events[e.panel_event_read];
        e.panel_event_read = (e.panel_event_read + 1) % 64;
        const bool progress = p.screen == 5 && p.message_kind == 1;
        switch (ev[0]) {
        case 0:
        case 1:
        case 2:
            // No overlay is raised over a progress message, though the value is still stored
            // below.
            if (!progress)
                p.event_overlay = ev[0] + 1;
            if (ev[0] == 2)
                p.event_value = ev[1];
            break;
        case 3: p.event_timer = ev[1] == 0x49 ? 88200 : 66150; break;
        case 4: {
            static constexpr int8_t kMap[22] = {7,  8,  9,  10, 12, 14, 2,  -1, 13, 15, -1,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, 18, 19};
            const int b1 = ev[1];
            if (b1 == 18) {
                if (!e.four_part) {
                    p.setting[17] = ev[2] != 0;
                    apply_panel_settings(p, e);
                }
                break;
            }
            // The bound is tested before the table is read; -1 marks parameters without a setting.
            if (b1 >= 22 || kMap[b1] < 0)
                break;
            const int s = kMap[b1];
            p.setting[s] = int16_t(std::clamp<int>(ev[2], kSettingMin[s], kSettingMax[s]));
            apply_panel_settings(p, e);
            if (s == 2)
                set_four_part_channel(p, e, p.setting[2]);
            break;
        }
        default: break;
        }
    }
}

void apply_panel_settings(panel_controller &p, native_engine &e)
{
    e.device_number = p.setting[1];
    e.keep_ad = uint8_t(p.setting[8]);
    e.keep_eq = uint8_t(p.setting[9]);
    e.rx_gm_on = uint8_t(p.setting[10]);
    e.rx_sysex = uint8_t(p.setting[11]);
    e.sys()[kSysVoiceMap] = uint8_t(p.setting[17]);
    uint64_t parts;
    uint32_t ad;
    // mute_all comes before solo, and solo before the masks. Soloing part 64 mutes all 64 ordinary
    // parts and gives ad = 2, the bit of part 65.
    if (p.mute_all) {
        parts = ~uint64_t(0);
        ad = p.ad_mute_mask;
    } else if (p.solo && p.solo_part < 64) {
        parts = ~(uint64_t(1) << p.solo_part);
        ad = 3;
    } else if (p.solo) {
        parts = ~uint64_t(0);
        ad = p.solo_part == 64 ? 2 : 1;
    } else {
        parts = p.mute_mask;
        ad = p.ad_mute_mask;
    }
    if (p.setting[18] == 1)
        ad = 3;
    e.vm.silence_parts(parts, ad);
}

} // namespace zez2000
