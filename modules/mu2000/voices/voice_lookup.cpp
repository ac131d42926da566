#include "modules/mu2000/voices/voice_lookup.h"

#include <cstring>

namespace zez2000 {

uint32_t voice_offset(const flash_holder &holder, int xg_mode, int map_selector, int msb, int lsb, int program)
{
    if (!holder.revision)
        return 0;
    const flash_view f = holder.view();
    msb &= 0x7F;
    lsb &= 0x7F;
    int page;
    if (xg_mode == 0) {
        page = f.u8(0x283D50 + msb);
        if (page == 255)
            page = 76;
    } else if (xg_mode == 1) {
        if (msb == 16 && lsb <= 1)
            return 0;
        page = f.u8(0x283950 + msb);
        if (page == 201)
            page = f.u8((map_selector ? 0x2926C0 : 0x292640) + lsb);
        else if (page == 77)
            page = f.u8(0x283AD0 + lsb);
        else if (page == 0)
            page = f.u8((map_selector ? 0x283A50 : 0x2839D0) + lsb);
    } else {
        page = 76;
    }
    const uint64_t entry = 0x267F50 + 512ull * uint32_t(page) + 4ull * uint32_t(program & 0x7F);
    const uint64_t w = f.has(entry, 4) ? f.u32(entry) : 0;
    const uint64_t offset = 0x200EE0 + 2 * w;
    return offset <= 0x23CEBE ? uint32_t(offset) : 0;
}

std::string drum_kit_name(const flash_holder &holder, int msb, int program)
{
    if (!holder.revision || (msb != 126 && msb != 127))
        return {};
    const flash_view f = holder.view();
    const uint32_t table = msb == 127 ? 0x299DC0 : 0x29BDEC;
    const uint32_t index = f.u8((msb == 127 ? 0x299FCC : 0x29BE58) + (program & 0x7F));
    const uint32_t at = table + 12 * index;
    char name[9] = {};
    for (int k = 0; k < 8; ++k)
        name[k] = char(f.u8(at + k));
    bool blank = true;
    for (int k = 0; k < 8; ++k)
        if (uint8_t(name[k]) != f.u8(0x299F28 + k))
            blank = false;
    if (blank)
        return {};
    int end = 8;
    while (end > 0 && (name[end - 1] == 0 || name[end - 1] == ' '))
        --end;
    return std::string(name, size_t(end));
}

int drum_kit_index(const flash_holder &holder, int msb, int program)
{
    if (drum_kit_name(holder, msb, program).empty())
        return -1;
    struct Map {
        uint8_t program, kit;
    };
    static constexpr Map k127[] = {{127, 0}, {1, 1},   {8, 2},   {16, 3},  {24, 4},  {25, 5},  {32, 6},  {40, 7},
                                   {48, 8},  {2, 9},   {29, 10}, {26, 11}, {28, 12}, {27, 13}, {3, 14},  {9, 15},
                                   {17, 16}, {33, 17}, {4, 18},  {5, 19},  {64, 20}, {65, 21}, {66, 22}, {6, 23},
                                   {7, 24},  {30, 25}, {31, 26}, {41, 27}, {56, 34}, {57, 35}, {0, 36},  {126, 36}};
    static constexpr Map k126[] = {{0, 47}, {1, 48}, {16, 28}, {17, 29}, {18, 30}, {32, 31}, {33, 32}, {34, 33}};
    if (msb == 127) {
        for (const Map &m : k127)
            if (m.program == program)
                return m.kit;
    } else {
        for (const Map &m : k126)
            if (m.program == program)
                return m.kit;
    }
    return -1;
}

int gs_drum_kit(int program)
{
    switch (program) {
    case 0: return 37;
    case 8: return 38;
    case 16: return 39;
    case 24: return 40;
    case 25: return 41;
    case 32: return 42;
    case 40: return 43;
    case 48: return 44;
    case 56: return 46;
    case 127: return 45;
    default: return 37;
    }
}

uint32_t ad_preset_offset(int n)
{
    if (n <= 43)
        return 0x1DE266 + 80u * uint32_t(n);
    if (n <= 58)
        return 0x1DF5C6 + 80u * uint32_t(n - 44);
    if (n == 59)
        return 0x1E0746;
    if (n <= 68)
        return 0x1DFA76 + 80u * uint32_t(n - 60);
    if (n <= 79)
        return 0x1DFD46 + 80u * uint32_t(n - 69);
    if (n == 80)
        return 0x1E06F6;
    if (n == 81)
        return 0x1E00B6;
    return 0x1E0106 + 80u * uint32_t(n - 82);
}

} // namespace zez2000
