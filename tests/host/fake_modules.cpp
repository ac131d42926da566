// The input mappers and the sound-module host as recorders.
#include <atomic>
#include <string>

#include "host/input/key_maps.h"
#include "host/input/pad_mapper.h"
#include "host/synth/synth_host.h"
#include "tests/host/fakes.h"

namespace {

// Atomic, because a test may set these while host code reads them on another thread.
std::atomic<int> padMode{0};
std::atomic<uint64_t> lastLoud{0};

} // namespace

namespace fake {

// Changes the mode without recording a call, the way a switch made on the controller itself would.
// pad_mapper_set_mode does record one.
void setPadMapperMode(int mode) { padMode.store(mode); }
void setLastLoudTime(uint64_t us) { lastLoud.store(us); }

} // namespace fake

// A few keys: A (04h), F12 (45h), grave (35h, US only).
uint8_t hid_to_x68k_key(int usage, bool us_layout)
{
    // 0 means no key. 1Eh appears in the recorded calls as 30 and 0Eh as 14, while FFh lies above
    // the codes 1 to 127 that the keyboard takes.
    switch (usage) {
    case 0x04: return 0x1E;
    case 0x45: return 0xFF;
    case 0x35: return us_layout ? 0x0E : 0;
    default: return 0;
    }
}

bool ascii_to_x68k_key(int character, uint8_t *code, bool *shift)
{
    // Any other character returns false and leaves both outputs untouched. Upper and lower case
    // give the same key and differ only in 'shift'.
    if (character != 'a' && character != 'A')
        return false;
    *code = 0x1E;
    *shift = character == 'A';
    return true;
}

PadMapping default_pad_mapping()
{
    PadMapping mapping{};
    // Slot 0 gets key 3Ch, shown as "1:60" in the recorded calls; the other slots stay at 0:0.
    mapping[0] = PadEntry{1, 0x3C};
    return mapping;
}

PadMapping parse_pad_mapping(const char *text)
{
    PadMapping mapping = default_pad_mapping();
    // The one text that is understood. Null and anything else give the default mapping.
    if (text && std::string(text) == "UP=none")
        mapping[0] = PadEntry{};
    return mapping;
}

int format_pad_mapping(const PadMapping &mapping, char *buffer, int size)
{
    // The text depends only on the kind of slot 0; its value and the other slots do not show.
    std::string text = mapping[0].kind == 1 ? "UP=key:3c" : "UP=none";
    // "UP=key:3c" has 9 characters and needs 10 bytes with the terminator, so a size of 9 gives -1
    // and leaves the buffer alone.
    if (!buffer || size <= int(text.size()))
        return -1;
    // std::string::copy adds no terminator, so the next line writes it.
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return int(text.size());
}

const char *pad_slot_name(int slot) { return slot == 0 ? "UP" : "OTHER"; }
int pad_choice_count(int slot) { return slot >= 0 && slot < 26 ? 115 : 0; }
// Choice 0 is "none" and choice n is key n, so choosing 7 is recorded as "1:7".
PadEntry pad_choice(int, int n) { return n == 0 ? PadEntry{} : PadEntry{1, uint8_t(n)}; }
const char *pad_mapping_display_name(PadEntry entry) { return entry.kind == 1 ? "KEY" : "NONE"; }

void pad_mapper_init(input::PadSink *) {}
void pad_mapper_button(int pad, int in, bool down)
{
    fake::record("pad_button " + std::to_string(pad) + " " + std::to_string(in) + " " + std::to_string(down));
}
// Does nothing and records nothing, like the other empty functions here, so calls to it do not
// disturb the expected lists.
void pad_mapper_input(int, int, bool) {}
void pad_mapper_stick(int pad, int stick, float, float)
{
    fake::record("pad_stick " + std::to_string(pad) + " " + std::to_string(stick));
}
void pad_mapper_hat(int, float, float) {}
void pad_mapper_trigger(int, int, float) {}
void pad_mapper_tick(double) {}
void pad_mapper_set_mapping(const PadMapping &mapping)
{
    // Writes only slots 0 and 3 as kind:value pairs. A change to another slot would not show in
    // the recorded calls.
    fake::record("pad_set_mapping " + std::to_string(mapping[0].kind) + ":" + std::to_string(mapping[0].value) +
                 " " + std::to_string(mapping[3].kind) + ":" + std::to_string(mapping[3].value));
}
void pad_mapper_set_mode(int mode)
{
    padMode.store(mode);
    fake::record("pad_set_mode " + std::to_string(mode));
}
int pad_mapper_mode() { return padMode.load(); }
void pad_mapper_release() {}
void pad_mapper_release_all() { fake::record("pad_release_all"); }

void touch_down(int, float, float, double) {}
void touch_move(int, float, float, double) {}
void touch_up(int, double) {}
void touch_tick(double) {}
void touch_clear() { fake::record("touch_clear"); }

void synth_midi_out(const uint8_t *, int32_t) {}
void synth_start() { fake::record("synth_start"); }
void synth_stop() { fake::record("synth_stop"); }
uint64_t synth_last_loud_time() { return lastLoud.load(); }
void synth_set_rom_folder(const char *folder) { fake::record(std::string("synth_set_rom_folder ") + (folder ? folder : "")); }
