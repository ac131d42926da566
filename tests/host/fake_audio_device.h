// An output device that pulls 256 frames every 2 ms (or every 'period') on its own thread, and
// can refuse to open, get lost or stall on request.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/platform/audio_device.h"

// Life cycle: open() stores the pull function, start() launches the thread that calls it, and
// close() ends that thread. Tests steer the device through the public atomics while it runs. The
// collected samples are shared with the thread under mutex_.
class FakeAudioDevice final : public platform::AudioDevice {
public:
    explicit FakeAudioDevice(uint32_t buffer = 480, std::chrono::microseconds period = std::chrono::milliseconds(2))
        : buffer_(buffer), period_(period)
    {
    }
    // The thread uses the members and must be joined before they go; destroying a joinable
    // std::thread would also end the program.
    ~FakeAudioDevice() override { close(); }

    bool open(Pull pull) override
    {
        // Counts refused attempts too, so a test can watch the retries.
        opens.fetch_add(1);
        if (!openable.load())
            return false;
        lostFlag.store(false);
        pull_ = pull;
        return true;
    }
    bool start() override
    {
        // Set before the thread exists, otherwise its loop could find false and end at once.
        running_.store(true);
        thread_ = std::thread([this] {
            while (running_.load()) {
                // While 'pulling' is false the thread lives on but pullCount() stands still, which
                // is how a stall looks from outside.
                if (pulling.load()) {
                    int32_t buffer[2 * 256];
                    pull_(buffer, 256);
                    pulls_.fetch_add(1);
                    // The lock ends with this block, so it is not held during the sleep.
                    std::lock_guard<std::mutex> lock(mutex_);
                    output_.insert(output_.end(), buffer, buffer + 2 * 256);
                }
                std::this_thread::sleep_for(period_);
            }
        });
        return true;
    }
    void close() override
    {
        running_.store(false);
        // Makes a second close() harmless, such as the destructor's after an explicit one.
        if (thread_.joinable())
            thread_.join();
    }
    // Only reported: the thread pulls 256 frames at a time whatever this says.
    uint32_t bufferFrames() const override { return buffer_; }
    bool lost() override { return lostFlag.load(); }
    uint64_t pullCount() const override { return pulls_.load(); }
    std::string failure() const override { return openable.load() ? "" : "no card here"; }

    std::vector<int32_t> output()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

    std::atomic<bool> openable{true};
    std::atomic<bool> lostFlag{false};
    std::atomic<bool> pulling{true};
    std::atomic<int> opens{0};

private:
    uint32_t buffer_;
    std::chrono::microseconds period_;
    Pull pull_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> pulls_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int32_t> output_;
};

// Waits up to 'ms' for a condition.
template <typename F>
bool eventually(F condition, int ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A last check, for a condition that came true during the final sleep or when 'ms' is 0.
    return condition();
}
