// The MU2000 program flash map: the offsets of the tables that the model reads, by the part
// that reads them. Offsets are bytes from the start of the 4 MiB image; multi-byte values are
// big-endian. The test kits write their synthetic images through the same names.
#pragma once

#include <cstdint>

namespace zez2000::flash_map {

// ---- Recognition ----

// The effect-type catalogue: the names (10 bytes each, consecutive) and the code pairs (type
// MSB, LSB) of the reverb (19), chorus (21) and variation (118) types.
constexpr int64_t kReverbTypeNames = 0x2AEB6F;
constexpr int64_t kReverbTypeCodes = 0x2AEA33;
constexpr int64_t kChorusTypeNames = 0x2AEC2D;
constexpr int64_t kChorusTypeCodes = 0x2AEA59;
constexpr int64_t kVariationTypeNames = 0x2AECFF;
constexpr int64_t kVariationTypeCodes = 0x2AEA83;
constexpr int64_t kCatalogueMarker = 0x2AEB6D; // 0x40 in the recognised image
// The revision: a hash of the eight bytes at each of the first voice's name and the first XG
// kit names (kVoiceRecords + 2, kXgKitNames127, kXgKitNames126), and a 16-bit word.
constexpr int64_t kRevisionWord = 0x1BBF70;

// ---- Voice lookup ----

// Pages of 128 voice entries of 4 bytes: a word w gives the voice record at kVoiceRecords + 2w.
constexpr int64_t kVoicePages = 0x267F50;
// Voice records: a 12-byte header (element mask, voice level) and 84-byte element records, up
// to the end bound (a record's first 16 bytes lie before it).
constexpr int64_t kVoiceRecords = 0x200EE0;
constexpr int64_t kVoiceRecordsEnd = 0x23CECE;
constexpr int64_t kVoiceHeaderBytes = 12;
constexpr int64_t kElementBytes = 84;
constexpr int64_t kGsPageByMsb = 0x283D50;  // 128 bytes; 255 = page 76
constexpr int64_t kXgPageByMsb = 0x283950;  // 128 bytes; 0, 77 and 201 choose the page by LSB
constexpr int64_t kXgPage0ByLsb = 0x2839D0; // 128 bytes per voice map selector (0, 1)
constexpr int64_t kXgPage77ByLsb = 0x283AD0;
constexpr int64_t kXgPage201ByLsb = 0x292640; // 128 bytes per voice map selector (0, 1)
// Voice entries of drum notes that play a voice: 512 bytes per bank, 4 per program.
constexpr int64_t kDrumVoicePages = 0x283B50;

// ---- Drum kits ----

constexpr int64_t kDrumKitMaps = 0x292250;     // 32-bit offset of each kit's map, per kit index
constexpr int64_t kDrumKitMapFirst = 0x200000; // the range a kit map lies in
constexpr int64_t kDrumKitMapLast = 0x2FFFF0;
// Drum note records, at the kit map's 16-bit word per note (0xFFFF: none).
constexpr int64_t kDrumNoteRecords = 0x283DD0;
constexpr int64_t kDefaultDrumNote = 0x1F530C; // 11 bytes: drum note record bytes 0-10
// XG kit names: 12-byte entries (the first 8 the name), the entry of each program from its
// index table; an entry named as the blank kit has no kit.
constexpr int64_t kXgKitNames127 = 0x299DC0;
constexpr int64_t kXgKitNameIndex127 = 0x299FCC;
constexpr int64_t kXgKitNames126 = 0x29BDEC;
constexpr int64_t kXgKitNameIndex126 = 0x29BE58;
constexpr int64_t kBlankKitName = 0x299F28;

// ---- Voice setup ----

// Key-split lists: the list of wave w starts at kKeySplitLists + the word at kKeySplitListOffsets
// + 2w; 16-byte records.
constexpr int64_t kKeySplitLists = 0x1F55A0;
constexpr int64_t kKeySplitListOffsets = 0x200AF0;
constexpr int64_t kKeySplitBytes = 16;
// Cutoff and level key scaling: signed bytes at 32,768 x a + 128 x b + key.
constexpr int64_t kKeyScaling = 0x23CED0;
constexpr int64_t kKeyFollow = 0x1E5E58;               // 6 bytes: key-follow percentages
constexpr int64_t kAmplitudeVelocityCurves = 0x1E5E5E; // 7 x 128 bytes
constexpr int64_t kVelocityLevels = 0x1E6798;          // 128 bytes: velocity level
constexpr int64_t kModulationLevels = 0x1E6818;        // 129 bytes: modulation level
constexpr int64_t kControllerDepthScale = 0x1E6899;    // 64 bytes
constexpr int64_t kCutoffCodes = 0x1E5B58;             // 128 words
constexpr int64_t kFilterStepSizes = 0x1E5C58;         // 64 words: filter-envelope steps
constexpr int64_t kFilterRateMap = 0x1E5CD8;           // 128 bytes: part rate map for filter-envelope rates
constexpr int64_t kFilterVelocityCurves = 0x1E5D58;    // 2 x 128 bytes (element byte 8 chooses)
constexpr int64_t kRateOffsetMap = 0x1E5464;           // 128 bytes: part rate map for values above 64
// Part release times above 64: byte (time - 64 + the program's selector), 1 without a program.
constexpr int64_t kReleaseTimeMap = 0x1E54E4;
constexpr int64_t kVibratoDelayMaps = 0x1E55D4; // 3 x 128 bytes, the program's selector choosing
constexpr int64_t kLfoSpeedTargets = 0x1E6470;  // 142 bytes
constexpr int64_t kFilterLfoDepths = 0x1E62E0;
// LFO pitch depth: a depth index per value (element depths; controller sums in XG mode and
// otherwise), then the depth code per index.
constexpr int64_t kLfoDepthIndex = 0x1E63F0;
constexpr int64_t kModulationDepthIndexXg = 0x1E62F0;
constexpr int64_t kModulationDepthIndex = 0x1E6370;
constexpr int64_t kLfoDepthCodes = 0x1E6596;
constexpr int64_t kLfoPhaseSteps = 0x1E6516;   // 64 words
constexpr int64_t kPortamentoRates = 0x1E6698; // 128 words
// Per program (GS mode): the vibrato-rate offset, the release-map selector and the vibrato
// map selector.
constexpr int64_t kProgramVibratoRate = 0x1E6A10;
constexpr int64_t kProgramReleaseMap = 0x1E6A90;
constexpr int64_t kProgramVibratoMap = 0x1E6B10;
// Pan: element positions (16; and a key's position, 128), the left and right attenuation by
// part pan (the right table read at kPanRight - pan), by element pan position (64-191) and by
// drum pan (0-127).
constexpr int64_t kPanPositions = 0x1E68DC;
constexpr int64_t kKeyPanPositions = 0x1E68EB;
constexpr int64_t kPanLeft = 0x1E6B90;
constexpr int64_t kPanRight = 0x1E6C10;
constexpr int64_t kElementPanLeft = 0x1E6BD1;
constexpr int64_t kElementPanRight = 0x1E6CD1; // read at - position
constexpr int64_t kDrumPanLeft = 0x1E6C11;
constexpr int64_t kDrumPanRight = 0x1E6C91;       // read at - pan
constexpr int64_t kPitchEnvelopeRates = 0x1E6C94; // 64 byte pairs: the rate code second; 127 = instant
constexpr int64_t kCentsToPitch = 0x1E6D14;       // 4,801 words
constexpr int64_t kCentsToPitchWide = 0x1E9298;   // 9,601 words (drum notes with their own element)
constexpr int64_t kBassSections = 0x1EDD98;       // equaliser coefficients, three words per index
constexpr int64_t kTrebleSections = 0x1F0298;
constexpr int64_t kSendLevelCurve = 0x1F2198; // 64 bytes
constexpr int64_t kSendLevelReference = 0x1F21D8;
// Rate codes, the first byte of each of 64 pairs.
constexpr int64_t kAttackRates = 0x1F4DB8;
constexpr int64_t kDecayRates = 0x1F4E38;
constexpr int64_t kReleaseRates = 0x1F4EB8;

// ---- Mixer and effect manager: level, send, return and pan curves ----

constexpr int64_t kLevelCurve = 0x1B9934;   // part levels, index 1-128
constexpr int64_t kAdLevelCurve = 0x1B9935; // A/D levels, index 1-127: the level curve one entry on
constexpr int64_t kSendCurve = 0x1B99B8;    // 256 bytes: level code to attenuation
constexpr int64_t kReturnLevelCurve = 0x18AA98;
// Return pans: left code at kReturnPanLeft - pan, right code at kReturnPanRight + pan.
constexpr int64_t kReturnPanRight = 0x18AF1C;
constexpr int64_t kReturnPanLeft = 0x18AF9C;

// ---- Multi EQ presets and four-part setups ----

constexpr int64_t kEqPreset0 = 0x1B98BF;      // 20 bytes
constexpr int64_t kEqPresets14 = 0x181661;    // presets 1-4: every second byte of 160
constexpr int64_t kFourPartSetups = 0x2A2590; // 100 setups of 244 bytes

// ---- GS messages ----

constexpr int64_t kReverbMacroTypes = 0x1B983C;   // 2 bytes per macro 0-7: XG type MSB, LSB
constexpr int64_t kReverbMacroRecords = 0x1B964C; // 6 bytes per macro: byte 1 pre-LPF, 3 reverb time
// GS reverb time to XG reverb parameter 1, for characters 0 and 5 and for the others.
constexpr int64_t kReverbTimeByCharacter05 = 0x1B973C;
constexpr int64_t kReverbTimeByCharacter = 0x1B97BC;
constexpr int64_t kPreLpfTable = 0x1B9734;        // 8 bytes: GS pre-LPF to XG reverb parameter 5
constexpr int64_t kCharacterRecords = 0x1B95C0;   // 16 bytes per character
constexpr int64_t kChorusMacroRecords = 0x1B96FC; // 7 bytes per macro: byte 3 delay, 5 depth
constexpr int64_t kChorusMacroBytes = 7;

// ---- A/D presets ----

// 80-byte records in runs: preset index first .. (the next run's first - 1) at offset + 80 x
// (index - first).
struct ad_preset_run {
    int first;
    int64_t offset;
};
inline constexpr ad_preset_run kAdPresetRuns[] = {
    {0, 0x1DE266},  {44, 0x1DF5C6}, {59, 0x1E0746}, {60, 0x1DFA76},
    {69, 0x1DFD46}, {80, 0x1E06F6}, {81, 0x1E00B6}, {82, 0x1E0106},
};
constexpr int64_t kAdPresetBytes = 80;

// ---- Effect manager: type choice ----

constexpr int64_t kVariationTypeMap = 0x162FF8; // 128 bytes: type MSB to internal type
constexpr int64_t kInsertionTypeMap = 0x163858;
// Sub-types of the MSBs first..last: 'count' LSBs per MSB, a byte per LSB in the sub-type
// table, taken at the LSB when its flag is set (else at LSB 0).
struct sub_type_range {
    int first, last, count;
    int64_t flags, sub_types;
};
inline constexpr sub_type_range kVariationSubTypes[7] = {
    {0, 5, 20, 0x1630F0, 0x163078},    {6, 11, 17, 0x1631CE, 0x163168},  {16, 22, 9, 0x163273, 0x163234},
    {64, 78, 22, 0x1633FC, 0x1632B2},  {80, 88, 20, 0x1635FA, 0x163546}, {93, 103, 18, 0x163774, 0x1636AE},
    {104, 118, 1, 0x163849, 0x16383A},
};
inline constexpr sub_type_range kInsertionSubTypes[7] = {
    {0, 5, 20, 0x163950, 0x1638D8},    {6, 11, 17, 0x163A2E, 0x1639C8},  {16, 22, 9, 0x163AD3, 0x163A94},
    {64, 78, 22, 0x163C5C, 0x163B12},  {80, 88, 20, 0x163E5A, 0x163DA6}, {93, 103, 18, 0x163FD4, 0x163F0E},
    {104, 118, 1, 0x1640A9, 0x16409A},
};
// Reverb programs: by MSB 0-4 (20 LSBs per MSB, with the LSBs' valid flags) and by MSB 16-19;
// default parameters, 16 words per program.
constexpr int64_t kReverbPrograms = 0x162E74;
constexpr int64_t kReverbProgramFlags = 0x162ED8;
constexpr int64_t kReverbProgramsHigh = 0x162F2C; // at + MSB
constexpr int64_t kReverbDefaults = 0x181B88;

// ---- System reverb ----

// The early reflections of a row: four tap time words, then the left gains at +10 (the row of
// kEarlyLevels) and the right gains at +22.
constexpr int64_t kEarlyReflectionRows = 0x18F5A8;
constexpr int64_t kEarlyReflectionRowBytes = 36;
constexpr int64_t kEarlyGainsLeft = 10;
constexpr int64_t kEarlyGainsRight = 22;
// Mono filter coefficients a1, b1, b0 (words) of program classes 1-3, 290 bytes apart.
constexpr int64_t kMonoFilterCoefficients = 0x181718;
constexpr int64_t kReverbClasses = 0x181F48; // byte per program: its class 1-3
// Records of classes 1-3, 28 bytes apart: the fixed tap from the words at +0x14 and +0x16.
constexpr int64_t kReverbClassRecords = 0x181F68;
constexpr int64_t kReverbOutputLevels = 0x18B29E; // byte per program

// ---- Effect parameter texts of the LCD pages (the directory's display descriptors) ----

constexpr int64_t kLfoFrequencyTexts = 0x2B1660; // 4 characters
constexpr int64_t kDelayOffsetTexts = 0x2B1860;  // 4 characters
constexpr int64_t kFrequencyTexts = 0x2B1A60;    // 4 characters
constexpr int64_t kReverbTimeTexts = 0x2B1B54;   // 4 characters
constexpr int64_t kDelayTimeTexts = 0x2B1C6C;    // 5 characters
constexpr int64_t kDimensionTexts = 0x2B226B;    // 4 characters
constexpr int64_t kSwitchTexts = 0x2B3428;       // 8 characters
constexpr int64_t kBalanceTexts = 0x2B3450;      // 8 characters

// ---- Shared curves and filter tables ----

constexpr int64_t kFrequencyTable = 0x18A5E8; // float per frequency index: bilinear frequency warp
constexpr int64_t kGainTable = 0x18A60C;      // float per gain index (64 is unity)
constexpr int64_t kUnityGain = kGainTable + 4 * 64;
constexpr int64_t kBalanceCurve = 0x18AE1A; // 129 signed words
constexpr int64_t kReverbDelays = 0x18B09E; // word per parameter value: tenths of a millisecond

// ---- Reverb family ----

constexpr int64_t kReverbVariants = 0x18BDE0; // 6 bytes per row: early level, comb and diffuser rows
constexpr int64_t kDimensionScale = 0x18BE6A; // 12 bytes per row
constexpr int64_t kToneFilters = 0x18BF00;    // 2 bytes per row: frequency index, gain index
constexpr int64_t kReverbTimes = 0x18EF0C;    // float per reverb-time index (71 entries)
constexpr int64_t kDecaySteps = 0x18F028;     // byte per reverb-time index
constexpr int64_t kGainLadder = 0x18F06E;     // 256 entries {decay word, input gain}
constexpr int64_t kDampingIndex = 0x18F46E;   // byte per damping value: frequency index
constexpr int64_t kCombSteps = 0x18F479;      // 6 bytes per comb row
constexpr int64_t kCombRows = 0x18F498;       // 24 bytes per row: {tap, length} time words
constexpr int64_t kDiffuserRows = 0x18F510;   // 24 bytes per row: six {time word, gain word}
constexpr int64_t kDiffuserMasks = 0x18F589;  // byte every 2 bytes
constexpr int64_t kEarlyLevels = 0x18F5B2;    // 36 bytes per row
constexpr int64_t kSpreadTable = 0x18F6C6;    // byte per value: stereo spread in samples
constexpr int64_t kDimensionTimes = 0x18FA1A; // word per dimension value
constexpr int64_t kDimensionSteps = 0x18FBAA; // byte per dimension value

} // namespace zez2000::flash_map
