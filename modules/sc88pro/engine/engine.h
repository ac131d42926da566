// The whole SC-88Pro model in one object: the ROM set and its tables, the partial generator
// with its mix cells, the control layer, the effect parameters and processor with the
// insertion host, the MIDI-level part records, the drum maps, the user data areas and the
// front panel. It renders at 32 kHz in blocks bounded by control ticks and generator events,
// and skips whole runs while everything is silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "modules/common/triple_buffer.h"
#include "modules/sc88pro/data/control_rom_tables.h"
#include "modules/sc88pro/data/drum_map.h"
#include "modules/sc88pro/data/rom_set.h"
#include "modules/sc88pro/effects/effect_parameters.h"
#include "modules/sc88pro/effects/effect_processor.h"
#include "modules/sc88pro/panel/front_panel.h"
#include "modules/sc88pro/voice/control_layer.h"
#include "modules/sc88pro/voice/partial_generator.h"

namespace gs88 {

// Receive switches of a part.
enum Receive : int {
    kRxPitchBend,
    kRxChannelPressure,
    kRxProgramChange,
    kRxControlChange,
    kRxPolyPressure,
    kRxNoteMessages,
    kRxRpn,
    kRxNrpn,
    kRxModulation,
    kRxVolume,
    kRxPan,
    kRxExpression,
    kRxHold1,
    kRxPortamento,
    kRxSostenuto,
    kRxSoft,
};

// The MIDI-level state of a part.
struct EnginePart {
    uint8_t channel = 0; // 16: off
    uint8_t receive[16] = {};
    uint8_t bankMsb = 0;
    uint8_t bankLsb = 0;
    uint8_t defaultMap = 3;
    uint8_t msbIgnore = 0;
    uint8_t lsbIgnore = 0;
    uint8_t keepTone = 0;
    uint8_t secondFlag = 0;
    uint8_t currentBank = 0;
    uint8_t currentProgram = 0;
    uint8_t drumMap = 0;
    uint8_t keyLow = 0;
    uint8_t keyHigh = 127;
    uint8_t assign1Number = 16;
    uint8_t assign2Number = 17;
    uint8_t nrpnSelected = 0;
    uint8_t rpnMsb = 127, rpnLsb = 127, nrpnMsb = 127, nrpnLsb = 127;
    uint8_t portamentoKey = 255;
    KeySet noteOffIgnore;
    uint8_t lastMap = 3;
    // Two-tone combination.
    uint8_t combination = 0;
    uint8_t combo[8] = {0, 0, 3, 0, 1, 3, 0, 1}; // switch delay, spare, base map/bank/program, switched
    uint8_t comboActive = 0;
    ToneRecord baseTone = {};
    uint8_t baseValid = 0;
    uint32_t baseAddress = 0;
    ToneRecord switchedTone = {};
    uint8_t switchedValid = 0;
    uint32_t switchedAddress = 0;
    uint8_t switchedActive = 0;
    uint8_t heldNotes = 0;
    uint16_t firstNoteTick = 0;
};

// The 32 kHz samples of the host's call of 96 frames: the render loop's decisions fall on this
// grid of the sample time, so that every call size renders as calls of 96 frames do.
constexpr int kRenderGrid = 64;

constexpr int kUserToneMapSize = 1408;
constexpr int kUserDrumSetSize = 1424;
constexpr int kUserDataSize = 2 * kUserToneMapSize + 2 * kUserDrumSetSize;

// A Roland data set for model 42h: F0 41 device 42 12, the address, the data masked to 7 bits,
// the checksum and F7, into out; the length, or 0 when it does not fit.
int buildDataSet(uint32_t address, uint8_t device, const uint8_t *data, int length, uint8_t *out, int capacity);

class Engine {
public:
    Engine(RomSet &&rom, int polyphony);
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // 32 kHz float output; the second pair may be null.
    void render(float *left, float *right, float *left2, float *right2, int frames);

    // Channel messages (channel 0-15, port 0 A or 1 B).
    void handleNoteOn(int channel, int key, int velocity, int port);
    void handleNoteOff(int channel, int key, int port);
    void handlePolyPressure(int channel, int key, int value, int port);
    void handleControlChange(int channel, int controller, int value, int port);
    void handleProgramChange(int channel, int program, int port);
    void handleChannelPressure(int channel, int value, int port);
    void handlePitchBend(int channel, int value, int port);
    void handleSysex(const uint8_t *message, int length, int port);

    void partNoteOn(int part, int key, int velocity);
    void partNoteOff(int part, int key);
    void partControlChange(int part, int controller, int value);
    void partModeMessage(int part, int controller, int value);
    void partProgramChange(int part, int program);

    // The DT1 body of model 42h, and one GS address.
    void writeParameters(uint32_t address, const uint8_t *data, int length, int port);
    void writeParameter(uint32_t address, const uint8_t *data, int port);
    void resetPorts(int block, int type);
    void resetBlock(int block, int type);
    void setModuleMode(bool twoPort);
    void setPartPort(int part, int port);
    void setDrumMapNumber(int part, int number);
    bool selectDrumSet(int map, int toneMap, int program);

    // Operations without a caller in the program.
    void setPartMuteMask(uint32_t mask);
    void setToneMapOverride(int value);
    void setIdleSkipping(bool on);
    void setPolyphony(int n);
    int activePartials() const { return layer_.activeVoiceCount(); }
    int32_t idleHorizon(int32_t limit) const;
    void takeUserData(uint8_t out[kUserDataSize]);
    void replaceUserData(const uint8_t *data, int size);

