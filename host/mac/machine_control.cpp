// The mac_ calls: checks and copies at once, the machine's part queued as commands.
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "host/state/run_state.h"
#include "host/input/key_maps.h"
#include "host/input/held_keys.h"
#include "host/input/pad_mapper.h"
#include "host/mac/command_queue.h"
#include "host/mac/disk_slots.h"
#include "host/state/control_flags.h"
#include "host/mac/mac.h"
#include "machine/x68k.h"

namespace mac {

namespace {

constexpr int kShiftKey = 0x70;

// The user interface's copy of the pad mapping.
struct MappingCopy {
    // Guards mapping, which is read and changed by the calls below without waiting for the
    // emulation thread. The mapper has its own mapping, updated by queued commands.
    std::mutex mutex;
    PadMapping mapping = default_pad_mapping();
};

MappingCopy &mappingCopy()
{
    static MappingCopy copy;
    return copy;
}

bool validSlot(int slot) { return slot >= 0 && slot < kPadSlots; }

// Publishes the mapper's mode, as 0 or 1, for mac_pad_get_mode to read from any thread. It must
// run on the thread that owns the mapper, after whatever may have changed the mode.
void syncPadMode() { control_flags().pad_mode.store(pad_mapper_mode() != 0 ? 1 : 0); }

} // namespace

void reset_input_state()
{
    // These calls touch the input state directly rather than through the queue, so they would race
    // with a running emulation thread.
    input::host_keys().clear();
    pad_mapper_release_all();
    touch_clear();
    syncPadMode();
}

void core_midi(int kind)
{
    // Kinds 2 and 3 trade places: kind 2 gives device number 3 and kind 3 gives 2. A kind outside
    // 0-4 falls back to 0.
    static constexpr int kNumbers[5] = {0, 1, 3, 2, 4};
    int number = kind >= 0 && kind <= 4 ? kNumbers[kind] : 0;
    post_command([number] { x68k_set_midi_kind(number); });
}

} // namespace mac

using mac::post_command;
using mac::post_input;

