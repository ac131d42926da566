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
constexpr int kLastWave = 503; // the highest wave number with a key-split list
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
// Kind 0 rows of the XG chorus types: 18 bytes per type MSB, indexed by LSB (LSB 0 unless the
// flag byte at the same place in kChorusRowFlags is set).
constexpr int64_t kChorusRows = 0x162AC4;
constexpr int64_t kChorusRowFlags = 0x162B1E;
// The chorus 3 kind's row: the byte at kChorus3Rows, or the one two bytes on when the byte at
// kChorus3RowChoice is set.
constexpr int64_t kChorus3Rows = 0x162F56;
constexpr int64_t kChorus3RowChoice = 0x162FB2;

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

// ---- Effect parameter records ----

// A record: 128 words (0-95 signed Q15, 96-127 unsigned), then six LFO words.
constexpr int64_t kRecordBytes = 268;

// Index table (a record number per row), first record and default parameter rows (16 words per
// row) of one internal type in one record table set.
struct record_table_entry {
    int32_t index_table;
    int32_t records;
    int32_t defaults;
};
// Set 0 (A): insertion blocks of unit 0; set 1 (B): the variation block; set 2 (C): units 1-3.
// Types 8 and 12 have none.
inline constexpr record_table_entry kRecordTables[3][32] = {
    {
        {0x17C1E8, 0x17B528, 0x169150}, // 0 modulated_delay
        {0x17CA74, 0x17C20C, 0x17C854}, // 1 rotary
        {0x17DAD4, 0x17D6D0, 0x17D9F4}, // 2 phaser
        {0x17B2C0, 0x17AD70, 0x17B1A0}, // 3 early_reflection
        {0x17F350, 0x17EE4C, 0x17F170}, // 4 auto_wah
        {0x17A658, 0x179E90, 0x17A4D8}, // 5 distortion
        {0x17E2CC, 0x17DADC, 0x17DF0C}, // 6 variation_reverb
        {0x17D6C4, 0x17CCE4, 0x17D544}, // 7 pitch_shift
        {0, 0, 0},                      // 8
        {0x17E670, 0x17E2EC, 0x17E610}, // 9 dual_rotary
        {0x17EBEC, 0x17E994, 0x17EBAC}, // 10 talk_mod
        {0x17B524, 0x17B2CC, 0x17B4E4}, // 11 lo_fi
        {0, 0, 0},                      // 12
        {0x17F658, 0x17F360, 0x17F578}, // 13 wah_distortion_delay
        {0x179E80, 0x1799BC, 0x179CE0}, // 14 distortion_delay
        {0x17A95C, 0x17A664, 0x17A87C}, // 15 v_distortion
        {0x17E98C, 0x17E674, 0x17E88C}, // 16 stereo_distortion
        {0x17AD68, 0x17A964, 0x169690}, // 17 distortion_rotary
        {0x17CCE0, 0x17CA88, 0x17CCA0}, // 18 chorus3
        {0x17F8B8, 0x17F660, 0x17F878}, // 19 amp_sim2
        {0x17FB14, 0x17F8BC, 0x17FAD4}, // 20 v_flanger
        {0x17FD70, 0x17FB18, 0x17FD30}, // 21 multi_comp
        {0x17FFCC, 0x17FD74, 0x17FF8C}, // 22 dyna_flanger
        {0x180228, 0x17FFD0, 0x1801E8}, // 23 dyna_phaser
        {0x180484, 0x18022C, 0x180444}, // 24 dyna_filter
        {0x1806E0, 0x180488, 0x1806A0}, // 25 dyna_ring
        {0x18093C, 0x1806E4, 0x1808FC}, // 26 auto_pan2
        {0x180CC4, 0x180940, 0x180C64}, // 27 low_reso
        {0x180F20, 0x180CC8, 0x180EE0}, // 28 isolator
        {0x18117C, 0x180F24, 0x18113C}, // 29 slice
        {0x1813D8, 0x181180, 0x181398}, // 30 ring_mod
        {0x181634, 0x1813DC, 0x1815F4}, // 31 turntable
    },
    {
        {0x1847B0, 0x183AF0, 0x168CF0}, // 0 modulated_delay
        {0x18503C, 0x1847D4, 0x184E1C}, // 1 rotary
        {0x185E44, 0x185A40, 0x185D64}, // 2 phaser
        {0x18388C, 0x183468, 0x18378C}, // 3 early_reflection
        {0x1876C0, 0x1871BC, 0x1874E0}, // 4 auto_wah
        {0x182D50, 0x182588, 0x182BD0}, // 5 distortion
        {0x18663C, 0x185E4C, 0x18627C}, // 6 variation_reverb
        {0x185A34, 0x1852AC, 0x1858F4}, // 7 pitch_shift
        {0, 0, 0},                      // 8
        {0x1869E0, 0x18665C, 0x186980}, // 9 dual_rotary
        {0x186F5C, 0x186D04, 0x186F1C}, // 10 talk_mod
        {0x183AEC, 0x183894, 0x183AAC}, // 11 lo_fi
        {0, 0, 0},                      // 12
        {0x1879C8, 0x1876D0, 0x1878E8}, // 13 wah_distortion_delay
        {0x182578, 0x1820B4, 0x1823D8}, // 14 distortion_delay
        {0x183054, 0x182D5C, 0x182F74}, // 15 v_distortion
        {0x186CFC, 0x1869E4, 0x186BFC}, // 16 stereo_distortion
        {0x183460, 0x18305C, 0x1695B0}, // 17 distortion_rotary
        {0x1852A8, 0x185050, 0x185268}, // 18 chorus3
        {0x187C28, 0x1879D0, 0x187BE8}, // 19 amp_sim2
        {0x187E84, 0x187C2C, 0x187E44}, // 20 v_flanger
        {0x1880E0, 0x187E88, 0x1880A0}, // 21 multi_comp
        {0x18833C, 0x1880E4, 0x1882FC}, // 22 dyna_flanger
        {0x188598, 0x188340, 0x188558}, // 23 dyna_phaser
        {0x1887F4, 0x18859C, 0x1887B4}, // 24 dyna_filter
        {0x188A50, 0x1887F8, 0x188A10}, // 25 dyna_ring
        {0x188CAC, 0x188A54, 0x188C6C}, // 26 auto_pan2
        {0x188F28, 0x188CB0, 0x188EC8}, // 27 low_reso
        {0x189184, 0x188F2C, 0x189144}, // 28 isolator
        {0x1893E0, 0x189188, 0x1893A0}, // 29 slice
        {0x18963C, 0x1893E4, 0x1895FC}, // 30 ring_mod
        {0x189898, 0x189640, 0x189858}, // 31 turntable
    },
    {
        {0x1B4078, 0x1B33B8, 0x169770}, // 0 modulated_delay
        {0x1B4904, 0x1B409C, 0x1B46E4}, // 1 rotary
        {0x1B5964, 0x1B5560, 0x1B5884}, // 2 phaser
        {0x1B3154, 0x1B2D30, 0x1B3054}, // 3 early_reflection
        {0x1B71E0, 0x1B6CDC, 0x1B7000}, // 4 auto_wah
        {0x1B20DC, 0x1B1914, 0x1B1F5C}, // 5 distortion
        {0x1B615C, 0x1B596C, 0x1B5D9C}, // 6 variation_reverb
        {0x1B5554, 0x1B4B74, 0x1B53D4}, // 7 pitch_shift
        {0, 0, 0},                      // 8
        {0x1B6500, 0x1B617C, 0x1B64A0}, // 9 dual_rotary
        {0x1B6A7C, 0x1B6824, 0x1B6A3C}, // 10 talk_mod
        {0x1B33B4, 0x1B315C, 0x1B3374}, // 11 lo_fi
        {0, 0, 0},                      // 12
        {0x1B74E8, 0x1B71F0, 0x1B7408}, // 13 wah_distortion_delay
        {0x1B1904, 0x1B1440, 0x1B1764}, // 14 distortion_delay
        {0x1B291C, 0x1B20E8, 0x1B283C}, // 15 v_distortion
        {0x1B681C, 0x1B6504, 0x1B671C}, // 16 stereo_distortion
        {0x1B2D28, 0x1B2924, 0x169ED0}, // 17 distortion_rotary
        {0x1B4B70, 0x1B4918, 0x1B4B30}, // 18 chorus3
        {0x1B7748, 0x1B74F0, 0x1B7708}, // 19 amp_sim2
        {0x1B79A4, 0x1B774C, 0x1B7964}, // 20 v_flanger
        {0x1B7C00, 0x1B79A8, 0x1B7BC0}, // 21 multi_comp
        {0x1B7E5C, 0x1B7C04, 0x1B7E1C}, // 22 dyna_flanger
        {0x1B80B8, 0x1B7E60, 0x1B8078}, // 23 dyna_phaser
        {0x1B8314, 0x1B80BC, 0x1B82D4}, // 24 dyna_filter
        {0x1B8570, 0x1B8318, 0x1B8530}, // 25 dyna_ring
        {0x1B87CC, 0x1B8574, 0x1B878C}, // 26 auto_pan2
        {0x1B8A48, 0x1B87D0, 0x1B89E8}, // 27 low_reso
        {0x1B8CA4, 0x1B8A4C, 0x1B8C64}, // 28 isolator
        {0x1B8F00, 0x1B8CA8, 0x1B8EC0}, // 29 slice
        {0x1B915C, 0x1B8F04, 0x1B911C}, // 30 ring_mod
        {0x1B93B8, 0x1B9160, 0x1B9378}, // 31 turntable
    },
};

