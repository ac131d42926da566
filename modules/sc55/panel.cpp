// The front panel as the synth panel draws it.
#include "modules/sc55/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "modules/sc55/front_state.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

constexpr uint64_t kUnitClocks = 200000;  // 10 ms
// At 200,000 clocks per 10 ms, one grid step of 400,640 clocks lasts 20.032 ms, so a step usually
// crosses two 10 ms units and now and then three.
constexpr uint64_t kGridClocks = 400640;  // the display's update grid, about 20 ms
constexpr uint32_t kHoldUnits = 300;      // 3 s
constexpr uint32_t kScrollUnits = 30;     // 300 ms
constexpr uint32_t kLit = 0x00FF6F0F, kDim = 0x00C85000;
constexpr int kDrumMapName = 1152;

// Part index 9 sits in block 0, indexes 0-8 move up to blocks 1-9, and 10-15 keep their number, so
// each part has its own block.
int block_of_part(int part) { return part == 9 ? 0 : part < 9 ? part + 1 : part; }

// Fills all 12 bytes with no terminator; the name stays blank when no drum set or instrument
// record can be found.
void part_name(const synth_instance &instance, int block, char name[12])
{
    std::memset(name, ' ', 12);
    const engine_state &e = *instance.engine;
    const uint8_t flags = e.channels[block].flags;
    if (flags & 0x10) {
        uint8_t program = e.drum_program[block] & 0x7F;
        if (e.rhythm_present && e.rhythm[program] != 0xFF)
            std::memcpy(name, e.drum_setup[(flags & 0x20) ? 0 : 1] + kDrumMapName, 12);
        return;
    }
    uint32_t w = e.instrument_word[block];
    if (!(w & 0x10000) || !instance.sound_data)
        return;
    if (const instrument_record *r = instance.sound_data->instrument(w & 0xFFFF))
        std::memcpy(name, r->name.data(), std::min<size_t>(r->name.size(), 12));
}

uint32_t minus(uint32_t v, uint64_t e) { return v > e ? uint32_t(v - e) : 0; }

// While this holds, the clock must walk the grid edge by edge; otherwise it may jump straight to
// its target.
bool running(const panel_display_state &d)
{
    return d.text_hold || d.dot_hold || d.scroll_timer || d.scrolling || d.text_active;
}

// Clearing consumed and time as well makes the next sync start from the ring's first message.
void reset_display(panel_display_state &d, uint64_t engine_id)
{
    d = panel_display_state{};
    d.engine_id = engine_id;
}

// Writes exactly three characters and no terminator, since the panel fields stand side by side; a
// longer result would lose its tail.
void put3(char out[3], const char *format, int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::memcpy(out, buffer, 3);
}

} // namespace

void build_panel_snapshot(const synth_instance &instance, panel_snapshot &out)
{
    // The skipped voices below count as invalid, and the early return leaves blank parts, only
    // because everything is zeroed first.
    std::memset(&out, 0, sizeof out);
    out.selected_part = instance.selected_part;
    out.failed = instance_failed(instance) ? 1 : 0;
    if (!instance.engine)
        return;
    const engine_state &e = *instance.engine;
    for (int b = 0; b < 16; ++b) {
        panel_part &p = out.parts[b];
        p.channel = e.channels[b].channel;
        p.program = e.parts[b].program;
        p.level = e.parts[b].level;
        p.pan = e.parts[b].pan;
        p.reverb = e.parts[b].reverb;
        p.chorus = e.parts[b].chorus;
        p.key_shift = e.parts[b].key_shift;
        part_name(instance, b, p.name);
    }
    if (instance.voices) {
        const voice_generator &g = *instance.voices;
        for (uint32_t v = 0; v < 128; ++v) {
            if (!g.is_active(v) || e.vs.alloc.t.voice[v].state == 148)
                continue;
            panel_voice &pv = out.voices[v];
            pv.valid = 1;
            pv.part = uint8_t(e.vs.claims.entry[v].word64 >> 40);
            // A voice that fails this test stays valid with both levels at zero.
            if (v < g.voice_limit && g.slots[v].running == 1) {
                // Each level is cut to 15 bits, so the sum of the two is at most 65,534 and fits
                // the 16-bit meter.
                pv.a = uint16_t((g.slots[v].ramp[LEVEL_RAMP_1].current >> 4) & 0x7FFF);
                pv.b = uint16_t((g.slots[v].ramp[LEVEL_RAMP_2].current >> 4) & 0x7FFF);
            }
        }
    }
    // The ring and the engine time travel in one snapshot, so the UI replays the messages against
    // the clock they belong to.
    out.ring = e.display_messages;
    out.engine_time = e.engine_time;
}

// Without a request from the UI this returns at once, so rendering pays for a snapshot only when
// one is wanted.
void publish_panel_snapshot(module_state &m, const synth_instance &instance)
{
    modules::SnapshotExchange<panel_snapshot> &x = m.panel.snapshots;
    if (!x.asked())
        return;
    build_panel_snapshot(instance, x.back());
    x.publish();
}