extern "C" {

void mac_hid_key(int usage, int down)
{
    // HID usages 0xE3 and 0xE7 are the left and right GUI keys, the Command keys on a Mac; they
    // stay with the host.
    if (usage == 0xE3 || usage == 0xE7)
        return;
    bool state = down != 0;
    post_input([usage, state] { input::host_keys().hidKey(usage, state); });
}

void mac_release_all_keys(void)
{
    post_input([] { input::host_keys().releaseAll(); });
}

void mac_x68k_key(int code, int down)
{
    // Only the low byte counts, read as signed: 0 and 0x80-0xFF are dropped, 0x01-0x7F go through.
    if (int8_t(code & 0xFF) <= 0)
        return;
    int key = code & 0x7F;
    bool state = down != 0;
    post_input([key, state] { input::host_keys().x68kKey(key, state); });
}

int mac_type_char(int character)
{
    uint8_t code = 0;
    bool shift = false;
    // A character without a key is refused here, before anything is queued.
    if (!ascii_to_x68k_key(character, &code, &shift))
        return -1;
    // The whole stroke is one command, so no other queued input can slip in between shift and the
    // key. Shift goes down first and up last, so that it covers both the press and the release.
    post_input([code, shift] {
        if (shift)
            x68k_key(mac::kShiftKey, 1);
        x68k_key(code, 1);
        x68k_key(code, 0);
        if (shift)
            x68k_key(mac::kShiftKey, 0);
    });
    return 0;
}

void mac_touch_down(int id, float x, float y, double time)
{
    post_input([=] { touch_down(id, x, y, time); });
}

void mac_touch_move(int id, float x, float y, double time)
{
    post_input([=] { touch_move(id, x, y, time); });
}

void mac_touch_up(int id, double time)
{
    post_input([=] { touch_up(id, time); });
}

void mac_touch_cancel(void)
{
    // Clearing ends the gesture without the tap check in up, so a cancelled touch does not click.
    post_input([] { touch_clear(); });
}

void mac_set_layout_jis(int jis)
{
    bool us = jis == 0;
    // A setting and not input, so it is queued even while the machine is stopped.
    post_command([us] { input::host_keys().setUsLayout(us); });
}

void mac_mouse(int dx, int dy, int left, int right)
{
    post_input([=] { x68k_mouse(dx, dy, left, right); });
}

void mac_joypad(int port, int bits)
{
    post_input([=] { x68k_joypad(port, bits); });
}

const char *mac_pad_slot_name(int slot)
{
    return mac::validSlot(slot) ? pad_slot_name(slot) : "";
}

void mac_pad_button(int pad, int input, int down)
{
    if (input > 25)
        return;
    bool state = down != 0;
    // The mode is published in the same command, right after the button, so a mode change made by
    // the button is visible to the front end.
    post_input([=] {
        pad_mapper_button(pad, input, state);
        mac::syncPadMode();
    });
}

void mac_pad_stick(int pad, int stick, float x, float y)
{
    post_input([=] { pad_mapper_stick(pad, stick, x, y); });
}

void mac_pad_set_mapping(const char *text)
{
    // Null and empty text are treated alike: the parser gets null for both.
    PadMapping mapping = parse_pad_mapping(text && text[0] ? text : nullptr);
    {
        // The copy changes at once, so mac_pad_get_mapping returns the new mapping even before the
        // emulation thread has taken it over. The lock is released before posting.
        auto &copy = mac::mappingCopy();
        std::lock_guard<std::mutex> lock(copy.mutex);
        copy.mapping = mapping;
    }
    post_command([mapping] { pad_mapper_set_mapping(mapping); });
}

int mac_pad_get_mapping(char *buffer, int size)
{
    auto &copy = mac::mappingCopy();
    std::lock_guard<std::mutex> lock(copy.mutex);
    return format_pad_mapping(copy.mapping, buffer, size);
}

void mac_pad_set_mode(int mode)
{
    int value = mode != 0 ? 1 : 0;
    // Stored right away so that a read straight after returns the new mode; the command then sets
    // the mapper and publishes the mode it really has.
    mac::control_flags().pad_mode.store(value);
    post_command([value] {
        pad_mapper_set_mode(value);
        mac::syncPadMode();
    });
}

int mac_pad_get_mode(void) { return mac::control_flags().pad_mode.load(); }

void mac_pad_hat(int pad, float x, float y)
{
    post_input([=] { pad_mapper_hat(pad, x, y); });
}

void mac_pad_trigger(int pad, int trigger, float value)
{
    post_input([=] { pad_mapper_trigger(pad, trigger, value); });
}

void mac_pad_release_all(void)
{
    post_input([] { pad_mapper_release_all(); });
}

int mac_pad_choice_count(int slot)
{
    return mac::validSlot(slot) ? pad_choice_count(slot) : 0;
}

const char *mac_pad_choice_name(int slot, int n)
{
    if (!mac::validSlot(slot))
        return "";
    // A bad choice in a valid slot reads "NONE", while a bad slot gives an empty string.
    if (n < 0 || n >= pad_choice_count(slot))
        return "NONE";
    return pad_mapping_display_name(pad_choice(slot, n));
}

void mac_pad_choose(int slot, int n)
{
    if (!mac::validSlot(slot) || n < 0 || n >= pad_choice_count(slot))
        return;
    PadMapping mapping;
    {
        auto &copy = mac::mappingCopy();
        std::lock_guard<std::mutex> lock(copy.mutex);
        // One slot changes, but the mapper takes a complete mapping, so the full copy is made
        // under the same lock and sent.
        copy.mapping[size_t(slot)] = pad_choice(slot, n);
        mapping = copy.mapping;
    }
    post_command([mapping] { pad_mapper_set_mapping(mapping); });
}

const char *mac_pad_mapping_name(int slot)
{
    if (!mac::validSlot(slot))
        return "";
    auto &copy = mac::mappingCopy();
    std::lock_guard<std::mutex> lock(copy.mutex);
    return pad_mapping_display_name(copy.mapping[size_t(slot)]);
}

// A path that can be inserted into the slot: usable, and not the file of another slot.
static bool insertable(const char *path, int disk_slot)
{
    // This is an early answer from the last noted slot paths, which may lag behind commands still
    // queued; the queued insert checks again against the machine. A null path, an eject, skips the
    // search for another holder.
    return mac_path_usable(path) && (!path || mac::slot_holding(path, disk_slot) < 0);
}

int mac_insert_fd(int drive, const char *path)
{
    if (!insertable(path, drive))
        return -1;
    // A return of 0 means queued, not inserted. A refusal by the machine shows up later through
    // the slot refusals.
    post_command(mac::with_path(path, &x68k_fd_insert, drive, drive));
    return 0;
}

int mac_insert_hd(int unit, const char *path)
{
    // Unit numbers become disk slots by an offset of 2, so unit 1 is slot 3; the machine call
    // still gets the plain unit.
    if (!insertable(path, 2 + unit))
        return -1;
    post_command(mac::with_path(path, &x68k_hd_set, unit, 2 + unit));
    return 0;
}

int mac_insert_scsi(int id, const char *path)
{
    // SCSI IDs start at disk slot 4, so ID 2 is slot 6.
    if (!insertable(path, 4 + id))
        return -1;
    post_command(mac::with_path(path, &x68k_scsi_set, id, 4 + id));
    return 0;
}

int mac_disk_slot_holding(const char *path, int slot) { return path ? mac::slot_holding(path, slot) : -1; }

int mac_launch(const char *fd0, const char *fd1, const char *hd0, const char *scsi0, int scsi_boot)
{
    // All paths are checked before anything is queued, so one unusable path leaves the machine as
    // it was. Whether a file is already in another slot is settled later, in the command.
    for (const char *path : {fd0, fd1, hd0, scsi0}) {
        if (path && !mac_path_usable(path))
            return -1;
    }
    // The strings own copies for the command to keep; an empty one stands for a path not given.
    std::string f0 = fd0 ? fd0 : "", f1 = fd1 ? fd1 : "", h0 = hd0 ? hd0 : "", s0 = scsi0 ? scsi0 : "";
    int boot = scsi_boot != 0 ? 0 : -1;
    // One command does it all, so no other command runs between the disk changes and the reset.
    post_command([f0, f1, h0, s0, boot] {
        // Drive 1's disk is replaced too: when it is the file for drive 0, it leaves first.
        if (!f0.empty() && mac::machine_slot_holding(f0.c_str(), 0) == 1)
            x68k_fd_insert(1, nullptr);
        // An empty path becomes null, which ejects. Both drives go through this, so a launch
        // without fd1 empties drive 1.
        auto insert = [](const std::string &path, int (*into)(int, const char *), int slot, int disk_slot) {
            mac::insert_unless_held(path.empty() ? nullptr : path.c_str(), into, slot, disk_slot);
        };
        insert(f0, &x68k_fd_insert, 0, 0);
        insert(f1, &x68k_fd_insert, 1, 1);
        // Unlike the floppies, a hard disk or SCSI disk that is not given stays in place.
        if (!h0.empty())
            insert(h0, &x68k_hd_set, 0, 2);
        if (!s0.empty())
            insert(s0, &x68k_scsi_set, 0, 4);
        mac::note_slot_files();
        // The boot device is set before the reset so that it is already in place when the machine
        // restarts.
        x68k_set_boot_device(boot);
        x68k_power_reset();
    });
    return 0;
}

// Comparing this with the executed count tells whether posted work has run. Input dropped while
// the machine is stopped is in neither count.
uint32_t mac_queued_count(void) { return mac::command_queue().queued(); }
uint32_t mac_executed_count(void) { return mac::command_queue().executed(); }

void mac_set_boot_device(int device)
{
    post_command([device] { x68k_set_boot_device(device); });
}

void mac_reset(void)
{
    post_command([] { x68k_power_reset(); });
}

void mac_nmi(void)
{
    // Posted as input, so an NMI is dropped while the machine is stopped, whereas a reset stays
    // queued.
    post_input([] { x68k_nmi(); });
}

void mac_set_cpu_mhz(int mhz)
{
    post_command([mhz] { x68k_set_cpu_mhz(mhz); });
}

void mac_set_ram_mb(int megabytes)
{
    post_command([megabytes] {
        // Zero asks for the default, set to 8 MB through a separate call; other values are passed
        // on as they are.
        if (megabytes == 0)
            x68k_default_ram_mb(8);
        else
            x68k_set_ram_mb(megabytes);
    });
}

// Set directly by the calling thread, so it does not wait for the next drain.
void mac_set_fd_fast(int on)
{
    // A sequentially consistent exchange: the store with a full fence.
    mac::control_flags().fd_fast.exchange(on != 0);
}

// The flag stands alone: relaxed order is enough as long as no other data is published through it.
void mac_set_no_wait(int on) { mac::control_flags().no_wait.store(on != 0, std::memory_order_relaxed); }

void mac_set_fd_wait(int mode)
{
    post_command([mode] { x68k_set_fd_wait(mode); });
}

} // extern "C"
