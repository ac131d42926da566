// The flat core interface over the one machine.
#include <cstring>
#include <initializer_list>

#include "machine/core_interface.h"

#include <memory>

#include "machine/cpu/m68k.h"
#include "machine/machine.h"
#include "machine/x68k.h"

using x68k::Machine;
using x68k::MemoryBus;

namespace {

// The one machine of the process, behind the x68k_ functions. Each x68k_init makes a new one,
// which takes over the settings made on the one before.
std::unique_ptr<Machine> &processSlot()
{
    // Built on the first call and kept until the process ends. The slot itself is returned by
    // reference so that x68k_init can put another machine in it.
    static std::unique_ptr<Machine> machine;
    return machine;
}

Machine &M() { return x68k::processMachine(); }

// The x68k_ settings a machine keeps from the one it replaces.
void takeSettings(Machine &to, const Machine &from)
{
    // Only the fields listed here survive a new x68k_init, so a setting that must outlive the
    // machine has to be added to this list.
    to.cpuMhz = from.cpuMhz;
    to.ramMb = from.ramMb;
    to.ramMbExplicit = from.ramMbExplicit;
    to.pendingRamBytes = from.pendingRamBytes;
    to.lines.hook = from.lines.hook;
    to.lines.skipCompose = from.lines.skipCompose;
    to.joypad[0] = from.joypad[0];
    to.joypad[1] = from.joypad[1];
    to.fdc.setWaitMode(from.fdc.waitMode());
}

// Serves for joypad ports as well as floppy drives, since both are numbered 0 and 1.
bool validDrive(int drive) { return drive == 0 || drive == 1; }

// The MIDI settings, kept beside the machine.
struct MidiSettings {
    // Bit n stands for kind n. Bit 0 has no effect, because x68k_midi_connected accepts only kinds
    // above 0.
    uint32_t mask = 0;
    int kind = 0;
    int volumeDb = 0;
    bool flag = true;
    int count = 0;
    // -1 means no port is chosen; otherwise the value stays below count.
    int port = -1;
};
// Lives outside Machine, so x68k_init leaves it alone and takeSettings need not copy it.
MidiSettings midi;

// Names the first required host slot that is missing, or null when all are there.
const char *missingSlot(const x68k_host_ops *ops)
{
    // The order of the tests decides which name is reported when several slots are null.
    if (!ops)
        return "host table";
    if (!ops->open)
        return "host table slot open";
    if (!ops->close)
        return "host table slot close";
    if (!ops->read)
        return "host table slot read";
    if (!ops->write)
        return "host table slot write";
    if (!ops->seek)
        return "host table slot seek";
    if (!ops->now_us)
        return "host table slot now_us";
    if (!ops->rename)
        return "host table slot rename";
    return nullptr;
}

} // namespace

x68k::Machine &x68k::processMachine()
{
    // Taken by reference, so the assignment below fills the process's slot. Calls made before
    // x68k_init therefore reach a blank machine, which is why several functions test initialised()
    // first.
    std::unique_ptr<Machine> &slot = processSlot();
    if (!slot)
        slot = std::make_unique<Machine>();
    return *slot;
}

