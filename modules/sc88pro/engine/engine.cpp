#include "modules/sc88pro/engine/engine.h"

#include <algorithm>
#include <cstring>

#include "modules/sc88pro/fail.h"

namespace gs88 {

namespace {

int clampPolyphony(int n)
{
    if (n < 32)
        return 32;
    if (n >= 132)
        return 128;
    return n / 4 * 4;
}

inline float toFloat(int32_t x) { return float(x & ~0x3F) / 8388608.0f; }

} // namespace

Engine::Engine(RomSet &&rom, int polyphony)
    : rom_(std::move(rom)), tables_(rom_), generator_(std::make_unique<PartialGenerator>(64)),
      layer_(&tables_, generator_.get(), clampPolyphony(polyphony)), processor_(rom_), effects_(rom_, processor_)
{
    std::memset(cells_, 0, sizeof cells_);
    insertionReturn_ = 0;
    panel_ = std::make_unique<FrontPanel>(&tables_);
    effects_.attachInsertionHost(&processor_.insertionHost());
    generator_->setWaveMemory(rom_.wave().data(), rom_.wave().size());
    layer_.insertionRouting[0] = layer_.insertionRouting[1] = 1;
    initUserData();
    publishUserData();
    resetBlock(1, 0);
    resetBlock(0, 0);
    effects_.settle();
    panel_->reset();
}

bool Engine::idleTests() const
{
    return processor_.insertionHost().isIdle() && processor_.isIdle(effects_.coefficients(), insertionReturn_);
}

int32_t Engine::idleHorizon(int32_t limit) const
{
    if (!idleSkip_)
        return 0;
    int32_t h = std::min({generator_->idleSamples(), layer_.tickCountdown() - 1, limit});
    return h >= 1 && idleTests() ? h : 0;
}

void Engine::writeOutput(const Outputs &out, int at, const EffectOutput &o)
{
    out.left[at] = toFloat(o.left);
    out.right[at] = toFloat(o.right);
    if (out.left2 && out.right2) {
        out.left2[at] = toFloat(o.secondLeft);
        out.right2[at] = toFloat(o.secondRight);
    }
}

void Engine::render(float *left, float *right, float *left2, float *right2, int n)
{
    drainPanelCommands();
    const Outputs out{left, right, left2, right2};
    int done = 0;
    // A pass always renders at least one sample; a loop that does not is a fault.
    int stalls = 0;
    while (done < n) {
        const int span = kRenderGrid - int(total_ % kRenderGrid);
        // A call of the grid begins here; nothing under way reaches across it.
        if (span == kRenderGrid)
            tryIdle_ = true;
        int produced;
        if (idleLeft_ > 0)
            produced = continueIdle(out, done, n - done);
        else if (blockLeft_ > 0)
            produced = renderBlock(out, done, n - done, blockLeft_, blockTick_, true);
        else
            produced = renderPass(out, done, n - done, span);
        done += produced;
        if (produced > 0)
            stalls = 0;
        else if (++stalls > 4)
            fail("render made no progress");
    }
    panel_->engineClock.store(total_, std::memory_order_release);
    if (userChanged_)
        publishUserData();
}

// One pass of the loop at most 'room' samples long, as a call of 'span' samples runs it.
int Engine::renderPass(const Outputs &out, int at, int room, int span)
{
    if (tryIdle_) {
        if (idleRunning_) {
            if (!idleSkip_) {
                idleRunning_ = 0;
            } else {
                const int64_t count = std::min<int64_t>(
                    {int64_t(layer_.tickCountdown()) - 1, span, int64_t(idleRunEnd_) - int64_t(total_)});
                if (count >= 1)
                    return startIdle(out, at, room, int(count), 0);
                idleRunning_ = 0;
            }
        } else if (idleSkip_) {
            const int32_t h = std::min(generator_->idleSamples(), layer_.tickCountdown() - 1);
            if (h >= 1 && idleTests()) {
                idleRunEnd_ = total_ + uint64_t(h);
                idleRunning_ = 1;
                return startIdle(out, at, room, std::min(h, span), 0);
            }
            idleRunning_ = 0;
        }
    }
    const bool t = layer_.tick();
    if (t) {
        ++ticks_;
        idleRunning_ = 0;
        for (int p = 0; p < 32; ++p)
            effects_.setPartSends(p, layer_.chorusWeight(p), layer_.delayWeight(p));
        effects_.tick();
        drainPanelCommands();
        if (++statusTicks_ == 3) {
            statusTicks_ = 0;
            publishStatus();
        }
        if (idleSkip_) {
            const int32_t h = std::min(generator_->idleSamples(), layer_.tickCountdown() - 1);
            if (h >= 1 && idleTests()) {
                idleRunEnd_ = total_ + uint64_t(h) + 1;
                idleRunning_ = 1;
                return startIdle(out, at, room, std::min(h + 1, span), 1);
            }
        }
    }
    const int block = layer_.hasPendingEvent() ? 1 : std::min({layer_.tickCountdown(), span, kMaxBlock});
    return renderBlock(out, at, room, block, t, false);
}

int Engine::startIdle(const Outputs &out, int at, int room, int count, int tickFlag)
{
    layer_.adjustCountdown(tickFlag);
    idleLeft_ = count;
    idlePending_ = 0;
    return continueIdle(out, at, room);
}

// The idle piece under way for up to 'room' of its samples.
int Engine::continueIdle(const Outputs &out, int at, int room)
{
    const int asked = std::min(idleLeft_, room);
    uint64_t ret = 0;
    const int r = std::clamp(processor_.insertionHost().runIdle(asked, ret), 0, asked);
    insertionReturn_ = ret;
    generator_->advanceTime(r);
    layer_.adjustCountdown(-r);
    total_ += uint64_t(r);
    idleCount_ += uint64_t(r);
    idlePending_ += r;
    // The output of an idle stretch is the record of the last sample computed.
    const EffectOutput &o = processor_.heldOutput();
    for (int i = 0; i < r; ++i)
        writeOutput(out, at + i, o);
    // The insertion host stops at its first sample that is not silent; one that is the piece's
    // last ends the piece as asked for.
    const bool stopped = r < asked || (ret != 0 && r < idleLeft_);
    idleLeft_ -= r;
    if (stopped || idleLeft_ == 0) {
        finishIdle();
        if (stopped)
            idleRunning_ = 0;
        tryIdle_ = !stopped;
    }
    return r;
}

void Engine::finishIdle()
{
    if (idlePending_ > 0)
        processor_.advanceIdle(effects_.coefficients(), idlePending_);
    idlePending_ = 0;
    idleLeft_ = 0;
}

// Up to 'room' samples of a block of 'size'; 'continued': the rest of one a call's end cut
// short (its tick and the countdown's own decrement were taken when it began).
int Engine::renderBlock(const Outputs &out, int at, int room, int size, bool tick, bool continued)
{
    const int piece = std::min(size, room);
    const int D = generator_->render(cells_, piece, 1);
    if (D < 1)
        fail("partial generator rendered no samples");
    if (continued)
        layer_.adjustCountdown(-D);
    else
        layer_.consumeSamples(D);
    total_ += uint64_t(D);
    layer_.processGeneratorEvents();
    const EffectCoefficients &c = effects_.coefficients();
    // The host is the processor's own (attached at construction).
    if (effects_.insertionSettled()) {
        processor_.processRun(c, cells_, D, insertionReturn_, effectOut_);
        for (int k = 0; k < D; ++k)
            writeOutput(out, at + k, effectOut_[k]);
    } else {
        for (int k = 0; k < D; ++k) {
            EffectOutput o = processor_.process(c, cells_[k], insertionReturn_);
            insertionReturn_ = effects_.processInsertionSample(o.insertionSend);
            writeOutput(out, at + k, o);
        }
    }
    if (D == piece && piece < size && !generator_->stoppedAtEvent()) {
        blockLeft_ = size - D;
        blockTick_ = tick;
    } else {
        // After a block without a control tick the idle run is not tried again.
        blockLeft_ = 0;
        tryIdle_ = tick;
    }
    return D;
}

void Engine::interruptRun()
{
    idleRunning_ = 0;
    finishIdle();
    blockLeft_ = 0;
    tryIdle_ = true;
}

void Engine::drainPanelCommands()
{
    PanelCommand c;
    while (panel_->popCommand(c)) {
        interruptRun();
        runPanelCommand(c);
        ++commandCount_;
    }
}

void Engine::runPanelCommand(const PanelCommand &c)
{
    switch (c.kind) {
    case 0: {
        const uint8_t data[2] = {c.data0, c.data1};
        writeParameters(uint32_t(c.word) & 0xFFFFFF, data, std::min<int>(c.count, 2), 0);
        break;
    }
    case 1: {
        static const uint8_t kGmOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        handleSysex(kGmOn, 6, c.partOrPort & 1);
        break;
    }
    case 2: setPartMuteMask(uint32_t(c.word)); break;
    case 3: partNoteOn(c.partOrPort & 31, c.data0 & 0x7F, c.data1 & 0x7F); break;
    case 4: partNoteOff(c.partOrPort & 31, c.data0 & 0x7F); break;
    case 5: setToneMapOverride(c.word); break;
    default: break;
    }
}

void Engine::setPartMuteMask(uint32_t mask)
{
    uint32_t rising = mask & ~muteMask_;
    muteMask_ = mask;
    for (int p = 0; p < 32; ++p)
        if ((rising >> p) & 1)
            layer_.allSoundOff(p);
}

void Engine::setToneMapOverride(int value)
{
    mapOverride_ = uint8_t(value == 1 || value == 2 ? value : 0);
    for (int p = 0; p < 32; ++p) {
        EnginePart &E = parts_[p];
        if (E.drumMap)
            E.bankMsb = 0;
        else if (!E.msbIgnore)
            E.bankMsb = E.currentBank;
        partProgramChange(p, E.currentProgram);
    }
}

void Engine::setIdleSkipping(bool on)
{
    interruptRun();
    idleSkip_ = on ? 1 : 0;
    generator_->setIdleSkipping(on);
    processor_.setIdleSkipping(on);
    processor_.insertionHost().setSilenceTracking(on);
}

void Engine::setPolyphony(int n)
{
    interruptRun();
    layer_.setPolyphony(clampPolyphony(n));
}

void Engine::publishStatus()
{
    StatusFrame &f = panel_->statusBack();
    f.sequence = ++statusFrames_;
    f.time = total_;
    f.commandCount = commandCount_;
    f.twoPort = layer_.twoPort;
    f.userMapsDisabled = layer_.compatibility;
    f.mapOverride = mapOverride_;
    for (int p = 0; p < 32; ++p) {
        const PartRecord &C = layer_.parts[p];
        const EnginePart &E = parts_[p];
        StatusPart &s = f.parts[p];
        s.level = C.level;
        s.pan = C.pan;
        s.reverb = C.reverbSend;
        s.chorus = C.chorusSend;
        s.delay = C.delaySend;
        s.keyShift = C.keyShift;
        std::memcpy(s.toneModify, C.toneModifyA, 8);
        s.channel = E.channel;
        s.port = layer_.ports[p];
        s.drumMap = E.drumMap;
        s.bank = E.currentBank;
        s.program = E.currentProgram;
        s.bankLsb = E.bankLsb;
        s.defaultMap = E.defaultMap;
        s.msbIgnore = E.msbIgnore;
        std::memset(s.name, ' ', 12);
        const uint8_t *name = nullptr;
        int length = 12;
        if (E.drumMap) {
            const DrumMap &d = drumMaps_[drumMapIndex(p)];
            name = reinterpret_cast<const uint8_t *>(d.name);
            length = d.nameLength;
        } else if (E.comboActive) {
            if (E.baseValid)
                name = E.baseTone.header;
        } else if (C.toneValid) {
            name = C.tone.header;
        }
        if (name) {
            char text[13];
            int n = ControlRomTables::toneName(name, text);
            n = std::min(n, length);
            std::memcpy(s.name, text, size_t(n));
        }
    }
    for (int port = 0; port < 2; ++port) {
        const SystemRecord &sys = layer_.system[port];
        const GsEffectValues &v = effects_.values(port);
        uint8_t *b = f.system + 6 * port;
        b[kSysVolume] = sys.masterVolume;
        b[kSysPan] = sys.masterPan;
        b[kSysKeyShift] = sys.masterKeyShift;
        b[kSysReverb] = v.v[kReverbLevel];
        b[kSysChorus] = v.v[kChorusLevel];
        b[kSysDelay] = v.v[kDelayLevel];
    }
    std::fill(std::begin(f.levels), std::end(f.levels), 0);
    for (int p = 0; p < kPartialSlots; ++p) {
        const PartialState &S = layer_.partials[p];
        if (int8_t(S.levelEstimate) < 0)
            continue;
        int32_t level = int32_t(S.levelEstimate) * (S.savedAmplitude >> 8);
        int32_t &slot = f.levels[S.part & 31];
        slot = std::max(slot, level);
    }
    panel_->publishStatus();
}

} // namespace gs88
