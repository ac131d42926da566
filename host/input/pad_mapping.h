// The pad mapping: what each of the 26 controller inputs does in keyboard mode, its text form
// and the names and choices the menus show.
#pragma once

#include <array>
#include <cstdint>

constexpr int kPadSlots = 26;

// Slot indices.
enum PadInput : int {
    kPadUp, kPadDown, kPadLeft, kPadRight, kPadA, kPadB, kPadX, kPadY,
    kPadL1, kPadR1, kPadL2, kPadR2, kPadL3, kPadR3, kPadSelect, kPadStart,
    kPadLsUp, kPadLsDown, kPadLsLeft, kPadLsRight, kPadRsUp, kPadRsDown, kPadRsLeft, kPadRsRight,
    kPadLs, kPadRs,
};

enum PadKind : uint8_t {
    kPadNone = 0,
    kPadKey = 1,        // value: X68000 key code 1-127
    kPadMouseLeft = 2,
    kPadMouseRight = 3,
    kPadMouseMove = 4,  // LS and RS only
};

struct PadEntry {
    uint8_t kind = 0;
    uint8_t value = 0;
    bool operator==(const PadEntry &) const = default;
};

using PadMapping = std::array<PadEntry, kPadSlots>;

PadMapping default_pad_mapping();
// The default mapping changed by the items of 'text' (null: unchanged).
PadMapping parse_pad_mapping(const char *text);
// Length of the text, or -1 when it and its terminator do not fit in 'size'.
int format_pad_mapping(const PadMapping &mapping, char *buffer, int size);

const char *pad_slot_name(int slot);
int pad_choice_count(int slot);
PadEntry pad_choice(int slot, int n);
const char *pad_mapping_display_name(PadEntry entry);
