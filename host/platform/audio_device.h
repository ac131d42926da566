// The output device the audio output thread drives: 48,000 Hz, two channels, 32-bit samples,
// pulled by the device in chunks of 256 frames.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class AudioDevice {
public:
    // Fills 'frames' interleaved stereo frames (left, right) of 32-bit samples.
    using Pull = void (*)(int32_t *buffer, int32_t frames);

    virtual ~AudioDevice() = default;
    // Opens the default output device, paused. False when no device could be had.
    virtual bool open(Pull pull) = 0;
    // Lets the device run (it starts pulling).
    virtual bool start() = 0;
    virtual void close() = 0;
    // The device's buffer in frames (valid while open).
    virtual uint32_t bufferFrames() const = 0;
    // True once the open device was removed or failed.
    virtual bool lost() = 0;
    // Pulls made since the device opened (a running device that stops pulling has stalled).
    virtual uint64_t pullCount() const = 0;
    // What the last failed open reported ("" when nothing is known), on the opening thread.
    virtual std::string failure() const { return {}; }
    // Called last on the thread that drove the device, before that thread ends: frees what
    // the back end keeps per thread.
    virtual void releaseThread() {}
};

} // namespace platform