// Chorus kinds 0-3 (chorus, phaser, detune, chorus 3): row index table, records of 56 words
// (the last four the LFO words), default parameter rows.
constexpr int64_t kChorusRecordBytes = 112;
struct chorus_table_entry {
    int64_t index_table, records, defaults;
};
inline constexpr chorus_table_entry kChorusTables[4] = {
    {0x179634, 0x1790E4, 0x179314},
    {0x1799B8, 0x179898, 0x179978},
    {0x179894, 0x179774, 0x179854},
    {0x179770, 0x179650, 0x179730},
};

// ---- Shared curves and filter tables ----

constexpr int64_t kRateCodes = 0x18989C;      // byte per parameter value: LFO rate code
constexpr int64_t kPhaseCodes = 0x18991C;     // byte per parameter value: low 4 bits an LFO phase-offset code
constexpr int64_t kFrequencyTable = 0x18A5E8; // float per frequency index: bilinear frequency warp
constexpr int64_t kGainTable = 0x18A60C;      // float per gain index (64 is unity)
constexpr int64_t kUnityGain = kGainTable + 4 * 64;
constexpr int64_t kShelfGainTable = 0x18A670;  // float per gain index, second-order shelves
constexpr int64_t kCrossoverTable = 0x18A7A4;  // float per crossover index: frequency warp
constexpr int64_t kDriveLevels = 0x18A898;     // float per parameter value
constexpr int64_t kDryWetCurve = 0x18AD18;     // 129 signed words
constexpr int64_t kBalanceCurve = 0x18AE1A;    // 129 signed words
constexpr int64_t kDelayTimes = 0x18AF9E;      // word per parameter value: tenths of a millisecond
constexpr int64_t kReverbDelays = 0x18B09E;    // word per parameter value: tenths of a millisecond
constexpr int64_t kLongDelayTimes = 0x18B19E;  // word per parameter value: tenths of a millisecond
constexpr int64_t kChorusLevels = 0x18B2BC;    // byte at 25 x kind + row
constexpr int64_t kVariationLevels = 0x18B320; // byte at 35 x type + row: the variation block's output level
constexpr int64_t kInsertionLevels = 0x18B780; // the same for the insertion blocks
constexpr int64_t kTempoTable = 0x191280;      // float per tempo value: a note length

