// The sound-module thread: module requests, MIDI in, rendering into the module audio ring.
#include <algorithm>
#include <cstdlib>

#include "host/audio/audio_output.h"
#include "host/platform/platform_time.h"
#include "host/services/host_services.h"
#include "host/synth/synth_state.h"

#include "common/cpu_level.h"
#if VONTA_X86
#include <xmmintrin.h>
#endif

namespace synth {

namespace {

void wait() { host::sleep_us(500); }

// The control register set here belongs to the calling thread alone, so this has to run on the
// thread that renders.
void enableFlushToZero()
{
#if VONTA_X86
    _mm_setcsr(_mm_getcsr() | 0x8040); // flush-to-zero and denormals-are-zero
#endif
}

// A folder scan changed what a module's folder allows (the CM-64 family's model): unload a
// model that no longer fits and, when it was active, load the new one. True when the pass ends
// here.
bool reloadAfterScan(HostState &s, ModuleKind &current)
{
    // Taking the request before looking at the modules means that a scan ending during this pass
    // sets the flag again and gets another pass.
    if (!s.reload_request.exchange(0))
        return false;
    for (int k = 1; k < kKindCount; ++k) {
        const ModuleKind kind = ModuleKind(k);
        DriverEntry &d = s.drivers[k];
        if (!d.ready.load() || !d.module || !d.module->needs_reload())
            continue;
        if (current == kind)
            current = ModuleKind::Off;
        {
            // Ready drops before the reset and inside the same lock, so a thread holding the mutex
            // does not find a ready entry over a half-reset module.
            std::lock_guard<std::mutex> lock(s.module_mutex);
            d.ready.store(0);
            d.module->reset();
            s.failed[k].store(0);
        }
        if (s.active_kind.load(std::memory_order_acquire) == kind) {
            // The kind goes off before its load begins, and since 'current' is off too, a
            // successful load makes thread_pass feed it as a new kind.
            s.active_kind.store(ModuleKind::Off, std::memory_order_release);
            load_kind(kind, s.kind_generation.load(std::memory_order_acquire));
        }
        return true;
    }
    return false;
}

// Another SoundFont: the kind that reads one is loaded again in place.
void rebuildWithSoundFont(HostState &s, ModuleKind kind)
{
    std::string message;
    // Noting the kind counter here lets load_current tell whether another request arrived during
    // the load.
    s.loading_generation = s.kind_generation.load(std::memory_order_acquire);
    s.loading_kind.store(kind, std::memory_order_release);
    // load_module expects its caller to hold this mutex. load_from takes it itself, so calling
    // that one here would lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(s.module_mutex);
    const bool ok = load_module(kind, sources_of(kind), message);
    s.loading_kind.store(ModuleKind::Off, std::memory_order_release);
    if (load_current()) {
        if (!ok)
            log_load_failure(kind, message.empty() ? "load failed" : message);
        set_ready_status(kind, message); // a rebuilt module may run and still leave a text
        return;
    }
    // The load was overtaken by a request or the thread is stopping, so the module no longer
    // counts as loaded or active.
    s.drivers[index_of(kind)].ready.store(0);
    if (s.active_kind.load(std::memory_order_acquire) == kind)
        s.active_kind.store(ModuleKind::Off, std::memory_order_release);
    // One less than the counter differs from it even at 0, where it wraps to 4294967295, so the
    // first pass after a restart loads the requested kind again.
    if (!s.running.load())
        s.seen_kind = s.kind_generation.load() - 1;
}

void dropPending(HostState &s) { s.pending_pos = s.pending_length = 0; }

// Offers what waits, then the ring's messages, to the kind fed; false while a message waits
// for the module to make room.
bool feedMidi(HostState &s, ModuleKind current)
{
    modules::Module *m = s.drivers[index_of(current)].module;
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
        // With nothing to feed, the ring is still emptied, so that old messages do not reach a
        // module chosen later.
        if (current == ModuleKind::Off || !m) {
            dropPending(s);
            continue;
        }
        int32_t left = s.pending_length - s.pending_pos;
        int32_t taken = m->midi_in(s.message + s.pending_pos, left);
        // If a module takes 1 byte of a 3-byte message, pending_pos becomes 1 and the other 2 are
        // offered on the next pass. The clamp keeps the position inside the message whatever count
        // comes back.
        s.pending_pos += std::clamp(taken, 0, left);
        if (s.pending_pos < s.pending_length)
            return false;
    }
}

void handleRequests(HostState &s, ModuleKind &current, uint32_t g, uint32_t sf, uint32_t c)
{
    // The rest of a half-taken message belongs to the module fed until now, and its notes must end
    // here because nothing renders while a load below runs.
    dropPending(s);
    all_notes_off(current);
    if (c != s.seen_card) {
        s.seen_card = c;
        {
            std::lock_guard<std::mutex> lock(s.list_mutex);
            s.used_card = s.requested_card_name;
        }
        const ModuleKind kind = card_kind();
        DriverEntry &d = s.drivers[index_of(kind)];
        if (d.ready.load() && d.module) {
            // The file is read before the module mutex is taken, so the lock covers only the
            // change itself.
            modules::CardFile card = read_card(card_path(s.used_card));
            std::string message;
            bool rebuilt = false;
            {
                std::lock_guard<std::mutex> lock(s.module_mutex);
                rebuilt = d.module->change_card(card, message);
            }
            // A model without the card section ignores cards and says nothing new.
            if (rebuilt || !message.empty())
                set_ready_status(kind, message);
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
        // Choosing the same SoundFont again moves the counter but not the name, and then nothing
        // is loaded.
        if (requested != s.used_soundfont) {
            s.used_soundfont = requested;
            const ModuleKind kind = soundfont_kind();
            if (s.drivers[index_of(kind)].ready.load()) {
                rebuildWithSoundFont(s, kind);
                rebuilt = true;
            }
        }
    }
    current = ModuleKind::Off;
    // A rebuild cut short by a stop has left seen_kind behind the counter, and storing g would
    // lose that reload. While the thread runs, a kind request that came with the SoundFont is
    // still loaded.
    if (g != s.seen_kind && (!rebuilt || s.running.load())) {
        s.seen_kind = g;
        load_kind(s.requested_kind.load(std::memory_order_acquire), g);
    }
}

void renderChunk(HostState &s, ModuleKind current)
{
    int16_t *chunk = s.chunk;
    modules::Module *m = s.drivers[index_of(current)].module;
    if (m) {
        m->render(chunk, kChunkFrames);
        note_failure(current, *m);
    } else
        std::fill(chunk, chunk + 2 * kChunkFrames, int16_t(0));

    int32_t gain = s.gain.load(std::memory_order_relaxed);
    if (gain != kUnityGain) {
        for (int i = 0; i < 2 * kChunkFrames; ++i) {
            // A gain of 131072 doubles: 20000 becomes 40000 and is clamped to 32767. The product
            // needs 64 bits, as -32768 times 131072 already leaves the 32-bit range.
            int64_t v = (int64_t(chunk[i]) * gain) >> 16;
            chunk[i] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
        }
    }
    mac::module_audio_ring().write(chunk, uint32_t(kChunkFrames));
    int32_t peak = 0;
    for (int i = 0; i < 2 * kChunkFrames; ++i)
        peak = std::max(peak, std::abs(int32_t(chunk[i])));
    // The peak is taken after the volume, so a module turned down far enough stops counting as
    // loud: 8 does not count, 9 does.
    if (peak >= 9)
        s.last_loud.store(platform::steadyNowUs(), std::memory_order_relaxed);
    s.rendered_frames.fetch_add(uint64_t(kChunkFrames), std::memory_order_relaxed);
    // A plain load and store is enough because only this thread writes the peak.
    if (peak > s.output_peak.load(std::memory_order_relaxed))
        s.output_peak.store(peak, std::memory_order_relaxed);
}

// The kind fed changes: its output is counted afresh.
void feedKind(HostState &s, ModuleKind &current, ModuleKind kind)
{
    current = kind;
    s.rendered_frames.store(0, std::memory_order_relaxed);
    s.output_peak.store(0, std::memory_order_relaxed);
}

} // namespace

void prepare_thread()
{
    host::set_pro_audio_priority();
    enableFlushToZero();
}

// A pass does one kind of work: a reload after a scan, the waiting requests, or feeding and
// rendering one chunk. Returning after the first two makes the next pass read the counters and the
// active kind afresh.
void thread_pass(ModuleKind &current)
{
    HostState &s = state();
    if (reloadAfterScan(s, current))
        return;

    uint32_t g = s.kind_generation.load(std::memory_order_acquire);
    uint32_t sf = s.soundfont_generation.load(std::memory_order_acquire);
    uint32_t c = s.card_generation.load(std::memory_order_acquire);
    if (g != s.seen_kind || sf != s.seen_soundfont || c != s.seen_card) {
        handleRequests(s, current, g, sf, c);
        return;
    }

    ModuleKind active = s.active_kind.load(std::memory_order_acquire);
    if (active != current) {
        dropPending(s);
        all_notes_off(current);
        feedKind(s, current, active);
    }
    // A false result needs no handling: the message stays pending, and the rendering below is what
    // lets the module make room for it.
    feedMidi(s, current);
    if (current == ModuleKind::Off) {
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
