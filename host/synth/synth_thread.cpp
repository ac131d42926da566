// The sound-module thread: module requests, MIDI in, rendering into the module audio ring.
#include <algorithm>

#include "host/audio/audio_output.h"
#include "host/platform/platform_time.h"
#include "host/services/host_services.h"
#include "host/synth/synth_state.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace synth {

namespace {

void wait() { host::sleep_us(500); }

void enableFlushToZero()
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#endif
}

// A folder scan changed what the CM-64 family ROMs allow: unload a model that no longer
// fits and, when it was active, load the new one. True when the pass ends here.
bool cm64Reload(HostState &s, int &current)
{
    if (!s.cm64_reload.exchange(0))
        return false;
    const Cm64Module *cm64 = s.modules.cm64;
    if (!s.drivers[3].ready.load() || !cm64 || !cm64->needs_reload())
        return false;
    if (current == 3)
        current = 0;
    {
        std::lock_guard<std::mutex> lock(s.module_mutex);
        s.drivers[3].ready.store(0);
        cm64->unload();
    }
    if (s.active_kind.load(std::memory_order_acquire) == 3) {
        s.active_kind.store(0, std::memory_order_release);
        load_kind(3, s.kind_generation.load(std::memory_order_acquire));
    }
    return true;
}

void rebuildSc55(HostState &s)
{
    std::string message;
    s.loading_generation = s.kind_generation.load(std::memory_order_acquire);
    s.loading_kind.store(1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(s.module_mutex);
    load_sc55(sources_of(1), message);
    s.loading_kind.store(0, std::memory_order_release);
    if (load_current()) {
        set_ready_status(1, message); // a rebuilt module may run and still leave a text
        return;
    }
    s.drivers[1].ready.store(0);
    if (s.active_kind.load(std::memory_order_acquire) == 1)
        s.active_kind.store(0, std::memory_order_release);
    if (!s.running.load())
        s.seen_kind = s.kind_generation.load() - 1;
}

void dropPending(HostState &s) { s.pending_pos = s.pending_length = 0; }

// Offers what waits, then the ring's messages, to the kind fed; false while a message waits
// for the module to make room.
bool feedMidi(HostState &s, int current)
{
    MidiInEntry midi_in = s.drivers[current].midi_in;
    for (;;) {
        if (s.pending_pos >= s.pending_length) {
            int32_t length = s.ring.read(s.message);
            if (length <= 0) {
                dropPending(s);
                return true;
            }
            s.pending_pos = 0;
            s.pending_length = length;
        }
        if (current == 0 || !midi_in) {
            dropPending(s);
            continue;
        }
        int32_t left = s.pending_length - s.pending_pos;
        int32_t taken = midi_in(s.message + s.pending_pos, left);
        s.pending_pos += std::clamp(taken, 0, left);
        if (s.pending_pos < s.pending_length)
            return false;
    }
}

void handleRequests(HostState &s, int &current, uint32_t g, uint32_t sf, uint32_t c)
{
    dropPending(s);
    all_notes_off(current);
    if (c != s.seen_card) {
        s.seen_card = c;
        {
            std::lock_guard<std::mutex> lock(s.list_mutex);
            s.used_card = s.requested_card_name;
        }
        if (s.drivers[3].ready.load() && s.modules.cm64) {
            Cm64Card card = read_card(card_path(s.used_card));
            std::string message;
            bool rebuilt = false;
            {
                std::lock_guard<std::mutex> lock(s.module_mutex);
                rebuilt = s.modules.cm64->rebuild_with_card(card, message);
            }
            // A model without the card section ignores cards and says nothing new.
            if (rebuilt || !message.empty())
                set_ready_status(3, message);
        }
    }
    bool rebuilt = false;
    if (sf != s.seen_soundfont) {
        s.seen_soundfont = sf;
        std::string requested;
        {
            std::lock_guard<std::mutex> lock(s.list_mutex);
            requested = s.requested_soundfont_name;
        }
        if (requested != s.used_soundfont) {
            s.used_soundfont = requested;
            if (s.drivers[1].ready.load()) {
                rebuildSc55(s);
                rebuilt = true;
            }
        }
    }
    current = 0;
    if (g != s.seen_kind && (!rebuilt || s.running.load())) {
        s.seen_kind = g;
        load_kind(s.requested_kind.load(std::memory_order_acquire), g);
    }
}

void renderChunk(HostState &s, int current)
{
    int16_t *chunk = s.chunk;
    RenderEntry render = s.drivers[current].render;
    if (render)
        render(chunk, kChunkFrames);
    else
        std::fill(chunk, chunk + 2 * kChunkFrames, int16_t(0));

    int32_t gain = s.gain.load(std::memory_order_relaxed);
    if (gain != kUnityGain) {
        for (int i = 0; i < 2 * kChunkFrames; ++i) {
            int64_t v = (int64_t(chunk[i]) * gain) >> 16;
            chunk[i] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
        }
    }
    mac::module_audio_ring().write(chunk, uint32_t(kChunkFrames));
    for (int i = 0; i < 2 * kChunkFrames; ++i) {
        if (chunk[i] >= 9 || chunk[i] <= -9) {
            s.last_loud.store(platform::steadyNowUs(), std::memory_order_relaxed);
            break;
        }
    }
}

} // namespace

void prepare_thread()
{
    host::set_pro_audio_priority();
    enableFlushToZero();
}

void thread_pass(int &current)
{
    HostState &s = state();
    if (cm64Reload(s, current))
        return;

    uint32_t g = s.kind_generation.load(std::memory_order_acquire);
    uint32_t sf = s.soundfont_generation.load(std::memory_order_acquire);
    uint32_t c = s.card_generation.load(std::memory_order_acquire);
    if (g != s.seen_kind || sf != s.seen_soundfont || c != s.seen_card) {
        handleRequests(s, current, g, sf, c);
        return;
    }

    int active = s.active_kind.load(std::memory_order_acquire);
    if (active != current) {
        dropPending(s);
        all_notes_off(current);
        current = active;
    }
    feedMidi(s, current);
    if (current == 0) {
        wait();
        return;
    }
    if (mac::module_audio_ring().fill() >= mac::audio_target()) {
        wait();
        return;
    }
    renderChunk(s, current);
}

} // namespace synth
