// The SDL2 output device: 48,000 Hz stereo 32-bit, 256-frame pulls, shared with the system's
// sound server through SDL's own back end.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/platform/audio_device.h"

namespace platform {

class SdlAudioDevice final : public AudioDevice {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChunkFrames = 256;

    ~SdlAudioDevice() override;
    bool open(Pull pull) override;
    bool start() override;
    void close() override;
    uint32_t bufferFrames() const override { return buffer_; }
    bool lost() override;
    uint64_t pullCount() const override { return pulls_.load(std::memory_order_relaxed); }
    void releaseThread() override;
    std::string failure() const override { return failure_; }

private:
    static void callback(void *self, uint8_t *stream, int length);
    void report();

    uint32_t device_ = 0;
    uint32_t buffer_ = 0;
    bool reported_ = false; // a failure was printed; quiet until a device opens again
    bool subsystem_ = false;
    std::string failure_; // SDL's text for the last failed open
    std::atomic<Pull> pull_{nullptr};
    std::atomic<uint64_t> pulls_{0};
};

} // namespace platform
