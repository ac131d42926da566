/*
 * Runs the machine frame by frame on its own thread and hands the results to other threads. Each
 * step applies queued commands and input, runs one frame, decides on turbo and publishes the
 * picture and counters. The speed comes from the audio sink, which waits inside the frame, so the
 * loop has no timer. start() and stop() bracket the emulation, synth and audio threads, and the
 * state they share is in run_state().
 */
#include "host/emu/emulation.h"

#include <atomic>
#include <thread>

#include "host/audio/audio_output.h"
#include "host/input/pad_mapper.h"
#include "host/mac/command_queue.h"
#include "host/state/control_flags.h"
#include "host/mac/disk_slots.h"
#include "host/mac/mac.h"
#include "host/platform/platform_time.h"
#include "host/services/host_services.h"
#include "host/services/host_table.h"
#include "host/synth/synth_host.h"
#include "machine/x68k.h"

namespace mac {

namespace {

std::thread &emulationThread()
{
    static std::thread thread;
    return thread;
}

} // namespace

// A disk frame with fd_fast sets the counter to 6 and every other frame lowers it, so turbo
// outlasts the last such access by five frames. It also needs more than 300 ms without sound from
// both machine and module; a last_loud_us of 0 counts as never loud.
void update_turbo(RunState &run, bool disk_active, uint32_t frame, bool fd_fast, uint64_t now_us,
                  uint64_t last_loud_us)
{
    if (disk_active) {
        run.last_disk_frame.store(frame, std::memory_order_relaxed);
        if (fd_fast)
            run.turbo_counter = kTurboFrames;
        else if (run.turbo_counter > 0)
            --run.turbo_counter;
    } else if (run.turbo_counter > 0) {
        --run.turbo_counter;
    }
    uint64_t lastSound = run.last_machine_sound.load(std::memory_order_relaxed);
    bool quiet = now_us - lastSound > kQuietUs && (last_loud_us == 0 || now_us - last_loud_us > kQuietUs);
    run.turbo_active.store(run.turbo_counter > 0 && quiet, std::memory_order_relaxed);
}

void emulation_step()
{
    RunState &run = run_state();
    // Commands and input go in before the frame runs, so that this frame already sees them.
    drain_commands();
    touch_tick(platform::steadyNowSeconds());
    pad_mapper_tick(1.0 / 60.0);

    x68k_frame frame{};
    uint64_t t0 = host::host_now_us();
    x68k_run_frame(&frame);
    uint64_t t1 = host::host_now_us();
    uint32_t average = run.average_frame_us.load(std::memory_order_relaxed);
    // A running average in which the new frame weighs one sixteenth: 16000 with a new 20000 gives
    // (20000 + 240000) / 16 = 16250.
    run.average_frame_us.store((uint32_t(t1 - t0) + 15u * average) >> 4, std::memory_order_relaxed);

    uint32_t n = run.frame_count.fetch_add(1) + 1;
    update_turbo(run, frame.disk_active != 0, n, control_flags().fd_fast.load(std::memory_order_relaxed),
                 host::host_now_us(), synth_last_loud_time());
    frame_exchange().publish(frame);
    note_slot_files(); // the software may have ejected a disk
    run.write_failures.store(x68k_write_back_failures(), std::memory_order_relaxed);
}

void emulation_thread()
{
    host::set_pro_audio_priority();
    while (run_state().running.load())
        emulation_step();
}

void start()
{
    // The exchange makes a second start do nothing. It also sets the flag before the thread
    // exists, since emulation_thread would otherwise end at once.
    if (run_state().running.exchange(true))
        return;
    // A started machine has no keys, pads or touches held from before.
    reset_input_state();
    // The result is not needed: without a device the sink paces by the clock and the output thread
    // keeps trying.
    audio_start();
    synth_start();
    emulationThread() = std::thread(emulation_thread);
}

// 'running' is cleared first, which also ends a wait in the sink. Only after the join may this
// thread drain the remaining commands and flush the machine, as nothing else is stepping it then.
// Synth and audio stop last.
void stop()
{
    if (!run_state().running.exchange(false))
        return;
    if (emulationThread().joinable())
        emulationThread().join();
    drain_commands();
    x68k_flush();
    synth_stop();
    audio_stop();
}

int take_frame(PresenterFrame &destination)
{
    return frame_exchange().take(destination);
}

bool turbo_active() { return run_state().turbo_active.load(std::memory_order_relaxed); }

} // namespace mac

extern "C" {

uint32_t mac_write_back_failures(void)
{
    return mac::run_state().write_failures.load(std::memory_order_relaxed);
}

uint32_t mac_get_stats(mac_stats *stats)
{
    mac::RunState &run = mac::run_state();
    uint32_t underruns = mac::underrun_count();
    if (stats) {
        stats->underruns = underruns;
        stats->ring_fill = mac::machine_audio_ring().fill();
        stats->average_frame_us = run.average_frame_us.load(std::memory_order_relaxed);
        stats->frame_count = run.frame_count.load();
        stats->last_disk_frame = run.last_disk_frame.load(std::memory_order_relaxed);
    }
    return underruns;
}

// Holds until the next step, where update_turbo sets the flag anew.
void mac_set_turbo(int on) { mac::run_state().turbo_active.store(on != 0, std::memory_order_relaxed); }

// Steps the machine on the calling thread, so it must not overlap emulation_thread: the frame
// exchange allows one writer. 'discard' makes the sink return without waiting, so the frames run
// unpaced and leave no sound in the machine ring.
void mac_run_frames(int count)
{
    mac::RunState &run = mac::run_state();
    run.discard.store(true, std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        mac::emulation_step();
    run.discard.store(false, std::memory_order_relaxed);
}

} // extern "C"
