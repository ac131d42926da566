// The SC-88Pro tone-generator chip at register level: 128 partial slots, each playing one
// wave of the wave memory at a variable pitch through a state-variable filter and an
// amplitude stage into up to four of 64 mix buses, at 32 kHz. The control layer drives it
// only by register writes between render calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "modules/sc88pro/kernels.h"
#include "modules/sc88pro/voice/generator_kernels.h"

namespace gs88 {

constexpr int kPartialSlots = 128;
constexpr int kMixBuses = 64;
constexpr int kMaxBlock = 256;

using MixCell = int32_t[kMixBuses];

// Ramp channels.
enum RampChannel : int { kAmplitude = 0, kResonance = 1, kCutoff = 2, kPitch = 3, kEnvelope = 4 };

struct RampShape {
    uint16_t rate = 0;     // low 12 bits used
    uint8_t rateClass = 0; // low 2 bits used
    uint8_t curve = 0;     // 0 exponential, 1 linear, 2 release curve
    uint8_t hold = 0;
    uint8_t final = 0; // envelope channel only
};

struct PartialStart {
    struct Ramp {
        uint32_t initial = 0;
        uint32_t target = 0;
        RampShape shape;
    };
    uint8_t region = 0;
    uint8_t bank = 0;
    uint32_t start = 0;
    uint32_t loopStart = 0;
    uint32_t end = 0;
    uint8_t reverse = 0;
    uint8_t pingPong = 0;
    uint32_t initialAccumulator = 0;
    uint8_t outputShift = 0;
    uint8_t filterMode = 0;
    uint8_t levelMode = 0;
    Ramp pitch, cutoff, resonance, envelope, amplitude;
    uint32_t levelTarget = 0;
    uint16_t level = 0;
    uint32_t sends[4] = {0, 0, 0, 0}; // level in bits 0-9, bus in bits 16-21
};

// The per-sample state of a slot: 69 signed 32-bit fields, numbered as readField numbers them.
struct Lane {
    int32_t value[5];
    int32_t target[5];
    int32_t rate[5];
    int32_t step[5];
    int32_t rateClass[5];
    int32_t curve[5];
    int32_t hold[5];
    int32_t targetChanged[5];
    int32_t envelopeFinal;
    int32_t envelopeShapeChanged;
    int32_t envelopeDone;
    int32_t knee;
    int32_t slope;
    int32_t phase;
    int32_t fraction;
    int32_t increment;
    int32_t accumulator;
    int32_t outputShift;
    int32_t delta[3];
    int32_t exponent[3];
    int32_t coefficient[3];
    int32_t waveOut;
    int32_t cutoffCoefficient;
    int32_t low;
    int32_t band;
    int32_t filterMode;
    int32_t filterOut;
    int32_t levelMode;
    int32_t levelTarget;
    int32_t level;
    int32_t output;
};
static_assert(sizeof(Lane) == 69 * 4);

// Field numbers of readField.
constexpr int kFieldValue = 0;
constexpr int kFieldTarget = 5;
constexpr int kFieldEnvelopeDone = 42;
constexpr int kFieldIncrement = 47;
constexpr int kFieldLevelTarget = 66;
constexpr int kFieldLevel = 67;
constexpr int kFieldOutput = 68;

struct SlotRecord {
    uint8_t lane = 0;
    uint8_t active = 0;
    uint8_t startupCount = 0;
    uint8_t waveEnded = 0;
    uint8_t pingPong = 0;
    uint64_t base = 0;
    uint32_t loopStart = 0;
    uint32_t end = 0;
    uint32_t address = 0;
    int32_t direction = 1;
    uint32_t sendLevel[4] = {0, 0, 0, 0};
    uint8_t sendBus[4] = {0, 0, 0, 0};
    uint8_t sleeping = 0;
    uint8_t hasDeadline = 0;
    uint8_t woken = 0;
    int32_t sleepTime = 0;
    int32_t deadline = 0;
};

class PartialGenerator {
public:
    using Observer = std::function<void(int slot, int channel, int value, const RampShape *shape)>;

    explicit PartialGenerator(int activeSlots);

    void setWaveMemory(const uint8_t *start, uint64_t size);
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    void startPartial(int slot, const PartialStart &start);
    void setRampShape(int slot, int channel, const RampShape &shape);
    void setRampTarget(int slot, int channel, uint32_t value);
    void setSend(int slot, int send, uint32_t word);
    void setRampHold(int slot, int channel, int flag);
    void setLevelMode(int slot, int mode);
    void stopPartial(int slot);

    int32_t readField(int slot, int field) const;
    bool envelopeDone(int slot) const { return lanes_[slot].envelopeDone != 0; }
    bool waveEnded(int slot) const { return records_[slot].waveEnded != 0; }
    static RampShape packRampShape(uint16_t word);

    // Renders min(n, 256) samples or fewer into the mix cells; with flag bit 0 the run ends
    // right after the first sample in which a slot raised an event. Returns the count.
    int render(MixCell *cells, int n, int flags);
    // Whether the last render ended with a sample in which a slot raised an event.
    bool stoppedAtEvent() const { return stoppedAtEvent_ != 0; }
    int32_t idleSamples() const;
    void setIdleSkipping(bool on);
    bool idleSkipping() const { return idleSkipping_ != 0; }
    // The engine adds the samples it skipped.
    void advanceTime(int32_t samples) { time_ = int32_t(uint32_t(time_) + uint32_t(samples)); }
    int32_t sampleTime() const { return time_; }

