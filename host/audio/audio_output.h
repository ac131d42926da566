// The machine's sound into its ring, both rings out to the device, and the pacing between.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/platform/audio_device.h"
#include "host/audio/audio_ring.h"
#include "host/state/run_state.h"

namespace mac {

constexpr uint32_t kMaxAudioTarget = 4096;
constexpr int32_t kFillChunk = 256;
constexpr uint32_t kPrimeFrames = 767;  // a machine ring above this has been primed
constexpr int32_t kSinkCpuCycles = 10000;

// Everything the writers, the output thread and the device share.
struct AudioShared {
    AudioRing machine;
    AudioRing module;
    std::atomic<uint32_t> target{0};
    std::atomic<uint32_t> underruns{0};
    std::atomic<bool> primed{false};
    std::atomic<uint8_t> device_open{0};
    std::atomic<uint32_t> preroll{0}; // frames of silence the device gets before the rings
    uint64_t deadline = 0;            // clock pacing, emulation thread only
};

AudioShared &audio_shared();

// The wait before the next try to open the device after 'failures' failed tries in a row:
// half a second, doubled at each failure up to 4 seconds.
int audio_retry_ms(uint32_t failures);

// The rules over a given shared state (the mac:: operations below apply them to the program's).
void raise_target(AudioShared &audio, uint32_t frames);
void fill_from_rings(AudioShared &audio, bool turbo, int32_t *buffer, int32_t frames);
void sink_into(AudioShared &audio, RunState &run, const std::atomic<bool> &no_wait,
               const int16_t *frames, int32_t count);

// The audio_out slot (emulation thread).
void audio_sink(const int16_t *frames, int32_t count);
bool audio_start();
void audio_stop();
bool audio_device_open();
// What the last failed open of the device reported; empty after an open succeeded or when
// the device said nothing.
std::string audio_open_failure();
// Why nothing reaches a sound device: empty while one is open, else "no sound device" and,
// when known, the device's reason in brackets (device_problem.cpp, so that test stand-ins
// can take its place).
std::string audio_device_problem();
AudioRing &machine_audio_ring();
AudioRing &module_audio_ring();
uint32_t audio_target();
void raise_audio_target(uint32_t frames);
uint32_t underrun_count();
// Fills an interleaved stereo 32-bit buffer from both rings (device side).
void audio_fill(int32_t *buffer, int32_t frames);
bool audio_open(platform::AudioDevice &device);
void audio_close(platform::AudioDevice &device);

// The device the output thread drives; null restores the system's default device. Only
// while the output thread is not running.
void audio_use_device(platform::AudioDevice *device);

} // namespace mac
