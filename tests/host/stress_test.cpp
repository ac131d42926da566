// Producer and consumer threads running for a few seconds over the frame exchange, the audio
// rings and the whole start/run/stop cycle; meant to be run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/emu/emulation.h"
#include "host/emu/frame_exchange.h"
#include "host/mac/command_queue.h"
#include "host/mac/mac.h"
#include "tests/host/fake_audio_device.h"
#include "tests/host/fakes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frame and audio ring tests loop for this long; the dropper test takes half of it.
constexpr auto kRun = std::chrono::milliseconds(2000);

// Width runs from 8 to 707 and height from 1 to 600, so each picture fits the 800 by 600 buffers.
// The two repeat at different periods, so a size mixed from two pictures shows up: sequence 700 is
// 8 wide and 101 high.
int widthOf(uint32_t sequence) { return 8 + int(sequence % 700); }
int heightOf(uint32_t sequence) { return 1 + int(sequence % 600); }

} // namespace

TEST(Stress, FrameExchangeNeverShowsATornPicture)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint16_t> pixels(800 * 600);
        // Each pass publishes once and counts from 1, and the reader checks the sequence in its
        // record against this count. The writer never waits for the reader, so pictures may be
        // skipped.
        for (uint32_t sequence = 1; !done.load(std::memory_order_relaxed); ++sequence) {
            // Every pixel holds the low 16 bits of the sequence, so one pixel left from another
            // picture gives a torn copy away.
            std::fill(pixels.begin(), pixels.end(), uint16_t(sequence));
            x68k_frame frame{};
            frame.pixels = pixels.data();
            frame.width = widthOf(sequence);
            frame.height = heightOf(sequence);
            // The source rows are 800 pixels apart whatever the width, while the reader checks
            // width times height pixels without gaps, so the exchange has to pack the rows.
            frame.stride = 800;
            frame.frame_ready = 1;
            frame.aspect_x1000 = int32_t(sequence);
            exchange->publish(frame);
        }
    });
    std::vector<uint16_t> pixels(800 * 600);
    PresenterFrame record{pixels.data(), 0, 0, 0, 0};
    uint32_t taken = 0, last = 0, bad = 0;
    auto end = Clock::now() + kRun;
    while (Clock::now() < end) {
        // False means there is no new picture; the loop simply asks again until the time is up.
        if (!exchange->take(record))
            continue;
        ++taken;
        uint32_t s = record.sequence;
        // Sequences must rise strictly, though gaps are fine. Size and aspect are derived again
        // from the sequence, so a record put together from two publishes counts as bad.
        if (s <= last || record.width != widthOf(s) || record.height != heightOf(s) ||
            record.aspect_x1000 != int32_t(s))
            ++bad;
        // Stops at the first wrong pixel, so a torn picture adds one here and not thousands.
        for (int i = 0; i < record.width * record.height; ++i) {
            if (pixels[size_t(i)] != uint16_t(s)) {
                ++bad;
                break;
            }
        }
        last = s;
    }
    done.store(true);
    writer.join();
    // Without this a run that took no picture at all would pass with a bad count of 0.
    EXPECT_GT(taken, 10u);
    EXPECT_EQ(bad, 0u);
}

TEST(Stress, AudioRingsCarryEveryFrameInOrder)
{
    auto audio = std::make_unique<mac::AudioShared>();
    std::atomic<bool> done{false};
    // Machine frames count up from 1 in the left sample; module frames stay 0 so the sum
    // shows the machine frame alone.
    std::thread producer([&] {
        int16_t chunk[2 * 128];
        uint32_t next = 1;
        while (!done.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 128; ++i) {
                // The count wraps at 16 bits here just as the reader's uint16_t does. The right
                // sample is the negated left one, so swapped or shifted channels are noticed:
                // frame 5 is 5 and -5.
                chunk[2 * i] = int16_t(next + uint32_t(i));
                chunk[2 * i + 1] = int16_t(-int16_t(next + uint32_t(i)));
            }
            uint32_t written = audio->machine.write(chunk, 128);
            // Moves on only by what the ring took: if next is 1 and 100 frames fit, the next chunk
            // starts at 101 and the sequence has no gap.
            next += written;
            if (written < 128) {
                // Only the frames that fitted were taken: resend the rest next time.
                std::this_thread::yield();
                continue;
            }
        }
    });
    std::thread moduleWriter([&] {
        int16_t silence[2 * 96] = {};
        while (!done.load(std::memory_order_relaxed)) {
            // A short write needs no resend here, since all the frames are the same silence.
            if (audio->module.write(silence, 96) == 0)
                std::this_thread::yield();
        }
    });
    std::vector<int32_t> out(2 * 256);
    uint16_t expect = 1;
    uint64_t frames = 0, bad = 0;
    auto end = Clock::now() + kRun;
    while (Clock::now() < end) {
        // This thread is the ring's only reader, so once 256 frames are there they stay until the
        // pull below. Pulling earlier could run the ring dry and break the check for zero
        // underruns.
        uint32_t available = audio->machine.fill();
        if (available < 256)
            continue;
        mac::fill_from_rings(*audio, false, out.data(), 256);
        for (int i = 0; i < 256; ++i, ++expect) {
            // The 16-bit sample sits in the upper half of the 32-bit output: for expect 1 the left
            // is 0x00010000 and the right, -1, is 0xFFFF0000.
            if (out[2 * i] != int32_t(uint32_t(expect) << 16) ||
                out[2 * i + 1] != int32_t(uint32_t(uint16_t(-int16_t(expect))) << 16))
                ++bad;
        }
        frames += 256;
    }
    done.store(true);
    producer.join();
    moduleWriter.join();
    // That is at least 391 pulls of 256 frames, so the order check has really had data to look at.
    EXPECT_GT(frames, 100000u);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(audio->underruns.load(), 0u);
}

