/*
 * Checks the sound path from the ring buffers to the device. Machine and module samples go into
 * two rings; fill_from_rings() mixes them into 32-bit output and counts underruns, and sink_into()
 * is the writing side that also paces the emulation. The first tests work on their own AudioShared
 * and RunState and call these functions directly. The AudioOutput tests use the process-wide
 * output with a fake device, which has to be handed over before audio_start() and taken back after
 * audio_stop(). The last test runs the SDL device on the dummy driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/platform/sdl_audio_device.h"
#include "host/services/host_table.h"
#include "tests/host/fake_audio_device.h"
#include "tests/host/fakes.h"

using mac::AudioRing;
using mac::AudioShared;

namespace {

// Interleaved stereo with a constant value per channel; count is in frames, so the vector holds
// twice as many samples.
std::vector<int16_t> frames(uint32_t count, int16_t left, int16_t right)
{
    std::vector<int16_t> v(2 * count);
    for (uint32_t i = 0; i < count; ++i)
        v[2 * i] = left, v[2 * i + 1] = right;
    return v;
}

// Gives each frame its own value, with the right channel the bitwise complement of the left. Lost,
// repeated or shifted frames and swapped channels therefore all show up in a comparison.
std::vector<int16_t> ramp(uint32_t count, uint32_t start)
{
    std::vector<int16_t> v(2 * count);
    for (uint32_t i = 0; i < count; ++i)
        v[2 * i] = int16_t(start + i), v[2 * i + 1] = int16_t(~(start + i));
    return v;
}

} // namespace

TEST(AudioRing, FillsWrapsAndDropsWhatDoesNotFit)
{
    auto ring = std::make_unique<AudioRing>();
    EXPECT_EQ(ring->fill(), 0u);
    // An empty ring takes 8192 frames, so the whole capacity is usable.
    EXPECT_EQ(ring->space(), 8192u);
    uint32_t next = 0, expect = 0;
    std::vector<int32_t> out(2 * 3000);
    // Three laps round the ring, reading back what was written.
    for (int lap = 0; lap < 9; ++lap) {
        // Nine chunks of 3000 are 27000 frames, more than 3 * 8192 = 24576. As 3000 does not
        // divide 8192, the wrap falls inside a chunk, first in the third one (frames 6000 to
        // 8999).
        auto chunk = ramp(3000, next);
        ASSERT_EQ(ring->write(chunk.data(), 3000), 3000u);
        next += 3000;
        ASSERT_EQ(ring->readShifted(out.data(), 3000), 3000u);
        for (uint32_t i = 0; i < 3000; ++i, ++expect) {
            // A sample sits in the upper 16 bits of the output: 1 becomes 65536, and its
            // complement 0xFFFE becomes 0xFFFE0000, which is -131072. The casts go through
            // unsigned types so that no negative value is shifted.
            ASSERT_EQ(out[2 * i], int32_t(uint32_t(uint16_t(expect)) << 16));
            ASSERT_EQ(out[2 * i + 1], int32_t(uint32_t(uint16_t(~expect)) << 16));
        }
    }
    auto many = frames(9000, 1, 2);
    // A write that is too long is cut, not refused: 8192 of the 9000 frames go in and 808 are
    // lost.
    EXPECT_EQ(ring->write(many.data(), 9000), 8192u) << "the frames that do not fit are dropped";
    EXPECT_EQ(ring->fill(), 8192u);
    EXPECT_EQ(ring->write(many.data(), 1), 0u);
    EXPECT_EQ(ring->readShifted(out.data(), 2), 2u);
    EXPECT_EQ(out[0], 1 << 16);
    EXPECT_EQ(ring->fill(), 8190u);
}

TEST(AudioRing, ReadIndexNeverPassesTheWriteIndex)
{
    auto ring = std::make_unique<AudioRing>();
    auto some = frames(100, 5, 5);
    ring->write(some.data(), 100);
    // drop() is limited to what the ring holds and returns the number really skipped, here 100 of
    // 1000. Otherwise the read index would overtake the write index and fill() would be wrong.
    EXPECT_EQ(ring->drop(1000), 100u);
    EXPECT_EQ(ring->readIndex(), ring->writeIndex());
    EXPECT_EQ(ring->drop(1), 0u);
    std::vector<int32_t> out(2 * 16, 7);
    EXPECT_EQ(ring->readShifted(out.data(), 16), 0u);
    EXPECT_EQ(ring->fill(), 0u);
    EXPECT_EQ(ring->space(), 8192u);
}

TEST(AudioFill, AddsTheModuleRingWithSaturation)
{
    struct Case {
        int16_t machine, module;
        int32_t sum;
    } cases[] = {
        {32767, 32767, INT32_MAX},
        {-32768, -32768, INT32_MIN},
        {-32768, 1, -2147483648 + 65536},
        {100, -100, 0},
        {32767, 0, 32767 << 16},
    };
    // The sum is taken at 32-bit scale and clamped there. 32767 + 32767 would be 65534 << 16,
    // beyond INT32_MAX, and is held at the limit; 32767 alone is 2147418112 and passes unchanged.
    // Each case gets new rings, so no frames are left over from the one before.
    for (const Case &c : cases) {
        auto audio = std::make_unique<AudioShared>();
        auto a = frames(256, c.machine, c.machine);
        auto b = frames(256, c.module, c.module);
        audio->machine.write(a.data(), 256);
        audio->module.write(b.data(), 256);
        std::vector<int32_t> out(2 * 256);
        mac::fill_from_rings(*audio, false, out.data(), 256);
        EXPECT_EQ(out[0], c.sum) << c.machine << " + " << c.module;
        // Index 511 is the right sample of the last of the 256 frames.
        EXPECT_EQ(out[511], c.sum);
    }
}

TEST(AudioFill, ShortRingsGiveSilenceAndTheModuleNeverCountsAnUnderrun)
{
    auto audio = std::make_unique<AudioShared>();
    auto a = frames(100, 1000, 1000);
    auto b = frames(10, 1, 1);
    audio->machine.write(a.data(), 100);
    audio->module.write(b.data(), 10);
    // Filled with 99 so that a sample the mixer fails to write is not mistaken for silence.
    std::vector<int32_t> out(2 * 512, 99);
    mac::fill_from_rings(*audio, false, out.data(), 512);
    // Frames 0 to 9 hold both sources, 10 to 99 the machine alone, and from 100 on there is
    // silence. A frame's left sample is at twice its number.
    EXPECT_EQ(out[0], (1000 << 16) + (1 << 16));
    EXPECT_EQ(out[2 * 10], 1000 << 16);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(out[2 * 511 + 1], 0);
    EXPECT_EQ(audio->underruns.load(), 0u) << "not primed yet";
    EXPECT_EQ(audio->target.load(), 1024u) << "512 + 512";
}

TEST(AudioFill, UnderrunsCountOnlyOncePrimedAndOutsideTheTurbo)
{
    auto audio = std::make_unique<AudioShared>();
    std::vector<int32_t> out(2 * 256);
    auto block = frames(767, 1, 1);
    audio->machine.write(block.data(), 767);
    mac::fill_from_rings(*audio, false, out.data(), 256); // 767 is not above 767
    EXPECT_FALSE(audio->primed.load());
    // 511 frames are left after the read; dropping the full capacity empties the ring whatever it
    // holds.
    audio->machine.drop(8192);
    mac::fill_from_rings(*audio, false, out.data(), 256);
    EXPECT_EQ(audio->underruns.load(), 0u);

    // 800 frames are above the limit of 767, so this read primes the ring and leaves 800 - 256 =
    // 544.
    auto more = frames(800, 1, 1);
    audio->machine.write(more.data(), 800);
    mac::fill_from_rings(*audio, false, out.data(), 256); // primed, full chunk
    EXPECT_TRUE(audio->primed.load());
    EXPECT_EQ(audio->underruns.load(), 0u);
    std::vector<int32_t> big(2 * 1024);
    mac::fill_from_rings(*audio, false, big.data(), 1024); // 544 left: chunks 256, 256, 32 short, 0 short
    // Underruns are counted per chunk of 256, not per call: the third chunk finds only 32 frames
    // and the fourth none.
    EXPECT_EQ(audio->underruns.load(), 2u);

    // The turbo unprimes and counts nothing, even with the ring empty.
    mac::fill_from_rings(*audio, true, big.data(), 1024);
    EXPECT_FALSE(audio->primed.load());
    EXPECT_EQ(audio->underruns.load(), 2u);
    // The ring is still empty, but the turbo cleared primed, so this read leaves the count at 2
    // until enough frames have gathered again.
    mac::fill_from_rings(*audio, false, big.data(), 1024);
    EXPECT_EQ(audio->underruns.load(), 2u) << "after the turbo only a primed ring counts again";
}

TEST(AudioTarget, OnlyRisesAndStopsAt4096)
{
    auto audio = std::make_unique<AudioShared>();
    // The sequence asks for 1472, 1000, 4512 and 1024. The lower requests are ignored and 4512 is
    // cut to 4096.
    mac::raise_target(*audio, 2 * 480 + 512);
    EXPECT_EQ(audio->target.load(), 1472u);
    mac::raise_target(*audio, 1000);
    EXPECT_EQ(audio->target.load(), 1472u);
    mac::raise_target(*audio, 2 * 2000 + 512);
    EXPECT_EQ(audio->target.load(), 4096u);
    mac::raise_target(*audio, 2 * 256 + 512);
    EXPECT_EQ(audio->target.load(), 4096u);
}

TEST(AudioSink, DiscardAndTurboLeaveTheRingEmpty)
{
    auto audio = std::make_unique<AudioShared>();
    mac::RunState run;
    std::atomic<bool> noWait{false};
    auto loud = frames(128, 0, 0);
    // The one sample that is not zero is the right channel of the last frame, and it is negative.
    // Sound detection has to look at both channels of the entire chunk to find it.
    loud[255] = -3;
    run.discard.store(true);
    mac::sink_into(*audio, run, noWait, loud.data(), 128);
    EXPECT_EQ(audio->machine.fill(), 0u);
    // Discarding moves both indices on by 128, which is why the ring is empty although the write
    // index has advanced.
    EXPECT_EQ(audio->machine.writeIndex(), 128u) << "written, then skipped";
    EXPECT_NE(run.last_machine_sound.load(), 0u);

    run.discard.store(false);
    run.turbo_active.store(true);
    run.last_machine_sound.store(0);
    auto quiet = frames(128, 0, 0);
    mac::sink_into(*audio, run, noWait, quiet.data(), 128);
    // In turbo the chunk never reaches the ring, so the write index keeps its value from the first
    // half.
    EXPECT_EQ(audio->machine.writeIndex(), 128u) << "dropped";
    EXPECT_EQ(run.last_machine_sound.load(), 0u) << "silence is not sound";
}

TEST(AudioSink, WithoutADeviceThePaceIsTheClock)
{
    auto audio = std::make_unique<AudioShared>();
    mac::RunState run;
    run.running.store(true);
    std::atomic<bool> noWait{false};
    audio->target.store(1000);
    auto chunk = frames(128, 1, 1);
    mac::sink_into(*audio, run, noWait, chunk.data(), 128);
    uint64_t first = audio->deadline;
    for (int i = 1; i <= 20; ++i) {
        mac::sink_into(*audio, run, noWait, chunk.data(), 128);
        // One chunk of 128 frames lasts 2666.67 microseconds at 48 kHz, truncated to 2666. The
        // deadline moves by exactly that from its previous value, not from the current time, so
        // late wake-ups do not add up.
        EXPECT_EQ(audio->deadline, first + uint64_t(i) * 2666);
        // Nothing reads the ring here, and 21 chunks make 2688 frames, so the fill has to be held
        // at the target by the sink itself.
        EXPECT_LE(audio->machine.fill(), 1000u);
    }
    // More than 100 ms behind: pacing restarts from now instead of catching up.
    audio->deadline = host::host_now_us() - 150000;
    uint64_t before = host::host_now_us();
    mac::sink_into(*audio, run, noWait, chunk.data(), 128);
    EXPECT_GE(audio->deadline, before + 2666);

    // Stopping: the frame still running ends without waiting for the clock.
    run.running.store(false);
    uint64_t deadline = audio->deadline;
    mac::sink_into(*audio, run, noWait, chunk.data(), 128);
    // An unchanged deadline shows that the pacing step was skipped, not merely short.
    EXPECT_EQ(audio->deadline, deadline);
}

TEST(AudioSink, WithADeviceItWaitsWhileTheRingIsAboveTheTarget)
{
    auto audio = std::make_unique<AudioShared>();
    mac::RunState run;
    std::atomic<bool> noWait{false};
    run.running.store(true);
    audio->device_open.store(1);
    audio->target.store(1024);
    // With the chunk the ring holds 1100 + 128 = 1228 frames, 204 above the target. At 16 frames
    // per drop the consumer needs 13 drops to let the sink return.
    auto fillUp = frames(1100, 1, 1);
    audio->machine.write(fillUp.data(), 1100);
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> fillAtReturn{0};
    const uint32_t cpuCallsBefore = fake::runCpuCalls().load();
    // The sink blocks, so it runs on its own thread while the test thread plays the device and
    // drains the ring.
    std::thread emulation([&] {
        auto chunk = frames(128, 1, 1);
        mac::sink_into(*audio, run, noWait, chunk.data(), 128);
        // The consumer may drop more frames between the return and this read. That only lowers the
        // fill, so the upper bound checked later still holds.
        fillAtReturn.store(audio->machine.fill());
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load()) << "the emulation waits for the consumer";
    while (!returned.load()) {
        audio->machine.drop(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    emulation.join();
    EXPECT_LE(fillAtReturn.load(), 1024u);
    // Without noWait the sink waits and runs no CPU cycles.
    EXPECT_EQ(fake::runCpuCalls().load(), cpuCallsBefore);

    // A stop ends the wait even with the ring above the target.
    audio->machine.write(fillUp.data(), 1100);
    // Nobody drains the ring any more, so the call below comes back only because running is false;
    // a sink that ignored it would hang the test.
    run.running.store(false);
    auto chunk = frames(128, 1, 1);
    mac::sink_into(*audio, run, noWait, chunk.data(), 128);
}

TEST(AudioSink, NoWaitRunsTheCpuInsteadOfSleeping)
{
    auto audio = std::make_unique<AudioShared>();
    mac::RunState run;
    std::atomic<bool> noWait{true};
    run.running.store(true);
    audio->device_open.store(1);
    audio->target.store(1024);
    auto fillUp = frames(1600, 1, 1);
    audio->machine.write(fillUp.data(), 1600);
    std::vector<int> cycles;
    // Each CPU run stands for some time passing, in which the device takes 100 frames. Without the
    // drop the fill would never reach the target.
    fake::setRunCpu([&](int n) {
        cycles.push_back(n);
        audio->machine.drop(100); // the device keeps pulling meanwhile
    });
    uint32_t before = fake::runCpuCalls().load();
    auto chunk = frames(128, 1, 1);
    mac::sink_into(*audio, run, noWait, chunk.data(), 128);
    // The callback holds references to locals of this test and is removed before they go out of
    // scope.
    fake::setRunCpu(nullptr);
    // 1728 - 7 * 100 = 1028 is still above 1024, and the eighth run brings it to 928.
    EXPECT_EQ(fake::runCpuCalls().load() - before, 8u) << "1728 frames down to 1024 in steps of 100";
    EXPECT_EQ(cycles, std::vector<int>(8, 10000));
    EXPECT_LE(audio->machine.fill(), 1024u);
}

TEST(AudioOutput, OpensPrefillsSilenceAndReopensALostOrStalledDevice)
{
    FakeAudioDevice device(480);
    mac::audio_use_device(&device);
    auto tone = frames(2000, 1000, 1000);
    // The tone is queued before the start, so the first pulls find a filled ring and any silence
    // in the output comes from the prefill.
    mac::machine_audio_ring().write(tone.data(), 2000);
    ASSERT_TRUE(mac::audio_start());
    EXPECT_TRUE(mac::audio_start()) << "already running";
    EXPECT_TRUE(mac::audio_device_open());
    // 2 * 480 + 512 = 1472. The target never falls and is shared by the process, so it may already
    // be higher.
    EXPECT_GE(mac::audio_target(), 1472u);
    // Four pulls of 256 are 1024 frames, enough for the frames looked at below.
    ASSERT_TRUE(eventually([&] { return device.pullCount() >= 4; }));
    std::vector<int32_t> out = device.output();
    // The first device buffer (480 frames, two pulls of 256) is silence; then the ring plays.
    EXPECT_EQ(out[2 * 479], 0);
    // Covering 480 frames takes two whole pulls, 512 frames, so the tone starts at frame 512 and
    // not at 480.
    EXPECT_EQ(out[2 * 512], 1000 << 16);

    device.lostFlag.store(true);
    EXPECT_TRUE(eventually([&] { return device.opens.load() >= 2; }));
    EXPECT_TRUE(eventually([&] { return mac::audio_device_open(); }));

    // The device stays open but stops asking for data, and that stall alone has to lead to a third
    // open.
    device.pulling.store(false);
    EXPECT_TRUE(eventually([&] { return device.opens.load() >= 3; }));
    device.pulling.store(true);

    auto t0 = std::chrono::steady_clock::now();
    mac::audio_stop();
    // The stop has to cut short whatever wait the output is in instead of sitting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_FALSE(mac::audio_device_open());
    // The fake is a local object, so the output lets go of it before it is destroyed.
    mac::audio_use_device(nullptr);
}

TEST(AudioOutput, WithoutADeviceItRetriesUntilOneOpens)
{
    FakeAudioDevice device(256);
    device.openable.store(false);
    mac::audio_use_device(&device);
    // A false result only reports the first attempt. The retries go on without another
    // audio_start(), as the second open below shows.
    EXPECT_FALSE(mac::audio_start());
    EXPECT_FALSE(mac::audio_device_open());
    EXPECT_EQ(mac::audio_device_problem(), "no sound device (no card here)");
    EXPECT_TRUE(eventually([&] { return device.opens.load() >= 2; }));
    device.openable.store(true);
    EXPECT_TRUE(eventually([&] { return mac::audio_device_open(); }));
    EXPECT_EQ(mac::audio_device_problem(), "");
    EXPECT_EQ(mac::audio_open_failure(), "");
    mac::audio_stop();
    // After a stop the reason in brackets is gone, and only the general text remains.
    EXPECT_EQ(mac::audio_device_problem(), "no sound device");
    mac::audio_use_device(nullptr);
}

// A machine without a sound card is not asked twice a second for ever: the waits double from
// half a second up to four.
TEST(AudioOutput, RetriesComeLessOftenAfterEachFailure)
{
    const int expected[] = {500, 500, 1000, 2000, 4000, 4000, 4000};
    // The argument is the number of failures so far: 0 and 1 both give 500, then the wait doubles
    // up to 4000 at the fourth failure and stays there.
    for (uint32_t failures = 0; failures < std::size(expected); ++failures)
        EXPECT_EQ(mac::audio_retry_ms(failures), expected[failures]) << failures;
    // Doubling this many times would overflow, so the cap has to hold for the largest count too.
    EXPECT_EQ(mac::audio_retry_ms(UINT32_MAX), 4000);
}

TEST(SdlAudioDevice, PullsChunksOf256FramesFromTheDummyDriver)
{
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::SdlAudioDevice device;
    // Static, so the callback can use it without a capture, and atomic because SDL calls back on
    // its audio thread.
    static std::atomic<int> badChunks{0};
    badChunks.store(0);
    if (!device.open([](int32_t *buffer, int32_t n) {
            if (n != 256)
                badChunks.fetch_add(1);
            // n counts frames, so 2 * n samples are written.
            std::fill(buffer, buffer + 2 * n, 0);
        }))
        GTEST_SKIP() << "no SDL audio driver";
    EXPECT_EQ(device.bufferFrames(), 256u);
    ASSERT_TRUE(device.start());
    EXPECT_TRUE(eventually([&] { return device.pullCount() >= 5; }));
    EXPECT_FALSE(device.lost());
    EXPECT_EQ(badChunks.load(), 0);
    device.close();
    // A closed device reports itself as lost.
    EXPECT_TRUE(device.lost());
}
