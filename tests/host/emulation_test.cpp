/*
 * Checks the path of a picture and its sound from the core to the host: the frame exchange, the
 * window fitting, the disk turbo and the emulation step. Picture builds a core frame, the exchange
 * copies it, and Presenter is the reader's buffer that take() fills. The exchange and turbo tests
 * create their own objects. The EmulationStep tests use the process-wide run state, so they read
 * the frame count first and compare differences, and they remove their frame body at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/emu/emulation.h"
#include "host/emu/frame_exchange.h"
#include "host/state/control_flags.h"
#include "host/mac/mac.h"
#include "host/services/host_table.h"
#include "tests/host/fakes.h"

namespace {

// An 800-pixel-stride picture whose pixels all hold 'value'.
struct Picture {
    // Frames built from this object point into this buffer, so it must outlive their use. A second
    // call to frame() refills the buffer, and frames returned earlier then show the new value too.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(800 * 600);
    x68k_frame frame(int width, int height, uint16_t value, int aspect = 1333)
    {
        // Fills the whole buffer, not just width by height, so pixels outside the picture hold the
        // value as well. Pixels set by hand must therefore be written after this call.
        std::fill(pixels.begin(), pixels.end(), value);
        x68k_frame f{};
        f.pixels = pixels.data();
        f.width = width;
        f.height = height;
        f.stride = 800;
        f.frame_ready = 1;
        f.aspect_x1000 = aspect;
        return f;
    }
};

// The reader's side of the exchange. The 0xDEAD filling marks pixels that take() has not written.
struct Presenter {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(800 * 600, 0xDEAD);
    // Declared after 'pixels', because members are initialised in declaration order and this one
    // takes the buffer's address. A copied Presenter would still point at the pixels of the
    // original.
    PresenterFrame record{pixels.data(), 0, 0, 0, 0};
};

} // namespace

TEST(FrameExchange, ReaderGetsNothingBeforeTheFirstAndNothingTwice)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    Presenter p;
    EXPECT_EQ(exchange->take(p.record), 0);
    Picture pic;
    ASSERT_TRUE(exchange->publish(pic.frame(256, 240, 7, 1500)));
    EXPECT_EQ(exchange->take(p.record), 1);
    EXPECT_EQ(p.record.width, 256);
    EXPECT_EQ(p.record.height, 240);
    EXPECT_EQ(p.record.aspect_x1000, 1500);
    EXPECT_EQ(p.record.sequence, 1u);
    EXPECT_EQ(exchange->take(p.record), 0);
}

TEST(FrameExchange, NewestOfSeveralPublicationsWins)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    Picture pic;
    Presenter p;
    // Five publications with no reader in between: each raises the sequence, so the single take()
    // sees number 5 with value 5, and the four before it are gone.
    for (uint16_t v = 1; v <= 5; ++v)
        exchange->publish(pic.frame(512, 512, v));
    ASSERT_EQ(exchange->take(p.record), 1);
    EXPECT_EQ(p.record.sequence, 5u);
    EXPECT_EQ(p.pixels[0], 5);
    exchange->publish(pic.frame(512, 512, 6));
    ASSERT_EQ(exchange->take(p.record), 1);
    EXPECT_EQ(p.record.sequence, 6u);
    // Rows are packed, so the last pixel of a 512 by 512 picture is at index 262143. Checking it
    // shows that the copy reached the end.
    EXPECT_EQ(p.pixels[512 * 512 - 1], 6);
}

TEST(FrameExchange, RowsArePackedAtTheDisplayedWidth)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    Picture pic;
    x68k_frame f = pic.frame(3, 2, 0);
    pic.pixels[0] = 1, pic.pixels[1] = 2, pic.pixels[2] = 3, pic.pixels[3] = 99; // beyond the width
    pic.pixels[800] = 4, pic.pixels[801] = 5, pic.pixels[802] = 6;
    exchange->publish(f);
    Presenter p;
    ASSERT_EQ(exchange->take(p.record), 1);
    // The second row starts at index 800 in the source but at index 3 here. Index 6 still holds
    // 0xDEAD, so exactly 3 * 2 pixels were written.
    EXPECT_EQ(std::vector<uint16_t>(p.pixels.begin(), p.pixels.begin() + 7), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 0xDEAD}));
}

TEST(FrameExchange, FramesWithoutAPictureAreNotPublished)
{
    auto exchange = std::make_unique<mac::FrameExchange>();
    Picture pic;
    x68k_frame off = pic.frame(0, 240, 1);
    x68k_frame flat = pic.frame(256, 0, 1);
    x68k_frame notReady = pic.frame(256, 240, 1);
    notReady.frame_ready = 0;
    x68k_frame noPixels = pic.frame(256, 240, 1);
    noPixels.pixels = nullptr;
    for (const x68k_frame &f : {off, flat, notReady, noPixels})
        EXPECT_FALSE(exchange->publish(f));
    Presenter p;
    EXPECT_EQ(exchange->take(p.record), 0);
}

TEST(FitDisplay, KeepsTheAspectInsideTheWindow)
{
    // First case: 800 lines at 1.333 give 1066 columns, and (1280 - 1066) / 2 = 107 is the left
    // margin. An aspect of zero or below gives the same 800 by 600 box as 4:3. In the last case
    // the width is the limit: 640 / 1.333 gives 480 lines and a top margin of 260.
    struct Case {
        int w, h, aspect, x, y, width, height;
    } cases[] = {
        {1280, 800, 1333, 107, 0, 1066, 800},
        {800, 800, 0, 0, 100, 800, 600},
        {800, 800, -5, 0, 100, 800, 600},
        {1000, 1000, 1000, 0, 0, 1000, 1000},
        {640, 1000, 1333, 0, 260, 640, 480},
    };
    for (const Case &c : cases) {
        int x, y, w, h;
        mac::fit_display(c.w, c.h, c.aspect, &x, &y, &w, &h);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.width, c.height}))
            << c.w << "x" << c.h << " @" << c.aspect;
    }
}

TEST(DiskTurbo, FollowsDiskActivityFdFastAndSilence)
{
    // Ten seconds in microseconds. It must be well above 300 ms, so that a sound time of 0 counts
    // as long past.
    const uint64_t now = 10000000;
    {
        mac::RunState run;
        mac::update_turbo(run, true, 1, true, now, 0);
        EXPECT_EQ(run.turbo_counter, 6);
        EXPECT_TRUE(run.turbo_active.load());
        EXPECT_EQ(run.last_disk_frame.load(), 1u);
        mac::update_turbo(run, true, 2, true, now, 0);
        EXPECT_EQ(run.turbo_counter, 6) << "activity keeps it at 6";
        int frames = 0;
        // Each quiet frame takes one from the counter of 6, and the turbo ends when it reaches 0.
        // The quiet frames do not move last_disk_frame, which stays at 2.
        while (run.turbo_active.load()) {
            mac::update_turbo(run, false, 3 + frames, true, now, 0);
            ++frames;
        }
        EXPECT_EQ(frames, 6) << "the sixth frame after the last activity ends it";
        EXPECT_EQ(run.last_disk_frame.load(), 2u);
    }
    {
        mac::RunState run;
        // With the fast setting off, even disk activity on every frame never raises the counter.
        for (uint32_t f = 1; f < 20; ++f) {
            mac::update_turbo(run, true, f, false, now, 0);
            EXPECT_FALSE(run.turbo_active.load());
            EXPECT_EQ(run.turbo_counter, 0);
        }
    }
    {
        mac::RunState run; // machine sound within the last 300 ms keeps it off
        run.last_machine_sound.store(now - 300000);
        // The limit is inclusive: a sound exactly 300000 us old still blocks the turbo, one of
        // 300001 us does not.
        mac::update_turbo(run, true, 1, true, now, 0);
        EXPECT_FALSE(run.turbo_active.load());
        run.last_machine_sound.store(now - 300001);
        mac::update_turbo(run, true, 2, true, now, 0);
        EXPECT_TRUE(run.turbo_active.load());
        // The machine sound is old enough here, so the module's time alone blocks the turbo. At
        // 400 ms of module silence the next active frame turns it on again.
        mac::update_turbo(run, true, 3, true, now, now - 1000); // a loud module too
        EXPECT_FALSE(run.turbo_active.load());
        mac::update_turbo(run, true, 4, true, now, now - 400000);
        EXPECT_TRUE(run.turbo_active.load());
    }
}

TEST(EmulationStep, RunsCommandsThenTheFramePublishesAndCounts)
{
    mac::RunState &run = mac::run_state();
    run.last_machine_sound.store(0); // no machine sound lately, which would keep the turbo off
    uint32_t before = run.frame_count.load();
    Picture pic;
    int frames = 0;
    fake::setRunFrame([&](x68k_frame *f) {
        ++frames;
        fake::record("run_frame");
        *f = pic.frame(320, 200, uint16_t(frames));
        // Only the second frame reports disk activity, so last_disk_frame must be before + 2
        // rather than before + 1.
        f->disk_active = frames == 2;
    });
    fake::clearCalls();
    // Both settings are queued and run at the start of the first step, which is why the clock call
    // comes before the first run_frame. The fast-disk setting stays in the host and makes no core
    // call.
    mac_set_cpu_mhz(10);
    mac_set_fd_fast(1);
    mac::emulation_step();
    mac::emulation_step();
    EXPECT_EQ(fake::calls(), (std::vector<std::string>{"set_cpu_mhz 10", "run_frame", "run_frame"}));

    mac_stats stats{};
    mac_get_stats(&stats);
    EXPECT_EQ(stats.frame_count, before + 2);
    EXPECT_EQ(stats.last_disk_frame, before + 2);
    EXPECT_TRUE(mac::turbo_active());

    Presenter p;
    ASSERT_EQ(mac::take_frame(p.record), 1);
    EXPECT_EQ(p.record.width, 320);
    EXPECT_EQ(p.pixels[0], 2);

    // Takes effect at once; no further step is needed.
    mac_set_turbo(0);
    EXPECT_FALSE(mac::turbo_active());
    // The body captures this test's locals by reference, so it must be removed before they go out
    // of scope.
    fake::setRunFrame(nullptr);
}

TEST(EmulationStep, RunFramesDiscardsMachineAudioWithoutPacing)
{
    mac::AudioRing &ring = mac::machine_audio_ring();
    std::vector<int16_t> sound(2 * 128, 100);
    fake::setRunFrame([&](x68k_frame *) {
        // Six blocks of 128 stereo frames per run, 2304 frames over the three runs. None of them
        // may remain in the ring.
        for (int i = 0; i < 6; ++i)
            mac::audio_sink(sound.data(), 128);
        // The discard flag is set only while mac_run_frames works, so it has to be checked from
        // inside the frame body.
        EXPECT_TRUE(mac::run_state().discard.load());
    });
    uint32_t before = mac::run_state().frame_count.load();
    mac_run_frames(3);
    EXPECT_EQ(mac::run_state().frame_count.load(), before + 3);
    EXPECT_FALSE(mac::run_state().discard.load());
    EXPECT_EQ(ring.fill(), 0u);
    // Discarded sound still updates the time of the last machine sound.
    EXPECT_NE(mac::run_state().last_machine_sound.load(), 0u);
    fake::setRunFrame(nullptr);
}
