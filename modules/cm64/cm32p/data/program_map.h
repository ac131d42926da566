// The CM-32P program ROM map: where the firmware model finds its power-on parameter memory, its
// DSP microprogram and the tables it reads, in the engine and in the test kit alike.
#pragma once

#include <cstdint>

namespace cm64 {

// The power-on parameter memory and the DSP microprogram.
constexpr uint32_t kCm32pRomSystem = 0x4802;
constexpr uint32_t kCm32pRomPartSetup = 0x4816;
constexpr uint32_t kCm32pRomMicroprogram = 0x9644;

// The tables the firmware reads.
namespace cm32p_rom {
constexpr uint32_t kPartMaxima = 22460;
constexpr uint32_t kSystemMaxima = 22917;
constexpr uint32_t kMasterLevel = 22934;
constexpr uint32_t kControllerLevel = 37788;
constexpr uint32_t kPatches = 46164;
constexpr uint32_t kCardPatch = 47382;
constexpr uint32_t kLevelT1 = 37916, kLevelT2 = 37532, kLevelT3 = 38145, kLevelT4 = 38017;
constexpr uint32_t kPitchBase = 34352, kPitchSlope = 34608, kPitchOffset = 34664;
constexpr uint32_t kDetune = 35176, kKeyPitch = 35228, kVelocityCurves = 35484, kLfoSpeed = 37276;
constexpr uint32_t kMixStepA = 38273, kMixStepB = 38305;
constexpr uint32_t kRouteR3 = 38337, kRouteR4 = 38369, kRouteR5 = 38401, kRouteR6 = 38433;
constexpr uint32_t kLevelTable = 36636, kSpeedTable = 36764, kAttackTime = 36508, kAttackLimit = 37020;
constexpr uint32_t kList31 = 25786, kList29 = 25834, kMode3Word0 = 25882, kMode3Word5 = 25898;
constexpr uint32_t kSteps31 = 25914, kSteps29 = 25945, kGainMode3 = 25974, kGainOther = 25990;
constexpr uint32_t kCommonOffsets = 39236, kClearedSteps = 39316;
constexpr uint32_t kMode3GainSteps = 39349, kMode3Gains = 39384, kMode3WordSteps = 39452, kMode3Words = 39486;
} // namespace cm32p_rom

} // namespace cm64
