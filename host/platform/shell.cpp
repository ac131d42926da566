/*
 * Answers from the environment and a fixed list, without checking that a font exists.
 */
#include "host/platform/shell.h"

#include <cstdlib>

namespace platform {

bool ui_language_is_japanese()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        // The first variable that is not empty decides: LC_ALL=C gives false even with
        // LANG=ja_JP.UTF-8. Testing the third character keeps out longer codes such as "jam".
        if (value && value[0])
            return value[0] == 'j' && value[1] == 'a' && (value[2] == 0 || value[2] == '_' || value[2] == '.' || value[2] == '@');
    }
    return false;
}

std::vector<std::string> japanese_font_files()
{
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
            "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"};
}

} // namespace platform
