// The emulated X68000 as one object: devices, event table, interrupts, picture and audio.
#pragma once

#include <cstdint>

#include "machine/media/data_folder.h"
#include "machine/video/crtc.h"
#include "machine/devices/dmac.h"
#include "machine/devices/fdc.h"
#include "machine/devices/fixed_io.h"
#include "machine/devices/ioc.h"
#include "machine/devices/keyboard.h"
#include "machine/devices/mfp.h"
#include "machine/devices/midi_board.h"
#include "machine/devices/mouse.h"
#include "machine/devices/ppi.h"
#include "machine/devices/rtc.h"
#include "machine/devices/sasi.h"
#include "machine/devices/scc.h"
#include "machine/devices/scsi_board.h"
#include "machine/devices/scsi_target.h"
#include "machine/devices/spc.h"
#include "machine/devices/sram.h"
#include "machine/devices/sysport.h"
#include "machine/video/video.h"
#include "machine/event_table.h"
#include "machine/media/media.h"
#include "machine/bus/memory_bus.h"
#include "machine/sound/adpcm.h"
#include "machine/sound/opm_device.h"
#include "machine/video/line_render.h"
#include "machine/x68k.h"

namespace x68k {

class Machine {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kAudioFrames = 4096;
    static constexpr uint64_t kMaxSlicePs = 2666666667ull;
    // The most machine time one runFrame covers (a frame this long returns unfinished and goes
    // on at the next call), and the most bus time the CPU is charged at once (the rest stalls
    // it in the slices that follow).
    static constexpr uint64_t kMaxCallPs = 80000000000ull;
    static constexpr uint64_t kMaxChargePs = 500000000000ull;
    static constexpr int kProfileCounters = 11;

    // DMA channel 1's device: the SASI or SPC DMA side by the channel's device address,
    // else the memory byte there.
    class Channel1 : public DmaDevice {
    public:
        explicit Channel1(Machine *machine) : machine_(machine) {}
        int dmaRead() override;
        bool dmaWrite(uint8_t byte) override;

    private:
        Machine *machine_;
    };

    struct Profile {
        enum { kCpu = 0, kCompose = 1, kEvents = 2, kAudio = 3, kFrame = 5 };
        uint64_t published[kProfileCounters] = {};
        uint64_t accumulating[kProfileCounters] = {};
        uint64_t frameStartTick = 0;
    };

    using AckCallback = int (*)(void *ctx);

    Machine();
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    bool init(const x68k_host_ops *ops, const char *folder, const char **missing);
    bool loadRom(const x68k_host_ops *ops, const char *folder, const char *name, uint16_t *dest,
                 uint32_t size);
    void reset();
    void powerReset();
    void runFrame(x68k_frame *frame);
    void advance(int32_t cycles);
    void renderAudio(uint64_t until, bool flush);
    int runCycles(int n);
    void setIrqLine(int level, bool on);
    int acknowledgeInterrupt(int level);
    int interruptVector(int level) { return acknowledgeInterrupt(level); }
    void setAckHandler(int level, AckCallback callback, void *ctx);
    void flushSram();
    void forceFlush();
    int attachScsi(int id, const char *path);
    void frameEnd();
    int64_t opmSamplePosition() const;
    // The CRTC's line render, its time counted as composition.
    void composeLine(int y);
    bool lineChanged(const uint8_t *record, int y) { return lines.lineChanged(record, y); }
    void setCpuMhz(int mhz) { cpuMhz = mhz; }
    bool initialised() const { return initialised_; }

    // Runs the event loop alone up to current time + ps (x68k_run_devices_us).
    void runDevices(uint64_t ps);
    // Bus time taken from the CPU, in picoseconds (the DMAC's charge).
    void chargeBusTime(uint64_t ps);
    // The cycle budget of a slice of budget ps from the current cycle carry.
    uint64_t sliceCycles(uint64_t budget) const;

    const x68k_host_ops *ops = nullptr;
    // The address space; first, so that the devices that keep it outlive nothing of it.
    MemoryBus bus;
    EventTable events;
    int32_t cpuMhz = 10;
    int32_t ramMb = 2;
    bool ramMbExplicit = false;
    Profile profile;
    uint32_t pendingRamBytes = 0;
    DataFolder dataFolder;
    uint64_t totalCycles = 0;
    bool cpuRunning = false;
    uint64_t cycleCarry = 0;
    uint64_t frameEndPs = 0;
    bool frameDone = false;
    int32_t width = 768, height = 512, aspect = 1333;
    uint64_t audioFramesProduced = 0;
    uint32_t irqMask = 0;
    struct { AckCallback callback = nullptr; void *ctx = nullptr; } ackTable[8];
    int16_t audioBuffer[kAudioFrames * 2] = {};
    int32_t audioFill = 0;

    Crtc crtc{&bus};
    Video video{&bus};
    Mfp mfp;
    Keyboard keyboard;
    Dmac dmac;
    Rtc rtc;
    Sram sram;
    Sysport sysport;
    Ioc ioc;
    Ppi ppi;
    FixedIo fixedIo[3];
    Opm opm;
    Fdc fdc;
    Media media;
    Sasi sasi;
    ScsiTarget scsiTargets[7];
    Spc spc;
    ScsiBoard scsiBoard;
    Channel1 channel1{this};
    MidiBoard midiBoard;
    Adpcm adpcm;
    Scc scc;
    Mouse mouse;

    uint8_t joypad[2] = {};
    // The picture, composed line by line as the CRTC reaches each line.
    LineRender lines{crtc, video, bus};

private:

    void fire(uint64_t target);
    void updateIrq();
    // (carry + cycles x 1,000,000) / MHz picoseconds, the remainder into *rest.
    uint64_t cyclesToPs(uint64_t cycles, uint64_t carry, uint64_t *rest);
    uint64_t sliceTime(int cycles);
    static uint64_t clockInSlice(void *machine);
    static bool reached(void *machine, uint64_t t, int slot);
    int firingSlot_ = -1; // the slot whose callback runs, -1 outside the firing loop
    static void endSlice(void *machine);
    int32_t factorMhz_ = 0;   // the clock psPerCycle_ was taken for
    uint64_t psPerCycle_ = 0; // 1,000,000 / MHz when that is whole, else 0
    uint64_t audioDuePs_ = 0; // mid-frame audio is rendered from this time on
    uint64_t callEndPs_ = 0;  // where the last runFrame ended: its frame's end, or where it stopped
    uint64_t busDebt_ = 0;    // charged CPU cycles still to be stalled
    // The tick that ended the CPU part of the slice whose events fire now (0 outside), and the
    // tick a line composition started at when it is the first step of those (else 0).
    uint64_t sliceEndTick_ = 0;
    uint64_t composeStartTick_ = 0;
    int16_t audioChunk_[128 * 2] = {};   // one chunk of audio for audio_out
    uint8_t sramImage_[Sram::kBytes] = {}; // "sram.dat" as written
    bool scsiRomLoaded_ = false;
    bool initialised_ = false; // the last init succeeded
};

} // namespace x68k
