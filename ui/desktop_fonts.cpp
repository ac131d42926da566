// The GUI font: a Japanese font with the glyphs the texts use, a Latin font merged in for the
// punctuation and arrows it lacks, else the GUI's built-in font.
#include <cstdio>

#include <imgui.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

#include "host/platform/files.h"
#include "host/platform/shell.h"
#include "ui/desktop_ui.h"

namespace {

const char *const kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Characters of fixed texts (key names, notices) beyond the common Japanese set.
const char *const kFixedTexts = "記号入力登録かなローマ字コード入力ひらがな全角新しい版を確認していますがあります今は"
                                "最新の版です確認できませんでしたダウンロードのページを開く閉じる";

const ImWchar kPunctuation[] = {
    0x0020, 0x024F, // Latin, Latin-1 and Latin Extended
    0x2000, 0x206F, // general punctuation: dashes, ellipsis, bullets
    0x2190, 0x21FF, // arrows
    0x25A0, 0x25FF, // geometric shapes
    0x2713, 0x2713, // the check mark of the handheld choice lists
    0,
};

// The Japanese font's glyphs; 'with_punctuation' when no Latin font supplies the punctuation
// and arrows (the CJK fonts draw them full-width).
const ImWchar *japaneseRanges(ImFontAtlas *atlas, bool with_punctuation)
{
    static ImVector<ImWchar> ranges[2];
    ImVector<ImWchar> &wanted = ranges[with_punctuation ? 1 : 0];
    if (wanted.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas->GetGlyphRangesJapanese());
        static const ImWchar cjk_forms[] = {0x3000, 0x30FF, 0xFF00, 0xFFEF, 0};
        builder.AddRanges(cjk_forms);
        if (with_punctuation)
            builder.AddRanges(kPunctuation);
        builder.AddText(kFixedTexts);
        builder.BuildRanges(&wanted);
    }
    return wanted.Data;
}

// Adds a font file when it exists and holds a font the rasteriser can open.
bool addFontFile(ImFontAtlas *atlas, const char *path, float size, const ImWchar *ranges, bool merge)
{
    if (platform::kindOfPath(path) != platform::FileKind::Regular)
        return false;
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (length <= 0 || length > (1L << 30)) {
        std::fclose(file);
        return false;
    }
    auto *data = static_cast<unsigned char *>(ImGui::MemAlloc(size_t(length)));
    bool read = std::fread(data, 1, size_t(length), file) == size_t(length);
    std::fclose(file);
    stbtt_fontinfo info;
    int offset = read ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&info, data, offset)) {
        ImGui::MemFree(data);
        return false;
    }
    ImFontConfig config;
    config.MergeMode = merge;
    config.FontDataOwnedByAtlas = true;
    return atlas->AddFontFromMemoryTTF(data, int(length), size, &config, ranges) != nullptr;
}

} // namespace

void ui_setup_fonts(float scale)
{
    if (!(scale > 0))
        scale = 1;
    ImFontAtlas *atlas = ImGui::GetIO().Fonts;
    const float size = 17 * scale;
    bool loaded = false;
    const bool latin = platform::kindOfPath(kLatinFont) == platform::FileKind::Regular;
    for (const std::string &path : platform::japanese_font_files()) {
        for (bool merge_latin : {true, false}) {
            if (merge_latin && !latin)
                continue;
            atlas->Clear();
            if (!addFontFile(atlas, path.c_str(), size, japaneseRanges(atlas, !merge_latin), false))
                break;
            if (merge_latin && !addFontFile(atlas, kLatinFont, size, kPunctuation, true))
                continue;
            if (atlas->Build()) {
                loaded = true;
                break;
            }
        }
        if (loaded)
            break;
    }
    if (!loaded) {
        atlas->Clear();
        ImFontConfig config;
        config.SizePixels = 13 * scale;
        atlas->AddFontDefault(&config);
        addFontFile(atlas, kLatinFont, config.SizePixels, kPunctuation, true);
        if (!atlas->Build()) {
            atlas->Clear();
            atlas->AddFontDefault(&config);
            atlas->Build();
        }
    }
    // No per-monitor font scale in this GUI version: the font is loaded at the scaled size and
    // the style's sizes are scaled to match.
    ImGui::GetStyle().ScaleAllSizes(scale);
}