// ---- System chorus kinds, chorus 3, pitch shift ----

constexpr int64_t kPitchRatios = 0x189C18;       // float per value: a frequency ratio
constexpr int64_t kChorus3DepthsX = 0x189F00;    // signed word per depth value: taps 0 and 3
constexpr int64_t kChorus3DepthsY = 0x189E00;    // signed word per depth value: taps 1 and 2
constexpr int64_t kShiftCoarseDepths = 0x18999C; // signed word per pitch - 40
constexpr int64_t kShiftFineDepths = 0x189A60;   // signed word per |fine - 64|, at unison
constexpr int64_t kShiftDepthBase = 0x189AC8;    // float per pitch - 40
constexpr int64_t kShiftDepthSpan = 0x189B8C;    // float per pitch - 40
constexpr int64_t kShiftLfoWords = 0x1899AE;     // word per parameter value: rate code and speed bits
constexpr int64_t kShiftHighPass = 0x189DE4;     // byte per parameter value: frequency index

// ---- Distortion family ----

constexpr int64_t kAmpRows = 0x18EC10;    // 14 bytes per row
constexpr int64_t kAmpSimRows = 0x18EC48; // 18 bytes per amp type: section arguments
constexpr int64_t kRatios = 0x18ECD8;     // rows of eight Q15 words
constexpr int64_t kThresholds = 0x18ED58; // six Q15 words
constexpr int64_t kSmoothing = 0x18ED64;  // Q15 words
constexpr int64_t kRelease = 0x18ED8C;    // Q15 words
constexpr int64_t kVowelRows = 0x190044;  // 48 bytes per vowel: twelve floats
constexpr int64_t kLoFiPostGains =
    0x190534; // signed word per parameter value; bit reductions 5 and 6 read 12 and 24 bytes on