void advance_display_clock(panel_display_state &d, uint64_t t)
{
    if (d.time >= t)
        return;
    while (running(d)) {
        // The next grid edge strictly after the current time: from 0 it is 400,640, and from
        // 400,640 it is 801,280.
        const uint64_t m = (d.time / kGridClocks + 1) * kGridClocks;
        const uint64_t now = std::min(m, t);
        // Counts the 10 ms boundaries crossed instead of dividing the elapsed time, so no fraction
        // is lost when calls stop between boundaries.
        const uint64_t e = now / kUnitClocks - d.time / kUnitClocks;
        const uint32_t hold_before = d.text_hold, timer_before = d.scroll_timer;
        d.text_hold = minus(d.text_hold, e);
        d.dot_hold = minus(d.dot_hold, e);
        d.scroll_timer = minus(d.scroll_timer, e);
        d.time = now;
        // Between edges only the timers move; the visible fields wait for the edge, and a later
        // call continues from the time stored above.
        if (m > t)
            return;
        std::memcpy(d.visible_text, d.pending_text, 32);
        d.visible_length = d.text_length;
        d.visible_scroll = d.scroll;
        d.hold_running = hold_before > e;
        // When scrolling ends below, text_active stays set until the next edge, which keeps the
        // loop running long enough to clear it here.
        d.text_active = d.hold_running || d.scrolling;
        if (d.scrolling && d.text_hold == 0 && timer_before <= e) {
            d.scroll_timer = kScrollUnits;
            // The visible offset was copied before this step, so each position is shown for a full
            // timer period. For 20 characters the last offset is 38, where the part line has
            // returned in full.
            if (d.scroll >= d.text_length + 18)
                d.scrolling = 0;
            else
                ++d.scroll;
        }
    }
    d.time = t;
}

// The clock is first brought up to the message's time, so older text and dots run out or scroll on
// as they should before new data replaces them.
void apply_display_message(panel_display_state &d, const display_message &m)
{
    advance_display_clock(d, m.time);
    switch (m.kind) {
    case 0:
        std::memcpy(d.pending_text, m.data, 32);
        d.text_length = std::min<uint32_t>(m.length, 32);
        d.scroll = 0;
        // Up to 16 characters fit the display and are held for 3 s; from 17 on the text scrolls
        // and has no hold.
        d.scrolling = d.text_length > 16;
        d.text_hold = d.text_length <= 16 ? kHoldUnits : 0;
        break;
    case 1:
        std::memcpy(d.dots, m.data, 64);
        d.dot_hold = kHoldUnits;
        break;
    case 3:
        d.text_hold = d.dot_hold = 0;
        d.scrolling = 0;
        // Ends the text at once, without waiting for a grid edge.
        d.text_active = 0;
        break;
    default:
        break;
    }
}

void sync_display_state(panel_display_state &d, display_view &out, const display_ring &ring, uint64_t engine_time)
{
    // A different engine, a message count that went back or a clock that went back means the
    // replay no longer matches. The reset also keeps the unsigned subtraction below from wrapping.
    if (ring.engine_id != d.engine_id || ring.count < d.consumed || engine_time < d.time)
        reset_display(d, ring.engine_id);
    // Message n lies in slot n % 64, so up to 64 unread messages are still all there: with none
    // consumed and a count of 64, slots 1-63 and then 0 are read.
    if (ring.count - d.consumed <= 64) {
        for (uint64_t n = d.consumed + 1; n <= ring.count; ++n)
            apply_display_message(d, ring.slots[n % 64]);
    } else {
        // Further behind than that, some messages are overwritten, and only the latest text and
        // dots can be restored. The older goes first because the clock cannot step back, and its
        // hold would otherwise start too late.
        reset_display(d, ring.engine_id);
        const display_message &text = ring.latest_text, &dots = ring.latest_dots;
        bool use_text = text.kind == 0, use_dots = dots.kind == 1;
        if (use_text && use_dots && dots.time < text.time) {
            apply_display_message(d, dots);
            apply_display_message(d, text);
        } else {
            if (use_text)
                apply_display_message(d, text);
            if (use_dots)
                apply_display_message(d, dots);
        }
    }
    d.consumed = ring.count;
    advance_display_clock(d, engine_time);
    std::memcpy(out.text, d.visible_text, 32);
    out.length = d.visible_length;
    out.scroll = d.visible_scroll;
    out.hold_running = d.hold_running;
    out.text_active = d.text_active;
    std::memcpy(out.dots, d.dots, 64);
    out.dots_shown = d.dot_hold > 0;
}

