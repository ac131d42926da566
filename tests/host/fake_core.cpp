/*
 * Implements the core's C interface without a machine. Most calls are written as text to a shared
 * list, the insert calls also remember their paths per slot, and the run calls are counted and
 * passed to a body that the test installed. The functions in namespace fake prepare this behaviour
 * and read the results back. The state lasts for the whole process, so tests have to clear or
 * restore what they change.
 */
#include <mutex>

#include "tests/host/fakes.h"

namespace fake {

namespace {

// The mutex guards only 'calls', and the counters are atomic. The other fields are plain, so they
// must be set while no other thread is using the core.
struct State {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::function<void(x68k_frame *)> runFrame;
    std::function<void(int)> runCpu;
    std::atomic<uint32_t> cpuCalls{0};
    std::atomic<uint32_t> frameCalls{0};
    const x68k_host_ops *ops = nullptr;
    int initResult = 0;
    const char *missing = nullptr;
};

State &state()
{
    // Created on first use, which C++ makes thread-safe and independent of the order in which
    // files initialise their statics.
    static State s;
    return s;
}

// join("key", {30, 1}) gives "key 30 1". The values are long long so that a full unsigned 32-bit
// mask keeps its value.
std::string join(const char *name, std::initializer_list<long long> values)
{
    std::string text = name;
    for (long long v : values) {
        text += ' ';
        text += std::to_string(v);
    }
    return text;
}

// A null path becomes "(null)", so an eject can be told from an empty path in the list.
std::string pathText(const char *path) { return path ? std::string(path) : std::string("(null)"); }

} // namespace

std::vector<std::string> calls()
{
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // recording.
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

void clearCalls()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.clear();
}

void record(const std::string &call)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.push_back(call);
}

// Passing nullptr leaves an empty function, which x68k_run_frame skips.
void setRunFrame(std::function<void(x68k_frame *)> body) { state().runFrame = std::move(body); }
void setRunCpu(std::function<void(int)> body) { state().runCpu = std::move(body); }
std::atomic<uint32_t> &runCpuCalls() { return state().cpuCalls; }
std::atomic<uint32_t> &runFrameCalls() { return state().frameCalls; }
const x68k_host_ops *initOps() { return state().ops; }

void setInitResult(int result, const char *missing)
{
    state().initResult = result;
    // Keeps the pointer, not the text, so the string must stay valid until x68k_init has handed it
    // on.
    state().missing = missing;
}

} // namespace fake

using fake::join;
using fake::record;

extern "C" {

int x68k_init(const x68k_host_ops *ops, const char *data_folder, const char **missing)
{
    // The address itself is kept, so a test can check which table the core was given.
    fake::state().ops = ops;
    record("init " + fake::pathText(data_folder));
    // '*missing' is written only on failure; after a success the caller's variable keeps its old
    // value.
    if (fake::state().initResult != 0 && missing)
        *missing = fake::state().missing;
    return fake::state().initResult;
}

void x68k_run_frame(x68k_frame *frame)
{
    *frame = x68k_frame{};
    fake::state().frameCalls.fetch_add(1);
    // Called without the list's lock, so the body may itself call record(). The frame was cleared
    // above, so a body needs to set only the fields it cares about, and without a body the frame
    // is not ready.
    if (fake::state().runFrame)
        fake::state().runFrame(frame);
}

void x68k_power_reset(void) { record("power_reset"); }
void x68k_flush(void) { record("flush"); }
void x68k_nmi(void) { record("nmi"); }
void x68k_key(int code, int pressed) { record(join("key", {code, pressed})); }
void x68k_mouse(int dx, int dy, int left, int right) { record(join("mouse", {dx, dy, left, right})); }
void x68k_joypad(int port, int value) { record(join("joypad", {port, value})); }

// The paths in the slots, as the machine would report them.
static std::string fdPaths[2], hdPaths[2], scsiPaths[7];

// Stores an ejected slot as empty text rather than null. An index outside the slots stores
// nothing, though the call has already been recorded.
static void keep(std::string *slots, int count, int index, const char *path)
{
    if (index >= 0 && index < count)
        slots[index] = path ? path : "";
}

int x68k_fd_insert(int drive, const char *path)
{
    record("fd_insert " + std::to_string(drive) + " " + fake::pathText(path));
    keep(fdPaths, 2, drive, path);
    return 0;
}

int x68k_hd_set(int unit, const char *path)
{
    record("hd_set " + std::to_string(unit) + " " + fake::pathText(path));
    keep(hdPaths, 2, unit, path);
    return 0;
}

int x68k_scsi_set(int id, const char *path)
{
    record("scsi_set " + std::to_string(id) + " " + fake::pathText(path));
    keep(scsiPaths, 7, id, path);
    return 0;
}

// The pointer is into the stored text, so it holds only until the slot changes. A drive outside 0
// and 1 gives null, while an empty drive gives "".
const char *x68k_fd_path(int drive) { return drive >= 0 && drive < 2 ? fdPaths[drive].c_str() : nullptr; }
const char *x68k_fd_ejected_path(int) { return ""; }
const char *x68k_fd_refusal(int) { return ""; }
uint32_t x68k_write_back_failures(void) { return 0; }
const char *x68k_hd_path(int unit) { return unit >= 0 && unit < 2 ? hdPaths[unit].c_str() : nullptr; }
const char *x68k_scsi_path(int id) { return id >= 0 && id < 7 ? scsiPaths[id].c_str() : nullptr; }

int x68k_set_boot_device(int device)
{
    record(join("set_boot_device", {device}));
    return 0;
}

int x68k_set_cpu_mhz(int mhz)
{
    record(join("set_cpu_mhz", {mhz}));
    return 0;
}

int x68k_set_ram_mb(int mb)
{
    record(join("set_ram_mb", {mb}));
    return 0;
}

int x68k_default_ram_mb(int mb)
{
    record(join("default_ram_mb", {mb}));
    return 0;
}

// Reports the full number of cycles as run. The call is counted but not recorded, so CPU slices do
// not fill the list.
int x68k_run_cpu(int cycles)
{
    fake::state().cpuCalls.fetch_add(1);
    if (fake::state().runCpu)
        fake::state().runCpu(cycles);
    return cycles;
}

void x68k_set_fd_wait(int mode) { record(join("set_fd_wait", {mode})); }
void x68k_set_midi_kinds(uint32_t mask) { record(join("set_midi_kinds", {mask})); }
void x68k_set_midi_kind(int number) { record(join("set_midi_kind", {number})); }

} // extern "C"