constexpr int64_t kLoFiToneRows = 0x1905A2; // 10 bytes per parameter value: section arguments
// V distortion and amp simulator 2, by character t: drive words c, level words d and gain words e.
constexpr int64_t kCharacter0Drive = 0x1905DE;     // t = 0
constexpr int64_t kCharacter1Drive = 0x1906A8;     // t = 1 or 4, and the amp simulator
constexpr int64_t kCharacter2Drive = 0x190772;     // t = 2 or 3
constexpr int64_t kCharacter0Level = 0x19083C;     // t = 0, drive 0-6
constexpr int64_t kCharacter1Level = 0x19084A;     // t = 1 or 4, drive 0-6
constexpr int64_t kCharacter2GainLevel = 0x190858; // t = 2 or 3, drive 0-4: {e, d}
constexpr int64_t kPostLevels = 0x19086C;          // signed word per output level value
constexpr int64_t kCharacterPreRows = 0x190936;    // 10 bytes per character: section arguments
constexpr int64_t kCharacterPostRows = 0x190968;   // 10 bytes per character
constexpr int64_t kToneRows = 0x19099E;            // 17 bytes per tone type
constexpr int64_t kToneSections1 = 0x190A00;       // five words per 21 x type + setting
constexpr int64_t kToneSections5 = 0x190EEC;       // three words per 21 x type + setting
constexpr int64_t kAmpSimCurve = 0x1912E8;         // 4,097 words for the aux table memory

// ---- Modulation family ----

constexpr int64_t kFlangerPhaseOffsets = 0x18E0E4;   // signed word per parameter value
constexpr int64_t kFlangerScale = 0x18E106;          // signed words, read at -100 to +227
constexpr int64_t kFlangerRateFactors = 0x18E1E4;    // signed word per parameter value
constexpr int64_t kFlangerRateSteps = 0x18E2E4;      // word per parameter value
constexpr int64_t kFlangerAllPassOffsets = 0x18E3E4; // signed word per parameter value
constexpr int64_t kFlangerAllPassDepths = 0x18E3FA;  // signed word per parameter value
constexpr int64_t kFlangerSweep = 0x18E410;          // signed words
constexpr int64_t kFlangerCurve = 0x1932EA;          // 2,144 words for the aux table memory
constexpr int64_t kDynaDampingBase = 0x18D3D4;       // signed word per parameter value
constexpr int64_t kDynaAttack = 0x18D5D4;            // two words per parameter value
constexpr int64_t kDynaRelease = 0x18D7D4;           // 32-bit word per parameter value
constexpr int64_t kDynaSensitivity = 0x18D9D4;       // float per parameter value (the dyna flanger)
constexpr int64_t kDynaThresholds = 0x18DBD4;        // float per parameter value (also a sensitivity)

// ---- Reverb family ----

