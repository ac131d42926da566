// Text at a given pixel size in the current font, for the scope of this object. The GUI
// library in use has no sized font push, so the font's own scale is set around a push of it.
#pragma once

#include <imgui.h>

class FontSizeScope {
public:
    explicit FontSizeScope(float pixels)
        : font_(ImGui::GetFont()), saved_(font_->Scale)
    {
        font_->Scale = pixels / (ImGui::GetIO().FontGlobalScale * font_->FontSize);
        ImGui::PushFont(font_);
    }
    ~FontSizeScope()
    {
        font_->Scale = saved_;
        ImGui::PopFont();
    }
    FontSizeScope(const FontSizeScope &) = delete;
    FontSizeScope &operator=(const FontSizeScope &) = delete;

private:
    ImFont *font_;
    float saved_;
};
