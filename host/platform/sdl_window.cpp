/*
 * Owns the main window and turns SDL's event queue into calls on the program. pump_events drains
 * the queue: an event goes to the GUI first, then to the two window shortcuts, then to the
 * attached WindowInput, and what that leaves unconsumed changes the window's state or reaches the
 * WindowHandler. A quit is a flag in Window that stays set, so pump_events keeps returning false
 * after the first time.
 */
#include "host/platform/sdl_window.h"

#include <cmath>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include "host/platform/sdl_video.h"
#include "host/platform/sdl_window_internal.h"
#include "host/platform/window_input.h"

namespace platform {

namespace {

// Events of the GUI's mouse and keyboard; the GUI sees them before anyone else.
void offerToGui(const SDL_Event &event)
{
    if (ImGui::GetCurrentContext())
        ImGui_ImplSDL2_ProcessEvent(&event);
}

// Without a GUI context nothing competes for the keyboard, so it is allowed.
bool keyboardAllowed() { return !ImGui::GetCurrentContext() || !ImGui::GetIO().WantCaptureKeyboard; }

void handleEvent(Window &window, const SDL_Event &event, WindowHandler &handler)
{
    offerToGui(event);
    bool allowed = keyboardAllowed();
    if (event.type == SDL_KEYDOWN) {
        const SDL_Keysym &key = event.key.keysym;
        // The repeat test keeps a held Alt+Return from switching the mode back and forth.
        if (key.sym == SDLK_RETURN && (key.mod & KMOD_ALT) && !event.key.repeat) {
            toggle_full_screen(&window);
            return;
        }
        if (key.sym == SDLK_F12) {
            handler.toggleSettings();
            return;
        }
    }
    // The shortcuts have returned above, so input does not see those presses; key releases and
    // repeats of Alt+Return still come here.
    if (window.input && window.input->handleEvent(event, allowed))
        return;
    switch (event.type) {
    case SDL_QUIT:
        window.quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            handler.resized(event.window.data1, event.window.data2);
        break;
    case SDL_DROPBEGIN:
        window.dropTaken = false;
        break;
    case SDL_DROPFILE:
        // Only the first file of a drop is opened (when it has a name).
        if (!window.dropTaken) {
            // Marked even when the name is empty, so a later file of the same drop is not opened
            // instead.
            window.dropTaken = true;
            if (event.drop.file && event.drop.file[0])
                handler.openFile(event.drop.file);
        }
        // SDL2 leaves the name to the receiver, so a skipped file's name is freed too.
        SDL_free(event.drop.file);
        break;
    case SDL_DROPCOMPLETE:
        window.dropTaken = false;
        break;
    case SDL_DROPTEXT:
        SDL_free(event.drop.file);
        break;
    default:
        break;
    }
}

} // namespace

Window *create_main_window(int width, int height)
{
    float scale = display_scale();
    // At scale 1.25 a width of 800 becomes 1000.
    int w = int(std::lround(width * scale));
    int h = int(std::lround(height * scale));
    SDL_Window *sdl = SDL_CreateWindow("Vonta", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!sdl)
        return nullptr;
    auto *window = new Window;
    window->sdl = sdl;
    return window;
}

void destroy_main_window(Window *window)
{
    if (!window)
        return;
    // Detaches the input before the SDL window goes, so that it is not left with a dangling
    // pointer.
    set_window_input(window, nullptr);
    SDL_DestroyWindow(window->sdl);
    delete window;
}

void set_window_input(Window *window, WindowInput *input)
{
    // The old input lets go before the new one is given the window, so setting the same input
    // again leaves it attached.
    if (window->input)
        window->input->setWindow(nullptr);
    window->input = input;
    if (input)
        input->setWindow(window->sdl);
}

void show_window(Window *window) { SDL_ShowWindow(window->sdl); }

void raise_window(Window *window)
{
    if (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

bool window_minimized(Window *window) { return (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) != 0; }

bool pump_events(Window *window, WindowHandler &handler)
{
    SDL_Event event;
    // A quit stops the loop at once; events behind it stay in the queue.
    while (!window->quit && SDL_PollEvent(&event))
        handleEvent(*window, event, handler);
    // A signal puts nothing in SDL's queue, so it is asked for separately after the loop.
    if (take_quit_signal())
        window->quit = true;
    return !window->quit;
}

void wait_for_event(int milliseconds) { SDL_WaitEventTimeout(nullptr, milliseconds); }

void post_quit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void toggle_full_screen(Window *window)
{
    bool enter = !window->fullScreen;
    // The flag follows only a successful switch, so the next toggle starts from the real state.
    if (SDL_SetWindowFullscreen(window->sdl, enter ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
        window->fullScreen = enter;
}

bool full_screen(Window *window) { return window->fullScreen; }

} // namespace platform