constexpr int64_t kReverbVariants = 0x18BDE0;      // 6 bytes per row: early level, comb and diffuser rows
constexpr int64_t kDimensionScale = 0x18BE6A;      // 12 bytes per row
constexpr int64_t kReflectionChoice = 0x18BE94;    // 12 bytes per row: diffuser row word per pattern
constexpr int64_t kToneFilters = 0x18BF00;         // 2 bytes per row: frequency index, gain index
constexpr int64_t kReverbTimes = 0x18EF0C;         // float per reverb-time index (71 entries)
constexpr int64_t kDecaySteps = 0x18F028;          // byte per reverb-time index
constexpr int64_t kGainLadder = 0x18F06E;          // 256 entries {decay word, input gain}
constexpr int64_t kDampingIndex = 0x18F46E;        // byte per damping value: frequency index
constexpr int64_t kCombSteps = 0x18F479;           // 6 bytes per comb row
constexpr int64_t kCombRows = 0x18F498;            // 24 bytes per row: {tap, length} time words
constexpr int64_t kDiffuserRows = 0x18F510;        // 24 bytes per row: six {time word, gain word}
constexpr int64_t kDiffuserMasks = 0x18F589;       // byte every 2 bytes
constexpr int64_t kEarlyLevels = 0x18F5B2;         // 36 bytes per row
constexpr int64_t kSpreadTable = 0x18F6C6;         // byte per value: stereo spread in samples
constexpr int64_t kDimensionTimes = 0x18FA1A;      // word per dimension value
constexpr int64_t kDimensionSteps = 0x18FBAA;      // byte per dimension value
constexpr int64_t kPatterns = 0x18FC72;            // 72 bytes per pattern: 18 {time word, step}
constexpr int64_t kRoomSizes = 0x18FF42;           // byte per room size value
constexpr int64_t kLiveness = 0x18FFC2;            // byte per liveness value
constexpr int64_t kReflectionMasks = 0x18FFCF;     // byte every 2 bytes
constexpr int64_t kReflectionDiffusers = 0x18FFD6; // 16 bytes per row: four {time word, gain word}

// ---- Dynamics and the other table-driven types ----

constexpr int64_t kCompOutputGain = 0x18AA18;    // float
constexpr int64_t kIsolatorGains = 0x18AB18;     // float per band gain index
constexpr int64_t kRingIncrements = 0x18BF3C;    // signed word per parameter value
constexpr int64_t kAutoPanCurveGains = 0x18C096; // word per parameter value
constexpr int64_t kAutoPanSteps = 0x18C0D0;      // 32-bit word per parameter value: LFO step
constexpr int64_t kAutoPanSecondWave = 0x18C2D0; // 1,025 signed words
constexpr int64_t kAutoPanFirstWave = 0x18CAD2;  // 1,025 signed words
constexpr int64_t kCompCrossovers = 0x18DDD4;    // byte pair per parameter value: crossover indices
constexpr int64_t kCompBandLevels = 0x18DE08;    // Q15 word per level (64-119)
constexpr int64_t kCompAttack = 0x18DEF8;        // Q15 words
constexpr int64_t kCompReleaseScale = 0x18DF34;  // Q15 words
constexpr int64_t kCompPresets = 0x18DF64;       // 32 bytes per preset
constexpr int64_t kCompGainCurve = 0x1943AA;     // 4,096 Q15 words
constexpr int64_t kCompOutputCurve = 0x1963AA;   // 4,097 Q15 words
constexpr int64_t kStairFine59 = 0x1969DE;       // Q15 words (algorithm 59, 4080-4112 read)
constexpr int64_t kCarrierTable = 0x1985AE;      // 257 signed words
constexpr int64_t kStairCoarse58 = 0x1987B0;     // Q15 word per 32 steps (algorithm 58)
constexpr int64_t kStairFine58 = 0x1987F0;       // signed byte per step (algorithm 58)
constexpr int64_t kStairCoarse59 = 0x198802;     // Q15 word per 32 steps (algorithm 59)
constexpr int64_t kSliceOffsets = 0x198A00;      // three runs of Q15 words
constexpr int64_t kSliceOffsetRun = 102;
constexpr int64_t kSliceShapePhase = 0x198BB2; // Q15 word per parameter value
constexpr int64_t kSlicePatterns = 0x198FD4;   // three tables of 513 Q15 words
constexpr int64_t kSlicePanShapes = 0x199FDC;  // tables of 513 Q15 words
constexpr int64_t kSliceAmpShapes = 0x19C7F0;  // tables of 513 Q15 words
constexpr int64_t kShapeTableBytes = 1026;     // one table of 513 words

