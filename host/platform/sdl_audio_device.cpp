#include "host/platform/sdl_audio_device.h"

#include <cstdio>

#include <dlfcn.h>

#include <SDL.h>

namespace platform {

namespace {

void quietAlsaError(const char *, int, const char *, int, const char *, ...) {}

// ALSA prints a block of configuration errors at every failed open (no sound card): the
// library SDL loads for its ALSA driver is loaded first and told to keep them to itself.
// The failure itself is reported once, by report().
void quietAlsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa)
        return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&quietAlsaError);
    // Kept loaded: the handler must outlive every ALSA call.
}

} // namespace

SdlAudioDevice::~SdlAudioDevice() { close(); }

// The output thread retries every half second: say why once, not at every try.
void SdlAudioDevice::report()
{
    failure_ = SDL_GetError();
    if (!reported_)
        std::fprintf(stderr, "audio: %s\n", failure_.c_str());
    reported_ = true;
}

bool SdlAudioDevice::open(Pull pull)
{
    close();
    // The name the sound server shows; read when the audio back end connects.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vonta");
    quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        report();
        return false;
    }
    subsystem_ = true;

    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S32SYS;
    want.channels = 2;
    want.samples = kChunkFrames;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    pull_.store(pull, std::memory_order_relaxed);
    pulls_.store(0, std::memory_order_relaxed);
    // No changes allowed: SDL converts to whatever the server uses.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        report();
        close();
        return false;
    }
    reported_ = false;
    failure_.clear();
    buffer_ = have.samples ? have.samples : kChunkFrames;
    return true;
}

// SDL keeps its error text per thread and frees it only for threads it started itself.
void SdlAudioDevice::releaseThread() { SDL_TLSCleanup(); }

bool SdlAudioDevice::start()
{
    if (device_ == 0)
        return false;
    SDL_PauseAudioDevice(device_, 0);
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SdlAudioDevice::close()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_); // waits for a callback in progress
        device_ = 0;
    }
    buffer_ = 0;
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

bool SdlAudioDevice::lost()
{
    // A removed or failed device is disabled by SDL, which reports it as stopped.
    return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

void SdlAudioDevice::callback(void *self, uint8_t *stream, int length)
{
    auto *device = static_cast<SdlAudioDevice *>(self);
    device->pulls_.fetch_add(1, std::memory_order_relaxed);
    int32_t frames = length / int32_t(2 * sizeof(int32_t));
    Pull pull = device->pull_.load(std::memory_order_relaxed);
    if (pull) {
        pull(reinterpret_cast<int32_t *>(stream), frames);
    } else {
        SDL_memset(stream, 0, size_t(length));
    }
}

} // namespace platform