    const RomSet &rom() const { return rom_; }
    const ControlRomTables &tables() const { return tables_; }
    ControlLayer &layer() { return layer_; }
    const ControlLayer &layer() const { return layer_; }
    PartialGenerator &generator() { return *generator_; }
    EffectParameters &effects() { return effects_; }
    EffectProcessor &processor() { return processor_; }
    FrontPanel &panel() { return *panel_; }
    EnginePart &part(int p) { return parts_[p & 31]; }
    const EnginePart &part(int p) const { return parts_[p & 31]; }
    const DrumMap &drumMap(int index) const { return drumMaps_[index & 3]; }
    uint64_t totalSamples() const { return total_; }
    uint64_t idleSamples() const { return idleCount_; }
    uint64_t statusFrames() const { return statusFrames_; }
    uint64_t panelCommands() const { return commandCount_; }
    uint16_t controlTicks() const { return ticks_; }
    uint32_t muteMask() const { return muteMask_; }
    int toneMapOverride() const { return mapOverride_; }
    const uint8_t *userData() const { return userData_; }
    bool userDataChanged() const { return userChanged_ != 0; }

private:
    // Render loop. It runs as in calls of kRenderGrid samples at every multiple of kRenderGrid
    // of the sample time, whatever the calls' sizes: an idle run or a block that a call's end
    // cuts short goes on in the next call as one.
    struct Outputs {
        float *left, *right, *left2, *right2;
    };
    int renderPass(const Outputs &out, int at, int room, int span);
    int startIdle(const Outputs &out, int at, int room, int count, int tickFlag);
    int continueIdle(const Outputs &out, int at, int room);
    void finishIdle();
    int renderBlock(const Outputs &out, int at, int room, int size, bool tick, bool continued);
    // A message, a panel command or a setting between samples: the idle run ends (and with it
    // the idle piece and the block under way) and the next pass tries a new one.
    void interruptRun();
    bool idleTests() const;
    void drainPanelCommands();
    void runPanelCommand(const PanelCommand &c);
    void publishStatus();
    void writeOutput(const Outputs &out, int at, const EffectOutput &o);

    // MIDI and GS handling.
    int drumMapIndex(int part) const { return parts_[part].drumMap + 2 * (layer_.ports[part] & 1) - 1; }
    void dataEntry(int part, bool msb, int value);
    void nrpnDataEntry(int part, bool msb, int value);
    void drumNrpn(int part, int n, int key, int value);
    void setupCombination(int part);
    void takeBaseTone(int part);
    void resetControllers(int part);
    void initPartDefaults(int part, int type);
    void writeSystem(int block, int offset, const uint8_t *data);
    void writePart(int part, int offset, const uint8_t *data);
    void writeReceiveSwitch(int part, int s, uint8_t value);
    void writeControllerDepth(int part, int offset, uint8_t value);
    void writePart2(int part, int offset, uint8_t value);
    void writeDrumSetup(int map, int parameter, int key, uint8_t value);
    void updateInsertionEnable();

    // User data.
    void initUserData();
    void publishUserData();
    void writeUserToneMap(uint32_t address, uint8_t value);
    void writeUserDrumSet(uint32_t address, uint8_t value);
    void bulkWrite(uint32_t address, const uint8_t *data, int length);
    void copyCommand(uint32_t address, const uint8_t *data, int length);
    bool loadUserDrumSet(int map, int toneMap, int program);
    uint8_t *userToneMap(int k) { return userData_ + k * kUserToneMapSize; }
    uint8_t *userDrumSet(int k) { return userData_ + 2 * kUserToneMapSize + k * kUserDrumSetSize; }

    RomSet rom_;
    ControlRomTables tables_;
    std::unique_ptr<PartialGenerator> generator_;
    MixCell cells_[kMaxBlock];
    ControlLayer layer_;
    EffectProcessor processor_;
    EffectParameters effects_;
    uint64_t insertionReturn_ = 0;
    EffectOutput effectOut_[kMaxBlock];
    EnginePart parts_[32];
    DrumMap drumMaps_[4];
    uint8_t userData_[kUserDataSize] = {};
    uint16_t ticks_ = 0;
    uint32_t muteMask_ = 0;
    uint64_t total_ = 0;
    uint8_t idleSkip_ = 1;
    uint64_t idleCount_ = 0;
    struct UserData {
        uint8_t bytes[kUserDataSize];
    };
    modules::TripleBuffer<UserData> userSlots_;
    uint8_t userChanged_ = 0;
    uint8_t mapOverride_ = 0;
    uint8_t idleRunning_ = 0;
    uint64_t idleRunEnd_ = 0;
    // Where the render loop stands between calls: whether the next pass tries an idle run; the
    // samples left of the idle piece under way and those it produced, given to the effect
    // processor's advanceIdle at once when the piece ends; the samples left of the block under
    // way and whether it began with a control tick.
    bool tryIdle_ = true;
    int idleLeft_ = 0;
    int idlePending_ = 0;
    int blockLeft_ = 0;
    bool blockTick_ = false;
    int32_t statusTicks_ = 0;
    uint64_t statusFrames_ = 0;
    uint64_t commandCount_ = 0;
    std::unique_ptr<FrontPanel> panel_;
};

} // namespace gs88