extern "C" {

int x68k_init(const x68k_host_ops *ops, const char *data_folder, const char **missing)
{
    // The table and the folder are checked before the slot is touched, so a refusal here leaves
    // the previous machine running with its state intact.
    if (const char *slot = missingSlot(ops)) {
        if (missing)
            *missing = slot;
        return -1;
    }
    if (!data_folder)
        data_folder = "";
    // strlen leaves out the terminator, so the longest folder accepted is kMaxPath - 1 bytes.
    if (std::strlen(data_folder) >= x68k::kMaxPath) {
        if (missing)
            *missing = "data folder path (300 bytes or more)";
        return -1;
    }
    std::unique_ptr<Machine> &slot = processSlot();
    // The old machine must still exist while its settings are copied, so for a moment there are
    // two.
    auto fresh = std::make_unique<Machine>();
    if (slot)
        takeSettings(*fresh, *slot);
    // Destroys the old machine. References obtained earlier from processMachine() dangle from here
    // on, and if init fails below, the old machine is already gone.
    slot = std::move(fresh);
    return slot->init(ops, data_folder, missing) ? 0 : -1;
}

void x68k_run_frame(x68k_frame *frame)
{
    // Cleared even when the machine is not initialised, so the caller then reads zeros and not
    // stale data. A null frame is passed on to runFrame.
    if (frame)
        *frame = x68k_frame{};
    if (M().initialised())
        M().runFrame(frame);
}

void x68k_power_reset(void)
{
    if (M().initialised())
        M().powerReset();
}

void x68k_flush(void)
{
    if (M().initialised())
        M().forceFlush();
}

void x68k_nmi(void) { M().setIrqLine(7, true); }

void x68k_key(int code, int pressed) { M().keyboard.key(code, pressed != 0); }

void x68k_mouse(int dx, int dy, int left, int right) { M().mouse.motion(dx, dy, left != 0, right != 0); }

void x68k_joypad(int port, int value)
{
    if (validDrive(port))
        M().joypad[port] = uint8_t(value);
}

void x68k_kbd_command(int byte) { M().keyboard.command(uint8_t(byte)); }

void x68k_kbd_queue_stats(uint32_t *dropped, uint32_t *highest)
{
    if (dropped)
        *dropped = M().keyboard.dropped();
    if (highest)
        *highest = M().keyboard.highest();
}

uint32_t x68k_kbd_sent_count(void) { return M().keyboard.sent(); }

int x68k_kbd_recent(int i) { return M().keyboard.recent(i); }

int x68k_fd_insert(int drive, const char *path)
{
    return validDrive(drive) ? M().media.insert(drive, path) : -1;
}

void x68k_fd_note_path(int drive, const char *path)
{
    if (validDrive(drive))
        M().media.notePath(drive, path);
}

int x68k_fd_poll_change(int *drive, char *path, int length) { return M().media.pollChange(drive, path, length); }

const char *x68k_fd_path(int drive) { return validDrive(drive) ? M().media.fdPath(drive) : nullptr; }

const char *x68k_fd_image_path(int drive) { return x68k_fd_path(drive); }

// An invalid drive gives an empty string here and in x68k_fd_refusal, but null in x68k_fd_path.
const char *x68k_fd_ejected_path(int drive) { return validDrive(drive) ? M().media.ejectedPath(drive) : ""; }

const char *x68k_fd_refusal(int drive) { return validDrive(drive) ? M().media.refusal(drive) : ""; }

int x68k_fd_inserted(int drive) { return validDrive(drive) && M().media.inserted(drive) ? 1 : 0; }

void x68k_fd_eject(int drive)
{
    if (!validDrive(drive))
        return;
    MemoryBus &bus = M().bus;
    // Ejects through the drive control register, as a guest program would. The first write names
    // the drive by its bit (1 for drive 0, 2 for drive 1); the second carries 0x20 with no drive
    // bit, so the order matters.
    bus.write8(0xE94005, uint8_t(1u << drive));
    bus.write8(0xE94005, 0x20);
}

int x68k_fd_poke_boot(int drive, int byte)
{
    return validDrive(drive) ? M().media.pokeBoot(drive, uint8_t(byte)) : -1;
}

int x68k_fd_read_boot(int drive)
{
    if (!validDrive(drive) || !M().initialised())
        return -1;
    Machine &m = M();
    MemoryBus &bus = m.bus;
    // Sends a command to the floppy controller's data register one byte at a time, in the order
    // listed.
    auto command = [&bus](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            bus.write8(0xE94003, b);
    };
    bus.write8(0xE94007, uint8_t(0x80 | drive));
    command({0x07, uint8_t(drive)});
    // The argument is in picoseconds, so this gives the recalibrate command 300 ms of device time.
    m.runDevices(300000000000ull);
    command({0x08});
    // Sense interrupt status leaves two result bytes, which must be read out before the controller
    // takes another command.
    bus.read8(0xE94003);
    bus.read8(0xE94003);
    // DMA channel 0 is set up and started before the read command, so that it is ready when the
    // first byte arrives. It stores 1024 bytes at 0x10000, overwriting what the guest had there.
    bus.write16(0xE84000, 0xFF00);
    bus.write8(0xE84005, 0x82);
    bus.write8(0xE84006, 0x04);
    bus.write16(0xE8400A, 1024);
    bus.write32(0xE8400C, 0x10000);
    bus.write32(0xE84014, 0xE94003);
    bus.write8(0xE84007, 0x80);
    uint32_t before = m.fdc.transferred();
    // Read data, MFM: cylinder 0, head 0, sector 1, size code 3. The size is 128 << 3 = 1024
    // bytes, which must agree with the DMA count above.
    command({0x46, uint8_t(drive), 0, 0, 1, 3, 1, 27, 255});
    // 0xD0 combines the status bits for ready, controller-to-CPU direction and busy; all three set
    // mean that result bytes are waiting. Each pass runs 10 ms of device time, so the wait ends
    // after at most one second.
    for (int i = 0; i < 100 && (bus.read8(0xE94001) & 0xD0) != 0xD0; ++i)
        m.runDevices(10000000000ull);
    if ((bus.read8(0xE94001) & 0xD0) != 0xD0)
        return -1;
    // The seven result bytes are drained and discarded; the caller judges the read by how far the
    // transfer counter has moved.
    for (int i = 0; i < 7; ++i)
        bus.read8(0xE94003);
    return int(m.fdc.transferred() - before);
}

void x68k_set_fd_wait(int mode)
{
    if (mode >= 0 && mode <= 2)
        M().fdc.setWaitMode(mode);
}

int x68k_fd_force_ready(void) { return M().fdc.forceReady() ? 1 : 0; }

int x68k_hd_set(int unit, const char *path)
{
    if (unit < 0 || unit > 1)
        return -1;
    return M().media.setHdd(unit, path);
}

const char *x68k_hd_path(int unit) { return M().media.hddPath(unit); }

int x68k_scsi_set(int id, const char *path)
{
    if (id < 0 || id > 6)
        return -1;
    return M().attachScsi(id, path);
}

const char *x68k_scsi_path(int id) { return M().media.scsiPath(id); }

uint32_t x68k_write_back_failures(void)
{
    x68k::Machine &m = M();
    // One bit per failing target, so several can be reported at once: 5 means drive 0 and the
    // SRAM.
    return (m.media.writeFailing(0) ? 1u : 0u) | (m.media.writeFailing(1) ? 2u : 0u) |
           (m.dataFolder.sramFailing ? 4u : 0u) | (m.media.configWriteFailing() ? 8u : 0u);
}

int x68k_boot_device(void)
{
    const x68k::Sram &s = M().sram;
    uint8_t b24 = s.readByte(24), b25 = s.readByte(25);
    if (b24 == 0 && b25 == 0)
        return -1;
    // Bytes 24 and 25 reading 0xA000 select a boot through the address held big-endian in bytes 12
    // to 15. SCSI ID n has address 0xEA0020 + 4n, so 0xEA0028 gives 2. Any other address, or any
    // other nonzero setting, ends in -2.
    if (b25 == 0 && b24 == 0xA0) {
        uint32_t a = uint32_t(s.readByte(12)) << 24 | uint32_t(s.readByte(13)) << 16 |
                     uint32_t(s.readByte(14)) << 8 | s.readByte(15);
        for (int id = 0; id <= 6; ++id)
            if (a == 0xEA0020u + 4u * uint32_t(id))
                return id;
    }
    return -2;
}

int x68k_set_boot_device(int device)
{
    x68k::Sram &s = M().sram;
    // SRAM that is not valid is refused, not filled in. Device -1 clears bytes 24 and 25, which
    // x68k_boot_device reads back as -1, and leaves the address bytes as they were.
    if (device < -1 || device > 6 || !s.isValid())
        return -1;
    if (device >= 0) {
        uint32_t a = 0xEA0020u + 4u * uint32_t(device);
        for (int i = 0; i < 4; ++i)
            s.writeByte(uint32_t(12 + i), uint8_t(a >> (24 - 8 * i)));
        s.writeByte(24, 0xA0);
    } else {
        s.writeByte(24, 0);
    }
    s.writeByte(25, 0);
    return 0;
}

int x68k_sram_read(uint32_t address) { return M().sram.readByte(address); }

void x68k_sram_write(uint32_t address, int byte) { M().sram.writeByte(address, uint8_t(byte)); }

// Takes the megabytes from the top 12 bits of a big-endian byte count: 0x00C00000 has bytes 0x00
// and 0xC0, giving 0 + 12.
int x68k_sram_ram_mb(void) { return (M().sram.readByte(8) << 4) + (M().sram.readByte(9) >> 4); }

int x68k_set_cpu_mhz(int mhz)
{
    switch (mhz) {
    case 10: case 16: case 25: case 33: case 50: case 100: case 200: case 300:
        M().setCpuMhz(mhz);
        return 0;
    default:
        return -1;
    }
}

int x68k_cpu_mhz(void) { return M().cpuMhz; }

const char *x68k_cpu_core_name(void) { return m68k_core_name(); }

int x68k_set_ram_mb(int mb)
{
    if (mb < 1 || mb > 12)
        return -1;
    Machine &m = M();
    // Records the request without touching the bus, whose current size is what x68k_ram_mb
    // reports.
    m.ramMb = mb;
    m.ramMbExplicit = true;
    m.pendingRamBytes = uint32_t(mb) << 20;
    return 0;
}

int x68k_default_ram_mb(int mb)
{
    if (mb < 1 || mb > 12)
        return -1;
    Machine &m = M();
    // A default gives way to valid SRAM and does not set ramMbExplicit. The result is 0 whether or
    // not it was applied.
    if (!m.sram.isValid()) {
        m.ramMb = mb;
        m.pendingRamBytes = uint32_t(mb) << 20;
    }
    return 0;
}

int x68k_ram_mb(void) { return int(M().bus.ramSize() >> 20); }

int x68k_run_cpu(int cycles) { return M().runCycles(cycles); }

// Widened before multiplying: in 32 bits the picosecond count would overflow beyond 4294
// microseconds.
void x68k_run_devices_us(uint32_t microseconds) { M().runDevices(uint64_t(microseconds) * 1000000u); }

uint64_t x68k_cpu_cycles(void) { return M().totalCycles; }

uint64_t x68k_now_ps(void) { return M().events.currentTime(); }

uint64_t x68k_frame_end_ps(void) { return M().frameEndPs; }

const uint64_t *x68k_profile(void) { return M().profile.published; }

int x68k_irq_pending(int level)
{
    if (level < 1 || level > 7)
        return 0;
    return (M().irqMask >> level) & 1;
}

int x68k_irq_vector(int level) { return M().interruptVector(level); }

const x68k_video_memory_view *x68k_video_memory(void) { return M().bus.videoMemory(); }

int x68k_palette_generation(void) { return M().video.changeCounter(); }

void x68k_set_line_hook(x68k_line_hook hook) { M().lines.hook = hook; }

void x68k_set_skip_compose(int flag)
{
    // While set, composeLine still calls the line hook, but with a null row, and leaves the
    // picture unchanged. Everything is marked dirty on each call, even if the flag keeps its
    // value.
    M().lines.skipCompose = flag != 0;
    M().bus.setAllDirty();
}

void x68k_drain_vram(x68k_drain_callback callback) { M().bus.drainDirtyBlocks(callback); }

void x68k_set_midi_kinds(uint32_t mask) { midi.mask = mask; }

void x68k_set_midi_kind(int number) { midi.kind = number; }

int x68k_midi_connected(void)
{
    // Worked out on each query, so mask and kind may be set in either order. With mask 6, kind 2
    // gives 2 and kind 3 gives 0. The bound of 32 keeps the shift defined.
    if (midi.kind > 0 && midi.kind < 32 && (midi.mask >> midi.kind) & 1)
        return midi.kind;
    return 0;
}

void x68k_set_midi_volume_db(int db) { midi.volumeDb = db < -24 ? -24 : db > 24 ? 24 : db; }

int x68k_midi_volume_db(void) { return midi.volumeDb; }

void x68k_set_midi_flag(int flag) { midi.flag = flag != 0; }

int x68k_midi_flag(void) { return midi.flag ? 1 : 0; }

void x68k_set_midi_ports(const void *, int count, int selected)
{
    // The count is stored first because the port is checked against it: with count 3, selecting 3
    // gives -1.
    midi.count = count < 0 ? 0 : count;
    midi.port = selected >= -1 && selected < midi.count ? selected : -1;
}

int x68k_midi_port(void) { return midi.port; }

void x68k_select_midi_port(int port)
{
    // An out-of-range port leaves the current choice in place, whereas x68k_set_midi_ports falls
    // back to -1.
    if (port >= -1 && port < midi.count)
        midi.port = port;
}

void x68k_set_midi_port_name(int, const char *) {}

void x68k_reserved(int, int) {}

} // extern "C"
