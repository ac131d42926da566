#include "tests/ui/fakes.h"

#include <cstring>

#include "host/mac/mac.h"
#include "ui/desktop_seams.h"

namespace fake {

std::vector<std::string> &calls()
{
    static std::vector<std::string> list;
    return list;
}

World &world()
{
    static World state;
    return state;
}

void reset()
{
    calls().clear();
    world() = World{};
}

} // namespace fake

namespace {

void record(const std::string &text) { fake::calls().push_back(text); }
std::string show(const char *path) { return path ? path : "null"; }
bool refused(const char *path) { return path && fake::world().refused.count(path); }

int insert(const char *what, int index, const char *path)
{
    record(std::string(what) + " " + std::to_string(index) + " " + show(path));
    return refused(path) ? -1 : 0;
}

const std::string &nameAt(const std::vector<std::string> &names, int32_t index)
{
    static const std::string empty;
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : empty;
}

} // namespace

extern "C" {

void mac_reset(void) { record("mac_reset"); }
void mac_nmi(void) { record("mac_nmi"); }
void mac_set_boot_device(int device) { record("mac_set_boot_device " + std::to_string(device)); }
void mac_set_cpu_mhz(int mhz) { record("mac_set_cpu_mhz " + std::to_string(mhz)); }
void mac_set_no_wait(int on) { record("mac_set_no_wait " + std::to_string(on)); }
void mac_set_ram_mb(int mb) { record("mac_set_ram_mb " + std::to_string(mb)); }
void mac_set_fd_fast(int on) { record("mac_set_fd_fast " + std::to_string(on)); }
void mac_set_fd_wait(int mode) { record("mac_set_fd_wait " + std::to_string(mode)); }
void mac_set_layout_jis(int jis) { record("mac_set_layout_jis " + std::to_string(jis)); }
void mac_pad_set_mapping(const char *text) { record("mac_pad_set_mapping " + show(text)); }
void mac_pad_set_mode(int mode) { record("mac_pad_set_mode " + std::to_string(mode)); }
int mac_insert_fd(int drive, const char *path) { return insert("mac_insert_fd", drive, path); }
int mac_insert_hd(int unit, const char *path) { return insert("mac_insert_hd", unit, path); }
int mac_insert_scsi(int id, const char *path) { return insert("mac_insert_scsi", id, path); }
int mac_launch(const char *fd0, const char *fd1, const char *hd0, const char *scsi0, int scsi_boot)
{
    record("mac_launch " + show(fd0) + " " + show(fd1) + " " + show(hd0) + " " + show(scsi0) + " " +
           std::to_string(scsi_boot));
    return refused(fd0) || refused(fd1) || refused(hd0) || refused(scsi0) ? -1 : 0;
}
uint32_t mac_get_stats(mac_stats *stats)
{
    *stats = mac_stats{3, 2048, 16683, 600, 0};
    return 0;
}
int mac_pad_choice_count(int slot)
{
    auto &choices = fake::world().pad_choices;
    return slot >= 0 && size_t(slot) < choices.size() ? int(choices[size_t(slot)].size()) : 0;
}
const char *mac_pad_choice_name(int slot, int n)
{
    auto &choices = fake::world().pad_choices;
    if (slot < 0 || size_t(slot) >= choices.size())
        return "";
    return nameAt(choices[size_t(slot)], n).c_str();
}
const char *mac_pad_mapping_name(int slot) { return nameAt(fake::world().pad_mapped, slot).c_str(); }
const char *mac_pad_slot_name(int slot)
{
    static std::string name;
    name = "PAD INPUT " + std::to_string(slot);
    return name.c_str();
}
void mac_pad_choose(int slot, int n) { record("mac_pad_choose " + std::to_string(slot) + " " + std::to_string(n)); }
int mac_pad_get_mapping(char *buffer, int size)
{
    const std::string &text = fake::world().mapping_text;
    if (int(text.size()) >= size)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return int(text.size());
}

} // extern "C"

namespace app {
bool machine_started() { return fake::world().started; }
const char *restart_machine()
{
    record("restart_machine");
    return nullptr;
}
void toggle_full_screen() { record("toggle_full_screen"); }
bool full_screen_enabled() { return false; }
void request_window_close() { record("request_window_close"); }
} // namespace app

namespace platform {
std::vector<std::string> japanese_font_files()
{
    return {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
            "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};
}
void *panel_texture_update(const uint16_t *, int width, int height)
{
    record("panel_texture_update " + std::to_string(width) + "x" + std::to_string(height));
    return fake::world().panel_texture;
}
bool mouse_mode_enabled() { return fake::world().mouse_mode; }
void set_mouse_mode(bool on) { record(std::string("set_mouse_mode ") + (on ? "1" : "0")); }
int connected_pad_count() { return fake::world().pads; }
} // namespace platform

namespace input {
const char *pad_display_name() { return "GAME CONTROLLER"; }
} // namespace input

void synth_set_kind(int32_t kind) { record("synth_set_kind " + std::to_string(kind)); }
void synth_set_volume_db(int32_t db) { record("synth_set_volume_db " + std::to_string(db)); }
void synth_select_soundfont(int32_t index) { record("synth_select_soundfont " + std::to_string(index)); }
void synth_select_card(int32_t index) { record("synth_select_card " + std::to_string(index)); }
const char *synth_kind_name(int32_t kind)
{
    static const char *const names[] = {"OFF", "SC-55", "SC-88PRO", "CM-64", "MU2000"};
    return kind >= 0 && kind <= 4 ? names[kind] : "";
}
bool synth_has_cm64() { return fake::world().has_cm64; }
int32_t synth_active_kind() { return fake::world().active_kind; }
int32_t synth_loading_kind() { return fake::world().loading_kind; }
uint32_t synth_midi_in_count() { return fake::world().midi_in; }
const char *synth_status_text() { return fake::world().status.c_str(); }
bool synth_folder_exists(int32_t kind) { return fake::world().folders.count(kind) != 0; }
int32_t synth_soundfont_count() { return int32_t(fake::world().soundfonts.size()); }
int32_t synth_card_count() { return int32_t(fake::world().cards.size()); }
const char *synth_soundfont_name(int32_t index) { return nameAt(fake::world().soundfonts, index).c_str(); }
const char *synth_card_name(int32_t index) { return nameAt(fake::world().cards, index).c_str(); }
int32_t synth_render_panel(uint16_t *, int32_t width, int32_t height)
{
    record("synth_render_panel " + std::to_string(width) + "x" + std::to_string(height));
    return fake::world().active_kind != 0 ? 1 : 0;
}

std::mutex rom_import_mutex;
bool rom_import_finished = false;
void roms_section() { record("roms_section"); }
void update_check_now(int64_t) { record("update_check_now"); }
void update_window(Settings &, bool) {}
void handheld_draw() { record("handheld_draw"); }
float osk_height(float, float) { return 100.5f; }
