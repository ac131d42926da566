// Recording stand-ins for the machine-control calls of the settings, the desktop user
// interface and the file launcher.
#include <cstring>

#include "host/mac/mac.h"
#include "tests/ui/fakes.h"

namespace {

void record(const std::string &text) { uifake::calls().push_back(text); }
// Turns a null path into the word null, because building a std::string from a null pointer is
// undefined. Expected call lists can then name an empty drive, as in "mac_insert_fd 1 null".
std::string show(const char *path) { return path ? path : "null"; }
// The null test comes first, since count() would build a string from the pointer. A null path is
// therefore never refused.
bool refused(const char *path) { return path && uifake::world().refused.count(path); }

// Records before it answers, so a refused insert still appears in the call list. With "/bad.hdf"
// refused, unit 0 leaves "mac_insert_hd 0 /bad.hdf" and returns -1.
int insert(const char *what, int index, const char *path)
{
    record(std::string(what) + " " + std::to_string(index) + " " + show(path));
    return refused(path) ? -1 : 0;
}

const std::string &nameAt(const std::vector<std::string> &names, int32_t index)
{
    // Static, so the reference handed back for an index out of range outlives the call and callers
    // may take c_str() from it.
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
int mac_disk_slot_holding(const char *path, int slot)
{
    auto it = uifake::world().held.find(show(path));
    // A path held by the asking slot itself counts as free. With "/a" held in slot 2, slot 0 gets
    // 2 and slot 2 gets -1.
    return it == uifake::world().held.end() || it->second == slot ? -1 : it->second;
}
int mac_launch(const char *fd0, const char *fd1, const char *hd0, const char *scsi0, int scsi_boot)
{
    record("mac_launch " + show(fd0) + " " + show(fd1) + " " + show(hd0) + " " + show(scsi0) + " " +
           std::to_string(scsi_boot));
    return refused(fd0) || refused(fd1) || refused(hd0) || refused(scsi0) ? -1 : 0;
}
uint32_t mac_write_back_failures(void) { return uifake::world().write_failures; }
uint32_t mac_get_stats(mac_stats *stats)
{
    *stats = mac_stats{3, 2048, 16683, 600, 0};
    return 0;
}
int mac_pad_choice_count(int slot)
{
    auto &choices = uifake::world().pad_choices;
    return slot >= 0 && size_t(slot) < choices.size() ? int(choices[size_t(slot)].size()) : 0;
}
const char *mac_pad_choice_name(int slot, int n)
{
    auto &choices = uifake::world().pad_choices;
    if (slot < 0 || size_t(slot) >= choices.size())
        return "";
    // The pointer leads into the world's own string, so it holds only until the test changes
    // pad_choices or resets.
    return nameAt(choices[size_t(slot)], n).c_str();
}
const char *mac_pad_mapping_name(int slot) { return nameAt(uifake::world().pad_mapped, slot).c_str(); }
const char *mac_pad_slot_name(int slot)
{
    // One buffer serves every slot. The next call overwrites the text, so a caller that needs two
    // names must copy the first.
    static std::string name;
    name = "PAD INPUT " + std::to_string(slot);
    return name.c_str();
}
void mac_pad_choose(int slot, int n) { record("mac_pad_choose " + std::to_string(slot) + " " + std::to_string(n)); }
int mac_pad_get_mapping(char *buffer, int size)
{
    const std::string &text = uifake::world().mapping_text;
    // The buffer must also hold the closing NUL. The default text "map" needs a size of 4; a size
    // of 3 returns -1 and leaves the buffer untouched.
    if (int(text.size()) >= size)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return int(text.size());
}

} // extern "C"
