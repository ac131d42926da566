/*
 * Carries the machine's sound to the device and keeps the emulation at real speed. The emulation
 * thread calls audio_sink, which writes into the machine ring and then waits, by ring level while
 * a device is open and by the clock otherwise. The device's callback, devicePull, mixes the
 * machine and module rings through audio_fill. A separate output thread opens the device, watches
 * it, reopens it when needed and closes it. They share one AudioShared, and audio_start and
 * audio_stop begin and end the output thread.
 */
#include "host/audio/audio_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "host/state/control_flags.h"
#include "host/platform/sdl_audio_device.h"
#include "host/services/host_services.h"
#include "host/services/host_table.h"
#include "machine/x68k.h"

namespace mac {

namespace {

constexpr uint32_t kSinkStep = 128;
// When the clock deadline is further behind than this, pacing starts afresh instead of catching
// up.
constexpr uint64_t kPacingSlackUs = 100000;
constexpr int kWaitMs = 200;
constexpr int kRetryFirstMs = 500;
constexpr int kRetryLongestMs = 4000;
constexpr uint64_t kStallUs = 500000;

struct OutputThread {
    std::thread thread;
    std::atomic<uint8_t> stop{0};
    std::atomic<uint8_t> reopen{0};
    std::mutex mutex; // guards only the wake-up wait
    std::condition_variable wake;
    platform::AudioDevice *device = nullptr;
};

// The static lives until exit, and destroying a thread that is still joinable ends the program, so
// audio_stop has to run first.
OutputThread &output()
{
    static OutputThread state;
    return state;
}

// What the last failed open said; read by the user interface's thread.
struct OpenFailure {
    std::mutex mutex;
    std::string text;
};

OpenFailure &openFailure()
{
    static OpenFailure failure;
    return failure;
}

void noteOpenFailure(const std::string &text)
{
    OpenFailure &failure = openFailure();
    std::lock_guard<std::mutex> lock(failure.mutex);
    failure.text = text;
}

platform::AudioDevice &defaultDevice()
{
    static platform::SdlAudioDevice device;
    return device;
}

platform::AudioDevice &currentDevice()
{
    OutputThread &out = output();
    return out.device ? *out.device : defaultDevice();
}

// Waits up to 'ms' milliseconds; false when the stop flag was set.
bool waitUnlessStopped(int ms)
{
    OutputThread &out = output();
    std::unique_lock<std::mutex> lock(out.mutex);
    // The condition is tested before sleeping and after each wake-up, so a stop set earlier
    // returns at once and a spurious wake-up goes on waiting.
    return !out.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return out.stop.load() != 0; });
}

// Handed to the device by audio_open. While preroll frames remain, the whole buffer is silent and
// the rings are left untouched, so they can fill. The count falls by no more than it holds and
// cannot wrap: a preroll of 512 with buffers of 256 gives two silent buffers.
void devicePull(int32_t *buffer, int32_t frames)
{
    AudioShared &audio = audio_shared();
    uint32_t silence = audio.preroll.load(std::memory_order_relaxed);
    if (silence > 0) {
        // The first device buffer is silence, so the producers reach the target first.
        std::memset(buffer, 0, size_t(frames) * 2 * sizeof(int32_t));
        uint32_t used = std::min(silence, uint32_t(frames));
        audio.preroll.fetch_sub(used, std::memory_order_relaxed);
        return;
    }
    audio_fill(buffer, frames);
}

// Only the first open is reported through 'opened'; later failures are retried here and not
// returned. The device must outlive this thread.
void audioThread(platform::AudioDevice *device, std::promise<bool> opened)
{
    OutputThread &out = output();
    host::set_pro_audio_priority();
    bool first = audio_open(*device);
    opened.set_value(first);
    // Failed tries in a row, which set the length of the next wait.
    uint32_t failures = first ? 0 : 1;
    // The stall clock is restarted after each open, so time spent without a device does not count
    // as a stall.
    uint64_t seenPulls = device->pullCount();
    uint64_t progressUs = host::host_now_us();
    while (!out.stop.load()) {
        // The exchange takes the request and clears it in one step. If the open fails, the check
        // below starts the timed retries in the same pass.
        if (out.reopen.exchange(0)) {
            audio_close(*device);
            failures = audio_open(*device) ? 0 : 1;
            seenPulls = device->pullCount();
            progressUs = host::host_now_us();
        }
        if (!audio_device_open()) {
            if (!waitUnlessStopped(audio_retry_ms(failures)))
                break;
            failures = audio_open(*device) ? 0 : failures + 1;
            seenPulls = device->pullCount();
            progressUs = host::host_now_us();
            continue;
        }
        if (!waitUnlessStopped(kWaitMs))
            break;
        // There is no default-device notification: a removed or failed device, or one that
        // stopped pulling, is reopened on the default device.
        uint64_t now = host::host_now_us();
        // A changed count is the proof that the device still asks for sound. With checks about 200
        // ms apart, the third one without a change, at about 600 ms, is the first past the 500 ms
        // limit.
        uint64_t pulls = device->pullCount();
        if (pulls != seenPulls) {
            seenPulls = pulls;
            progressUs = now;
        }
        if (device->lost()) {
            std::fprintf(stderr, "audio: output device lost; reopening\n");
            out.reopen.store(1);
        } else if (now - progressUs > kStallUs) {
            std::fprintf(stderr, "audio: output device stalled; reopening\n");
            out.reopen.store(1);
        }
    }
    audio_close(*device);
    device->releaseThread();
}

} // namespace

