// Where the SC-55 v1.21 firmware keeps its tables in the program ROM and the control ROM, and
// the layouts of the records stored there. The converter, the instrument table reader, the
// engine's imports at instance build and the test kit all go through these names.
// Multi-byte ROM values are big-endian.
#pragma once

#include <cstdint>

namespace sc55::rom_map {

// One run of a table: 'count' big-endian words or bytes from 'address'.
struct Run {
    uint32_t address;
    int count;
};

// ---- program ROM ----------------------------------------------------------------------------
namespace program {

// 16 pointers into control ROM bank 3: the velocity and crossfade curves of the lookup block.
constexpr uint32_t kLookupCurvePointers = 0x111A;
constexpr int kLookupCurveCount = 16;

// Table section 2: the envelope time table.
constexpr Run kEnvelopeTimes{0x6F12, 128};
// Table section 3 (raw): the attenuation table, then the amplitude level curve.
constexpr Run kAttenuation{0x6B0F, 128};
constexpr Run kAmplitudeLevelCurve{0x6B8F, 256};
// Table section 4: the key-follow factor table.
constexpr Run kKeyFollowFactors{0x67C6, 256};
// Table section 5 (raw): the scale curve of the level key-follow block.
constexpr Run kLevelKeyFollowScale{0x69C6, 129};
// Table section 6: the portamento rate table.
constexpr Run kPortamentoRates{0x7A32, 128};
// Table section 8: the pitch-envelope depth table (three overlapping runs), then the level
// curve of pitch and filter (raw).
constexpr Run kPitchEnvelopeDepth[3] = {{0x78C6, 192}, {0x78DC, 192}, {0x78F2, 256}};
constexpr Run kPitchFilterLevelCurve{0x79F2, 256};
// Table section 9, the cutoff conversion block: resonance limit by cutoff (raw), cutoff
// register values, highest cutoff per resonance (raw).
constexpr Run kResonanceLimit{0x7714, 256};
constexpr Run kCutoffRegisters{0x7612, 129};
constexpr Run kHighestCutoff{0x7816, 128};
// Table section 10: the filter depth table (three overlapping runs).
constexpr Run kFilterDepth[3] = {{0x74D2, 192}, {0x74FC, 192}, {0x7512, 256}};
// Table section 11: the LFO rate table.
constexpr Run kLfoRates{0x7012, 256};
// Table section 12: the LFO time table (three runs, the first repeating half of the rates).
constexpr Run kLfoTimes[3] = {{0x7112, 256}, {0x7212, 128}, {0x7312, 128}};
// Table section 13 (raw): the pan table.
constexpr Run kPanTable{0x6C8F, 129};

} // namespace program

// ---- control ROM ----------------------------------------------------------------------------
namespace control {

// 64 KB banks. Banks 1 and 2 hold the instrument records, group entries and sample
// descriptors; bank 3 is the table area, whose 16-bit pointers are offsets inside it.
constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kBankMask = kBankSize - 1;
constexpr uint32_t kBank1 = 0x10000;
constexpr uint32_t kBank2 = 0x20000;
constexpr uint32_t kBank3 = 0x30000;

// The raw instrument records: 224 at the start of bank 1, 162 (the version-15 block) at the
// start of bank 2.
constexpr uint32_t kInstrumentRecords = kBank1;
constexpr uint32_t kSecondInstrumentRecords = kBank2;

// Group entries of 60 bytes from bank offset 0xBD00: ids 0-143 in bank 1, the rest in bank 2.
constexpr uint32_t kGroupEntries = 0xBD00;
constexpr uint16_t kFirstBank2Group = 144;
// Sample descriptors of 16 bytes from bank offset 0xDEC0: ids 0-531 in bank 1, the rest in
// bank 2.
constexpr uint32_t kSampleDescriptors = 0xDEC0;
constexpr uint16_t kFirstBank2Sample = 532;

// Areas the instance build takes (Rhythm block: header, drum sets, tail).
constexpr uint32_t kPresetMap = 0x30000; // 16,384 words, index bank x 128 + program
constexpr int kPresetMapWords = 16384;
constexpr uint32_t kRhythmHeader = 0x38000; // per program the drum set number, 0xFF none
constexpr int kRhythmHeaderSize = 128;
constexpr uint32_t kDrumSets = 0x38080;
constexpr int kDrumSetCount = 14;
constexpr uint32_t kRhythmTail = 0x3D168;
constexpr int kRhythmTailSize = 128;
constexpr uint32_t kSystemDefaults = 0x3CA00; // system bytes, then 16 part records
constexpr uint32_t kSystemDefaultsTail = 0x3D148;
constexpr int kSystemDefaultsTailSize = 32;

// Pointer tables into bank 3, 16 pointers each unless noted.
constexpr uint32_t kKeyLevelCurvePointers = 0x3DC72;                     // table section 5
constexpr uint32_t kTimeKeyFollowPointers[2] = {0x3DC92, 0x3DCB2};       // table section 4, sets 1 and 2
constexpr uint32_t kCutoffKeyFollowPointers = 0x3DCD2;                   // table section 10, word tables
constexpr uint32_t kFilterTimeKeyFollowPointers[2] = {0x3DCF2, 0x3DD12}; // table section 10
// Table section 7: pitch offset table i (1-39) through the pointer at 0x3DD32 + 2 i; table 0 is
// none. The run covers the pitch-envelope key-follow pointers as well.
constexpr uint32_t kPitchOffsetPointers = 0x3DD32;
constexpr int kPitchOffsetTables = 40;
constexpr uint32_t kPitchEnvelopeKeyFollowPointers[2] = {0x3DD42, 0x3DD62}; // table section 14
constexpr int kCurvePointerCount = 16;

// The effects table's sources in bank 0.
constexpr uint32_t kReverbMacros = 0x10; // 8 presets of 6 bytes
constexpr int kReverbMacroSize = 6;
constexpr uint32_t kChorusMacros = 0x40; // 8 presets of 7 bytes
constexpr int kChorusMacroSize = 7;
constexpr uint32_t kReverbRecordPointers = 0x78;   // 8 words: where each reverb record lies
constexpr uint32_t kEffectWords[2] = {0x88, 0x98}; // 8 words each
constexpr int kEffectPresets = 8;

} // namespace control

// ---- records --------------------------------------------------------------------------------

// Raw instrument record (216 bytes).
namespace instrument {
constexpr int kSize = 216;
constexpr int kName = 0;
constexpr int kNameSize = 12;
constexpr int kCommon = 12;
constexpr int kCommonSize = 20;
constexpr int kPartials[2] = {32, 124};
} // namespace instrument

// Raw partial (92 bytes), as far as the readers look at it.
namespace partial {
constexpr int kSize = 92;
constexpr int kGroupId = 2;                   // FFFFh: partial not used
constexpr int kValueGroups[3] = {18, 74, 79}; // five bytes each: 7-bit value, flag in bit 7
constexpr int kValueGroupSize = 5;
} // namespace partial

// Group entry (60 bytes): 12 group bytes, the upper keys of zones 0-15, then their big-endian
// sample references (bit 15 set: no sample).
namespace group {
constexpr int kSize = 60;
constexpr int kUpperKeys = 12;
constexpr int kSampleReferences = 28;
constexpr int kZones = 16;
} // namespace group

// Sample descriptor (16 bytes, big-endian fields).
namespace descriptor {
constexpr int kSize = 16;
constexpr int kAttenuation = 0; // level attenuation index
constexpr int kStart = 1;       // 24-bit start address in wave memory
constexpr int kStartOffset = 4; // added to the start in the first address set
constexpr int kEndOffset = 6;   // the last sample's offset from the start
constexpr int kLoopLength = 8;
constexpr int kFlags = 10; // bit 1: does not loop
constexpr int kRootKey = 11;
constexpr int kFine = 12;
constexpr int kLimit = 14;
} // namespace descriptor

// Drum set (1,164 bytes), arrays of 128 by key.
namespace drum_set {
constexpr int kSize = 1164;
constexpr int kInstruments = 0; // 128 big-endian words
constexpr int kLevel = 256;
constexpr int kPlayNote = 384;
constexpr int kAssignGroup = 512;
constexpr int kPanpot = 640;
constexpr int kReverbSend = 768;
constexpr int kChorusSend = 896;
constexpr int kReceiveFlags = 1024;
constexpr int kName = 1152; // 12 characters
} // namespace drum_set

// Reverb record (26 words, one per character): the delay line taps T0-T20 in record order,
// then the gain words.
namespace reverb_record {
constexpr int kWords = 26;
constexpr uint8_t kTapWords[21] = {0, 1, 2, 3, 4, 5, 8, 9, 12, 13, 16, 17, 20, 6, 10, 14, 18, 7, 11, 15, 19};
constexpr int kChainGains = 21; // chain input gain, diffusion gain with its feed-forward flag
constexpr int kGainW = 22;      // gain W with its feed-forward flag
constexpr int kAllPassGains = 23;
constexpr int kComb1 = 24; // damping, input
constexpr int kComb2 = 25;
} // namespace reverb_record

// System defaults: 72 system bytes, then 16 part records of 112 bytes in block order.
namespace system_defaults {
constexpr int kSystemSize = 72;
constexpr int kPartSize = 112;
constexpr int kParts = 16;
constexpr int kSize = kSystemSize + kParts * kPartSize; // 1,864
// The system bytes.
constexpr int kMasterTune = 0; // big-endian word
constexpr int kMasterVolume = 2;
constexpr int kPortamentoController = 3;
constexpr int kParam7F = 4;
constexpr int kMasterKeyShift = 5;
constexpr int kMasterPan = 6;
constexpr int kPatchName = 8; // 16 characters
constexpr int kPatchNameSize = 16;
constexpr int kVoiceReserve = 24; // 16 bytes, one per part
constexpr int kStealStart = 40;
constexpr int kReverbMacro = 42;
constexpr int kReverb = 43; // 6 reverb parameters
constexpr int kChorusMacro = 50;
constexpr int kChorus = 51; // 7 chorus parameters
// A part record.
namespace part {
constexpr int kBank = 0;
constexpr int kProgram = 1;
constexpr int kReceive = 2; // big-endian receive switch word
constexpr int kChannel = 4;
constexpr int kFlags = 5;
constexpr int kKeyShift = 6;
constexpr int kPitchFine = 7;
constexpr int kLevel = 8;
constexpr int kPan = 9;
constexpr int kVelocityDepth = 10;
constexpr int kVelocityOffset = 11;
constexpr int kKeyLow = 12;
constexpr int kKeyHigh = 13;
constexpr int kChorus = 14;
constexpr int kReverb = 15;
constexpr int kToneModify = 16; // 8 bytes
constexpr int kToneModifySize = 8;
constexpr int kScaleTuning = 26; // 12 bytes
constexpr int kScaleTuningSize = 12;
constexpr int kCcNumbers = 38; // the CC1 and CC2 controller numbers
// The controller matrix: 6 groups of 12 bytes (modulation, bend, channel pressure, poly
// pressure, CC1, CC2), each destinations 0-2, an unused byte, destinations 3-10.
constexpr int kMatrix = 40;
constexpr int kMatrixGroups = 6;
constexpr int kMatrixGroupSize = 12;
constexpr int kMatrixUnused = 3;
} // namespace part
} // namespace system_defaults

// Where a group entry and a sample descriptor of a given id lie.
constexpr uint32_t groupEntryAddress(uint16_t id)
{
    uint32_t bank = id < control::kFirstBank2Group ? control::kBank1 : control::kBank2;
    uint32_t index = id < control::kFirstBank2Group ? id : id - uint32_t(control::kFirstBank2Group);
    return bank + ((control::kGroupEntries + uint32_t(group::kSize) * index) & control::kBankMask);
}
constexpr uint32_t sampleDescriptorAddress(uint16_t id)
{
    return id < control::kFirstBank2Sample
               ? control::kBank1 + control::kSampleDescriptors + uint32_t(descriptor::kSize) * id
               : control::kBank2 + ((control::kSampleDescriptors +
                                     uint32_t(descriptor::kSize) * (id - uint32_t(control::kFirstBank2Sample))) &
                                    control::kBankMask);
}

} // namespace sc55::rom_map