void fill_front_panel(panel_exchange &x, modules::FrontPanel &panel, uint64_t now_ms)
{
    panel_snapshot &s = x.ui_copy;
    for (panel_part &p : s.parts)
        p.meter = 0;
    // A part's meter is its loudest voice, not the sum of its voices; part numbers of 16 and up
    // are ignored.
    for (const panel_voice &v : s.voices)
        if (v.valid && v.part < 16)
            s.parts[v.part].meter = uint16_t(std::max<uint32_t>(s.parts[v.part].meter, std::min<uint32_t>(v.a + v.b, 65535)));

    std::memset(&panel, 0, sizeof panel);
    std::memset(panel.part, ' ', sizeof panel.part);
    std::memset(panel.text, ' ', sizeof panel.text);
    std::memset(panel.values, ' ', sizeof panel.values);
    panel.lit = kLit;
    panel.dim = kDim;
    if (s.failed == 1)
        return;
    panel.active = 1;
    display_view view;
    sync_display_state(x.display, view, s.ring, s.engine_time);

    const int selected = s.selected_part & 15;
    const panel_part &p = s.parts[block_of_part(selected)];
    put3(panel.part, "%3d", selected + 1);
    put3(panel.values[0], "%3d", p.level);
    put3(panel.values[1], "%3d", p.pan - 64);
    put3(panel.values[2], "%3d", p.reverb);
    put3(panel.values[3], "%3d", p.chorus);
    put3(panel.values[4], "%3d", p.key_shift - 64);
    if (p.channel >= 16)
        std::memcpy(panel.values[5], "OFF", 3);
    else
        put3(panel.values[5], "%3d", p.channel + 1);

    char line[16];
    char number[8];
    // The remainder keeps the number to three digits, so with its space it fills exactly four
    // characters, and the name fills the other twelve.
    std::snprintf(number, sizeof number, "%3d ", (p.program + 1) % 1000);
    std::memcpy(line, number, 4);
    std::memcpy(line + 4, p.name, 12);
    const uint32_t L = std::min<uint32_t>(view.length, 32);
    if (view.text_active && view.hold_running) {
        const uint32_t n = std::min<uint32_t>(L, 16);
        // Centres the text, with an odd spare column on the left: 5 characters start at column 6
        // and leave 5 blanks behind them.
        std::memcpy(panel.text + (17 - n) / 2, view.text, n);
    } else if (view.text_active) {
        char scroll[16 + 1 + 32 + 1 + 16];
        std::memcpy(scroll, line, 16);
        scroll[16] = '<';
        std::memcpy(scroll + 17, view.text, L);
        scroll[17 + L] = '<';
        std::memcpy(scroll + 18 + L, line, 16);
        // The clamp keeps the 16-character window inside the strip: with 32 characters the last
        // offset is 50, and the window ends at the buffer's last byte, 65.
        const uint32_t at = std::min<uint32_t>(view.scroll, L + 18);
        std::memcpy(panel.text, scroll + at, 16);
    } else {
        std::memcpy(panel.text, line, 16);
    }
    for (char &c : panel.text)
        if (c == 0)
            c = ' ';

    double decay = 0;
    // Bars fall one level per 40 ms; the first call, or a clock that has not advanced, gives no
    // fall.
    if (x.has_previous && now_ms > x.previous_ms)
        decay = double(now_ms - x.previous_ms) / 40.0;
    for (int i = 0; i < 16; ++i) {
        // Rounds up to 0-16, so a meter of 1 already lights one level and 65,534 gives 16.
        const double level = double((s.parts[block_of_part(i)].meter + 4095) >> 12);
        x.peaks[i] = std::max(level, x.peaks[i] - decay);
        panel.levels[i] = uint8_t(std::min(std::ceil(x.peaks[i]), 16.0));
    }
    x.previous_ms = now_ms;
    x.has_previous = true;

    panel.dot_mode = view.dots_shown;
    if (view.dots_shown)
        std::memcpy(panel.custom, view.dots, 64);
}

} // namespace sc55

bool sc55_panel_state(module_state &m, modules::FrontPanel &panel, uint64_t time_ms)
{
    using namespace sc55;
    if (!m.instance)
        return false;
    panel_exchange &x = m.panel;
    // Asked for before the check, so that even the first call, which returns a blank panel, gets
    // the next render to publish.
    x.snapshots.ask();
    if (!x.snapshots.published()) {
        std::memset(&panel, 0, sizeof panel);
        std::memset(panel.part, ' ', sizeof panel.part);
        std::memset(panel.text, ' ', sizeof panel.text);
        std::memset(panel.values, ' ', sizeof panel.values);
        panel.lit = kLit;
        panel.dim = kDim;
        return true;
    }
    // Works on a private copy because fill_front_panel writes the meters into it.
    x.ui_copy = x.snapshots.take();
    fill_front_panel(x, panel, time_ms);
    return true;
}

// Builds the snapshot on the calling thread, so it must not run while sc55_render does: both fill
// and publish the same back buffer.
bool sc55_panel_now(module_state &m, modules::FrontPanel &panel, uint64_t time_ms)
{
    using namespace sc55;
    if (!m.instance)
        return false;
    m.panel.snapshots.ask();
    publish_panel_snapshot(m, *m.instance);
    return sc55_panel_state(m, panel, time_ms);
}
