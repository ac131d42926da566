// Setters, getters and the MIDI output of the sound-module host.
#include "host/synth/synth_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifdef __GLIBC__
#include <pthread.h>
#endif

#include "host/mac/command_queue.h"
#include "host/synth/synth_state.h"

namespace synth {

// Passes itself on, because calling state() here would enter the static's initialisation again
// while it is still running.
HostState::HostState() { make_instances(*this); }

HostState &state()
{
    static HostState s;
    return s;
}

void make_instances(HostState &s)
{
    for (int k = 0; k < kKindCount; ++k) {
        modules::ModuleFactory make = s.modules.make[k];
        s.instances[k] = k > 0 && make ? make() : nullptr;
        // The driver entry only borrows the instance, so the two must be replaced together. Kind 0
        // has no instance and is ready from the start.
        s.drivers[k].module = s.instances[k].get();
        s.drivers[k].ready.store(k == 0 ? 1 : 0);
    }
}

modules::Module *module_of(ModuleKind kind) { return state().drivers[index_of(kind)].module; }

void install_modules(const ModuleSet &modules)
{
    HostState &s = state();
    // Held to the end, so no load or drawing that takes this mutex can use an instance while it is
    // being replaced. The status and report locks are taken inside it, one after the other.
    std::lock_guard<std::mutex> lock(s.module_mutex);
    s.modules = modules;
    make_instances(s);
    for (std::atomic<uint8_t> &failed : s.failed)
        failed.store(0);
    s.active_kind.store(ModuleKind::Off);
    s.loading_kind.store(ModuleKind::Off);
    s.used_soundfont.clear();
    s.used_card.clear();
    {
        std::lock_guard<std::mutex> status(s.status_mutex);
        for (std::string &text : s.ready_status)
            text.clear();
        s.waves = SynthWaves();
    }
    std::lock_guard<std::mutex> reports(s.report_mutex);
    for (modules::FileReport &report : s.reports)
        report.clear();
}

void set_status(const char *text)
{
    HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    s.status = text ? text : "";
}

void set_status(const std::string &text) { set_status(text.c_str()); }

// Hands a message over in as many parts as the module takes. After each partial take a chunk is
// rendered and thrown away, which gives the module a chance to work off its input: if 2 of 3 bytes
// are taken, one chunk is rendered and the last byte is offered next. On false, the bytes already
// taken stay with the module.
bool deliver(ModuleKind kind, const uint8_t *bytes, int32_t length, int attempts)
{
    modules::Module *m = kind == ModuleKind::Off ? nullptr : module_of(kind);
    if (!m)
        return false;
    int16_t scratch[2 * kChunkFrames];
    int32_t done = 0;
    for (int i = 0; i < attempts; ++i) {
        int32_t taken = m->midi_in(bytes + done, length - done);
        // Keeps the offset within the message even if the module reports a negative or too large
        // count.
        done += std::clamp(taken, 0, length - done);
        if (done >= length)
            return true;
        m->render(scratch, kChunkFrames);
    }
    return false;
}

void all_notes_off(ModuleKind kind)
{
    if (kind == ModuleKind::Off || !module_of(kind))
        return;
    // Sends controller 120 (all sound off) and then 123 (all notes off) on each of the 16
    // channels, with up to 64 attempts per message.
    for (int n = 0; n < 16; ++n) {
        const uint8_t sound_off[3] = {uint8_t(0xB0 + n), 0x78, 0x00};
        const uint8_t notes_off[3] = {uint8_t(0xB0 + n), 0x7B, 0x00};
        deliver(kind, sound_off, 3, 64);
        deliver(kind, notes_off, 3, 64);
    }
}

} // namespace synth

using synth::state;

void synth_midi_out(const uint8_t *bytes, int32_t length)
{
    synth::HostState &s = state();
    // Counts each call, also those that store nothing.
    s.midi_count.fetch_add(1, std::memory_order_relaxed);
    // Stored while a module is chosen, also while it loads: the ring holds the messages in
    // order until the module is ready to take them.
    if (length < 1 || s.requested_kind.load(std::memory_order_acquire) == synth::ModuleKind::Off)
        return;
    if (!s.ring.write(bytes, length))
        s.midi_dropped.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The same variable is handed to each pass and then to all_notes_off, which runs here once the
// passes have ended.
void threadBody()
{
    synth::ModuleKind current = synth::ModuleKind::Off;
    synth::HostState &s = state();
    synth::prepare_thread();
    while (s.running.load())
        synth::thread_pass(current);
    synth::all_notes_off(current);
}

// The module engines keep large tables on this thread's stack: it gets at least 1 MiB, even
// where the process default (a small stack limit) gives less.
std::thread startModuleThread()
{
#ifdef __GLIBC__
    constexpr size_t kMinimumStack = size_t(1) << 20;
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_default_np(&attr) != 0)
        return std::thread(threadBody);
    // std::thread takes no stack size, so the process default is raised around its creation. This
    // happens only if the default is below 1 MiB, and raised is true only if each step worked, so
    // restore never puts back a size that was not read.
    bool raised = pthread_attr_getstacksize(&attr, &size) == 0 && size < kMinimumStack &&
                  pthread_attr_setstacksize(&attr, kMinimumStack) == 0 && pthread_setattr_default_np(&attr) == 0;
    auto restore = [&] {
        if (raised && pthread_attr_setstacksize(&attr, size) == 0)
            pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    };
    // The default must go back on both paths, or threads started later would inherit the raised
    // size.
    try {
        std::thread t(threadBody);
        restore();
        return t;
    } catch (...) {
        restore();
        throw;
    }
#else
    return std::thread(threadBody);
#endif
}

} // namespace

