/*
 * Builds a running engine from a filled ROM set, then serves MIDI in, 16-bit stereo out and the
 * LCD from it. mu2000_load makes every part first and stores 'published' last; the other entries
 * work from that pointer, and while it is null they give silence, nothing or zeros. A render call
 * pulls 64-sample engine blocks through the resampler, ticks the panel and, when a snapshot was
 * asked for, fills and publishes one. mu2000_panel_state asks for that snapshot and draws the
 * latest published one, so the display does not read the live engine.
 */
#include "modules/mu2000/internal.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "modules/common/triple_buffer.h"
#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/data/rom_files.h"
#include "modules/mu2000/engine/engine.h"
#include "modules/mu2000/output_resampler.h"
#include "modules/mu2000/panel/lcd.h"
#include "modules/mu2000/panel/panel.h"
#include "modules/mu2000/panel/panel_view.h"
#include "modules/mu2000/rom_check.h"

namespace zez2000 {

// Defined here, where the engine, panel and resampler types are complete: internal.h only declares
// them, and unique_ptr needs the full type to destroy its object.
module_state::module_state() = default;
module_state::~module_state() = default;

native_engine *mu2000_engine(module_state &m) { return m.published.load(); }
uint64_t mu2000_engine_samples(const module_state &m) { return m.engine_samples; }

bool mu2000_load(module_state &m, rom_file_set &set, std::string &message, std::string *refused)
{
    // A second load on the same state succeeds without touching the set or the message; another
    // engine needs a fresh state.
    if (m.published.load())
        return true;
    // Must come before the check for empty slots: wave ROMs still waiting for the flash are not in
    // their slots yet and would be reported as missing.
    mu2000_settle_waves(set);
    if (std::string missing = mu2000_missing_message(set); !missing.empty()) {
        message = missing;
        return false;
    }
    const flash_view program(set.roms[PROGRAM_FLASH]);
    const std::string name =
        set.names[PROGRAM_FLASH].empty() ? kRomFiles[PROGRAM_FLASH].name : set.names[PROGRAM_FLASH];
    const std::string fault = flash_fault(program);
    // The fault test comes first, so recognise_flash sees a flash only once its structure has
    // passed. The catalogue it fills belongs to the module state and outlives a failed load.
    if (!fault.empty() || !recognise_flash(program, m.catalogue)) {
        message = "mu2000 program rom not recognised (" + name + ": " + fault + ")";
        if (refused)
            *refused = fault;
        return false;
    }
    // A revision the table does not know is read as the one the model describes: its own hash
    // and word complete the profile.
    revision_profile revision = m.profile ? *m.profile : builtin_revision_profile();
    const bool unverified = !revision.known;
    if (unverified)
        revision = {true, revision_hash(program), program.u16(flash_map::kRevisionWord)};
    if (!revision_flag(program, revision)) {
        message = "MU2000 program flash revision not recognised (" + name + ": " + revision_text(program) + ")";
        if (refused)
            *refused = "revision " + revision_text(program) + " not known";
        return false;
    }
    // Whatever can throw bad_alloc is built in locals before the state is assigned, so running out
    // of memory leaves nothing published and no half-built panel or resampler. The set is used up
    // all the same: the flash bytes have been moved out by then.
    try {
        std::unique_ptr<native_engine> engine(new native_engine());
        engine->catalogue = m.catalogue.get();
        if (!engine->load(std::move(set.roms[0]), set.roms[2], set.roms[3], set.roms[4], set.roms[5], revision)) {
            message = "mu2000 roms do not fit";
            return false;
        }
        // Swapping with an empty vector gives the storage back at once, where clear() would keep
        // the capacity.
        for (int i = 2; i < 6; ++i)
            std::vector<uint8_t>().swap(set.roms[i]);
        auto holder = std::make_unique<flash_holder>(engine->holder());
        std::vector<uint8_t> font = std::move(set.roms[1]);
        auto panel = std::make_unique<panel_controller>();
        auto resampler = std::make_unique<output_resampler>();
        // The panel starts level with the engine's counters, so what was counted while loading
        // does not look like a new change.
        panel->seen_reset = engine->panel_reset_counter;
        panel->seen_four_part = engine->four_part_counter;
        m.holder = std::move(holder);
        m.font = std::move(font);
        m.panel = std::move(panel);
        m.resampler = std::move(resampler);
        // 64 marks the block as used up: the first sample asked for renders a new one.
        m.block_pos = 64;
        m.engine = std::move(engine);
        // Stored last, so an entry that loads a non-null pointer also finds the holder, font,
        // panel and resampler in place.
        m.published.store(m.engine.get(), std::memory_order_seq_cst);
    } catch (const std::bad_alloc &) {
        message = "mu2000: out of memory";
        return false;
    }
    std::string status = mu2000_refusals(set);
    if (unverified)
        status += std::string(status.empty() ? "" : "; ") +
                  "dumps not verified (flash revision unknown, read as the modelled one)";
    message = status.empty() ? std::string() : "MU2000 ready: " + status;
    return true;
}

int32_t mu2000_midi_in(module_state &m, const uint8_t *bytes, int32_t length)
{
    // Without an engine all bytes count as taken, so the host has nothing to offer again.
    native_engine *e = m.published.load();
    if (!e)
        return length;
    // Whole messages only, and only while the queue can take them; the host renders and offers
    // the rest again, so nothing is dropped while the queue drains.
    int32_t taken = 0;
    while (taken < length) {
        const uint8_t b = bytes[taken];
        // Data bytes, F7 and the real-time bytes F8 to FF start no message and pass unchecked. An
        // empty queue takes any message, or a sysex too large for event_fits would be held back
        // for good.
        const bool start = b >= 0x80 && b != 0xF7 && b < 0xF8;
        if (start && e->event_count > 0) {
            uint32_t need = 0;
            // Counts the bytes between F0 and F7, or up to the end of the buffer, capped at 1024:
            // F0 43 10 4C 00 00 7E 00 F7 needs 7.
            if (b == 0xF0) {
                int32_t end = taken + 1;
                while (end < length && bytes[end] != 0xF7)
                    ++end;
                need = uint32_t(std::min(end - taken - 1, 1024));
            }
            // Stopping before the status byte leaves the whole message for the next call. A start
            // is admitted up to an event_count of kEventCapacity - 9, which leaves headroom for
            // the bytes that pass unchecked.
            if (e->event_count >= kEventCapacity - 8 || !e->event_fits(need))
                break;
        }
        e->push_midi_byte(b, 0);
        ++taken;
    }
    return taken;
}

void mu2000_render(module_state &m, int16_t *out, int32_t frames)
{
    native_engine *e = m.published.load();
    if (!e) {
        std::memset(out, 0, sizeof(int16_t) * 2 * size_t(frames > 0 ? frames : 0));
        return;
    }
    output_resampler &rs = *m.resampler;
    // Whether the block holds +0 throughout: pushed onto a ring of such zeros they change only
    // its index and zero count, and every output is 0.
    auto zero_block = [&m]() {
        // Works on the bit patterns, so a -0.0 (sign bit set) makes the block non-zero here
        // although it compares equal to 0.
        uint32_t bits = 0;
        for (int i = 0; i < 64; ++i)
            bits |= std::bit_cast<uint32_t>(m.block_l[i]) | std::bit_cast<uint32_t>(m.block_r[i]);
        return bits == 0;
    };
    // The counters in locals over the loop, stored back after it.
    int32_t block_pos = m.block_pos, pending = rs.pending;
    const bool plain = e->wg.plain_paths;
    bool zero = !plain && zero_block();
    uint64_t taken = 0;
    for (int32_t f = 0; f < frames; ++f) {
        // With 32 zeros in the ring and a zero block, samples are counted off without being pushed
        // or filtered. The inner loop ends when the next sample lies past the block; the path
        // below then renders a new one.
        if (zero && rs.silent()) {
            int32_t pushed = 0;
            while (f < frames && block_pos + pending <= 64) {
                block_pos += pending;
                pushed += pending;
                pending = 0;
                out[2 * f] = out[2 * f + 1] = 0;
                pending += rs.advance();
                ++f;
            }
            // Moves the ring on as 'pushed' calls of push would have; its contents need no change.
            rs.index = (rs.index + pushed) & 31;
            rs.zero_run += pushed;
            taken += uint64_t(pushed);
            // The inner loop may have written the last frame; going on would write past 'out'.
            if (f >= frames)
                break;
        }
        // At most one sample is due per frame, 147 for every 160 frames. What is left of a block
        // carries over to the next call through block_pos.
        for (; pending >= 1; --pending) {
            if (block_pos >= 64) {
                e->render(m.block_l, m.block_r, 64, nullptr, nullptr);
                m.rendered += 64;
                block_pos = 0;
                zero = !plain && zero_block();
            }
            rs.push(m.block_l[block_pos], m.block_r[block_pos]);
            ++block_pos;
            ++taken;
        }
        float l = 0.0f, r = 0.0f;
        const bool silent = rs.silent();
        if (!silent)
            rs.output(l, r);
        // Scales by 32767 and clamps. A NaN fails both comparisons and reaches the v == v test,
        // which gives 0. An input of 0.5 becomes 16383.5 and rounds to the even 16384.
        auto toPcm = [](float x) -> int16_t {
            const float v = x * 32767.0f;
            if (v >= 32767.0f)
                return 32767;
            if (v <= -32768.0f)
                return -32768;
            if (!(v == v))
                return 0;
            // Rounded to the nearest, ties to even, as nearbyint: below 2^22 in magnitude the
            // sum's last place is 1.
            return int16_t((v + 12582912.0f) - 12582912.0f);
        };
        out[2 * f] = silent ? int16_t(0) : toPcm(l);
        out[2 * f + 1] = silent ? int16_t(0) : toPcm(r);
        pending += rs.advance();
    }
    m.block_pos = block_pos;
    rs.pending = pending;
    m.engine_samples += taken;
    // The panel is ticked with the samples rendered, whole blocks, not those taken: a first call
    // of 64 frames takes 58 samples but ticks it by 64.
    panel_tick(*m.panel, *e, m.rendered);
    m.rendered = 0;
    if (m.snapshots.asked()) {
        fill_panel_view(*m.panel, *e, m.snapshots.back());
        m.snapshots.publish();
    }
}

bool mu2000_panel_state(module_state &m, modules::LcdGlyphs &glyphs)
{
    if (!m.published.load())
        return false;
    // Asked before the test, so the first call returns false but makes a later render publish a
    // snapshot.
    m.snapshots.ask();
    if (!m.snapshots.published())
        return false;
    const panel_snapshot &s = m.snapshots.take();
    lcd_page page;
    build_lcd_screen(s, *m.holder, page);
    const std::vector<uint8_t> &font = m.font;
    for (int cell = 0; cell < 48; ++cell) {
        const uint8_t c = page.chars[cell];
        for (int k = 0; k < 8; ++k) {
            if (c < 16)
                glyphs.cells[cell][k] = page.custom[c & 7][k];
            else {
                // The font holds 16 bytes a character, of which the first 8 are used: code 65
                // reads bytes 1040 to 1047. Bytes past the end of a short font read as blank rows.
                const size_t at = 16 * size_t(c) + size_t(k);
                glyphs.cells[cell][k] = at < font.size() ? font[at] : 0;
            }
        }
    }
    glyphs.contrast = uint8_t(s.contrast + 1);
    return true;
}

std::string mu2000_panel_text(module_state &m)
{
    native_engine *e = m.published.load();
    if (!e)
        return {};
    panel_snapshot s;
    // Reads the live panel and engine rather than the exchange, so it must not run alongside a
    // render call.
    fill_panel_view(*m.panel, *e, s);
    lcd_page page;
    build_lcd_screen(s, *m.holder, page);
    return lcd_text(page);
}

panel_controller *mu2000_panel(module_state &m) { return m.published.load() ? m.panel.get() : nullptr; }

void mu2000_counter_list(const module_state &m, modules::Counters &out)
{
    const native_engine *e = m.published.load();
    int active = 0;
    if (e)
        for (const voice_record &v : e->vm.voices)
            active += v.active;
    auto count = [&](uint64_t native_engine::*field) { return e ? e->*field : 0; };
    out.add("engine_samples", m.engine_samples);
    out.add_signed("voices_active", active);
    out.add("events_dropped", count(&native_engine::dropped_events));
    out.add_signed("effects_enabled", e ? int(e->effects_enabled) : 0);
    out.add("sysex_dropped", count(&native_engine::sysex_dropped));
    out.add("idle_samples", count(&native_engine::idle_samples));
    out.add("idle_run", count(&native_engine::idle_run));
}

} // namespace zez2000