TEST(Stress, ADropperBesideTheDeviceNeverWrapsTheFill)
{
    // The sink's clock pacing drops frames while a device that has just opened pulls: the
    // read index must never pass the write index.
    auto audio = std::make_unique<mac::AudioShared>();
    std::atomic<bool> done{false};
    std::atomic<uint32_t> worst{0};
    // Starts low so that the loop below drops often; the check at the end reads the target again,
    // after the pulls have raised it.
    audio->target.store(300);
    std::thread emulation([&] {
        int16_t chunk[2 * 128] = {};
        while (!done.load(std::memory_order_relaxed)) {
            audio->machine.write(chunk, 128);
            // With a target of 300 and a fill of 428, one drop of 128 gives 300 and the loop ends.
            // The fill is read afresh each time because the other thread pulls from the same ring,
            // also between fill() and drop(), which is the overlap under test.
            while (audio->machine.fill() > audio->target.load())
                audio->machine.drop(std::min(audio->machine.fill(), 128u));
            uint32_t f = audio->machine.fill();
            // Only this thread stores to worst, so a separate load and store lose no maximum.
            if (f > worst.load())
                worst.store(f);
        }
    });
    std::vector<int32_t> out(2 * 256);
    uint64_t wrapped = 0;
    auto end = Clock::now() + kRun / 2;
    while (Clock::now() < end) {
        // Pulls without looking at the fill first, so it also hits the ring when it is nearly
        // empty.
        mac::fill_from_rings(*audio, false, out.data(), 256);
        // Read index first: both only grow, so a read index that never passes the write index
        // gives a difference that is never negative.
        uint32_t read = audio->machine.readIndex();
        uint32_t write = audio->machine.writeIndex();
        // The unsigned difference read as signed stays right when the indexes wrap past 32 bits: a
        // read index of 10 with a write index of 8 gives -2.
        if (int32_t(write - read) < 0)
            ++wrapped;
    }
    done.store(true);
    emulation.join();
    EXPECT_EQ(wrapped, 0u);
    EXPECT_LE(worst.load(), audio->target.load()) << "the fill raises the target to 768";
    // Both threads are finished with the ring here, so the two indexes and the fill must agree
    // exactly.
    EXPECT_EQ(audio->machine.writeIndex() - audio->machine.readIndex(), audio->machine.fill());
}

TEST(Stress, CommandQueueFromManyThreads)
{
    mac::CommandQueue queue;
    std::atomic<uint64_t> sum{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> posters;
    std::atomic<uint32_t> posted{0};
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Each thread adds its own number, so the sum depends on whose commands ran. t is
                // captured by value because the loop goes on changing it.
                queue.post([&sum, t] { sum.fetch_add(uint64_t(t + 1), std::memory_order_relaxed); });
                posted.fetch_add(1);
            }
        });
    }
    std::thread drainer([&] {
        while (!done.load())
            queue.drain();
    });
    for (auto &p : posters)
        p.join();
    // Set only after all posters have joined, so the drainer keeps working for as long as commands
    // arrive.
    done.store(true);
    drainer.join();
    // Runs what was posted after the drainer's last pass; it has been joined, so there is still
    // only one thread draining at a time.
    queue.drain();
    EXPECT_EQ(queue.queued(), 80000u);
    EXPECT_EQ(queue.executed(), 80000u);
    // 20000 commands from each thread, weighted 1 to 4, make 200000.
    EXPECT_EQ(sum.load(), 20000u * (1 + 2 + 3 + 4));
}

