// Where the firmware finds its records in a wave window: the 512 KiB from the start of ic18
// (internal tones) or of the card image (card tones).
#pragma once

#include <cstdint>

namespace cm64 {

constexpr uint32_t kCm32pWindowSize = 0x80000;
// 10-byte sample descriptors by sample number.
constexpr uint32_t kCm32pSampleDescriptors = 256;
constexpr uint32_t kCm32pSampleDescriptorBytes = 10;
// 80-byte tone records by tone number.
constexpr uint32_t kCm32pToneRecords = 4096;
constexpr uint32_t kCm32pToneRecordBytes = 80;
// Internal window: by key-map number (0-7), the sample whose descriptor addresses the key map.
constexpr uint32_t kCm32pRhythmKeyMaps = 14203;

// The bytes of a tone record: its structure, velocity bytes and two 32-byte blocks.
constexpr int kToneStructure = 10;
constexpr int kToneVelocityBalance = 12;
constexpr int kToneVelocitySwitch = 13;
constexpr int kToneVelocityCurves = 14; // block 0, block 1
constexpr int kToneBlocks = 16;
constexpr int kToneBlockBytes = 32;
// The bytes of a block: eleven split points, eleven sample numbers, the envelope record.
constexpr int kBlockSplitPoints = 0;
constexpr int kBlockSamples = 11;
constexpr int kBlockEnvelope = 23;
constexpr int kBlockEnvelopeBytes = 9;

constexpr uint32_t cm32pToneRecord(uint32_t number) { return kCm32pToneRecords + kCm32pToneRecordBytes * number; }
constexpr uint32_t cm32pSampleDescriptor(uint32_t sample)
{
    return kCm32pSampleDescriptors + kCm32pSampleDescriptorBytes * sample;
}

} // namespace cm64
