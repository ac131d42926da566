// The control side of the GS system effects: the GS effect values as last set, the timed
// sequences of work items that turn each change into coefficient writes (levels fade out,
// the structure changes while silent, levels fade back in), counted in control ticks, and
// the forwarding of insertion-effect addresses to the insertion host.
#pragma once

#include <cstdint>

#include "modules/sc88pro/data/rom_set.h"
#include "modules/sc88pro/effects/effect_coefficients.h"
#include "modules/sc88pro/insertion/insertion_host.h"

namespace gs88 {

class EffectProcessor;

struct GsEffectValues {
    uint8_t v[36];
    static GsEffectValues defaults();
};

enum EffectValue : int {
    kReverbMacro = 0,
    kReverbCharacter = 1,
    kReverbPreLpf = 2,
    kReverbLevel = 3,
    kReverbTime = 4,
    kReverbDelayFeedback = 5,
    kReverbPreDelay = 7,
    kChorusMacro = 8,
    kChorusPreLpf = 9,
    kChorusLevel = 10,
    kChorusFeedback = 11,
    kChorusDelay = 12,
    kChorusRate = 13,
    kChorusDepth = 14,
    kChorusToReverb = 15,
    kChorusToDelay = 16,
    kDelayMacro = 17,
    kDelayPreLpf = 18,
    kDelayTimeCenter = 19,
    kDelayRatioLeft = 20,
    kDelayRatioRight = 21,
    kDelayLevelCenter = 22,
    kDelayLevelLeft = 23,
    kDelayLevelRight = 24,
    kDelayLevel = 25,
    kDelayFeedback = 26,
    kDelayToReverb = 27,
    kEqLowFrequency = 28,
    kEqLowGain = 29,
    kEqHighFrequency = 30,
    kEqHighGain = 31,
    kEfxToReverb = 32,
    kEfxToChorus = 33,
    kEfxToDelay = 34,
    kEfxSendEq = 35,
};

// The value of an effect coefficient word: a 14-bit mantissa shifted by its 2-bit code.
int32_t decodeCoefficientWord(uint16_t word);

class EffectParameters {
public:
    EffectParameters(const RomSet &rom, EffectProcessor &processor);

    void attachInsertionHost(InsertionHost *host) { host_ = host; }
    // Whether processInsertionSample is only the host's processSample for as long as no
    // parameter is written: a host is attached and has no switch under way.
    bool insertionSettled() const { return host_ && host_->isSettled(); }
    void initCoefficients();
    void gsReset();
    void resetModule(int module);
    void setMode(int mode);
    void setSecondOutputRouting(int routing);
    bool handleEffectSysex(uint32_t address, uint8_t value, int module);
    void setPartSends(int part, int32_t chorusWeight, int32_t delayWeight);
    void setInsertionEnabled(bool on);
    void tick();
    uint64_t processInsertionSample(uint64_t send);
    void settle();
    bool hasPendingWork() const;

    const EffectCoefficients &coefficients() const { return c_; }
    EffectCoefficients &coefficients() { return c_; }
    const GsEffectValues &values(int module) const { return values_[module]; }
    int waitCounter() const { return wait_; }
    int queuedItems() const { return queueCount_; }
    const int32_t *lineBases(int module) const { return lineBase_[module]; }
    const int32_t *tapDelays(int module) const { return tapDelay_[module]; }
    bool resetPending() const { return resetPending_ != 0; }

    // Update flags: pending 0-5 and active 6-11 in the order reverb 0, chorus 0, delay, EQ and
    // insertion, reverb 1, chorus 1.
    enum Flag : int { kFlagReverb0, kFlagChorus0, kFlagDelay, kFlagEqInsertion, kFlagReverb1, kFlagChorus1 };

private:
    enum class Action : uint8_t {
        Wait,
        ReverbLevels,
        ReverbLevelsFade,
        PreDelayAndOutput,
        MuteReverb,
        SilenceReverb,
        PreDelayOff,
        PreDelayRestore,
        LoadCharacter,
        ClearModuleReverb,
        ChorusMute,
        ChorusPreLpf,
        ChorusDelay,
        ChorusRate,
        ChorusDepth,
        DelayMute,
        DelayClearOn,
        DelayClearOff,
        DelayPreLpf,
        DelayLeftTime,
        DelayCenterTime,
        DelayRightTime,
        DelayLevels,
        EqAndInsertion,
    };
    struct WorkItem {
        Action action = Action::Wait;
        uint8_t module = 0;
        int32_t wait = 0;
        GsEffectValues values;
    };
    static constexpr int kQueueCapacity = 32;

    void pushWorkItem(Action action, int module, const GsEffectValues &values, int wait);
    void addWait(int n);
    void run(const WorkItem &item);
    void runReverbItem(const WorkItem &item);
    void runChorusItem(Action action, int module);
    void runDelayItem(Action action);
    void loadEqAndInsertion();
    int32_t delaySideProduct(int ratio) const;
    void pumpWorkItems();
    bool scheduleNextUpdate();
    void queueReverbUpdate(int module);
    void queueCharacterChange(const GsEffectValues &values);
    void queueModuleCharacterChange(int module, const GsEffectValues &values);
    void queueChorusUpdate(int module);
    void queueChorusMute(int module);
    void queueDelayUpdate();
    void queueEqAndInsertionUpdate();
    void loadReverbCharacter(int module, int character, int offset);
    void assignReverbTaps(int module);
    void reverbLevels(int module, const GsEffectValues &v, bool output);
    void preLpf(int which, int32_t &lpfFeed, int32_t &lpfPass);
    void restoreChorusLevels(int module);
    void emptyQueue();

    const RomSet *rom_;
    EffectProcessor *processor_;
    GsEffectValues values_[2];
    EffectCoefficients c_;
    int32_t lineBase_[2][15] = {};
    int32_t tapDelay_[2][20] = {};
    int32_t lastCharacter_[2] = {-1, -1};
    int32_t lastChorusMacro_[2] = {-1, -1};
    int32_t lastDelayMacro_ = -1;
    uint8_t pending_[6] = {};
    uint8_t active_[6] = {};
    WorkItem queue_[kQueueCapacity];
    int queueHead_ = 0;
    int queueCount_ = 0;
    int32_t wait_ = 0;
    uint8_t resetPending_ = 0;
    InsertionHost *host_ = nullptr;
    uint8_t stagedMsb_ = 0;
};

} // namespace gs88
