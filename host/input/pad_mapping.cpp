/*
 * Holds the controller mapping's text form and its menu choices. The text is a comma-separated
 * list of SLOT=value items; parsing starts from the default mapping and overwrites the slots with
 * valid items, while formatting writes out all the slots. The menu functions number the fixed
 * actions first and the named keys after them, and pad_choice relies on pad_choice_count for its
 * range check.
 */
#include "host/input/pad_mapping.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/input/key_maps.h"

namespace {

// The order must match PadInput, since the slot number is the index. The names are also the words
// of the text form, so renaming one makes existing texts lose that item.
constexpr const char *kSlotNames[kPadSlots] = {
    "UP", "DOWN", "LEFT", "RIGHT", "A", "B", "X", "Y", "L1", "R1", "L2", "R2", "L3", "R3",
    "SELECT", "START", "LS_UP", "LS_DOWN", "LS_LEFT", "LS_RIGHT",
    "RS_UP", "RS_DOWN", "RS_LEFT", "RS_RIGHT", "LS", "RS",
};

bool isStickSlot(int slot) { return slot == kPadLs || slot == kPadRs; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The match is exact: case counts, and spaces are not trimmed.
int slotByName(std::string_view name)
{
    for (int i = 0; i < kPadSlots; ++i)
        if (name == kSlotNames[i])
            return i;
    return -1;
}

// The entry a value text gives for a slot; false leaves the slot as it was.
bool parseValue(int slot, std::string_view value, PadEntry &entry)
{
    if (value == "none") {
        entry = {kPadNone, 0};
        return true;
    }
    if (value == "mouse_left") {
        entry = {kPadMouseLeft, 0};
        return true;
    }
    if (value == "mouse_right") {
        entry = {kPadMouseRight, 0};
        return true;
    }
    if (value == "mouse_move") {
        if (!isStickSlot(slot))
            return false;
        entry = {kPadMouseMove, 0};
        return true;
    }
    constexpr std::string_view kKeyPrefix = "key:";
    // Exactly two hex digits must follow the prefix: "key:1d" gives 1 * 16 + 13 = 29, while
    // "key:80" gives 128 and is refused.
    if (value.size() == kKeyPrefix.size() + 2 && value.substr(0, kKeyPrefix.size()) == kKeyPrefix) {
        int high = hexDigit(value[4]);
        int low = hexDigit(value[5]);
        if (high < 0 || low < 0)
            return false;
        int code = high * 16 + low;
        if (code < 1 || code > 127)
            return false;
        entry = {kPadKey, uint8_t(code)};
        return true;
    }
    return false;
}

} // namespace

// Slots not set here stay kPadNone. The D-pad and left stick share key codes; PadMapper's counting
// keeps such a key down until both are let go.
PadMapping default_pad_mapping()
{
    PadMapping m{};
    m[kPadUp] = {kPadKey, 0x3C};
    m[kPadDown] = {kPadKey, 0x3E};
    m[kPadLeft] = {kPadKey, 0x3B};
    m[kPadRight] = {kPadKey, 0x3D};
    m[kPadA] = {kPadKey, 0x1D};
    m[kPadB] = {kPadKey, 0x01};
    m[kPadLsUp] = {kPadKey, 0x3C};
    m[kPadLsDown] = {kPadKey, 0x3E};
    m[kPadLsLeft] = {kPadKey, 0x3B};
    m[kPadLsRight] = {kPadKey, 0x3D};
    return m;
}

// Items without '=', with an unknown slot or with a bad value are skipped and leave the slot as it
// was. When a slot appears twice, the last valid item wins.
PadMapping parse_pad_mapping(const char *text)
{
    PadMapping m = default_pad_mapping();
    if (!text)
        return m;
    std::string_view rest(text);
    while (true) {
        size_t comma = rest.find(',');
        // For the last item comma is npos, and substr then takes all that remains.
        std::string_view item = rest.substr(0, comma);
        size_t equals = item.find('=');
        if (equals != std::string_view::npos) {
            int slot = slotByName(item.substr(0, equals));
            PadEntry entry;
            if (slot >= 0 && parseValue(slot, item.substr(equals + 1), entry))
                m[slot] = entry;
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return m;
}

int format_pad_mapping(const PadMapping &mapping, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    buffer[0] = '\0';
    long length = 0;
    for (int i = 0; i < kPadSlots; ++i) {
        // The longest value, "mouse_right", needs 12 bytes with its terminator.
        char value[16];
        switch (mapping[i].kind) {
        case kPadKey: std::snprintf(value, sizeof value, "key:%02x", unsigned(mapping[i].value)); break;
        case kPadMouseLeft: std::strcpy(value, "mouse_left"); break;
        case kPadMouseRight: std::strcpy(value, "mouse_right"); break;
        case kPadMouseMove: std::strcpy(value, "mouse_move"); break;
        default: std::strcpy(value, "none"); break;
        }
        // snprintf returns the length it wanted, so length can pass size: with size 4, "UP=key:3c"
        // makes it 9. Without this test the next size - length would be negative and turn into a
        // huge size_t.
        if (length >= size)
            return -1; // the buffer is full and already terminated
        int n = std::snprintf(buffer + length, size_t(size - length), "%s%s=%s", i ? "," : "",
                              kSlotNames[i], value);
        if (n < 0)
            return -1;
        length += n;
    }
    // Catches a last item that did not fit, which the test inside the loop no longer sees.
    return length < size ? int(length) : -1;
}

const char *pad_slot_name(int slot) { return slot >= 0 && slot < kPadSlots ? kSlotNames[slot] : ""; }

int pad_choice_count(int slot)
{
    if (slot < 0 || slot >= kPadSlots)
        return 0;
    // With 112 key names this is 115 choices, or 116 for LS and RS, which also offer mouse motion.
    return (isStickSlot(slot) ? 4 : 3) + input::kKeyNameCount;
}

// Choice 3 is mouse motion for a stick slot but the first named key for any other. A bad slot has
// a count of 0, so each n is refused with an empty entry.
PadEntry pad_choice(int slot, int n)
{
    if (n < 0 || n >= pad_choice_count(slot))
        return {};
    int base = isStickSlot(slot) ? 4 : 3;
    static constexpr PadEntry kFirst[4] = {
        {kPadNone, 0}, {kPadMouseLeft, 0}, {kPadMouseRight, 0}, {kPadMouseMove, 0}};
    if (n < base)
        return kFirst[n];
    return {kPadKey, input::key_names()[n - base].code};
}

const char *pad_mapping_display_name(PadEntry entry)
{
    switch (entry.kind) {
    case kPadKey:
        for (int i = 0; i < input::kKeyNameCount; ++i)
            if (input::key_names()[i].code == entry.value)
                return input::key_names()[i].name;
        // Reached when the code belongs to no named key.
        return "?";
    case kPadMouseLeft: return "MOUSE LEFT";
    case kPadMouseRight: return "MOUSE RIGHT";
    case kPadMouseMove: return "MOUSE MOVE";
    default: return "NONE";
    }
}