// ---- Panel: edit page labels ----

// Item labels, 48 bytes apart: the part items of pages 0-2 and the part setup items of pages 3-4.
constexpr int64_t kPartItemLabels = 0x1D2C11;
constexpr int64_t kPartSetupLabels = 0x1D3115;
constexpr int64_t kPartItemLabelBytes = 48;
constexpr int64_t kDrumItemLabels = 0x1D2EB1; // page 5, 22 bytes apart
constexpr int64_t kDrumItemLabelBytes = 22;
constexpr int64_t kSystemItemLabels = 0x1D5053; // page 6, 24 bytes apart (the first: master tune)
constexpr int64_t kSystemItemLabelBytes = 24;
constexpr int64_t kPage7ItemLabels = 0x1D9F54; // 17 bytes apart
constexpr int64_t kPage7ItemLabelBytes = 17;
constexpr int64_t kPage13Heading = 0x1D4219;
constexpr int64_t kPage13ItemLabels = 0x1D4171; // 15 bytes apart
constexpr int64_t kPage13ItemLabelBytes = 15;
// The extra items of the effect pages, 17 bytes apart, and the insertion part's label.
constexpr int64_t kEffectExtraLabels = 0x1D3A24;
constexpr int64_t kEffectExtraLabelBytes = 17;
constexpr int64_t kInsertionPartLabel = 0x1D3AD1;

// ---- Panel: four-part setups ----

constexpr int64_t kFourPartInitialSetup = 0x2A20A4; // 244 bytes
constexpr int64_t kFourPartPresets = 0x2A84E0;      // 100 setups of 244 bytes (bank 0)

// ---- LCD icons: 32-byte pictures of 16 row words ----

// Voice icons: a record per icon, the icon of each program from its byte table (the first
// record starts with kRevisionWord).
constexpr int64_t kVoiceIcons = 0x1BBF70;
constexpr int64_t kVoiceIconByProgram = 0x1CD044; // 128 bytes
// The voice whose name (7 bytes at record + 2) chooses kSameVoiceIcon.
constexpr int64_t kIconReferenceName = 0x22D8D4;
constexpr int64_t kSameVoiceIcon = 0x1BC670;
constexpr int64_t kMsb64Icon = 0x1BC690;
constexpr int64_t kMsb121Icon = 0x1BBF10;
constexpr int64_t kMsb48Icon = 0x1CD2A4;
constexpr int64_t kDrumKitIcon = 0x1CD0E4; // shown when its first word is 0x000E
inline constexpr int64_t kAdIcons[8] = {0x1CD504, 0x1CD524, 0x1CD544, 0x1CD564,
                                        0x1CD5C4, 0x1BC110, 0x1CD604, 0x1CD624}; // by A/D bank LSB
constexpr int64_t kFourPartIcon = 0x1BCF30;
constexpr int64_t kMenu1Icon = 0x1CC538;
constexpr int64_t kInfoIcon = 0x1D1904; // menu 2 and messages 0 and 4
constexpr int64_t kMenu3Icon = 0x1BBEB0;
constexpr int64_t kEditIcon = 0x1BCE30; // menus from 4, pages 11 and 12
constexpr int64_t kPage6Icon = 0x1D5244;
constexpr int64_t kPage7Icon = 0x1D9F02;
constexpr int64_t kPage8Icon = 0x1BCE50;
constexpr int64_t kPage9Icon = 0x1BCE70;
constexpr int64_t kPage10Icon = 0x1BCE90;
constexpr int64_t kActionIcon = 0x1BBC90; // utility actions from 3, message 2, screens 6-9
inline constexpr int64_t kModeIcons[3] = {0x1BBEF0, 0x1BBF30, 0x1D3EB8};
constexpr int64_t kMessageIcon = 0x1D9F22; // messages from 5
constexpr int64_t kSysexIcon = 0x1BBC10;
constexpr int64_t kInsertionBlockIcons = 0x1BCEB0; // one per block
constexpr int64_t kEqIcons = 0x1D3B78;             // five, overlaid
constexpr int64_t kWaitIcon = 0x1D542A;            // messages 1 and 3, utility actions 0-2
constexpr int64_t kIconBytes = 32;

