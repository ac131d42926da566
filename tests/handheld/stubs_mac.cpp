// Stand-ins for the machine-control interface: calls recorded, a pad mapping kept over the
// pad mapper's names and choices.
#include <cstring>

#include "host/input/pad_mapping.h"
#include "host/mac/mac.h"
#include "tests/handheld/stubs.h"

namespace {

PadMapping &mapping()
{
    // Lives outside World and so survives stub::reset(). A test that changes the mapping restores
    // it with reset_pad_mapping().
    static PadMapping current = default_pad_mapping();
    return current;
}

} // namespace

void stub::reset_pad_mapping() { mapping() = default_pad_mapping(); }

namespace {

void record(const std::string &text) { stub::world().calls.push_back(text); }
// Makes a null path or text visible in the record as "null", where an empty one leaves nothing
// after the space.
std::string show(const char *text) { return text ? text : "null"; }
std::string number(long long value) { return std::to_string(value); }
// Guards each use of a slot as an index into the mapping or as an argument to the pad mapper.
bool validSlot(int slot) { return slot >= 0 && slot < kPadSlots; }

} // namespace

extern "C" {

void mac_reset(void) { record("mac_reset"); }
void mac_nmi(void) { record("mac_nmi"); }
void mac_x68k_key(int code, int down) { record("mac_x68k_key " + number(code) + " " + number(down)); }
void mac_set_boot_device(int device) { record("mac_set_boot_device " + number(device)); }
void mac_set_cpu_mhz(int mhz) { record("mac_set_cpu_mhz " + number(mhz)); }
void mac_set_no_wait(int on) { record("mac_set_no_wait " + number(on)); }
void mac_set_ram_mb(int mb) { record("mac_set_ram_mb " + number(mb)); }
void mac_set_fd_fast(int on) { record("mac_set_fd_fast " + number(on)); }
void mac_set_fd_wait(int mode) { record("mac_set_fd_wait " + number(mode)); }
void mac_set_layout_jis(int jis) { record("mac_set_layout_jis " + number(jis)); }
void mac_pad_set_mode(int mode) { record("mac_pad_set_mode " + number(mode)); }
void mac_pad_release_all(void) { record("mac_pad_release_all"); }
// Inserting reports 0 whatever the path, and no file is opened. Drive 1 with a null path is
// recorded as "mac_insert_fd 1 null".
int mac_insert_fd(int drive, const char *path)
{
    record("mac_insert_fd " + number(drive) + " " + show(path));
    return 0;
}
int mac_insert_hd(int unit, const char *path)
{
    record("mac_insert_hd " + number(unit) + " " + show(path));
    return 0;
}
int mac_insert_scsi(int id, const char *path)
{
    record("mac_insert_scsi " + number(id) + " " + show(path));
    return 0;
}
// Answers -1 without leaving a record, so a launch cannot be found in the calls.
int mac_launch(const char *, const char *, const char *, const char *, int) { return -1; }
int mac_disk_slot_holding(const char *, int) { return -1; }
uint32_t mac_write_back_failures(void) { return 0; }
uint32_t mac_get_stats(mac_stats *stats)
{
    *stats = mac_stats{};
    return 0;
}

const char *mac_pad_slot_name(int slot) { return validSlot(slot) ? pad_slot_name(slot) : ""; }
int mac_pad_choice_count(int slot) { return validSlot(slot) ? pad_choice_count(slot) : 0; }
// Tells two kinds of bad input apart: an unknown slot gives an empty name, while a choice outside
// the list of a valid slot gives "NONE".
const char *mac_pad_choice_name(int slot, int n)
{
    if (!validSlot(slot))
        return "";
    if (n < 0 || n >= pad_choice_count(slot))
        return "NONE";
    return pad_mapping_display_name(pad_choice(slot, n));
}
// Names what the slot is mapped to at this moment, so it follows mac_pad_choose() and
// mac_pad_set_mapping().
const char *mac_pad_mapping_name(int slot)
{
    return validSlot(slot) ? pad_mapping_display_name(mapping()[size_t(slot)]) : "";
}
void mac_pad_choose(int slot, int n)
{
    // Recorded before the range checks, so a call with a bad slot or choice shows up in the list
    // although the mapping stays as it was.
    record("mac_pad_choose " + number(slot) + " " + number(n));
    if (validSlot(slot) && n >= 0 && n < pad_choice_count(slot))
        mapping()[size_t(slot)] = pad_choice(slot, n);
}
void mac_pad_set_mapping(const char *text)
{
    record("mac_pad_set_mapping " + show(text));
    // Null and empty text both reach the parser as nullptr, and its result replaces the whole
    // mapping, not single slots.
    mapping() = parse_pad_mapping(text && text[0] ? text : nullptr);
}
int mac_pad_get_mapping(char *buffer, int size)
{
    // With mapping_fits cleared, the call fails as if the buffer were too small and leaves the
    // buffer untouched, whatever its real size.
    if (!stub::world().mapping_fits)
        return -1;
    return format_pad_mapping(mapping(), buffer, size);
}

} // extern "C"
