// The presenter over SDL's dummy video driver and the software renderer: the newest picture
// is drawn at its aspect ratio and only its displayed part of the texture is sampled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "host/emu/frame_exchange.h"
#include "host/platform/sdl_presenter.h"
#include "host/platform/sdl_window.h"
#include "host/platform/sdl_window_internal.h"

namespace {

// The program's render step without the GUI: the newest picture, presented.
void presentNewest()
{
    ASSERT_TRUE(presenter_begin_frame());
    PresenterFrame &frame = presenter_frame_buffer();
    presenter_show_picture(frame, mac::frame_exchange().take(frame) == 1);
    presenter_end_frame();
}

class DummyScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(platform::video_start());
        window_ = platform::create_main_window(1280, 800);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(presenter_init(window_));
    }
    void TearDown() override
    {
        presenter_shutdown();
        platform::destroy_main_window(window_);
        platform::video_stop();
    }

    void publish(int width, int height, uint16_t colour)
    {
        std::vector<uint16_t> pixels(800 * 600, colour);
        x68k_frame frame{};
        frame.pixels = pixels.data();
        frame.width = width;
        frame.height = height;
        frame.stride = 800;
        frame.frame_ready = 1;
        frame.aspect_x1000 = 1333;
        ASSERT_TRUE(mac::frame_exchange().publish(frame));
    }

    // The presented window as 0x00RRGGBB.
    std::vector<uint32_t> screen()
    {
        SDL_Renderer *renderer = SDL_GetRenderer(window_->sdl);
        std::vector<uint32_t> out(1280 * 800);
        EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), 1280 * 4), 0)
            << SDL_GetError();
        for (auto &p : out)
            p &= 0xFFFFFF;
        return out;
    }

    platform::Window *window_ = nullptr;
};

} // namespace

TEST_F(DummyScreen, NothingPublishedLeavesTheBackgroundBlack)
{
    presentNewest();
    std::vector<uint32_t> s = screen();
    EXPECT_EQ(std::count(s.begin(), s.end(), 0u), 1280 * 800);
}

TEST_F(DummyScreen, SmallerPictureSamplesOnlyItsOwnTexels)
{
    // A full-size red picture first leaves red texels beyond 512 x 480 in the texture.
    publish(800, 600, 0xF800);
    presentNewest();
    EXPECT_EQ(screen()[400 * 1280 + 640], 0xFF0000u);

    publish(512, 480, 0xFFFF);
    presentNewest();
    EXPECT_EQ(presenter_frame_buffer().width, 512);
    EXPECT_EQ(presenter_frame_buffer().height, 480);
    std::vector<uint32_t> s = screen();
    // fit_display (1280, 800, 1333): x 107, width 1066, the full height.
    int white = 0, other = 0;
    for (int y = 2; y < 798; y += 4) {
        for (int x = 110; x < 1170; x += 4) {
            (s[size_t(y) * 1280 + x] == 0xFFFFFFu ? white : other)++;
        }
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(white, 0);
    for (int y = 0; y < 800; y += 7) {
        EXPECT_EQ(s[size_t(y) * 1280 + 50], 0u) << y;   // left bar
        EXPECT_EQ(s[size_t(y) * 1280 + 1230], 0u) << y; // right bar
    }
}

TEST_F(DummyScreen, PictureStaysWhenNoNewFrameArrives)
{
    publish(768, 512, 0x07E0);
    presentNewest();
    presentNewest();
    EXPECT_EQ(screen()[400 * 1280 + 640], 0x00FF00u);
}