void synth_start()
{
    synth::HostState &s = state();
    // The exchange lets only the first of several starts go on.
    if (s.running.exchange(1))
        return;
    // A std::thread that is still joinable must be joined before a new one is assigned to it, as
    // the assignment would otherwise end the program.
    if (s.thread.joinable())
        s.thread.join();
    try {
        s.thread = startModuleThread();
    } catch (...) {
        std::fputs("Vonta: cannot start the sound-module thread\n", stderr);
        std::exit(1);
    }
}

// Waits for the pass in progress to end. A load under way is cut short, because load_current turns
// false once running is 0.
void synth_stop()
{
    synth::HostState &s = state();
    s.running.exchange(0);
    if (s.thread.joinable())
        s.thread.join();
}

bool synth_running() { return state().running.load() != 0; }

uint64_t synth_last_loud_time() { return state().last_loud.load(std::memory_order_relaxed); }

void synth_set_kind(int32_t number)
{
    synth::ModuleKind kind;
    if (!modules::kind_of(number, kind))
        return;
    synth::HostState &s = state();
    // The requested kind chosen again loads again (after a failed load, from the files put right).
    const bool again = s.requested_kind.load(std::memory_order_relaxed) == kind;
    // The kind and the rechosen mark are stored before the generation is raised with release
    // order, so a thread that reads the new generation with acquire order also sees them.
    s.rechosen.store(again ? kind : synth::ModuleKind::Off, std::memory_order_relaxed);
    s.requested_kind.store(kind, std::memory_order_release);
    s.kind_generation.fetch_add(1, std::memory_order_release);
    mac::core_midi(number);
}

void synth_set_volume_db(int32_t db)
{
    // Limits the volume to 24 dB either way. The gain is 16.16 fixed point: 0 dB gives 65536, 20
    // dB gives 655360, and even 24 dB fits an int32_t.
    int32_t d = db < -24 ? -24 : db > 24 ? 24 : db;
    double gain = std::pow(10.0, double(d) / 20.0) * 65536.0 + 0.5;
    state().gain.store(int32_t(gain), std::memory_order_relaxed);
}

namespace {

// An index outside the list, such as -1, gives an empty name, which the path functions treat as no
// choice.
std::string nameAt(const std::vector<std::string> &list, int32_t index)
{
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : std::string();
}

} // namespace

void synth_select_soundfont(int32_t index)
{
    synth::HostState &s = state();
    {
        // The lock keeps the list still while the index is turned into a name. The generation is
        // raised last, after both the name and the index are in place.
        std::lock_guard<std::mutex> lock(s.list_mutex);
        s.requested_soundfont_name = nameAt(s.soundfonts, index);
    }
    s.requested_soundfont.store(index);
    s.soundfont_generation.fetch_add(1, std::memory_order_release);
}

void synth_select_soundfont_named(const char *name)
{
    synth::HostState &s = state();
    // A name that is not in the list is still kept as the requested name, with -1 as its index.
    int32_t index = -1;
    {
        std::lock_guard<std::mutex> lock(s.list_mutex);
        s.requested_soundfont_name = name ? name : "";
        for (size_t i = 0; i < s.soundfonts.size(); ++i)
            if (s.soundfonts[i] == s.requested_soundfont_name)
                index = int32_t(i);
    }
    s.requested_soundfont.store(index);
    s.soundfont_generation.fetch_add(1, std::memory_order_release);
}

void synth_select_card(int32_t index)
{
    synth::HostState &s = state();
    {
        std::lock_guard<std::mutex> lock(s.list_mutex);
        s.requested_card_name = nameAt(s.cards, index);
    }
    s.requested_card.store(index);
    s.card_generation.fetch_add(1, std::memory_order_release);
}

const char *synth_kind_name(int32_t number)
{
    synth::ModuleKind kind;
    if (!modules::kind_of(number, kind))
        return "";
    const modules::Module *m = kind == synth::ModuleKind::Off ? nullptr : synth::module_of(kind);
    // The instance's own model name comes first; the kind's display name stands in when there is
    // no instance or it gives no name.
    const char *model = m ? m->model_name() : nullptr;
    return model ? model : synth::kind_display_name(number);
}

bool synth_has_cm64()
{
    const modules::Module *m = synth::module_of(synth::card_kind());
    return m && m->takes_card();
}

int32_t synth_active_kind() { return modules::number_of(state().active_kind.load(std::memory_order_acquire)); }

bool synth_active_failed()
{
    synth::HostState &s = state();
    const synth::ModuleKind kind = s.active_kind.load(std::memory_order_acquire);
    return kind != synth::ModuleKind::Off && s.failed[synth::index_of(kind)].load();
}
int32_t synth_loading_kind() { return modules::number_of(state().loading_kind.load(std::memory_order_acquire)); }
uint32_t synth_midi_in_count() { return state().midi_count.load(std::memory_order_relaxed); }
uint32_t synth_midi_dropped_count() { return state().midi_dropped.load(std::memory_order_relaxed); }
uint64_t synth_rendered_frames() { return state().rendered_frames.load(std::memory_order_relaxed); }
int32_t synth_output_peak() { return state().output_peak.load(std::memory_order_relaxed); }

const char *synth_status_text()
{
    // One copy per thread: the returned pointer stays valid until the same thread calls again,
    // whatever other threads do to the status.
    thread_local std::string copy;
    synth::HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    copy = s.status;
    return copy.c_str();
}

SynthWaves synth_waves()
{
    synth::HostState &s = state();
    std::lock_guard<std::mutex> lock(s.status_mutex);
    return s.waves;
}
