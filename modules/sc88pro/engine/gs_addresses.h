// The GS parameter addresses that the engine, the effects and the panel name alike (port A's
// blocks; port B's system and part blocks are 0x10 higher in the top byte).
#pragma once

#include <cstdint>

namespace gs88 {

// Module-wide (model 0x42 data sets).
constexpr uint32_t kGsModeSet = 0x00007F;   // 0: single, 1: two ports
constexpr uint32_t kGsPartPorts = 0x000100; // + part: the part's port

// System block.
constexpr uint32_t kGsSystemBlock = 0x400000;
constexpr uint32_t kGsMasterVolume = 0x400004;
constexpr uint32_t kGsMasterKeyShift = 0x400005;
constexpr uint32_t kGsMasterPan = 0x400006;
constexpr uint32_t kGsReset = 0x40007F;

// Effect blocks: reverb, chorus and delay; the equaliser; the insertion effect.
constexpr uint32_t kGsEffectBlock = 0x400100;
constexpr uint32_t kGsEqBlock = 0x400200;
constexpr uint32_t kGsInsertionBlock = 0x400300;
constexpr uint32_t kGsReverbLevel = 0x400133;
constexpr uint32_t kGsChorusLevel = 0x40013A;
constexpr uint32_t kGsDelayLevel = 0x400158;
constexpr uint32_t kGsInsertionTypeMsb = 0x400300;
constexpr uint32_t kGsInsertionTypeLsb = 0x400301;
constexpr uint32_t kGsInsertionParameter1 = 0x400303; // to parameter 20 at 0x400316
constexpr uint32_t kGsInsertionParameter20 = 0x400316;
constexpr uint32_t kGsInsertionToReverb = 0x400317; // then to chorus, to delay
constexpr uint32_t kGsInsertionToDelay = 0x400319;
constexpr uint32_t kGsInsertionSendEq = 0x40031F;
// A part's insertion switch: + (part block << 8).
constexpr uint32_t kGsPartInsertionSwitch = 0x404022;

// A part's parameters (40 1p ll): ll.
enum GsPartParameter : int {
    kGsPartTone = 0x00, // bank select MSB, program
    kGsPartChannel = 0x02,
    kGsPartReceiveSwitches = 0x03, // to 0x12, in the order of the engine part's receive switches
    kGsPartReceiveSwitchesEnd = 0x12,
    kGsPartPolyMode = 0x13,
    kGsPartAssignMode = 0x14,
    kGsPartDrumMap = 0x15,
    kGsPartKeyShift = 0x16,
    kGsPartPitchOffsetFine = 0x17, // 2 nibbles
    kGsPartLevel = 0x19,
    kGsPartVelocityDepth = 0x1A,
    kGsPartVelocityOffset = 0x1B,
    kGsPartPan = 0x1C,
    kGsPartKeyLow = 0x1D,
    kGsPartKeyHigh = 0x1E,
    kGsPartAssign1Number = 0x1F,
    kGsPartAssign2Number = 0x20,
    kGsPartChorusSend = 0x21,
    kGsPartReverbSend = 0x22,
    kGsPartReceiveBankMsb = 0x23,
    kGsPartReceiveBankLsb = 0x24,
    kGsPartKeepTone = 0x25,
    kGsPartSecondFlag = 0x26,
    kGsPartFineTune = 0x2A, // 2 bytes
    kGsPartDelaySend = 0x2C,
    kGsPartToneModify = 0x30, // to 0x37
    kGsPartToneModifyEnd = 0x37,
    kGsPartOffset = 0x38,
    kGsPartScaleTuning = 0x40, // to 0x4B: bits 0-6
    kGsPartScaleTuningEnd = 0x4B,
    kGsPartScaleTuningHigh = 0x60, // to 0x6B: bit 7
    kGsPartScaleTuningHighEnd = 0x6B,
};

// Display data (model 0x45 data sets).
constexpr uint32_t kGsDisplayText = 0x100000; // to 0x10007F
constexpr uint32_t kGsDisplayTextEnd = 0x10007F;
constexpr uint32_t kGsDisplayPictures = 0x100100; // to 0x1005FF
constexpr uint32_t kGsDisplayPicturesEnd = 0x1005FF;
constexpr uint32_t kGsDisplayPicture = 0x102000;
constexpr uint32_t kGsDisplayTime = 0x102001;

} // namespace gs88
