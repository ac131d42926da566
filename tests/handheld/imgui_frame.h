// A GUI context without a window for drawing tests: a display of a given size and the
// built-in font, one frame at a time.
#pragma once

#include <imgui.h>

class GuiFrames {
public:
    GuiFrames(float width, float height)
    {
        context_ = ImGui::CreateContext();
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60;
        unsigned char *pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~GuiFrames() { ImGui::DestroyContext(context_); }
    GuiFrames(const GuiFrames&) = delete;
    GuiFrames &operator=(const GuiFrames&) = delete;

    void begin() { ImGui::NewFrame(); }
    ImDrawData *end()
    {
        ImGui::Render();
        return ImGui::GetDrawData();
    }

private:
    ImGuiContext *context_;
};