AudioShared &audio_shared()
{
    static AudioShared state;
    return state;
}

// 0 and 1 both give 500 ms, 2 gives 1000, 3 gives 2000, and 4 or more give 4000. The loop ends
// once the longest wait is reached, so a large count cannot overflow.
int audio_retry_ms(uint32_t failures)
{
    int wait = kRetryFirstMs;
    for (uint32_t i = 1; i < failures && wait < kRetryLongestMs; ++i)
        wait *= 2;
    return std::min(wait, kRetryLongestMs);
}

// The target only grows. A failed exchange reloads 'current', so the loop also ends when another
// thread has raised it far enough.
void raise_target(AudioShared &audio, uint32_t frames)
{
    uint32_t wanted = std::min(frames, kMaxAudioTarget);
    uint32_t current = audio.target.load();
    while (current < wanted && !audio.target.compare_exchange_weak(current, wanted)) {
    }
}

void fill_from_rings(AudioShared &audio, bool turbo, int32_t *buffer, int32_t frames)
{
    if (!buffer || frames <= 0)
        return;
    // The target must cover one device request with 512 frames to spare: a request for 1024 raises
    // it to 1536.
    raise_target(audio, std::min(uint32_t(frames) + 512u, kMaxAudioTarget));
    int32_t module[kFillChunk * 2];
    for (int32_t done = 0; done < frames;) {
        const int32_t chunk = std::min(frames - done, kFillChunk);
        int32_t *out = buffer + 2 * done;
        // Underruns count only after the ring has once held more than kPrimeFrames. Turbo clears
        // the mark because the sink stores nothing then, and an empty ring is expected.
        if (turbo)
            audio.primed.store(false, std::memory_order_relaxed);
        else if (audio.machine.fill() > kPrimeFrames)
            audio.primed.store(true, std::memory_order_relaxed);

        uint32_t got = audio.machine.readShifted(out, uint32_t(chunk));
        // Whatever the ring could not supply becomes silence, so the device never plays old buffer
        // contents.
        std::fill(out + 2 * got, out + 2 * chunk, 0);
        if (got < uint32_t(chunk) && audio.primed.load(std::memory_order_relaxed) && !turbo)
            audio.underruns.fetch_add(1);

        uint32_t extra = audio.module.readShifted(module, uint32_t(chunk));
        if (extra > 0) {
            std::fill(module + 2 * extra, module + 2 * chunk, 0);
            for (int32_t i = 0; i < 2 * chunk; ++i) {
                // Two samples near full scale exceed 32 bits, so the sum is made in 64 bits and
                // clamped rather than wrapped.
                int64_t sum = int64_t(out[i]) + int64_t(module[i]);
                out[i] = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
            }
        }
        done += chunk;
    }
}

