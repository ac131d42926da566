/*
 * Builds the engine's state, loads its ROM images and renders audio in blocks cut at scheduled
 * changes. The constructor brings the members to a known start and creates the effect banks. load
 * checks and installs the images, derives the lookup tables and resets the engine, and it must
 * succeed before render has flash and waves to work from. render moves sample_clock on, dispatches
 * due events and works out how far it can go before it calls render_block. The vm and wg members
 * are given pointers to memory owned by the engine, so that memory has to stay in place.
 */
#include "modules/mu2000/engine/engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/data/revision.h"
#include "modules/mu2000/voices/vibrato_curves.h"

namespace zez2000 {

void *native_engine::operator new(size_t size) { return ::operator new(size, std::align_val_t(32)); }
// Must name the same 32-byte alignment as operator new; a plain delete would not match an aligned
// allocation.
void native_engine::operator delete(void *p) { ::operator delete(p, std::align_val_t(32)); }

int32_t native_engine::voice_offset(int p) const
{
    // Copied bytewise because the part block is raw bytes, where a cast pointer could break
    // alignment and aliasing rules.
    int32_t v;
    std::memcpy(&v, part(p) + kPartVoiceOffset, 4);
    return v;
}
void native_engine::set_voice_offset(int p, int32_t offset) { std::memcpy(part(p) + kPartVoiceOffset, &offset, 4); }
int32_t native_engine::fine_tune(int p) const
{
    int16_t v;
    std::memcpy(&v, part(p) + kPartFineTune, 2);
    return v;
}
void native_engine::set_fine_tune(int p, int32_t value)
{
    // Only the low 16 bits are kept, so 40000 would read back as -25536.
    int16_t v = int16_t(value);
    std::memcpy(part(p) + kPartFineTune, &v, 2);
}

native_engine::native_engine()
{
    std::memset(pm, 0, sizeof pm);
    wg.init();
    std::memset(&set_a, 0, sizeof set_a);
    std::memset(&set_b, 0, sizeof set_b);
    vm.construct();
    vm.engine = this;
    vm.wg = &wg;
    events = std::make_unique<midi_event[]>(kEventCapacity);
    std::memset(events.get(), 0, sizeof(midi_event) * kEventCapacity);
    sysex_area = std::make_unique<uint8_t[]>(kSysexArea);
    std::memset(sysex_area.get(), 0, kSysexArea);
    std::memset(parsers, 0, sizeof parsers);
    std::memset(port_clock, 0, sizeof port_clock);
    std::memset(pending_bank, 0, sizeof pending_bank);
    for (auto &r : rpn) {
        // 127 in both places is MIDI's null parameter number, so no parameter is selected at the
        // start.
        r[0] = r[1] = 127;
        r[2] = r[3] = 0;
    }
    std::memset(auto_drum, 0, sizeof auto_drum);
    std::memset(eq_presets, 0, sizeof eq_presets);
    // Filled with -1 rather than 0, so an entry not yet written can be told from a cached 0.
    std::fill(std::begin(reverb_cache), std::end(reverb_cache), -1);
    std::fill(std::begin(chorus_cache), std::end(chorus_cache), -1);
    variation_block = fx_block{};
    for (fx_block &b : insertion_blocks)
        b = fx_block{};
    std::memset(&chorus, 0, sizeof chorus);
    for (fx_block *b :
         {&variation_block, &insertion_blocks[0], &insertion_blocks[1], &insertion_blocks[2], &insertion_blocks[3]}) {
        b->rec = effect_block{};
        b->prev_type = -1;
        std::fill(std::begin(b->cache), std::end(b->cache), int16_t(-1));
    }
    // Has to follow the memset of chorus above, which would clear it to 0, a valid kind.
    chorus.prev_kind = -1;
    std::memset(return_codes, 0, sizeof return_codes);
    std::memset(controls, 0, sizeof controls);
    aux1.assign(262144, 0.0f);
    aux2.assign(262144, 0.0f);
    std::memset(edit_buffer, 0, sizeof edit_buffer);
    std::memset(recall_buffer, 0, sizeof recall_buffer);
    std::memset(panel_events, 0, sizeof panel_events);
    std::memset(ad_record, 0, sizeof ad_record);
    std::memset(ad, 0, sizeof ad);
    std::memset(mix, 0, sizeof mix);
    std::memset(last_b, 0, sizeof last_b);
    std::memset(last_a, 0, sizeof last_a);
    std::memset(fx_out, 0, sizeof fx_out);
    std::memset(return_matrix, 0, sizeof return_matrix);
    std::fill(std::begin(chain_target), std::end(chain_target), -1);
    std::memset(chain_gain, 0, sizeof chain_gain);
    std::memset(eq_bands, 0, sizeof eq_bands);
    output_gain[0] = output_gain[1] = 0.0f;
    last_output[0] = last_output[1] = 0.0f;
    std::memset(temp_l, 0, sizeof temp_l);
    std::memset(temp_r, 0, sizeof temp_r);
    wave_memory2.assign(4194304, 0);
    // A constructor that throws gets no destructor call, so banks already created are destroyed
    // here before the exception goes on.
    try {
        create_effect_banks();
    } catch (...) {
        destroy_effect_banks();
        throw;
    }
}

native_engine::~native_engine() { destroy_effect_banks(); }

bool native_engine::load(std::vector<uint8_t> &&program, std::vector<uint8_t> &ic49, std::vector<uint8_t> &ic50,
                         std::vector<uint8_t> &ic53, std::vector<uint8_t> &ic54, const revision_profile &profile)
{
    // The move comes before the size check, so the caller's program vector is given up even when
    // load returns false.
    std::vector<uint8_t> bytes = std::move(program);
    if (bytes.size() != kFlashSize)
        return false;
    // All sizes are checked before any member changes, so a refused load leaves the earlier state
    // as it was.
    for (const std::vector<uint8_t> *w : {&ic49, &ic50, &ic53, &ic54})
        if (w->size() != kWaveRomSize)
            return false;
    flash_ref = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    flash = flash_view(*flash_ref);
    revision = revision_flag(flash, profile);

    wave_memory.assign(33554432, 0);
    const std::vector<uint8_t> *pairs[2][2] = {{&ic49, &ic50}, {&ic53, &ic54}};
    for (int half = 0; half < 2; ++half) {
        uint8_t *dst = wave_memory.data() + size_t(half) * 16777216;
        const uint8_t *a = pairs[half][0]->data(), *b = pairs[half][1]->data();
        // Interleaves each pair by 16-bit words: two bytes of the first ROM, then two of the
        // second. For k = 3 bytes 12 to 15 of the half come from a[6], a[7], b[6], b[7].
        for (size_t k = 0; k < kWaveRomSize / 2; ++k) {
            dst[4 * k] = a[2 * k];
            dst[4 * k + 1] = a[2 * k + 1];
            dst[4 * k + 2] = b[2 * k];
            dst[4 * k + 3] = b[2 * k + 1];
        }
    }
    wg.set_memory(wave_memory.data(), uint32_t(wave_memory.size()), wave_memory2.data(), uint32_t(wave_memory2.size()));

    // Tables read later.
    std::memcpy(eq_presets[0], flash.data + flash_map::kEqPreset0, 20);
    // Presets 1 to 4 take every other flash byte: i = 45 reads byte 90 of the table into
    // eq_presets[3][5].
    for (int i = 0; i < 80; ++i)
        eq_presets[1 + i / 20][i % 20] = flash.u8(flash_map::kEqPresets14 + 2 * i);
    sine = std::make_unique<native_fx::lfo_sine_table>();
    vm.reset_voices();
    vm.flash = flash;
    for (int map = 0; map < 2; ++map)
        for (int m = 0; m < 128; ++m) {
            int threshold = decoded_depth(kVibratoCurves[map][m]);
            // Finds the first u whose decoded depth reaches the curve's, not the nearest one: with
            // depths 0, 3, 7 and a threshold of 5 it takes u = 2. If none of 0 to 126 reaches it,
            // 127 stands.
            int found = 127;
            for (int u = 0; u < 127; ++u)
                if (decoded_depth(flash.u8(flash_map::kLfoDepthCodes + flash.u8(flash_map::kLfoDepthIndex + u))) >=
                    threshold) {
                    found = u;
                    break;
                }
            vm.vibrato_maps[map][m] = uint8_t(found);
        }
    vm.params = pm;
    setup_memory.assign(flash.data + flash_map::kFourPartSetups,
                        flash.data + flash_map::kFourPartSetups + kFourPartSetup * kFourPartSetups);
    set_tick_phases(tick_phase % 1764);
    vm.tick_resync = 1;
    reset_engine(0);
    start_control_sets();
    effect_switch_delay = 0;
    return true;
}

void native_engine::set_tick_phases(uint32_t p)
{
    vm.tick_phase_b = p;
    // p must lie in 0 to 1763. Phase a is p / 4 rounded, wrapped to 0 to 440: p = 1761 gives 440,
    // and p = 1762 gives 441 - 441 = 0.
    vm.tick_phase_a = ((p + 2) >> 2) - (p >= 1762 ? 441 : 0);
}

void native_engine::render(float *out_l, float *out_r, int n, const float *in_l, const float *in_r)
{
    int r = n;
    while (r > 0) {
        const uint64_t c = sample_clock;
        // c counts the samples already rendered, and now is the number of the next one, counted
        // from 1.
        const uint64_t now = c + 1;
        sample_clock = now;
        vm.clock = c;
        // Only the head is tested, so the queue must be in time order. The event is copied first
        // because its slot is released before dispatch.
        while (event_count > 0 && events[event_head].time <= now) {
            midi_event e = events[event_head];
            event_head = (event_head + 1) % kEventCapacity;
            --event_count;
            if (event_count == 0)
                sysex_fill = 0;
            dispatch(e);
        }
        vm.service_voice_timers(now);
        // What may write the voices: events, part pitch steps, cut ends and key-ons; then the
        // voice timers, control words and effect starts.
        uint64_t voice_due = std::min(vm.part_pitch_due[64], vm.next_cut_end);
        for (int i = 0; i < vm.pending_count; ++i)
            voice_due = std::min(voice_due, vm.pending_key_ons[i].time);
        if (event_count > 0)
            voice_due = std::min(voice_due, events[event_head].time);
        uint64_t due = std::min(apply_due_control_words(now), voice_due);
        if (vm.timers_active)
            due = std::min(due, vm.next_timer_time);
        // Starts at or before now are left out, as they would pull due back and cut the block to
        // one sample.
        for (const fx_block *b :
             {&insertion_blocks[0], &insertion_blocks[1], &insertion_blocks[2], &insertion_blocks[3], &variation_block})
            if (b->start_time > now && b->start_time < due)
                due = b->start_time;
        // At least one sample is rendered, so the loop moves on even when something is due at now.
        // With c = 100 and due = 133, d is at most 32, and sample 133 opens the next block.
        int d = 1;
        if (due > now)
            d = int(std::min<uint64_t>({due - now, uint64_t(r), uint64_t(kMaxBlock)}));
        // Voices playing may render on past the block, within this call, up to the first point
        // that may write or read them (the voice render crosses the points before w).
        uint64_t voice_end = c + uint64_t(d);
        // Looks further only when the voice samples already rendered ahead do not cover this
        // block. A timer before w pulls it back unless voice_timers_quiet allows passing it. With
        // c = 100, d = 32 and w = 201, voice_end becomes 200 instead of 132.
        if (!wg.plain_paths && ahead.count < d && (ahead.count || wg.active_mask[0] || wg.active_mask[1])) {
            uint64_t w = std::min({voice_due, now + uint64_t(r), now + uint64_t(ahead.count + kMaxStep)});
            if (w > now + uint64_t(d) && vm.timers_active && vm.next_timer_time < w && !voice_timers_quiet(w))
                w = vm.next_timer_time;
            if (w > now + uint64_t(d))
                voice_end = c + (w - now);
        }
        render_block(d, voice_end, out_l, out_r, in_l, in_r);
        out_l += d;
        out_r += d;
        // The inputs may be null, and a null pointer must stay null for the following blocks.
        if (in_l)
            in_l += d;
        if (in_r)
            in_r += d;
        // Replaces the c + 1 set for the dispatch, so a whole call advances the clock by exactly
        // n.
        sample_clock = c + d;
        r -= d;
    }
}

} // namespace zez2000
