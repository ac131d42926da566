/*
 * Checks the lookups that turn a HID usage or an ASCII character into an x68k key code, and the
 * table that gives those codes their names. Most tests walk rows of input and expected output. The
 * sweep over HID usages ties lookup and names together, since each key code the lookup returns
 * must appear in the name table. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "host/input/key_maps.h"

namespace {

struct HidCase {
    int usage;
    uint8_t jis;
    uint8_t us;
};

TEST(KeyMaps, HidUsagesOnBothLayouts)
{
    // A result of 0 means the usage has no key. The row for 0x104 guards the range check: cut to a
    // byte it would be 0x04 and wrongly give the A key, 0x1E.
    const HidCase cases[] = {
        {0x04, 0x1E, 0x1E}, // A
        {0x1D, 0x2A, 0x2A}, // Z
        {0x27, 0x0B, 0x0B}, // 0
        {0x28, 0x1D, 0x1D}, // Enter: RETURN
        {0x31, 0x29, 0x29}, {0x32, 0x29, 0x29}, // both ]
        {0x35, 0x00, 0x0E}, // grave: ¥ on US only
        {0x65, 0x00, 0x34}, // Application: _ on US only
        {0x87, 0x34, 0x00}, {0x88, 0x58, 0x00}, {0x89, 0x0E, 0x00}, {0x8A, 0x57, 0x00},
        {0x8B, 0x56, 0x00}, // International 1-5 on JIS only
        {0x44, 0x62, 0x62}, // F11: COPY
        {0x45, 0xFF, 0xFF}, // F12: kept by the host
        {0x4B, 0x39, 0x39}, {0x4E, 0x38, 0x38}, // Page Up: ROLL DOWN, Page Down: ROLL UP
        {0x62, 0x4F, 0x4F}, {0x67, 0x4A, 0x4A}, {0x85, 0x50, 0x50},
        {0xE1, 0x70, 0x70}, {0xE5, 0x70, 0x70}, // both Shifts: SHIFT
        {0xE3, 0x3A, 0x3A}, {0xE7, 0x73, 0x73},
        {0x00, 0, 0}, {0x64, 0, 0}, {0x66, 0, 0}, {0xFF, 0, 0}, {0x104, 0, 0}, {-1, 0, 0},
    };
    for (const HidCase &c : cases) {
        EXPECT_EQ(hid_to_x68k_key(c.usage, false), c.jis) << std::hex << c.usage;
        EXPECT_EQ(hid_to_x68k_key(c.usage, true), c.us) << std::hex << c.usage;
    }
}

TEST(KeyMaps, EveryHidCodeIsANamedKey)
{
    for (int usage = 0; usage < 256; ++usage) {
        for (bool us : {false, true}) {
            uint8_t code = hid_to_x68k_key(usage, us);
            // Neither value is a key code, so the name table need not list them.
            if (code == 0 || code == 0xFF)
                continue;
            bool named = false;
            for (int i = 0; i < input::kKeyNameCount; ++i)
                named |= input::key_names()[i].code == code;
            EXPECT_TRUE(named) << std::hex << usage;
        }
    }
}

struct CharCase {
    int character;
    bool found;
    uint8_t code;
    bool shift;
};

TEST(KeyMaps, AsciiCharacters)
{
    const CharCase cases[] = {
        {'A', true, 0x1E, true},  {'a', true, 0x1E, false}, {'z', true, 0x2A, false},
        {'Q', true, 0x11, true},  {'1', true, 0x02, false}, {'9', true, 0x0A, false},
        {'0', true, 0x0B, false}, {'"', true, 0x03, true},  {'=', true, 0x0C, true},
        {'\\', true, 0x0E, false}, {'|', true, 0x0E, true}, {'_', true, 0x34, true},
        {'`', true, 0x1B, true},  {' ', true, 0x35, false}, {'\n', true, 0x1D, false},
        {'\r', true, 0x1D, false}, {'\t', true, 0x10, false}, {'\b', true, 0x0F, false},
        {0x7F, false, 0, false},  {0, false, 0, false},     {0xA5, false, 0, false},
    };
    for (const CharCase &c : cases) {
        uint8_t code = 0xEE;
        // Starts as the opposite of the expected flag, so a found character passes only if the
        // call really writes shift. The 0xEE in code serves the same end.
        bool shift = !c.shift;
        ASSERT_EQ(ascii_to_x68k_key(c.character, &code, &shift), c.found) << c.character;
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.character;
            EXPECT_EQ(shift, c.shift) << c.character;
        } else {
            EXPECT_EQ(code, 0xEE); // untouched
        }
    }
}

TEST(KeyMaps, KeyNameTable)
{
    const input::KeyName *names = input::key_names();
    EXPECT_STREQ(names[0].name, "ESC");
    EXPECT_STREQ(names[48].name, ",");
    EXPECT_EQ(names[48].code, 0x31);
    EXPECT_STREQ(names[58].name, "←");
    EXPECT_STREQ(names[81].name, "記号入力");
    EXPECT_STREQ(names[111].name, "OPT.2");
    // Index 48 holds 0x31 and index 111 holds 0x73, so 63 steps span 66 codes. Three codes in
    // between have no entry, and index plus one is not a general way to get a code.
    EXPECT_EQ(names[111].code, 0x73);
    for (int i = 1; i < input::kKeyNameCount; ++i)
        EXPECT_LT(names[i - 1].code, names[i].code) << i; // ascending, no code twice
}

} // namespace
