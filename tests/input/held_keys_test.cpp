#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input/held_keys.h"

namespace {

std::vector<std::string> g_keys;

void record(int code, int down)
{
    char line[16];
    std::snprintf(line, sizeof line, "%02x %s", code, down ? "down" : "up");
    g_keys.push_back(line);
}

using Lines = std::vector<std::string>;

Lines take()
{
    Lines out;
    out.swap(g_keys);
    return out;
}

class HeldKeysTest : public ::testing::Test {
protected:
    void SetUp() override { g_keys.clear(); }
    input::HeldKeys keys{&record};
};

constexpr int kGrave = 0x35;     // ¥ on the US layout only
constexpr int kIntl3 = 0x89;     // ¥ on the JIS layout only
constexpr int kLeftShift = 0xE1;
constexpr int kRightShift = 0xE5;

TEST_F(HeldKeysTest, RepeatsAndKeysWithoutCode)
{
    keys.hidKey(0x04, true);
    keys.hidKey(0x04, true); // auto-repeat
    keys.hidKey(0x45, true); // F12: the host's
    keys.hidKey(0x45, false);
    keys.hidKey(0x66, true); // no key
    keys.hidKey(0x05, false); // never pressed
    keys.hidKey(0x04, false);
    keys.hidKey(0x04, false);
    EXPECT_EQ(take(), (Lines{"1e down", "1e up"}));
}

TEST_F(HeldKeysTest, ReleaseAfterLayoutChangeLetsGoOfThePressedKey)
{
    keys.setUsLayout(true);
    keys.hidKey(kGrave, true); // ¥ under US
    keys.setUsLayout(false);   // JIS: grave has no key now
    keys.hidKey(kGrave, false);
    EXPECT_EQ(take(), (Lines{"0e down", "0e up"}));

    keys.hidKey(kIntl3, true); // ¥ under JIS
    keys.setUsLayout(true);
    keys.hidKey(kGrave, true); // ¥ under US, the same key: stays down
    keys.hidKey(kIntl3, false);
    EXPECT_EQ(take(), (Lines{"0e down"}));
    keys.hidKey(kGrave, false);
    EXPECT_EQ(take(), (Lines{"0e up"}));

    keys.setUsLayout(false);
    keys.hidKey(kGrave, true); // no key under JIS: nothing, and nothing to release later
    keys.setUsLayout(true);
    keys.hidKey(kGrave, false);
    EXPECT_EQ(take(), Lines{});
}

TEST_F(HeldKeysTest, BothShiftsHoldOneShift)
{
    keys.hidKey(kLeftShift, true);
    keys.hidKey(kRightShift, true);
    keys.hidKey(kLeftShift, false); // right Shift still down
    EXPECT_EQ(take(), (Lines{"70 down"}));
    keys.hidKey(kRightShift, false);
    EXPECT_EQ(take(), (Lines{"70 up"}));

    keys.x68kKey(0x70, true); // the on-screen keyboard's SHIFT and a host Shift
    keys.hidKey(kRightShift, true);
    keys.x68kKey(0x70, false);
    EXPECT_EQ(take(), (Lines{"70 down"}));
    keys.hidKey(kRightShift, false);
    EXPECT_EQ(take(), (Lines{"70 up"}));
}

TEST_F(HeldKeysTest, ReleaseAllLetsGoOfEachKeyOnce)
{
    keys.setUsLayout(true);
    keys.hidKey(kGrave, true);
    keys.setUsLayout(false);
    keys.hidKey(kLeftShift, true);
    keys.hidKey(kRightShift, true);
    keys.x68kKey(0x70, true);
    keys.x68kKey(0x35, true);
    keys.x68kKey(0x35, true);
    keys.x68kKey(0, true);   // not a key
    keys.x68kKey(200, true);
    EXPECT_EQ(take(), (Lines{"0e down", "70 down", "35 down"}));
    keys.releaseAll();
    EXPECT_EQ(take(), (Lines{"0e up", "35 up", "70 up"})); // usages first, then direct presses
    keys.releaseAll();
    keys.hidKey(kLeftShift, false);
    keys.x68kKey(0x35, false);
    EXPECT_EQ(take(), Lines{});
}

} // namespace
