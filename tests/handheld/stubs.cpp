#include "tests/handheld/stubs.h"

#include <cstring>

#include "host/input/pad_mapping.h"
#include "host/mac/mac.h"
#include "ui/desktop_seams.h"
#include "ui/handheld_seams.h"

namespace stub {

World &world()
{
    static World state;
    return state;
}

namespace {

PadMapping &mapping()
{
    static PadMapping current = default_pad_mapping();
    return current;
}

} // namespace

void reset()
{
    world() = World{};
    mapping() = default_pad_mapping();
}

std::vector<std::string> calls_starting(const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &call : world().calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    return found;
}

} // namespace stub

namespace {

void record(const std::string &text) { stub::world().calls.push_back(text); }
std::string show(const char *text) { return text ? text : "null"; }
std::string number(long long value) { return std::to_string(value); }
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
int mac_launch(const char *, const char *, const char *, const char *, int) { return -1; }
uint32_t mac_get_stats(mac_stats *stats)
{
    *stats = mac_stats{};
    return 0;
}

const char *mac_pad_slot_name(int slot) { return validSlot(slot) ? pad_slot_name(slot) : ""; }
int mac_pad_choice_count(int slot) { return validSlot(slot) ? pad_choice_count(slot) : 0; }
const char *mac_pad_choice_name(int slot, int n)
{
    if (!validSlot(slot))
        return "";
    if (n < 0 || n >= pad_choice_count(slot))
        return "NONE";
    return pad_mapping_display_name(pad_choice(slot, n));
}
const char *mac_pad_mapping_name(int slot)
{
    return validSlot(slot) ? pad_mapping_display_name(stub::mapping()[size_t(slot)]) : "";
}
void mac_pad_choose(int slot, int n)
{
    record("mac_pad_choose " + number(slot) + " " + number(n));
    if (validSlot(slot) && n >= 0 && n < pad_choice_count(slot))
        stub::mapping()[size_t(slot)] = pad_choice(slot, n);
}
void mac_pad_set_mapping(const char *text)
{
    record("mac_pad_set_mapping " + show(text));
    stub::mapping() = parse_pad_mapping(text && text[0] ? text : nullptr);
}
int mac_pad_get_mapping(char *buffer, int size)
{
    if (!stub::world().mapping_fits)
        return -1;
    return format_pad_mapping(stub::mapping(), buffer, size);
}

} // extern "C"

bool machine_started() { return true; }
const char *restart_machine() { return nullptr; }
void toggle_full_screen() {}
bool full_screen_enabled() { return false; }
void request_window_close() { record("request_window_close"); }
void *panel_texture_update(const uint16_t *, int32_t, int32_t) { return nullptr; }
bool mouse_mode_enabled() { return false; }
void set_mouse_mode(bool) {}
int connected_pad_count() { return 0; }
const char *pad_display_name() { return "GAME CONTROLLER"; }

void synth_set_kind(int32_t kind) { record("synth_set_kind " + number(kind)); }
void synth_set_volume_db(int32_t db) { record("synth_set_volume_db " + number(db)); }
void synth_select_soundfont(int32_t index) { record("synth_select_soundfont " + number(index)); }
void synth_select_card(int32_t index) { record("synth_select_card " + number(index)); }
const char *synth_kind_name(int32_t kind)
{
    static const char *const names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    return kind >= 0 && kind <= 4 ? names[kind] : "";
}
bool synth_has_cm64() { return false; }
int32_t synth_active_kind() { return 0; }
int32_t synth_loading_kind() { return 0; }
uint32_t synth_midi_in_count() { return 0; }
const char *synth_status_text() { return ""; }
bool synth_folder_exists(int32_t) { return false; }
int32_t synth_soundfont_count() { return 0; }
int32_t synth_card_count() { return 0; }
const char *synth_soundfont_name(int32_t) { return ""; }
const char *synth_card_name(int32_t) { return ""; }
int32_t synth_render_panel(uint16_t *, int32_t, int32_t) { return 0; }

std::mutex rom_import_mutex;
bool rom_import_finished = false;
void roms_section() {}
void update_check_now(int64_t) { record("update_check_now"); }
void update_window(Settings &, bool) {}

bool update_notice_visible() { return stub::world().update_notice; }
void update_dismiss(Settings &)
{
    record("update_dismiss");
    stub::world().update_notice = false;
}
int rom_folder_file_count(const std::string &name)
{
    auto found = stub::world().folder_counts.find(name);
    return found == stub::world().folder_counts.end() ? 0 : found->second;
}
