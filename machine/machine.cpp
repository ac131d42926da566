/*
 * Builds the machine out of its devices and runs it in slices. init loads the ROMs, wires signals,
 * bus ranges and acknowledge handlers, then resets. In runFrame the CPU runs up to the earliest
 * event, advance turns the cycles used into picoseconds, and fire runs what is due by then; sound
 * follows when enough is due. The devices share the time line in events, where the current time
 * inside a slice includes the cycles already run. The 68000 core is one per process, so the
 * machine initialised last owns it.
 */
#include "machine/machine.h"
#include "machine/host_tick.h"

#include <cstring>

#include "machine/cpu/m68k.h"

namespace x68k {

namespace {

// The machine driving the 68000 core (one core per process): its interrupt acknowledge.
Machine *coreOwner = nullptr;
int cpuAcknowledge(int level) { return coreOwner ? coreOwner->acknowledgeInterrupt(level) : M68K_INT_ACK_AUTOVECTOR; }

// The level is a template argument because a Signal carries just a function and a context, and the
// context is already the machine.
template <int Level> void irqSignal(void *m, int on) { static_cast<Machine *>(m)->setIrqLine(Level, on != 0); }

template <class T, int (T::*Ack)()> int ackAdapter(void *device) { return (static_cast<T *>(device)->*Ack)(); }

int midiVector(void *board) { return static_cast<MidiBoard *>(board)->vector(); }
int scsiVector(void *) { return 0xF6; }

void busTime(void *m, uint64_t ps) { static_cast<Machine *>(m)->chargeBusTime(ps); }

void portCChanged(void *m, int value)
{
    Machine *machine = static_cast<Machine *>(m);
    // A value of 9 (binary 1001) selects rate 2 and pan bits 1.
    machine->adpcm.setRate((value >> 2) & 3);
    machine->adpcm.panBits = uint8_t(value & 3);
}

void ctPins(void *m, int pins)
{
    Machine *machine = static_cast<Machine *>(m);
    machine->fdc.setForceReady(pins & 1);
    machine->adpcm.setClock((pins & 2) != 0);
}

int64_t opmPosition(void *m) { return static_cast<Machine *>(m)->opmSamplePosition(); }
void frameEndSignal(void *m, int) { static_cast<Machine *>(m)->frameEnd(); }
void lineRenderSignal(void *m, int y) { static_cast<Machine *>(m)->composeLine(y); }
int midiConnected() { return x68k_midi_connected(); }

// 48 kHz frames before time ps: floor(ps x 48,000 / 10^12), that is floor(ps x 3 / 62,500,000).
uint64_t framesBefore(uint64_t ps)
{
    // Below 2^62 the product with 3 still fits in 64 bits; larger times go through 128 bits. At
    // 20,833,333 ps the result is 0, one picosecond later it is 1.
    if (ps < (1ull << 62))
        return ps * 3u / 62500000u;
    return uint64_t((unsigned __int128)ps * 48000u / 1000000000000ull);
}

// The first time at which framesBefore reaches k: ceil(k x 62,500,000 / 3).
uint64_t timeOfFrame(uint64_t k)
{
    // Adding 2 before the division by 3 rounds up: k = 1 gives 62,500,002 / 3 = 20,833,334, the
    // first time at which framesBefore returns 1.
    if (k < (1ull << 36))
        return (k * 62500000u + 2u) / 3u;
    return uint64_t(((unsigned __int128)k * 62500000u + 2u) / 3u);
}

} // namespace

Machine::Machine() = default;

Machine::~Machine()
{
    // Only the current owner unbinds the bus. A machine destroyed after another has taken over the
    // core must leave that one's binding in place.
    if (coreOwner == this) {
        coreOwner = nullptr;
        bindCpuBus(nullptr);
    }
}

// Time from the slice's start to the given cycle of it.
uint64_t Machine::sliceTime(int cycles)
{
    if (cpuMhz <= 0)
        return 0;
    // The remainder is dropped because this is only a look at the clock; cycleCarry itself moves
    // on in advance.
    uint64_t rest;
    return cyclesToPs(uint64_t(int64_t(cycles)), cycleCarry, &rest);
}

uint64_t Machine::clockInSlice(void *p) { return static_cast<Machine *>(p)->sliceTime(m68k_cycles_run()); }

// A CPU access sees an event after the instruction that reaches its time; an event callback
// sees the events before it in time and, at the same time, in lower slots.
bool Machine::reached(void *p, uint64_t t, int slot)
{
    Machine *m = static_cast<Machine *>(p);
    EventTable &e = m->events;
    // In a slice events.now does not yet include the cycles run in it, so the time up to the
    // current instruction is added.
    if (e.inSlice)
        return e.now + m->sliceTime(m68k_instruction_cycles()) >= t;
    // While slot 3 fires at time t, an event of slot 2 due at t counts as reached, but one of slot
    // 5, or of slot 3 itself, does not.
    if (m->firingSlot_ >= 0)
        return e.now > t || (e.now == t && slot < m->firingSlot_);
    return e.now >= t;
}

// Divides carry + cycles x 1,000,000 by the clock in MHz and returns the remainder through rest,
// so no fraction is lost from slice to slice. At 24 MHz three single cycles give 41,666, 41,667
// and 41,667 ps with remainders 16, 8 and 0, exactly 125,000 ps together. cpuMhz must be above 0
// here; the callers check it.
uint64_t Machine::cyclesToPs(uint64_t cycles, uint64_t carry, uint64_t *rest)
{
    // The divisibility test is repeated only after a speed change. 10 MHz gives 100,000 ps per
    // cycle; 24 MHz does not divide 1,000,000, so 0 is stored and the general path is taken.
    if (cpuMhz != factorMhz_) {
        factorMhz_ = cpuMhz;
        psPerCycle_ = cpuMhz > 0 && 1000000 % cpuMhz == 0 ? uint64_t(1000000 / cpuMhz) : 0;
    }
    uint64_t mhz = uint64_t(cpuMhz);
    // A whole cycle time: cycles x 1,000,000 is a multiple of MHz, only the carry divides.
    if (psPerCycle_ && cycles < (1ull << 40)) {
        // A remainder left from a higher clock speed can be as large as the new MHz value or
        // larger, and then has to be divided as well.
        if (carry < mhz) {
            *rest = carry;
            return cycles * psPerCycle_;
        }
        *rest = carry % mhz;
        return cycles * psPerCycle_ + carry / mhz;
    }
    uint64_t c = carry + cycles * 1000000u;
    *rest = c % mhz;
    return c / mhz;
}

void Machine::endSlice(void *) { m68k_end_timeslice(); }

void Machine::chargeBusTime(uint64_t ps)
{
    // cpuRunning is false while runFrame fires its events, and runCycles opens no slice, so
    // neither case takes cycles from the CPU.
    if (!cpuRunning || !events.inSlice || cpuMhz <= 0)
        return;
    uint64_t mhz = uint64_t(cpuMhz);
    auto cyclesOf = [mhz](uint64_t t) {
        // Below 2^54 ps the product fits in 64 bits for clocks up to 1,024 MHz.
        return t < (1ull << 54) ? t * mhz / 1000000u : uint64_t((unsigned __int128)t * mhz / 1000000u);
    };
    uint64_t cycles = cyclesOf(ps);
    // A long charge stalls the CPU over the slices that follow, so that events, frames and
    // commands go on meanwhile.
    const uint64_t most = cyclesOf(kMaxChargePs);
    uint64_t now = cycles < most ? cycles : most;
    // runFrame works this debt off in slices where the CPU does not execute but time still passes.
    busDebt_ += cycles - now;
    m68k_take_cycles(int(now));
}

// Loads a ROM into dest as words, high byte first. The file must have exactly size bytes; a
// missing file, another length or a short read returns false, and after a short read dest may be
// partly filled.
bool Machine::loadRom(const x68k_host_ops *table, const char *folder, const char *name, uint16_t *dest,
                      uint32_t size)
{
    size_t f = std::strlen(folder), n = std::strlen(name);
    // 510 characters, the slash and the terminator make 512 bytes, within path's 520.
    if (f + n > 510)
        return false;
    char path[520];
    std::memcpy(path, folder, f);
    path[f] = '/';
    std::memcpy(path + f + 1, name, n + 1);
    void *h = table->open(path, 0);
    if (!h)
        return false;
    // The seek to the end yields the length, and the second one returns to the start for the reads
    // below.
    bool ok = table->seek(h, 0, 2) == int64_t(size) && table->seek(h, 0, 0) == 0;
    uint8_t chunk[4096];
    for (uint32_t done = 0; ok && done < size; done += sizeof chunk) {
        int32_t want = int32_t(size - done < sizeof chunk ? size - done : sizeof chunk);
        if (table->read(h, chunk, want) != want) {
            ok = false;
            break;
        }
        for (int32_t i = 0; i + 1 < want; i += 2)
            dest[(done + uint32_t(i)) / 2] = uint16_t(chunk[i] << 8 | chunk[i + 1]);
    }
    table->close(h);
    return ok;
}

bool Machine::init(const x68k_host_ops *table, const char *folder, const char **missing)
{
    ops = table;
    // Cleared first, so after a failed init runCycles refuses to run.
    initialised_ = false;
    // This machine drives the core from now on.
    coreOwner = this;
    bindCpuBus(&bus);
    if (!folder)
        folder = "";
    // The name reported through missing means that the load failed, which includes a file that
    // exists but has the wrong length.
    if (!loadRom(table, folder, "iplrom.dat", bus.iplRom, 131072)) {
        if (missing)
            *missing = "iplrom.dat";
        return false;
    }
    if (!loadRom(table, folder, "cgrom.dat", bus.cgRom, 786432)) {
        if (missing)
            *missing = "cgrom.dat";
        return false;
    }

    // Slots are numbered in the order they are added, and the lower number goes first when due
    // times are equal. The order of the init calls that add slots is therefore part of the timing,
    // and moving one can change which event runs first. The table has to be emptied before the
    // first of them.
    events.clear();
    events.clock = &Machine::clockInSlice;
    events.endSlice = &Machine::endSlice;
    events.callbackContext = this;
    totalCycles = 0;
    for (auto &a : ackTable)
        a = {};
    audioFramesProduced = 0;
    audioDuePs_ = 0;
    irqMask = 0;
    cycleCarry = 0;
    frameEndPs = 0;
    callEndPs_ = 0;
    busDebt_ = 0;
    frameDone = false;

    dataFolder.init(table, folder);
    // Uses the folder held by dataFolder, so it has to follow dataFolder.init.
    sram.load(table, dataFolder.folder);

    mfp.init(&events, Signal{&irqSignal<6>, this});
    setAckHandler(6, &ackAdapter<Mfp, &Mfp::acknowledge>, &mfp);
    mfp.setTransmitHook(Signal{&Keyboard::commandSignal, &keyboard});
    keyboard.init(&events, &mfp, table);
    Crtc::Callbacks crtcCallbacks;
    crtcCallbacks.vdisp = Signal{&Mfp::gpip4, &mfp};
    crtcCallbacks.rasterMatch = Signal{&Mfp::gpip6Inverted, &mfp};
    crtcCallbacks.hsync = Signal{&Mfp::gpip7, &mfp};
    crtcCallbacks.lineRender = Signal{&lineRenderSignal, this};
    crtcCallbacks.frameEnd = Signal{&frameEndSignal, this};
    crtcCallbacks.hsyncEdgesUsed = [](void *p) { return static_cast<Mfp *>(p)->edgeEnabled(7); };
    crtcCallbacks.hsyncEdgesCtx = &mfp;
    crtcCallbacks.reached = &Machine::reached;
    crtcCallbacks.reachedCtx = this;
    crtc.init(&events, crtcCallbacks);
    mfp.setInputObserver(Signal{&Crtc::hsyncObserver, &crtc});
    Dmac::Callbacks dmacCallbacks;
    dmacCallbacks.irq = Signal{&irqSignal<3>, this};
    dmacCallbacks.terminalCount = Signal{&Fdc::terminalCountSignal, &fdc};
    dmacCallbacks.busTime = &busTime;
    dmacCallbacks.busTimeCtx = this;
    DmaDevice *const peers[4] = {&fdc, &channel1, nullptr, &adpcm};
    dmac.init(&events, &bus, dmacCallbacks, peers);
    setAckHandler(3, &ackAdapter<Dmac, &Dmac::acknowledge>, &dmac);
    adpcm.init(&events, &dmac);
    ppi.init(joypad, Signal{&portCChanged, this});
    scc.init(Signal{&irqSignal<5>, this});
    setAckHandler(5, &ackAdapter<Scc, &Scc::acknowledge>, &scc);
    mouse.init(&events, &scc);
    scc.setRtsCallback(Signal{&Mouse::requestSignal, &mouse});
    sysport.init(&sram, &video, Signal{&Crtc::hrlSignal, &crtc});
    ioc.init(Signal{&irqSignal<1>, this});
    setAckHandler(1, &ackAdapter<Ioc, &Ioc::acknowledge>, &ioc);
    fdc.init(&events, Signal{&Ioc::fdcSignal, &ioc});
    fdc.setDmac(&dmac);
    fdc.setMediaSignal(Signal{&Ioc::mediaSignal, &ioc});
    fdc.setEjectSignal(Signal{&Media::ejectSignal, &media});
    Opm::Callbacks opmCallbacks;
    opmCallbacks.samplePosition = &opmPosition;
    opmCallbacks.samplePositionCtx = this;
    opmCallbacks.irq = Signal{&Mfp::gpip3Inverted, &mfp};
    opmCallbacks.ctPins = Signal{&ctPins, this};
    opm.init(&events, table, opmCallbacks);

    // A device gets word indexes counted from the start of its range. A byte write to 0xE8E00D
    // reaches sysport as index 6 with mask 0x00FF, the register that opens the SRAM.
    bus.mapDevice(0xC00000, 0xDFFFFF, &crtc.gvram);
    bus.mapDevice(0xE00000, 0xE7FFFF, &crtc.tvram);
    bus.mapDevice(0xE80000, 0xE81FFF, &crtc);
    bus.mapDevice(0xE82000, 0xE83FFF, &video);
    bus.mapDevice(0xE84000, 0xE85FFF, &dmac);
    bus.mapDevice(0xE86000, 0xE87FFF, &fixedIo[0]);
    bus.mapDevice(0xE88000, 0xE89FFF, &mfp);
    bus.mapDevice(0xE8A000, 0xE8BFFF, &rtc);
    bus.mapDevice(0xE8C000, 0xE8DFFF, &fixedIo[1]);
    bus.mapDevice(0xE8E000, 0xE8FFFF, &sysport);
    bus.mapDevice(0xE90000, 0xE91FFF, &opm);
    bus.mapDevice(0xE92000, 0xE93FFF, &adpcm);
    bus.mapDevice(0xE94000, 0xE95FFF, &fdc);
    bus.mapDevice(0xE96000, 0xE97FFF, &sasi);
    bus.mapDevice(0xE98000, 0xE99FFF, &scc);
    bus.mapDevice(0xE9A000, 0xE9BFFF, &ppi);
    bus.mapDevice(0xE9C000, 0xE9DFFF, &ioc);
    bus.mapDevice(0xED0000, 0xED3FFF, &sram);

    rtc.init();
    media.init(table, &dataFolder, &fdc, MidiVolume{&x68k_midi_volume_db, &x68k_set_midi_volume_db});
    // Has to come before the SASI and SCSI setup below, which take their image paths from media.
    media.readConfig();
    sasi.init(&events, table, &dmac, Signal{&Ioc::hddSignal, &ioc}, media.hddPaths());
    for (int id = 0; id < 7; ++id) {
        scsiTargets[id].init(table);
        scsiTargets[id].attach(media.scsiPath(id));
    }
    spc.init(scsiTargets, Signal{&irqSignal<2>, this});
    scsiBoard.setSpc(&spc);
    midiBoard.init(&events, table, Signal{&irqSignal<4>, this}, &midiConnected);
    bus.mapDevice(0xEAE000, 0xEAFFFF, &midiBoard);
    setAckHandler(4, &midiVector, &midiBoard);

    scsiRomLoaded_ = dataFolder.readFile("scsiexrom.dat", scsiBoard.rom, ScsiBoard::kRomBytes) ==
                     ScsiBoard::kRomBytes;
    // The board appears only if its ROM was read at full length. Otherwise a fixed device answers
    // the range, and level 2, left without a handler, is acknowledged with the autovector.
    if (scsiRomLoaded_) {
        bus.mapDevice(0xEA0000, 0xEA1FFF, &scsiBoard);
        setAckHandler(2, &scsiVector, nullptr);
    } else {
        bus.mapDevice(0xEA0000, 0xEA1FFF, &fixedIo[2]);
    }

    // The core is prepared before reset, which sets its interrupt level and pulses its reset.
    m68k_init();
    m68k_set_cpu_type(M68K_CPU_TYPE_68000);
    m68k_set_int_ack_callback(&cpuAcknowledge);
    reset();
    initialised_ = true;
    return true;
}

void Machine::reset()
{
    irqMask = 0;
    busDebt_ = 0;
    m68k_set_irq(0);
    video.reset();
    mfp.reset();
    // Input levels are set after mfp.reset so that they hold from there on. Inputs 4 and 7 are
    // left out; the CRTC's vdisp and hsync signals drive them.
    mfp.setGpip(0, 1);
    mfp.setGpip(1, 1);
    mfp.setGpip(2, 0);
    mfp.setGpip(3, 1);
    mfp.setGpip(5, 1);
    mfp.setGpip(6, 1);
    crtc.reset();
    dmac.reset();
    sysport.reset();
    scc.reset();
    adpcm.reset();
    ppi.reset();
    opm.reset();
    ioc.reset();
    fdc.reset();
    sasi.reset();
    spc.reset();
    midiBoard.reset();
    // Bytes 8-11 of a valid SRAM hold the RAM size in bytes, high byte first, and the upper two
    // are enough for whole megabytes: 0x00200000 gives 2. Values from 1 to 12 MB are accepted;
    // otherwise ramMb stays as it was, as it does when the size was set explicitly.
    if (!ramMbExplicit && sram.isValid()) {
        uint32_t v = uint32_t(sram.readByte(8)) << 24 | uint32_t(sram.readByte(9)) << 16;
        if (v >= (1u << 20) && v < (13u << 20))
            ramMb = int32_t(v >> 20);
    }
    bus.setRamSize(ramMb);
    std::memset(bus.ram, 0, MemoryBus::kRamBytes);
    // A 68000 fetches its stack pointer and start address from the first 8 bytes of memory at
    // reset. These four words, from byte offset 0x10000 of the IPL ROM, must be in RAM after the
    // clearing and before the reset pulse.
    for (int i = 0; i < 4; ++i)
        bus.ram[i] = bus.iplRom[0x8000 + i];
    m68k_pulse_reset();
}

void Machine::powerReset()
{
    lines.invalidate();
    if (ops && ops->midi_out) {
        // MIDI receivers keep their own state, so a note held at the reset would sound on. Each of
        // the 16 channels gets both messages before the reset message goes out.
        for (uint8_t n = 0; n < 16; ++n) {
            const uint8_t soundOff[3] = {uint8_t(0xB0 | n), 0x78, 0x00};
            const uint8_t notesOff[3] = {uint8_t(0xB0 | n), 0x7B, 0x00};
            ops->midi_out(soundOff, 3);
            ops->midi_out(notesOff, 3);
        }
        static const uint8_t gsReset[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
        ops->midi_out(gsReset, 11);
    }
    media.reinsertEjected();
    reset();
}

// Moves the machine to the time target and runs everything due by then in time order. The loop
// reads events.earliest afresh on each turn, so an event armed by a callback still runs in this
// pass if it is due by target.
void Machine::fire(uint64_t target)
{
    // A line render due before every event of this pass runs first: it would run before the
    // first of them changed anything it shows (the next line step, or the first write), and
    // as the slice's first step it starts at the tick that ended the CPU part.
    if (crtc.renderPending() && crtc.renderAt() <= target && crtc.renderAt() < events.earliest) {
        if (crtc.renderAt() > events.now)
            events.now = crtc.renderAt();
        composeStartTick_ = sliceEndTick_;
        crtc.renderDue(target);
        composeStartTick_ = 0;
    }
    sliceEndTick_ = 0;
    while (events.earliest <= target) {
        uint64_t due = 0;
        // The slot is idle again before its callback runs, so the callback can arm its own slot
        // for the next period.
        int slot = events.takeNext(&due);
        if (slot < 0)
            break;
        // An event due before the current time still runs, but the clock does not go back for it.
        if (due > events.now)
            events.now = due;
        const Event &e = events.slots[slot];
        // Saved and restored so that a nested call of fire would leave the outer slot number
        // intact for reached.
        int outer = firingSlot_;
        firingSlot_ = slot;
        if (e.callback)
            e.callback(e.context, e.argument);
        firingSlot_ = outer;
    }
    crtc.renderDue(target);
    if (target > events.now)
        events.now = target;
}

void Machine::advance(int32_t cycles)
{
    totalCycles += uint64_t(int64_t(cycles));
    uint64_t elapsed = 0;
    // The carry is both input and output here, which keeps the machine time exact over any number
    // of slices.
    if (cpuMhz > 0)
        elapsed = cyclesToPs(uint64_t(int64_t(cycles)), cycleCarry, &cycleCarry);
    uint64_t target = elapsed + events.now;
    // Inside an open slice the cycles run so far are not in events.now, so they are added.
    if (events.inSlice && events.clock)
        target += events.clock(events.callbackContext);
    fire(target);
}

void Machine::runDevices(uint64_t ps) { fire(events.currentTime() + ps); }

void Machine::renderAudio(uint64_t until, bool flush)
{
    // The target is an absolute frame number counted from init, not a number of frames per call,
    // so rounding never adds up between frames.
    uint64_t target = framesBefore(until);
    uint64_t produced = audioFramesProduced;
    int16_t *chunk = audioChunk_;
    while (produced < target) {
        uint64_t n = target - produced;
        int take;
        if (ops && ops->audio_out) {
            // Without flush a remainder below 128 waits: of 300 frames due, two chunks of 128 go
            // out and 44 are left for the flush at the frame's end.
            if (n < 128 && !flush)
                break;
            take = int(n < 128 ? n : 128);
            std::memset(chunk, 0, sizeof audioChunk_[0] * 2 * size_t(take));
            opm.render(chunk, take);
            adpcm.mix(chunk, take, produced);
            ops->audio_out(chunk, take);
        } else {
            uint64_t room = uint64_t(kAudioFrames - audioFill);
            take = int(n < room ? n : room);
            // When the buffer is full the remaining frames stay uncounted and therefore due;
            // runFrame empties the buffer at its next start.
            if (take == 0)
                break;
            int16_t *dst = audioBuffer + 2 * audioFill;
            std::memset(dst, 0, sizeof(int16_t) * 2 * size_t(take));
            opm.render(dst, take);
            adpcm.mix(dst, take, produced);
            audioFill += take;
        }
        produced += uint64_t(take);
    }
    audioFramesProduced = produced;
    // Mid-frame, sound is rendered in whole 128-frame chunks for both outputs; the rest
    // follows at the frame end, so the frame's audio is the same and the calls are few.
    audioDuePs_ = timeOfFrame(produced + 128u);
}

// The fewest cycles whose time, carry included, reaches budget ps (at least 1): an instruction
// runs in the slice exactly when it starts before the deadline.
uint64_t Machine::sliceCycles(uint64_t budget) const
{
    // In units of ps x MHz one cycle is worth 1,000,000, and cycleCarry has the same unit. At 10
    // MHz with no carry, 250,000 ps need 2,500,000 units, which rounds up to 3 cycles.
    uint64_t need = budget * uint64_t(cpuMhz);
    need = need > cycleCarry ? need - cycleCarry : 0;
    uint64_t cycles = (need + 999999u) / 1000000u;
    // An event that is already due leaves a budget of 0; one cycle is still run so that the loop
    // moves forward.
    return cycles < 1 ? 1 : cycles;
}

// Runs the machine until the CRTC signals the end of a frame, or until kMaxCallPs of machine time
// has passed. frame may be null: the machine then runs all the same and only the report is left
// out.
void Machine::runFrame(x68k_frame *frame)
{
    uint64_t startTick = hostTick();
    profile.frameStartTick = startTick;
    const uint64_t callStart = events.currentTime();
    audioFill = 0;
    frameDone = false;
    uint64_t *acc = profile.accumulating;
    // One tick read ends each part of a slice and starts the next; the loop's own steps go
    // to the CPU, and a slice with no audio due reads no audio ticks.
    uint64_t tick = startTick;
    for (;;) {
        uint64_t now = events.currentTime();
        uint64_t deadline = events.earliest;
        // With no event armed, earliest is the largest 64-bit value, so this cap is what ends the
        // slice.
        if (deadline > now + kMaxSlicePs)
            deadline = now + kMaxSlicePs;
        uint64_t budget = deadline > now ? deadline - now : 0;
        events.inSlice = true;
        // Must be set before the CPU starts: if an access arms an event earlier than this,
        // scheduleAt moves the deadline forward and ends the slice.
        events.sliceDeadline = deadline;
        uint64_t cycles = sliceCycles(budget);
        int used;
        if (busDebt_ > 0) {
            // The bus is still taken: the CPU stands for the slice.
            used = int(busDebt_ < cycles ? busDebt_ : cycles);
            busDebt_ -= uint64_t(used);
        } else {
            cpuRunning = true;
            used = m68k_execute(int(cycles));
            cpuRunning = false;
        }
        // Closed before advance, which would otherwise add the slice's clock to the same cycles
        // passed in used and count them twice.
        events.inSlice = false;
        uint64_t t1 = hostTick();
        sliceEndTick_ = t1;
        advance(used);
        uint64_t t2 = hostTick();
        acc[Profile::kCpu] += t1 - tick;
        acc[Profile::kEvents] += t2 - t1;
        tick = t2;
        if (!frameDone && events.currentTime() >= audioDuePs_) {
            renderAudio(events.currentTime(), false);
            tick = hostTick();
            acc[Profile::kAudio] += tick - t2;
        }
        if (frameDone) {
            // Sound stops exactly at the frame's end, although the slice may have run beyond it;
            // the rest belongs to the next call.
            renderAudio(frameEndPs, true);
            acc[Profile::kAudio] += hostTick() - tick;
            break;
        }
        if (events.currentTime() - callStart >= kMaxCallPs) {
            // A frame longer than any display makes: the call ends here, unfinished.
            renderAudio(events.currentTime(), true);
            acc[Profile::kAudio] += hostTick() - tick;
            break;
        }
    }
    const uint64_t callEnd = frameDone ? frameEndPs : events.currentTime();
    // Composition time is also contained in the event time, so it is taken out here. The
    // subtraction is limited to the event time because the counters are unsigned and would wrap
    // below zero.
    acc[Profile::kEvents] -= acc[Profile::kCompose] < acc[Profile::kEvents] ? acc[Profile::kCompose]
                                                                             : acc[Profile::kEvents];
    for (int i = 0; i < kProfileCounters; ++i)
        profile.published[i] = 0;
    profile.published[0] = acc[Profile::kCpu];
    profile.published[1] = acc[Profile::kCompose];
    profile.published[2] = acc[Profile::kEvents];
    profile.published[3] = acc[Profile::kAudio];
    profile.published[5] = hostTick() - startTick;
    for (int i = 0; i < kProfileCounters; ++i)
        acc[i] = 0;
    // Key repeat and the flush come before the null test, so they happen once per call even when
    // no frame is wanted.
    keyboard.repeatTick();
    flushSram();
    const uint64_t previousEnd = callEndPs_;
    callEndPs_ = callEnd;
    if (!frame)
        return;
    frame->pixels = lines.picture;
    frame->width = width;
    frame->height = height;
    frame->stride = kWidth;
    frame->frame_ready = frameDone ? 1 : 0;
    frame->reserved = 0;
    // With a host audio callback the sound has already gone out in chunks, so no buffer is handed
    // over.
    if (ops && ops->audio_out) {
        frame->audio = nullptr;
        frame->audio_frames = 0;
    } else {
        frame->audio = audioBuffer;
        frame->audio_frames = audioFill;
    }
    // Measured from the end of one call to the end of the next, in microseconds: 18,000,000,000 ps
    // gives 18,000.
    frame->frame_us = int32_t((callEnd - previousEnd) / 1000000u);
    frame->disk_active = fdc.takeReadActivity() ? 1 : 0;
    frame->line_changed = lines.changedFlags;
    frame->aspect_x1000 = aspect;
}

// Runs the CPU alone: no slice is opened, the cycles are not added to the machine time and no
// events are fired here. It returns 0 for a count of 0 or less, before a successful init, or when
// called while the CPU is already running.
int Machine::runCycles(int n)
{
    if (n <= 0 || cpuRunning || !initialised_)
        return 0;
    cpuRunning = true;
    int used = m68k_execute(n);
    cpuRunning = false;
    return used;
}

void Machine::updateIrq()
{
    int level = 0;
    for (int l = 7; l >= 1; --l)
        if (irqMask & (1u << l)) {
            level = l;
            break;
        }
    m68k_set_irq(unsigned(level));
}

void Machine::setIrqLine(int level, bool on)
{
    if (level < 1 || level > 7)
        return;
    if (on)
        irqMask |= 1u << level;
    else
        irqMask &= ~(1u << level);
    updateIrq();
}

int Machine::acknowledgeInterrupt(int level)
{
    if (level == 7) {
        irqMask &= ~(1u << 7);
        updateIrq();
        return M68K_INT_ACK_AUTOVECTOR;
    }
    if (level >= 1 && level <= 6 && ackTable[level].callback)
        return ackTable[level].callback(ackTable[level].ctx);
    return M68K_INT_ACK_AUTOVECTOR;
}

void Machine::setAckHandler(int level, AckCallback callback, void *ctx)
{
    if (level < 0 || level > 7)
        return;
    ackTable[level].callback = callback;
    ackTable[level].ctx = ctx;
}

void Machine::flushSram()
{
    // A pending RAM size waits until the SRAM carries its signature, then goes to bytes 8-11, high
    // byte first, where reset reads it: 0x00200000 is stored as 00 20 00 00. Written before the
    // dirty test, it is picked up in the same call.
    if (pendingRamBytes && sram.isValid()) {
        for (int i = 0; i < 4; ++i)
            sram.writeByte(uint32_t(8 + i), uint8_t(pendingRamBytes >> (24 - 8 * i)));
        pendingRamBytes = 0;
    }
    // Without a host clock the time stays 0, the 2-second wait never ends, and only a forced flush
    // writes the SRAM file.
    uint64_t nowUs = ops && ops->now_us ? ops->now_us() : 0;
    media.writeBack(nowUs, dataFolder.force);
    if (sram.isDirty()) {
        // saved is brought level at once, so isDirty reports changes since the last look; from
        // here on sramPending remembers that the file is out of date.
        sram.markSaved();
        // The delay runs from the first change not yet written: changes that keep coming do
        // not put the write off.
        if (!dataFolder.sramPending)
            dataFolder.sramChangedUs = nowUs;
        dataFolder.sramPending = true;
    }
    if (dataFolder.sramPending && (dataFolder.force || nowUs - dataFolder.sramChangedUs >= 2000000u)) {
        // The image is taken at the moment of writing, so it also holds changes made during the
        // wait.
        sram.fileImage(sramImage_);
        if (dataFolder.writeFile("sram.dat", sramImage_, Sram::kBytes)) {
            dataFolder.sramPending = false;
            dataFolder.sramFailing = false;
        } else {
            // Kept pending: the next attempt comes 2 seconds later, or at the next forced flush.
            dataFolder.sramChangedUs = nowUs;
            dataFolder.sramFailing = true;
        }
    }
}

void Machine::forceFlush()
{
    // Set for this one call, it skips the 2-second wait for the SRAM and is passed on to the media
    // write-back.
    dataFolder.force = true;
    flushSram();
    dataFolder.force = false;
}

int Machine::attachScsi(int id, const char *path)
{
    // id is used as an array index only after media has accepted it with the path.
    if (media.setScsi(id, path) != 0)
        return -1;
    return scsiTargets[id].attach(path);
}

void Machine::composeLine(int y)
{
    // A tick left by fire starts the measurement where the CPU part ended; it is cleared at once
    // so that it serves a single line.
    uint64_t start = composeStartTick_ ? composeStartTick_ : hostTick();
    composeStartTick_ = 0;
    lines.compose(y);
    uint64_t spent = hostTick() - start;
    profile.accumulating[Profile::kCompose] += spent;
    if (cpuRunning) {
        // Rendered inside a CPU access: the time moves from the CPU to the events, from which
        // the composition time is taken at the frame end.
        profile.accumulating[Profile::kCpu] -= spent;
        profile.accumulating[Profile::kEvents] += spent;
    }
}

void Machine::frameEnd()
{
    // Called through the CRTC's signal while time advances; runFrame sees the flag after the
    // slice. Time and picture size are stored now, so later register writes in the same slice do
    // not alter the frame reported.
    frameDone = true;
    frameEndPs = events.currentTime();
    width = crtc.displayedWidth();
    height = crtc.displayedHeight();
    aspect = crtc.aspectX1000();
}

int64_t Machine::opmSamplePosition() const
{
    // ceil(t x 62,500 / 10^12) = ceil(t / 16,000,000)
    uint64_t t = events.currentTime();
    // The remainder test rounds up without a sum that could overflow: t = 0 gives 0, t = 1 and t =
    // 16,000,000 both give 1.
    return int64_t(t / 16000000u + (t % 16000000u != 0));
}

} // namespace x68k