TEST(Stress, StartRunAndStopTheMachineThreads)
{
    FakeAudioDevice device(256);
    mac::audio_use_device(&device);
    std::vector<uint16_t> picture(800 * 600, 0x1234);
    int16_t sound[2 * 128];
    for (int i = 0; i < 256; ++i)
        sound[i] = int16_t(i % 2 ? 200 : -200);
    // A machine frame: 800 frames of sound in calls of 128 and fewer, and a picture.
    fake::setRunFrame([&](x68k_frame *frame) {
        // Six calls of 128 frames and a last one of 32.
        for (int left = 800; left > 0; left -= 128)
            mac::audio_sink(sound, left < 128 ? left : 128);
        frame->pixels = picture.data();
        frame->width = 768;
        frame->height = 512;
        frame->stride = 800;
        frame->frame_ready = 1;
        frame->aspect_x1000 = 1333;
    });

    std::vector<uint16_t> pixels(800 * 600);
    PresenterFrame record{pixels.data(), 0, 0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        fake::clearCalls();
        mac::start();
        // A second start, like the second stop below, must change nothing.
        mac::start();
        uint32_t framesBefore = mac::run_state().frame_count.load();
        auto end = Clock::now() + std::chrono::milliseconds(600);
        int taken = 0;
        while (Clock::now() < end) {
            mac_mouse(1, -1, 0, 0);
            mac_set_fd_wait(round);
            mac_stats stats{};
            mac_get_stats(&stats);
            EXPECT_LE(stats.ring_fill, 8192u);
            taken += mac::take_frame(record);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The ring paces the emulation: at the device's rate, not flat out.
        EXPECT_TRUE(mac::audio_device_open());
        // Leaves room for one sink call of 128 frames on top of the target.
        EXPECT_LE(mac::machine_audio_ring().fill(), mac::audio_target() + 128);
        mac::stop();
        mac::stop();
        EXPECT_GT(taken, 0);
        EXPECT_GT(mac::run_state().frame_count.load(), framesBefore);
        std::vector<std::string> calls = fake::calls();
        // Guards the index from the end below. The list was cleared at the top of the round, so it
        // holds this round's calls only.
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[calls.size() - 2], "flush");
        EXPECT_EQ(calls.back(), "synth_stop");
    }
    // The callback and the device both refer to locals of this test, so they are unhooked before
    // those go away.
    fake::setRunFrame(nullptr);
    mac::audio_use_device(nullptr);
}

TEST(Stress, InputPostedWhileStoppedDoesNotReachTheNextStart)
{
    FakeAudioDevice device(256);
    mac::audio_use_device(&device);
    mac::start();
    mac_x68k_key(0x20, 1);
    // The key travels through the queue to another thread, so the test waits for it. The fake logs
    // the code in decimal: 0x20 is 32.
    ASSERT_TRUE(eventually([] {
        auto c = fake::calls();
        return std::find(c.begin(), c.end(), "key 32 1") != c.end();
    }));
    mac::stop();
    mac_x68k_key(0x20, 0); // while stopped: not queued
    mac_nmi();
    // Forgets the first run's press, which would otherwise satisfy the second wait at once.
    fake::clearCalls();
    mac::start();
    mac_x68k_key(0x20, 1); // the fresh start holds no keys, so this press goes through
    ASSERT_TRUE(eventually([] {
        auto c = fake::calls();
        return std::find(c.begin(), c.end(), "key 32 1") != c.end();
    }));
    mac::stop();
    // Read after the new press has come through and the machine has stopped, so a leftover release
    // or NMI would have had its chance to show.
    auto calls = fake::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "key 32 0"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "nmi"), 0);
    mac::audio_use_device(nullptr);
}

TEST(Stress, WithoutADeviceTheClockPacesTheEmulation)
{
    FakeAudioDevice device(256);
    // The device refuses to open, so nothing pulls from the rings and only the clock can hold the
    // emulation back.
    device.openable.store(false);
    mac::audio_use_device(&device);
    int16_t sound[2 * 128] = {};
    fake::setRunFrame([&](x68k_frame *) {
        for (int left = 800; left > 0; left -= 128)
            mac::audio_sink(sound, left < 128 ? left : 128);
    });
    mac::start();
    EXPECT_FALSE(mac::audio_device_open());
    uint32_t before = mac::run_state().frame_count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uint32_t frames = mac::run_state().frame_count.load() - before;
    // Taken before the stop, so the fill is that of a running machine.
    mac_stats stats{};
    mac_get_stats(&stats);
    mac::stop();
    // 800 frames of sound are 16.7 ms: about 30 frames in 500 ms, never flat out.
    EXPECT_GT(frames, 0u);
    // Half as much again as the expected 30, to allow for a sleep that lasts longer than asked.
    EXPECT_LE(frames, 45u);
    EXPECT_LE(stats.ring_fill, mac::audio_target());
    fake::setRunFrame(nullptr);
    mac::audio_use_device(nullptr);
}
