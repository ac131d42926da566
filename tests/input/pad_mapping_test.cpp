/*
 * Checks how a pad mapping is turned into text and back, and how the choices for each slot are
 * numbered and named. Parsing starts from the default mapping and changes just the slots whose
 * items it can read, so a bad item shows up as an unchanged default. Formatting writes all slots
 * in slot order, which makes the text comparable as a whole and lets the round trip restore slots
 * that differ from the default.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/input/pad_mapping.h"

namespace {

// All 26 slots in slot order, with "none" written out. It is 275 characters long without the
// terminator, the length on which the buffer size test relies.
constexpr const char *kDefaultText =
    "UP=key:3c,DOWN=key:3e,LEFT=key:3b,RIGHT=key:3d,A=key:1d,B=key:01,X=none,Y=none,L1=none,"
    "R1=none,L2=none,R2=none,L3=none,R3=none,SELECT=none,START=none,LS_UP=key:3c,"
    "LS_DOWN=key:3e,LS_LEFT=key:3b,LS_RIGHT=key:3d,RS_UP=none,RS_DOWN=none,RS_LEFT=none,"
    "RS_RIGHT=none,LS=none,RS=none";

std::string format(const PadMapping &m)
{
    char buffer[512];
    int n = format_pad_mapping(m, buffer, sizeof buffer);
    EXPECT_GE(n, 0);
    // A failed format gives an empty string, so -1 never becomes a huge length.
    return std::string(buffer, n < 0 ? 0 : size_t(n));
}

TEST(PadMapping, DefaultText)
{
    EXPECT_EQ(std::strlen(kDefaultText), 275u);
    EXPECT_EQ(format(default_pad_mapping()), kDefaultText);
    EXPECT_EQ(parse_pad_mapping(nullptr), default_pad_mapping());
    EXPECT_EQ(parse_pad_mapping(""), default_pad_mapping());
}

TEST(PadMapping, BufferMustHoldTheTerminator)
{
    char buffer[300];
    // Fills the buffer with non-zero bytes, so strlen can stop only at a terminator the formatter
    // wrote.
    std::memset(buffer, 'x', sizeof buffer);
    // 275 bytes leave room for 274 characters and the terminator, one short of the full text. The
    // cut can therefore fall inside an item.
    EXPECT_EQ(format_pad_mapping(default_pad_mapping(), buffer, 275), -1);
    EXPECT_EQ(std::strlen(buffer), 274u); // truncated, terminated
    EXPECT_EQ(format_pad_mapping(default_pad_mapping(), buffer, 276), 275);
    EXPECT_STREQ(buffer, kDefaultText);
    EXPECT_EQ(format_pad_mapping(default_pad_mapping(), buffer, 10), -1);
    EXPECT_STREQ(buffer, "UP=key:3c");
    EXPECT_EQ(format_pad_mapping(default_pad_mapping(), buffer, 0), -1);
    EXPECT_EQ(format_pad_mapping(default_pad_mapping(), nullptr, 300), -1);
}

TEST(PadMapping, ParseSkipsWhatItCannotRead)
{
    // Key codes 80 and 00 are outside 01 to 7f, and Q is no slot. X and Y keep their default,
    // none.
    PadMapping m = parse_pad_mapping(
        "A=key:1e,B=mouse_left,LS=mouse_move,RS=mouse_move,X=key:80,Y=key:00,Q=none");
    PadMapping want = default_pad_mapping();
    want[kPadA] = {kPadKey, 0x1E};
    want[kPadB] = {kPadMouseLeft, 0};
    want[kPadLs] = {kPadMouseMove, 0};
    want[kPadRs] = {kPadMouseMove, 0};
    EXPECT_EQ(m, want);

    struct Case {
        const char *text;
        int slot;
        PadEntry entry;
    };
    // For UP, an expected 0x3C means the item was rejected, as that is its default. R2 and RS_UP
    // default to none, so there a rejected item leaves none.
    const Case cases[] = {
        {"UP=mouse_move", kPadUp, {kPadKey, 0x3C}},       // mouse move is for the sticks only
        {"up=none", kPadUp, {kPadKey, 0x3C}},             // names are case-sensitive
        {"UP=none", kPadUp, {kPadNone, 0}},
        {"UP=key:7f", kPadUp, {kPadKey, 0x7F}},
        {"UP=key:7F", kPadUp, {kPadKey, 0x7F}},
        {"UP=key:3", kPadUp, {kPadKey, 0x3C}},            // exactly two digits
        {"UP=key:123", kPadUp, {kPadKey, 0x3C}},
        {"UP=key:g1", kPadUp, {kPadKey, 0x3C}},
        {"UP=key:+1", kPadUp, {kPadKey, 0x3C}},
        {"UP=Mouse_left", kPadUp, {kPadKey, 0x3C}},
        {"UP", kPadUp, {kPadKey, 0x3C}},                  // no "=": skipped
        {"UP=none,UP=key:20", kPadUp, {kPadKey, 0x20}},   // the later item wins
        {",,R2=mouse_right,", kPadR2, {kPadMouseRight, 0}},
        {"R2=mouse_right=x", kPadR2, {kPadNone, 0}},
        {"RS_UP=key:01", kPadRsUp, {kPadKey, 0x01}},
        {"RS_UP =key:01", kPadRsUp, {kPadNone, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_pad_mapping(c.text)[c.slot], c.entry) << c.text;
}

TEST(PadMapping, TextRoundTrip)
{
    PadMapping m{};
    for (int slot = 0; slot < kPadSlots; ++slot) {
        // Slot 1 takes choice 7, and slot 17 takes 119 % 115 = 4. No slot lands on choice 1 or 2,
        // so the mouse buttons are set by hand below.
        int n = (slot * 7) % pad_choice_count(slot); // every kind, many keys
        m[slot] = pad_choice(slot, n);
    }
    m[kPadLs] = {kPadMouseMove, 0};
    m[kPadX] = {kPadMouseLeft, 0};
    m[kPadY] = {kPadMouseRight, 0};
    std::string text = format(m);
    // Slot 0 is none here but key:3c by default, so this fails if the formatter leaves out empty
    // slots.
    EXPECT_EQ(parse_pad_mapping(text.c_str()), m);
    EXPECT_EQ(format(parse_pad_mapping(text.c_str())), text);
}

TEST(PadMapping, ChoicesAndNames)
{
    EXPECT_STREQ(pad_slot_name(0), "UP");
    EXPECT_STREQ(pad_slot_name(25), "RS");
    EXPECT_STREQ(pad_slot_name(26), "");
    EXPECT_STREQ(pad_slot_name(-1), "");
    // None, two mouse buttons and 112 named keys make 115. The two stick slots, 24 and 25, also
    // offer mouse move as choice 3, which moves their keys up by one.
    EXPECT_EQ(pad_choice_count(0), 115);
    EXPECT_EQ(pad_choice_count(24), 116);
    EXPECT_EQ(pad_choice_count(25), 116);
    EXPECT_EQ(pad_choice_count(26), 0);

    EXPECT_EQ(pad_choice(0, 0), (PadEntry{kPadNone, 0}));
    EXPECT_EQ(pad_choice(0, 1), (PadEntry{kPadMouseLeft, 0}));
    EXPECT_EQ(pad_choice(0, 2), (PadEntry{kPadMouseRight, 0}));
    EXPECT_EQ(pad_choice(0, 3), (PadEntry{kPadKey, 0x01}));
    EXPECT_EQ(pad_choice(0, 114), (PadEntry{kPadKey, 0x73}));
    EXPECT_EQ(pad_choice(0, 115), (PadEntry{}));
    EXPECT_EQ(pad_choice(24, 3), (PadEntry{kPadMouseMove, 0}));
    EXPECT_EQ(pad_choice(24, 4), (PadEntry{kPadKey, 0x01}));
    EXPECT_EQ(pad_choice(24, 115), (PadEntry{kPadKey, 0x73}));
    EXPECT_EQ(pad_choice(0, -1), (PadEntry{}));
    EXPECT_EQ(pad_choice(26, 5), (PadEntry{}));

    EXPECT_STREQ(pad_mapping_display_name({kPadKey, 0x1D}), "RETURN");
    EXPECT_STREQ(pad_mapping_display_name({kPadKey, 0x31}), ",");
    // A code without a name shows as "?", while an unknown kind, such as 9 below, shows as NONE.
    EXPECT_STREQ(pad_mapping_display_name({kPadKey, 0x6D}), "?");
    EXPECT_STREQ(pad_mapping_display_name({kPadMouseLeft, 0}), "MOUSE LEFT");
    EXPECT_STREQ(pad_mapping_display_name({kPadMouseRight, 0}), "MOUSE RIGHT");
    EXPECT_STREQ(pad_mapping_display_name({kPadMouseMove, 0}), "MOUSE MOVE");
    EXPECT_STREQ(pad_mapping_display_name({kPadNone, 0}), "NONE");
    EXPECT_STREQ(pad_mapping_display_name({9, 0}), "NONE");
}

} // namespace