    // The loop for running slots on (default) or off, and the vector kernels its filter and the
    // send mix run in (default the process level's; nullptr: the scalar loops). Every choice
    // gives the per-sample results.
    void setFastPath(bool on)
    {
        fastPath_ = on;
        forgetGroups();
    }
    void setKernels(const GeneratorKernels *kernels)
    {
        kernels_ = kernels;
        forgetGroups();
    }
    const GeneratorKernels *kernels() const { return kernels_; }

    void renderOneSample();
    void renderSamples(MixCell *cells, int n);

    int activeCount() const { return activeCount_; }
    void setActiveCount(int n)
    {
        activeCount_ = n;
        forgetGroups();
    }
    const SlotRecord &record(int slot) const { return records_[slot]; }
    const Lane &lane(int slot) const { return lanes_[slot]; }
    const int32_t *lastCell() const { return lastCell_; }

    // The conversions of the logarithmic channels (exposed for tests).
    static int32_t exponentEntry(int i);
    static int32_t pitchIncrement(int32_t value);
    static int32_t cutoffConversion(int32_t value);
    static const int16_t (*interpolationTable())[3];

private:
    void wake(int slot);
    // Renders one slot for n samples into its output buffer; the index of the first sample
    // that raised an event, or n.
    // With 'lanes' a slot that runs the whole block may leave its wave stage to the group's
    // vector kernel (then only its control steps run here).
    int renderSlot(int slot, int n, bool lanes = false);
    bool runControl(Lane &L, int slot, int n, uint32_t t0);
    // The slots of the groups, two groups at a time, then the groups' vector stages.
    // Laned(s): whether slot s is rendered with 'lanes'.
    template <class Slot, class Laned>
    void renderGroups(int n, const Slot &slot, const Laned &laned);
    // The control steps of group g in the vector kernel, where every slot of it would run its
    // control steps alone and all share one phase; true where they ran.
    bool runGroupControl(int g, int n);
    bool laneRunnable(int slot) const;
    void runDeferredWaves(int n, int from, int to);
    // The wave state of group g's slots with a deferred run (harmless values in the others).
    void gatherWaveGroup(int g, WaveGroup &group) const;
    bool eventCapable(int slot) const;
    struct WaveReaderRef {
        const void *p;
    };
    void idleTest(Lane &L, SlotRecord &R, uint32_t T);
    // With Defer the run leaves the filter and amplitude stage to runDeferredFilters, which runs
    // it for the slot's group in vector lanes; a deferred run starts at sample 0.
    template <bool Defer>
    int runFast(Lane &L, SlotRecord &R, int32_t *out, int i, int n, uint32_t t0, int &event, const WaveReaderRef &wave,
                int slot);
    void runDeferredFilters(int n, int from, int to);
    void gatherFilterGroup(int g, FilterGroup &group);
    void scatterFilterGroup(int g, const FilterGroup &group);
    // The control state of a slot into its lane of a group.
    void gatherControlLane(int slot, ControlGroup &group) const;
    // A slot's change makes its group's kept state stale; a write of its control registers
    // alone is made in the kept control state too (where there is one).
    void forgetGroup(int slot) { kept_[slot / kGroupLanes] = 0; }
    void forgetGroups() { std::memset(kept_, 0, sizeof kept_); }
    ControlGroup *keptControl(int slot)
    {
        return kept_[slot / kGroupLanes] & kControlKept ? &controlGroups_[slot / kGroupLanes] : nullptr;
    }

    Observer observer_;
    const uint8_t *wave_ = nullptr;
    uint64_t waveSize_ = 0;
    int32_t time_ = 0;
    int32_t lastCell_[kMixBuses] = {};
    SlotRecord records_[kPartialSlots];
    Lane lanes_[kPartialSlots];
    int32_t outputs_[kPartialSlots + 1][260]; // the last one takes the outputs of unused lanes
    FilterInputRow filterInputs_[kPartialSlots / kGroupLanes][kMaxBlock];
    ControlRow controlRows_[kPartialSlots / kGroupLanes][kMaxBlock];
    WaveScratch waveScratch_ = {};
    uint8_t deferred_[kPartialSlots] = {};     // the filter stage is left to the group
    uint8_t waveDeferred_[kPartialSlots] = {}; // the wave stage too
    uint8_t controlled_[kPartialSlots] = {};   // the control steps ran with the group's
    int32_t buses_[kMixBuses][kMaxBlock];
    // Each group's state in lanes as its vector stages left it, where it still equals its slots'
    // state (by stage, in kept_): the next block's stages of a group all of whose slots run them
    // start from it.
    static constexpr uint8_t kControlKept = 1, kWaveKept = 2, kFilterKept = 4;
    ControlGroup controlGroups_[kPartialSlots / kGroupLanes];
    WaveGroup waveGroups_[kPartialSlots / kGroupLanes];
    FilterGroup filterGroups_[kPartialSlots / kGroupLanes];
    uint8_t kept_[kPartialSlots / kGroupLanes] = {};
    SlotRecord snapshotRecords_[kPartialSlots];
    Lane snapshotLanes_[kPartialSlots];
    int activeCount_ = 0;
    uint8_t idleSkipping_ = 1;
    uint8_t silent_ = 0;
    uint8_t stoppedAtEvent_ = 0;
    bool fastPath_ = true;
    const GeneratorKernels *kernels_ = gs88::kernels().generator;
};

} // namespace gs88
