// The CM-32L firmware tables: the level, pitch, filter and envelope tables, parameter maxima and
// power-on defaults read out of a CM-32L or MT-32 control ROM, and the timbre record reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/cm64/rom_images.h"
#include "modules/cm64/rom_table.h"

namespace cm64 {

constexpr size_t kControlRomSize = 65536;
constexpr size_t kTimbreSize = 246;
constexpr int kMapWords = 30;

// The firmware table map: where each table lies in a control ROM of one version.
enum MapWord : int {
    kMapMasterVolume = 0,
    kMapOutputAttenuation = 1,
    kMapReverbRouting = 2,
    kMapPanRouting = 3,
    kMapTvfKeyFollow = 4,
    kMapPitchKeyFollow = 5,
    kMapTvfBiasSlope = 6,
    kMapTvaBiasSlope = 7,
    kMapStructure = 8,
    kMapPartialCount = 9,
    kMapSemitone = 10,
    kMapEnvelopeTime = 11,
    kMapTimbreMax = 12,
    kMapSystemMax = 13,
    kMapPatchMax = 14,
    kMapRhythmSetupMax = 15,
    kMapDefaultReserve = 16,
    kMapDefaultPanpot = 17,
    kMapDefaultPrograms = 18,
    kMapGroup0Offsets = 19,
    kMapGroup0Base = 20,
    kMapGroup1Offsets = 21,
    kMapGroup1Base = 22,
    kMapCompressed = 23,
    kMapRhythmOffsets = 24,
    kMapRhythmCount = 25,
    kMapPcmWaves = 26,
    kMapPcmWaveCount = 27,
    kMapRhythmKeys = 28,
    kMapRhythmKeyCount = 29,
};

// Fixed addresses shared by every version.
constexpr uint32_t kAddrLevelAttenuation = 0x1471;
constexpr uint32_t kAddrPulseWidth = 0x128C;
constexpr uint32_t kAddrEnvelopeRate = 0x1371;
constexpr uint32_t kAddrMidiLevelCurve = 0x12F1;
constexpr uint32_t kAddrCoarsePitch = 0x1100;
constexpr uint32_t kAddrFinePitch = 0x11C2;

extern const uint32_t kCm32lMap[kMapWords];
// The maps of the MT-32 versions, in the order "v1.07", "v1.06", "v1.05", "v1.04", "Blue Ridge".
extern const uint32_t kMt32Maps[5][kMapWords];

// The bytes of a partial parameter block (58 bytes of a timbre record, from byte 14 for partial
// 1, 72 for partial 2 and so on).
namespace cm32l_partial {
enum : int {
    kPitchCoarse = 0,
    kPitchFine = 1,
    kPitchKeyFollow = 2,
    kBenderSwitch = 3,
    kWaveform = 4,
    kPcmWave = 5,
    kPulseWidth = 6,
    kPwVelocity = 7,
    kPitchEnvDepth = 8,
    kPitchEnvVelocity = 9,
    kPitchEnvTimeKf = 10,
    kPitchEnvTimes = 11,  // T1-T4
    kPitchEnvLevels = 15, // L0, L1, L2, sustain, end
    kLfoRate = 20,
    kLfoDepth = 21,
    kLfoModulation = 22,
    kCutoff = 23,
    kResonance = 24,
    kTvfKeyFollow = 25,
    kTvfBiasPoint = 26,
    kTvfBiasLevel = 27,
    kTvfEnvDepth = 28,
    kTvfEnvVelocity = 29,
    kTvfDepthKf = 30,
    kTvfTimeKf = 31,
    kTvfTimes = 32,  // T1-T5
    kTvfLevels = 37, // L1, L2, L3, sustain
    kTvaLevel = 41,
    kTvaVelocity = 42,
    kTvaBiasPoint1 = 43,
    kTvaBiasLevel1 = 44,
    kTvaBiasPoint2 = 45,
    kTvaBiasLevel2 = 46,
    kTvaTimeKf = 47,
    kTvaTimeVelocity = 48,
    kTvaTimes = 49,  // T1-T5 (T5 the release)
    kTvaLevels = 54, // L1, L2, L3, sustain
};
} // namespace cm32l_partial

struct Cm32lTables {
    uint8_t levelAttenuation[101];
    uint8_t masterVolumeAttenuation[101];
    uint8_t outputAttenuation[101];
    uint8_t pulseWidth[101];
    uint8_t envelopeRate[256];
    uint8_t midiLevelCurve[128];
    uint8_t reverbRouting[8];
    uint16_t panRouting[15];
    uint8_t tvfKeyFollow[17];
    int16_t pitchKeyFollow[17];
    int16_t coarsePitch[97];
    int16_t finePitch[101];
    uint8_t tvfBiasSlope[15];
    uint8_t tvaBiasSlope[13];
    uint16_t structure[13];
    uint8_t partial_count[16];
    int16_t semitonePitch[12];
    int16_t envelopeTime[8];
    uint8_t timbreMax[72];
    uint8_t systemMax[23];
    uint8_t patchMax[16];
    uint8_t rhythmSetupMax[4];
    uint8_t defaultReserve[9];
    uint8_t defaultPanpot[9];
    uint8_t defaultPrograms[8];
    uint8_t rhythmTimbres[64][kTimbreSize];
    Bytes image; // the control ROM, 65,536 bytes
    uint32_t map[kMapWords];

    // Bounds-safe reads of the image (0 beyond its end).
    uint8_t byte(uint64_t address) const { return address < image.size() ? image[size_t(address)] : 0; }
    uint16_t word(uint64_t address) const { return uint16_t(byte(address) | byte(address + 1) << 8); }
};

// Fills the tables from a control ROM; false when the image is not 65,536 bytes, or, for the
// MT-32, when it is none of the MT-32 versions the checked profile knows.
bool cm32l_load_control_rom(Cm32lTables &tables, const uint8_t *image, size_t length, bool mt32,
                            const RomProfile &checked);

// Copies n little-endian 16-bit words from the image at 'address'.
void cm32l_rom_words(const Cm32lTables &tables, uint16_t *destination, size_t n, uint32_t address);
void cm32l_rom_words(const Cm32lTables &tables, int16_t *destination, size_t n, uint32_t address);
void cm32l_rom_bytes(const Cm32lTables &tables, uint8_t *destination, size_t n, uint32_t address);

// The 246-byte timbre record of a group (0, 1, 3) and number, clamped to the timbre maxima.
void cm32l_read_timbre(const Cm32lTables &tables, uint8_t *out, uint32_t group, uint32_t number);

// The index of the MT-32 version whose whole-image digest the checked profile holds (0-4), or -1.
int mt32Version(const uint8_t *image, size_t length, const RomProfile &checked);

} // namespace cm64
