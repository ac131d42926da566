/*
 * Draws the program's picture and its ImGui interface through one SDL renderer. After
 * presenter_init succeeds, each frame goes from presenter_begin_frame through
 * presenter_show_picture to presenter_end_frame, which renders ImGui's draw data, waits for the
 * pacer and presents. Pixels arrive as 5:6:5, are copied into streaming textures and, for the
 * picture, join ImGui's background list, so they lie behind its windows. The state is global and
 * unlocked, so calls must not overlap.
 */
#include "host/platform/sdl_presenter.h"

#include <cstring>
#include <vector>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "host/platform/platform_time.h"
#include "host/platform/sdl_window_internal.h"
#include "host/present/fit_display.h"
#include "host/present/frame_pacer.h"
#include "host/present/pixel_convert.h"

namespace {

constexpr int kPictureWidth = 800;
constexpr int kPictureHeight = 600;
constexpr int kPanelWidth = 1280;
constexpr int kPanelHeight = 480;

// A null renderer marks the presenter as not running, and the per-frame functions test it before
// doing anything.
struct Presenter {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *picture = nullptr;
    SDL_Texture *panel = nullptr;
    bool rgb565 = false; // the renderer takes 5:6:5 textures as they are
    present::FramePacer pacer;
    // Aspect ratio in thousandths, 1333 being about 4:3; it is kept from the last fresh frame so
    // that repeated frames hold their shape.
    int32_t aspect = 1333;
    std::vector<uint8_t> converted; // RGBA rows when 5:6:5 is not taken
};

Presenter g_presenter;

uint16_t *framePixels()
{
    // Allocated once and never resized, so the pointer placed in the shared frame stays valid even
    // after a shutdown.
    static std::vector<uint16_t> pixels(size_t(kPictureWidth) * kPictureHeight, 0);
    return pixels.data();
}

SDL_Renderer *createRenderer(SDL_Window *window)
{
    if (SDL_Renderer *r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC))
        return r;
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// False also when the query fails; textures are then RGBA and every upload is converted.
bool takesRgb565(SDL_Renderer *renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    for (uint32_t i = 0; i < info.num_texture_formats; ++i) {
        if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB565)
            return true;
    }
    return false;
}

SDL_Texture *createTexture(int width, int height)
{
    Presenter &p = g_presenter;
    // texture_upload picks its pixel layout from the same flag, so rgb565 must be settled before
    // the first texture is made and stay unchanged while one exists.
    return SDL_CreateTexture(p.renderer, p.rgb565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGBA32,
                             SDL_TEXTUREACCESS_STREAMING, width, height);
}

// Writes 5:6:5 pixels (rows packed at 'width') into the top-left of a streaming texture.
void texture_upload(SDL_Texture *texture, const uint16_t *pixels, int width, int height)
{
    Presenter &p = g_presenter;
    if (!texture || width < 1 || height < 1)
        return;
    SDL_Rect area{0, 0, width, height};
    void *mapped = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, &area, &mapped, &pitch) != 0)
        return;
    auto *destination = static_cast<uint8_t *>(mapped);
    for (int row = 0; row < height; ++row) {
        // Rows go one at a time because the strides differ: a 640-pixel source row takes 1280
        // bytes, while the texture's rows are pitch bytes apart, which may be more.
        const uint16_t *source = pixels + size_t(row) * width;
        if (p.rgb565)
            std::memcpy(destination + size_t(row) * pitch, source, size_t(width) * 2);
        else
            present::rgb565_to_rgba(source, destination + size_t(row) * pitch, width);
    }
    SDL_UnlockTexture(texture);
}

// The refresh of the display the window is on (60 when the driver does not say).
void readRefresh()
{
    Presenter &p = g_presenter;
    SDL_DisplayMode mode{};
    p.pacer.setRefresh(SDL_GetWindowDisplayMode(p.window, &mode) == 0 ? mode.refresh_rate : 0);
}

// Never more presents than the display shows, whether or not the renderer waits for it.
void paceFrame()
{
    // The wait is rounded up to whole milliseconds, 4200 us becoming 5 ms, since rounding down
    // would present too early.
    uint64_t delay = g_presenter.pacer.delayUs(platform::steadyNowUs());
    if (delay > 0)
        platform::sleepMs(uint32_t((delay + 999) / 1000));
}

} // namespace