// Runs on the emulation thread, and its waiting is what sets the machine's speed. Discarded and
// turbo frames return before any wait.
void sink_into(AudioShared &audio, RunState &run, const std::atomic<bool> &no_wait,
               const int16_t *frames, int32_t count)
{
    if (!frames || count <= 0)
        return;
    // A single non-zero sample marks the machine as sounding, which update_turbo reads. This comes
    // before the discard and turbo returns, so sound that is thrown away still ends turbo.
    for (int32_t i = 0; i < 2 * count; ++i) {
        if (frames[i] != 0) {
            run.last_machine_sound.store(host::host_now_us(), std::memory_order_relaxed);
            break;
        }
    }
    AudioRing &ring = audio.machine;
    if (run.discard.load(std::memory_order_relaxed)) {
        ring.write(frames, uint32_t(count));
        while (ring.drop(kSinkStep) != 0) {
        }
        return;
    }
    if (run.turbo_active.load(std::memory_order_relaxed))
        return;
    ring.write(frames, uint32_t(count)); // what does not fit is dropped

    if (!audio.device_open.load()) {
        // The ring is trimmed to the target from its old end, so a device that opens later starts
        // with recent sound.
        while (ring.fill() > audio.target.load())
            ring.drop(std::min(ring.fill(), kSinkStep));
        if (!run.running.load())
            return; // stopping: the rest of the frame runs unpaced
        uint64_t now = host::host_now_us();
        // Zero means no deadline yet. After a pause of more than 100 ms the deadline restarts at
        // now; otherwise the machine would race to make up the lost time.
        if (audio.deadline == 0 || audio.deadline + kPacingSlackUs < now)
            audio.deadline = now;
        // 800 frames move the deadline on by 800 * 1000000 / 48000 = 16666 microseconds.
        audio.deadline += uint64_t(count) * 1000000u / 48000u;
        host::sleep_us(audio.deadline > now ? uint32_t(audio.deadline - now) : 0);
        return;
    }
    // The device drains the ring down to the target. Clearing 'running' also ends the wait, which
    // lets stop() join the emulation thread. With no_wait the time goes to extra CPU cycles
    // instead of sleep.
    while (run.running.load() && ring.fill() > audio.target.load()) {
        if (no_wait.load(std::memory_order_relaxed))
            x68k_run_cpu(kSinkCpuCycles);
        else
            host::sleep_us(1000);
    }
}

void audio_sink(const int16_t *frames, int32_t count)
{
    sink_into(audio_shared(), run_state(), control_flags().no_wait, frames, count);
}

// Blocks until the first open has been tried. On false the thread still runs and keeps retrying;
// true is also returned when it was already running, whether or not a device is open.
bool audio_start()
{
    OutputThread &out = output();
    if (out.thread.joinable())
        return true;
    out.stop.store(0);
    std::promise<bool> opened;
    std::future<bool> result = opened.get_future();
    out.thread = std::thread(audioThread, &currentDevice(), std::move(opened));
    return result.get();
}

void audio_stop()
{
    OutputThread &out = output();
    if (!out.thread.joinable())
        return;
    {
        // Setting the flag under the mutex keeps it from falling between the waiter's test and its
        // sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(out.mutex);
        out.stop.store(1);
    }
    out.wake.notify_all();
    out.thread.join();
    out.thread = std::thread();
}

bool audio_device_open() { return audio_shared().device_open.load() != 0; }
AudioRing &machine_audio_ring() { return audio_shared().machine; }
AudioRing &module_audio_ring() { return audio_shared().module; }
uint32_t audio_target() { return audio_shared().target.load(); }
void raise_audio_target(uint32_t frames) { raise_target(audio_shared(), frames); }
uint32_t underrun_count() { return audio_shared().underruns.load(std::memory_order_relaxed); }

void audio_fill(int32_t *buffer, int32_t frames)
{
    fill_from_rings(audio_shared(), run_state().turbo_active.load(std::memory_order_relaxed), buffer, frames);
}

bool audio_open(platform::AudioDevice &device)
{
    AudioShared &audio = audio_shared();
    if (!device.open(&devicePull)) {
        noteOpenFailure(device.failure());
        return false;
    }
    uint32_t buffer = device.bufferFrames();
    // Target and preroll are set before start(), since the device may pull as soon as it starts. A
    // buffer of 512 frames gives a target of 1536 and 512 frames of silence.
    raise_target(audio, std::min(2 * buffer + 512u, kMaxAudioTarget));
    audio.preroll.store(buffer, std::memory_order_relaxed);
    if (!device.start()) {
        audio_close(device);
        noteOpenFailure("the device does not start");
        return false;
    }
    noteOpenFailure("");
    // Set last: from here sink_into paces by the ring level instead of the clock.
    audio.device_open.store(1);
    return true;
}

std::string audio_open_failure()
{
    OpenFailure &failure = openFailure();
    std::lock_guard<std::mutex> lock(failure.mutex);
    return failure.text;
}

void audio_close(platform::AudioDevice &device)
{
    device.close();
    audio_shared().device_open.store(0);
}

// Ignored while the output thread runs, because that thread keeps the pointer it was started with.
void audio_use_device(platform::AudioDevice *device)
{
    OutputThread &out = output();
    if (!out.thread.joinable())
        out.device = device;
}

} // namespace mac
