// The SC-88Pro control ROM's map: the catalogue of its tables (where element 0 lies, how many
// elements, how they read) and the byte layouts of the records the tables hold or point at.
// The module's readers and the test kit's image writer take every address and offset from here.
#pragma once

#include <cstdint>

#include "modules/sc88pro/data/rom_set.h"

namespace gs88 {

// Validation records: the ROM's own pointers to the tables below.
inline constexpr RomTableDescriptor kTablePointerRecord{0x2FFA0, 1, kRecord, 8, 0};
inline constexpr RomTableDescriptor kIndexTablePointers{0x2FFF0, 4, kRecord, 4, 0};

// Index chains from GS map, bank and program numbers to records.
inline constexpr RomTableDescriptor kToneMapTable{0x2F780, 128, kU8, 0, 0};
inline constexpr RomTableDescriptor kToneGroupIndex{0x2F980, 768, kU8, 0, 0};
inline constexpr RomTableDescriptor kDrumMapTable{0x2F800, 128, kU8, 0, 0};
inline constexpr RomTableDescriptor kDrumSetIndex{0x2FD00, 512, kU8, 0, 0};
inline constexpr RomTableDescriptor kToneAddressTable{0x20000, 19328, kRecord, 3, 0};
inline constexpr RomTableDescriptor kDrumSetAddressTable{0x2F000, 64, kRecord, 3, 0};
// Rows of the two index tables and groups of the tone address table hold 128 entries; the tone
// group index has 6 rows.
constexpr int kIndexRow = 128;
constexpr int kToneGroupRows = 6;

// Scalar tables.
inline constexpr RomTableDescriptor kKeyPitchTable{0x0BAF4, 193, kS32, 0, 168};
inline constexpr RomTableDescriptor kScaleTuningTable{0x16B44, 256, kS16, 0, 128};
inline constexpr RomTableDescriptor kCoarsePitchTable{0x16934, 8, kU16, 0, 0};
inline constexpr RomTableDescriptor kFinePitchTable{0x16944, 256, kU16, 0, 0};
inline constexpr RomTableDescriptor kKeyPitchOffsetCurve{0x16834, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvaLevelCurve{0x16D44, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kExponentCoarseTable{0x16E44, 256, kU16, 0, 0};
inline constexpr RomTableDescriptor kExponentFineTable{0x17044, 256, kU16, 0, 0};
inline constexpr RomTableDescriptor kEnvelopeTimeTable{0x17244, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTimeScaleTable{0x17544, 128, kU16, 0, 64};
inline constexpr RomTableDescriptor kTvaTimeTableA{0x17444, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvaTimeTableB{0x17344, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kDamperReleaseTable{0x0C9F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kLfoRateTable{0x0367C, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kLfoDelayTable{0x0377C, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kLfo1PitchDepthTable{0x0BDF8, 255, kS16, 0, 127};
inline constexpr RomTableDescriptor kLfoShapeTable{0x08C18, 129, kS16, 0, 0};
inline constexpr RomTableDescriptor kLfoWaveformTables{0x08000, 1548, kS16, 0, 0}; // 12 of 129 values
constexpr int kLfoWaveformLength = 129;
inline constexpr RomTableDescriptor kTvfCutoffTable{0x0C1F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvfCutoffLimitTable{0x0C3F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvfResonanceTable{0x0C4F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvfFlatResonanceTable{0x0C5F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kTvfType8ResonanceTable{0x0C6F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kSpareTableA{0x0C2F6, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kSpareTableB{0x0C7F6, 256, kU16, 0, 0};
inline constexpr RomTableDescriptor kPanLawTable{0x17BBA, 129, kU16, 0, 0};
inline constexpr RomTableDescriptor kSendLevelCurve{0x17CBC, 128, kU16, 0, 0};
inline constexpr RomTableDescriptor kSendBusTable{0x18552, 16, kU16, 0, 0};
inline constexpr RomTableDescriptor kPortamentoRateTable{0x0BFF6, 128, kU32, 0, 0};
inline constexpr RomTableDescriptor kPanRoutingTable{0x184C2, 72, kU16, 0, 0}; // ((mode x 3 + side) x 2 + half)
constexpr int kPanSides = 3;

// Curve families: runs of 128-element curves, back to back from 0x4A900 to 0x4D500; the
// partial field that points into each is named after it.
inline constexpr RomTableDescriptor kPitchKeyCurves{0x4A900, 512, kS16, 0, 0};
inline constexpr RomTableDescriptor kPanKeyCurves{0x4AD00, 256, kS8, 0, 0};
inline constexpr RomTableDescriptor kPitchEnvelopeCurves{0x4AE00, 256, kS8, 0, 0};
inline constexpr RomTableDescriptor kTvfVelocityCurves{0x4AF00, 1408, kU8, 0, 0};
inline constexpr RomTableDescriptor kTvfCutoffCurves{0x4B480, 1536, kS16, 0, 0};
inline constexpr RomTableDescriptor kTvfTimeCurves{0x4C080, 768, kS8, 0, 0};
inline constexpr RomTableDescriptor kTvfReleaseCurves{0x4C380, 768, kS8, 0, 0};
inline constexpr RomTableDescriptor kTvaVelocityCurves{0x4C680, 1280, kU8, 0, 0};
inline constexpr RomTableDescriptor kTvaKeyCurves{0x4CB80, 896, kS8, 0, 0};
inline constexpr RomTableDescriptor kTvaTimeCurves{0x4CF00, 768, kS8, 0, 0};
inline constexpr RomTableDescriptor kTvaReleaseCurves{0x4D200, 768, kS8, 0, 0};
constexpr int kCurveLength = 128;

// Effect tables.
inline constexpr RomTableDescriptor kMasterLevelTable{0x0DBEE, 8, kU16, 0, 0};
inline constexpr RomTableDescriptor kReverbMacroTable{0x17644, 8, kRecord, 8, 0};
inline constexpr RomTableDescriptor kChorusMacroTable{0x17684, 8, kRecord, 8, 0};
inline constexpr RomTableDescriptor kDelayMacroTable{0x176C4, 10, kRecord, 16, 0};
inline constexpr RomTableDescriptor kReverbCharacterTable{0x17798, 10, kRecord, 106, 0};
inline constexpr RomTableDescriptor kPreLpfTable{0x17778, 8, kRecord, 4, 0};
inline constexpr RomTableDescriptor kDelayTimeTable{0x17DBA, 116, kU16, 0, 0};
inline constexpr RomTableDescriptor kDelayRatioTable{0x183D2, 120, kU16, 0, -1};
inline constexpr RomTableDescriptor kLowEqTable{0x17EA2, 50, kRecord, 6, 0};
inline constexpr RomTableDescriptor kHighEqTable{0x17FCE, 50, kRecord, 6, 0};

// The 24-bit form of a record address: a bank byte (its low 5 bits are address bits 16-20)
// and a 16-bit offset.
constexpr uint8_t romBank(uint32_t address) { return uint8_t(address >> 16); }
constexpr uint16_t romOffset(uint32_t address) { return uint16_t(address & 0xFFFF); }

// Table pointer record (8 bytes): the tone and drum set address tables as bank and offset.
enum TablePointerField : int {
    kPointerLastToneGroup = 0, // u8
    kPointerToneBank = 1,      // u8, u16 offset after it
    kPointerToneOffset = 2,
    kPointerDrumBank = 5, // u8, u16 offset after it (byte 4 is not checked)
    kPointerDrumOffset = 6,
};
constexpr int kLastToneGroup = 150;
// Index table pointers (4 records of 4 bytes): a marker byte, then bank and offset of the tone
// map table, the tone group index, the drum map table and the drum set index.
enum IndexPointerField : int { kIndexMarker = 0, kIndexBank = 1, kIndexOffset = 2 };
constexpr uint8_t kIndexMarkerValue = 0xFF;
inline constexpr const RomTableDescriptor *kIndexTables[4] = {&kToneMapTable, &kToneGroupIndex, &kDrumMapTable,
                                                              &kDrumSetIndex};

// Tone reference (3 bytes, elements of the tone and drum set address tables and the drum set
// record's keys): flags, then a 16-bit offset (kNoRecord: no entry).
enum ReferenceField : int { kReferenceFlags = 0, kReferenceOffset = 1 };
enum ReferenceFlag : uint8_t {
    kReferenceBank = 0x1F,        // address bits 16-20
    kReferenceExcluded = 0x20,    // skipped when the caller excludes flagged entries
    kReferenceEmpty = 0x40,       // tone table only
    kReferenceCombination = 0x80, // tone table only: a two-tone combination record
};
constexpr uint16_t kNoRecord = 0xFFFF;
constexpr uint32_t referenceAddress(uint8_t flags, uint16_t offset)
{
    return uint32_t(flags & kReferenceBank) << 16 | offset;
}
// Index table entries with bit 7 set name nothing; a tone group of 255 neither.
constexpr uint8_t kNoIndex = 0x80;
constexpr uint8_t kNoToneGroup = 255;

// Tone record: a 34-byte header, then one or two partial records.
constexpr uint32_t kToneHeaderSize = 34;
constexpr uint32_t kPartialRecordSize = 148;
constexpr uint32_t kToneRecordSize = kToneHeaderSize + 2 * kPartialRecordSize;
constexpr uint32_t kOnePartialToneSize = kToneHeaderSize + kPartialRecordSize;
constexpr int kNameLength = 12;
enum ToneField : int {
    kToneName = 0,
    kToneLevel = 12,            // u16 attenuation added to the TVA base
    kTonePanKeyCurve = 14,      // u16 pointer into the pan key curves
    kTonePitchKeyCurve = 16,    // u16 pointer into the pitch key curves
    kToneFollowAfterZero = 20,  // bit 0: a continuous-damper partial follows the pedal after it returned to 0
    kToneContinuousDamper = 21, // bit 0: the damper pedal slows the release instead of holding it
    kToneLfo1Waveform = 23,     // stored doubled
    kToneLfo1Shared = 24,
    kToneLfo1Phase = 25, // high byte of the start phase
    kToneLfo1Rate = 26,  // s8 rate offset
    kToneLfo1Delay = 27, // s8; negative: no delay and no fade
    kToneLfo1Fade = 28,  // u16
    kToneStructure = 31, // bits 0-1 the partials present; bit 7 sounds one of two
    kToneSplitBank = 32, // bank of both partials' key-split lists
    kToneCurveBank = 33, // bank of every curve pointer of the tone
    kTonePartials = 34,
};
constexpr uint8_t kStructureOneOfTwo = 0x80;
constexpr uint8_t kStructureOnePartial = 1; // low 7 bits: the record holds one partial

// Partial record (148 bytes). Envelope levels and times are runs of four: stage g at + 2g (s16
// or u16 levels) or + g (u8 times and selectors).
enum PartialField : int {
    kPartialSplitList = 0,     // u16 pointer, bank: the tone's split bank
    kPartialStartDelay = 2,    // s8; negative: none, and bit 7 marks a key-off partial
    kPartialDelayVelocity = 3, // s8 delay velocity sensitivity
    kPartialPanOffset = 4,
    kPartialTvfAttack = 5,    // bit 4: the TVF envelope's first stages follow the part's attack
    kPartialLfo2Waveform = 7, // stored doubled
    kPartialLfo2Shared = 8,
    kPartialLfo2Phase = 9,
    kPartialLfo2Rate = 10,  // s16
    kPartialLfo2Delay = 12, // s16 delay increment; -1: no delay
    kPartialLfo2Fade = 14,
    kPartialPitchOffset = 16,
    kPartialRandomPitch = 18,
    kPartialKeyFollow = 20, // s16 key-split key follow, 0x4000: one key per key
    kPartialKeyOffset = 22, // s8 key-split key offset
    kPartialLfo1PitchDepth = 23,
    kPartialLfo2PitchDepth = 24,
    kPartialPitchEnvDepth = 26, // u16; 0: no pitch envelope
    kPartialPitchEnvRandomDepth = 28,
    kPartialPitchEnvRandomStart = 30,
    kPartialPitchEnvLevels = 32,
    kPartialPitchEnvReleaseLevel = 40,
    kPartialPitchEnvTimes = 42,
    kPartialPitchEnvReleaseTime = 46,
    kPartialPitchEnvTimeCurve = 48,    // pitch envelope curves
    kPartialPitchEnvReleaseCurve = 50, // pitch envelope curves
    kPartialPitchEnvTimeKeyFollow = 52,
    kPartialPitchEnvReleaseKeyFollow = 53,
    kPartialPitchEnvVelocity = 54,
    kPartialPitchEnvVelocityTime = 56,
    kPartialTvfVelocityCurve = 58, // TVF velocity curves
    kPartialTvfCutoff = 60,
    kPartialTvfResonance = 61,
    kPartialFilterType = 62,  // s8; negative: no filter; bits 2-7 type, bits 2-3 mode
    kPartialTvfKeyCurve = 64, // TVF cutoff curves
    kPartialTvfKeyDepth = 66,
    kPartialLfo1TvfDepth = 68,
    kPartialLfo2TvfDepth = 70,
    kPartialTvfEnvDepth = 72, // u16; 0: no TVF envelope
    kPartialTvfEnvLevels = 74,
    kPartialTvfEnvReleaseLevel = 82,
    kPartialTvfEnvTimes = 84,
    kPartialTvfEnvReleaseTime = 88,
    kPartialTvfEnvTimeCurve = 90, // TVF time curves
    kPartialTvfReleaseCurve = 92, // TVF release curves
    kPartialTvfEnvTimeKeyFollow = 94,
    kPartialTvfReleaseKeyFollow = 95,
    kPartialTvfEnvVelocity = 96,
    kPartialTvfEnvFirstVelocityTime = 98, // stage 1
    kPartialTvfEnvVelocityTime = 99,      // later stages
    kPartialTvaVelocityCurve = 100,       // TVA velocity curves
    kPartialTvaLevel = 102,
    kPartialTvaKeyCurve = 104, // TVA key curves
    kPartialTvaKeyDepth = 106,
    kPartialLowestVelocity = 108,
    kPartialHighestVelocity = 109,
    kPartialTvaVelocityOffset = 110,
    kPartialVelocityRangeScale = 112,
    kPartialTvaVelocityScale = 114,
    kPartialLfo1TvaDepth = 116,
    kPartialLfo2TvaDepth = 118,
    kPartialTvaEnvLevels = 120,
    kPartialTvaEnvTimes = 128,
    kPartialTvaReleaseTime = 132,
    kPartialTvaTimeTables = 133,   // per stage: non-zero picks TVA time table B
    kPartialTvaEnvTimeCurve = 138, // TVA time curves
    kPartialTvaReleaseCurve = 140, // TVA release curves
    kPartialTvaEnvTimeKeyFollow = 142,
    kPartialTvaReleaseKeyFollow = 143,
    kPartialTvaFirstVelocityTime = 144, // stage 1
    kPartialTvaVelocityTime = 145,      // later stages
    kPartialRandomLevel = 146,          // s8; 0: the other partial's depth with the opposite sign
};
constexpr uint8_t kKeyOffPartial = 0x80; // in the start delay
constexpr uint8_t kTvfAttackFollows = 0x10;

// Two-tone combination record (24 bytes): the name, then 12 bytes: the switch delay in control
// ticks, and the two sub-tone references as (map, variation, program).
constexpr uint32_t kCombinationSize = 24;
enum CombinationField : int { kCombinationName = 0, kCombinationData = 12 };
enum CombinationData : int { kCombinationSwitchDelay = 0, kCombinationSubTones = 1 };
constexpr int kSubToneSize = 3;

// Drum set record: 128 key entries (tone references), seven arrays of 128 bytes by key, the name.
constexpr uint32_t kDrumSetRecordSize = 1292;
enum DrumSetField : int {
    kDrumSetKeys = 0,
    kDrumSetPlayKey = 384,
    kDrumSetLevel = 512,
    kDrumSetAssignGroup = 640, // low 7 bits; 0: none
    kDrumSetPan = 768,         // 0: random
    kDrumSetReverb = 896,
    kDrumSetChorus = 1024,
    kDrumSetFlags = 1152, // bit 3: the key's second send goes to the delay
    kDrumSetName = 1280,
};

// Key-split list: a 16-byte header, then 6-byte entries by highest key up to the one at 127.
constexpr uint32_t kSplitHeaderSize = 16;
constexpr uint32_t kSplitEntrySize = 6;
enum SplitHeaderField : int { kSplitFirst = 0, kSplitName = 2, kSplitDefaultBank = 14, kSplitSpare = 15 };
enum SplitEntryField : int {
    kSplitHighestKey = 0,
    kSplitBank = 1,        // kSplitUseDefaultBank: the header's default bank
    kSplitLevelOffset = 2, // s16 TVA attenuation of the range
    kSplitWaveOffset = 4,  // kNoRecord: silent
};
constexpr uint8_t kSplitUseDefaultBank = 255;
constexpr uint8_t kSplitLastKey = 127;

// Wave record (20 bytes).
constexpr uint32_t kWaveRecordSize = 20;
enum WaveField : int {
    kWaveLocation = 0, // bits 4-6 region of 4 MiB, bits 0-1 bank of 1 MiB
    kWaveStart = 1,    // u24
    kWavePitchOffset = 4,
    kWaveRootKey = 6,
    kWaveLoopStart = 7, // u24
    kWaveFlags = 10,
    kWaveEnd = 11, // u24
    kWaveLoopPitchOffset = 14,
    kWaveLegatoStart = 16,
    kWaveLegatoAccumulator = 18,
};
enum WaveFlag : uint8_t { kWaveReverse = 0x08, kWavePingPong = 0x10, kWaveOneShot = 0x80 };

// Macro records: the values of the GS positions after the macro's own, from byte 0.
constexpr int kReverbMacroValues = 7;  // positions 1-7
constexpr int kChorusMacroValues = 8;  // positions 9-16
constexpr int kDelayMacroValues = 10;  // positions 18-27
constexpr int kInitialMasterLevel = 3; // element of the master level table

// Pre-LPF record: two coefficient words.
enum PreLpfField : int { kPreLpfPass = 0, kPreLpfFeed = 2 };
// EQ records: three coefficient words.
constexpr int kEqWords = 3;

// Reverb character record (106 bytes): 20 coefficient words, 32 placement words, the input level.
enum ReverbCharacterField : int { kCharacterCoefficients = 0, kCharacterPlacement = 40, kCharacterInputLevel = 104 };
constexpr int kCharacterWords = 20;
constexpr int kPlacementWords = 32;
constexpr int kSilentCharacter = 9; // the silent set, loaded with an offset of -4096
// Coefficient words: s1-s8, each branch's k16, k20, k40 and k44, then k4 and k0 of each branch.
enum CharacterWord : int {
    kCharacterS1 = 0,
    kCharacterBranchFeedback = 8, // branch b's k16, k20, k40, k44 at 8 + 4b
    kCharacterBranchLowPass = 16, // branch b's k4, k0 at 16 + 2b
};
// Where placement word i goes: {1 line base, 0 tap delay; index}. Line bases 0, 13 and 14 are
// not placed.
inline constexpr uint8_t kCharacterPlacementMap[kPlacementWords][2] = {
    {1, 1},  {0, 0},  {1, 2},  {0, 1}, {1, 3},  {0, 2},  {1, 4},  {0, 3},  {1, 5},  {0, 4},  {1, 6},
    {0, 12}, {0, 16}, {0, 5},  {1, 7}, {0, 6},  {1, 8},  {0, 13}, {0, 17}, {0, 7},  {1, 9},  {0, 8},
    {1, 10}, {0, 14}, {0, 18}, {0, 9}, {1, 11}, {0, 10}, {1, 12}, {0, 15}, {0, 19}, {0, 11},
};

} // namespace gs88