bool presenter_init(platform::Window *window)
{
    Presenter &p = g_presenter;
    if (!window || !window->sdl)
        return false;
    p.window = window->sdl;
    p.renderer = createRenderer(p.window);
    if (!p.renderer)
        return false;
    SDL_RendererInfo info{};
    // The software renderer reports vertical sync but cannot wait for a display it does not
    // drive: it is paced like a renderer without.
    p.pacer.setVsync(SDL_GetRendererInfo(p.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
                     (info.flags & SDL_RENDERER_ACCELERATED));
    readRefresh();
    p.rgb565 = takesRgb565(p.renderer);
    p.picture = createTexture(kPictureWidth, kPictureHeight);
    if (!p.picture) {
        SDL_DestroyRenderer(p.renderer);
        p.renderer = nullptr;
        return false;
    }
    presenter_frame_buffer().pixels = framePixels();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // A null name keeps ImGui from loading or saving its settings file.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(p.window);
    ImGui_ImplSDLRenderer_Init(p.renderer);
    return true;
}

void presenter_resize(int width, int height)
{
    // The renderer follows the window's size by itself; a zero-size area changes nothing. The
    // window may have moved to another display.
    (void)width;
    (void)height;
    if (g_presenter.renderer)
        readRefresh();
}

PresenterFrame &presenter_frame_buffer()
{
    static PresenterFrame frame;
    return frame;
}

bool presenter_begin_frame()
{
    if (!g_presenter.renderer)
        return false;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    return true;
}

void presenter_show_picture(const PresenterFrame &frame, bool fresh)
{
    Presenter &p = g_presenter;
    if (!p.renderer)
        return;
    // A frame that is not fresh skips the upload and draws again what the texture already holds.
    if (fresh) {
        texture_upload(p.picture, frame.pixels, frame.width, frame.height);
        p.aspect = frame.aspect_x1000;
    }
    if (frame.width < 1)
        return;
    ImGuiIO &io = ImGui::GetIO();
    int x = 0, y = 0, w = 0, h = 0;
    mac::fit_display(int(io.DisplaySize.x), int(io.DisplaySize.y), p.aspect, &x, &y, &w, &h);
    // The fitted rectangle is relative to the window, while the draw list uses ImGui's own
    // coordinates, so the viewport's origin is added.
    ImVec2 origin = ImGui::GetMainViewport()->Pos;
    ImVec2 a(origin.x + float(x), origin.y + float(y));
    ImVec2 b(a.x + float(w), a.y + float(h));
    // The frame fills only the top-left of the 800 by 600 texture, so the far corner is scaled:
    // 640 by 480 gives 0.8 and 0.8.
    ImGui::GetBackgroundDrawList()->AddImage(
        reinterpret_cast<ImTextureID>(p.picture), a, b, ImVec2(0, 0),
        ImVec2(float(frame.width) / kPictureWidth, float(frame.height) / kPictureHeight));
}

void presenter_end_frame()
{
    Presenter &p = g_presenter;
    if (!p.renderer)
        return;
    ImGui::Render();
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    // Waiting after the drawing commands and just before the present lets the drawing time count
    // towards the delay.
    paceFrame();
    SDL_RenderPresent(p.renderer);
}

void *panel_texture_update(const uint16_t *pixels, int width, int height)
{
    Presenter &p = g_presenter;
    // A larger image would not fit the panel texture, which is created once at full size on first
    // use and then reused. The returned pointer stays owned by the presenter and is valid until
    // shutdown.
    if (!p.renderer || !pixels || width < 1 || height < 1 || width > kPanelWidth || height > kPanelHeight)
        return nullptr;
    if (!p.panel)
        p.panel = createTexture(kPanelWidth, kPanelHeight);
    if (!p.panel)
        return nullptr;
    texture_upload(p.panel, pixels, width, height);
    return p.panel;
}

void presenter_shutdown()
{
    Presenter &p = g_presenter;
    // The ImGui back ends need the context and the renderer, so they go first. Textures go before
    // the renderer, because destroying a renderer frees its textures too.
    if (ImGui::GetCurrentContext()) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (p.panel)
        SDL_DestroyTexture(p.panel);
    if (p.picture)
        SDL_DestroyTexture(p.picture);
    if (p.renderer)
        SDL_DestroyRenderer(p.renderer);
    // Clearing the pointers turns later frame calls and a second shutdown into no-ops, and lets
    // presenter_init start afresh.
    p = Presenter{};
}