// ---- LCD texts (the length is the reader's) ----

constexpr int64_t kAllPartsText = 0x1D04EE;
constexpr int64_t kConfirmText = 0x1D0503;
constexpr int64_t kSetupNameTitle = 0x1D4229;
constexpr int64_t kCopyTitle = 0x1D46B0;
constexpr int64_t kCopyFromText = 0x1D46C1;
constexpr int64_t kCopyToText = 0x1D46CA;
constexpr int64_t kStoreTitle = 0x1D46D2;
constexpr int64_t kRecallTitle = 0x1D4714;
constexpr int64_t kOverlay1Text = 0x1D062E;
constexpr int64_t kOverlay2Text = 0x1D060C;
constexpr int64_t kOverlay3Title = 0x1D0672;
constexpr int64_t kOverlay3Value = 0x1D0683;

// Menu pages: the two rows of each (menu 0 with a drum part and menu 3 by voice map and in
// four-part mode have their own first row; menu 2 in four-part mode shows its second row alone).
constexpr int64_t kMenu0Row1 = 0x1D2B64;
constexpr int64_t kMenu0Row2 = 0x1D2B75;
constexpr int64_t kMenu0DrumRow1 = 0x1D2BA8;
constexpr int64_t kMenu1Row1 = 0x1D4F88;
constexpr int64_t kMenu1Row2 = 0x1D4F99;
constexpr int64_t kMenu2Row1 = 0x1D5264;
constexpr int64_t kMenu2Row2 = 0x1D5275;
constexpr int64_t kMenu3Row1 = 0x1D56CA;
constexpr int64_t kMenu3Row2 = 0x1D56DB;
constexpr int64_t kMenu3MsbMapRow1 = 0x1D56EC;
constexpr int64_t kMenu3FourPartRow1 = 0x1D570E;
constexpr int64_t kMenu4Row1 = 0x1D35C0;
constexpr int64_t kMenu4Row2 = 0x1D35D1;
constexpr int64_t kMenu5Row1 = 0x1D3876;
constexpr int64_t kMenu5Row2 = 0x1D38A9;
constexpr int64_t kMenu6Row1 = 0x1D40FC;
constexpr int64_t kMenu6Row2 = 0x1D410D;
// Utility actions, the mode choice and the messages.
constexpr int64_t kFourPartResetText = 0x1D57A7;
constexpr int64_t kMsbMapResetText = 0x1D5785;
constexpr int64_t kResetText = 0x1D5763;
constexpr int64_t kUtilityAction0Text = 0x1D0514;
constexpr int64_t kUtilityAction1Text = 0x1D0536;
constexpr int64_t kUtilityValueLabels = 0x1D0558; // 6 bytes per value
constexpr int64_t kUtilityAction2Text = 0x1D04F2;
constexpr int64_t kUtilityAction3Text = 0x1D5741;
constexpr int64_t kUtilityAction5Text = 0x1D57C9;
constexpr int64_t kModeTitle = 0x1D3E74;
constexpr int64_t kModeChoices = 0x1D3E85;
constexpr int64_t kProgressTitle = 0x1D04CC;
constexpr int64_t kDoneText = 0x1D5730;
constexpr int64_t kMessage3Text = 0x1D52A8;
constexpr int64_t kMessage4Text = 0x1D411E;
constexpr int64_t kMessage9Text = 0x1DA5EB;
constexpr int64_t kMessageSecondRow = 0x1D073E;
constexpr int64_t kMessageOtherText = 0x1DA5E7;
// Edit page values by display format.
constexpr int64_t kOffText = 0x1D0154;
constexpr int64_t kOnText = 0x1D0158;
constexpr int64_t kMonoText = 0x1D015C;
constexpr int64_t kPolyText = 0x1D0164;
constexpr int64_t kChannelOffText = 0x1D016C;
constexpr int64_t kFormat17OffText = 0x1D0170;
constexpr int64_t kFormat17OnText = 0x1D0178;
constexpr int64_t kFormat19Texts = 0x1D0180; // 4 bytes per value
constexpr int64_t kFormat22Text0 = 0x1D0198;
constexpr int64_t kFormat22Text1 = 0x1D01A4;
constexpr int64_t kFormat22Text2 = 0x1D51EF;
constexpr int64_t kFormat23Texts = 0x1D0250; // 12 bytes per value
constexpr int64_t kFormat24Texts = 0x1D0280; // 4 bytes per value
constexpr int64_t kFormat26HighText = 0x1D01D8;
constexpr int64_t kFormat6Texts = 0x1CFF29; // 6 bytes per value
constexpr int64_t kNoteNames = 0x1CFF4D;    // 4 bytes per note
constexpr int64_t kPanTexts = 0x1D4977;     // 3 bytes per pan value
constexpr int64_t kInsertionText = 0x1D01B0;
constexpr int64_t kSystemText = 0x1D01B4;
constexpr int64_t kDirectorySuffixText = 0x2B341C;
constexpr int64_t kEffectParameterLabels = 0x2AF90C; // 12 bytes per label
// Edit pages: the message view, the notice, the EQ and effect pages and the page titles.
constexpr int64_t kNoMessageText = 0x1D06FA;
constexpr int64_t kMessageViewRow1 = 0x1D06B6;
constexpr int64_t kMessageViewRow2 = 0x1D06C7;
constexpr int64_t kNoticeRow1 = 0x1D0694;
constexpr int64_t kNoticeRow2 = 0x1D06A5;
constexpr int64_t kEqTypeNames = 0x1D3B54; // 7 bytes per type
constexpr int64_t kReverbBlockName = 0x1D35C1;
constexpr int64_t kChorusBlockName = 0x1D35C7;
constexpr int64_t kVariationBlockName = 0x1D35CD;
constexpr int64_t kInsertionConnectionText = 0x1D3868;
constexpr int64_t kSystemConnectionText = 0x1D3870;
constexpr int64_t kTypeLabel = 0x1D3A1E;
constexpr int64_t kPage6Title = 0x1D5232;
constexpr int64_t kPage7Title = 0x1D9F42;
constexpr int64_t kPage13Title = 0x1D4207;
// Play pages: item labels, the setup and four-part lines, bank texts and drum kit names.
constexpr int64_t kVolumeLabel = 0x1D4962;
constexpr int64_t kExpressionLabel = 0x1D4969;
constexpr int64_t kPanLabel = 0x1D4970;
constexpr int64_t kReverbSendLabel = 0x1D4AF7;
constexpr int64_t kChorusSendLabel = 0x1D4AFE;
constexpr int64_t kVariationSendLabel = 0x1D4B05;
constexpr int64_t kNoteShiftLabel = 0x1D4B0C;
constexpr int64_t kFourPartItemLabels = 0x1D475A; // items 1-6, 10 bytes apart
constexpr int64_t kFocusItemLabels = 0x1D47B4;    // items 1-6, 10 bytes apart
constexpr int64_t kPlayItemLabelBytes = 10;
constexpr int64_t kAdNoItemText = 0x1D071C;
constexpr int64_t kPartText = 0x1D05C8;
constexpr int64_t kProgramLabel = 0x1D47F0;
constexpr int64_t kSetupBankLabel = 0x1D4746;
constexpr int64_t kSetupVolumeLabel = 0x1D481A;
constexpr int64_t kSetupPanLabel = 0x1D4828;
constexpr int64_t kPresetBankText = 0x1D01D0;
constexpr int64_t kUserBankText = 0x1D01D4;
constexpr int64_t kFourPartSysexRow1 = 0x1D48D4;
constexpr int64_t kFourPartSysexRow2 = 0x1D48E5;
constexpr int64_t kMsb64BankText = 0x1DDBA7;
constexpr int64_t kMsbMapKitNames = 0x29DDC8; // 12-byte entries (the first 8 the name)
constexpr int64_t kMsb120KitNames = 0x29FCD8; // 12-byte entries

} // namespace zez2000::flash_map
