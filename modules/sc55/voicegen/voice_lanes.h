// The voice loop's vector-lane kernels, one per instruction set (voice_generator.h chooses):
// 32-bit lanes for the voices whose values fit them, 64-bit lanes for the others.
#pragma once

#include <cstdint>

#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

void run_voice_lanes_sse2(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                          uint32_t n, int32_t bus[4][128], bool waves_narrow);
void run_voice_lanes_avx2(voice_slot *const *slots, const uint16_t *steps, uint32_t count, const uint16_t *phases,
                          uint32_t n, int32_t bus[4][128], bool waves_narrow);
// As the two above, keeping the groups in 'kept' between calls.
void run_voice_lanes_kept_sse2(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                               const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow);
void run_voice_lanes_kept_avx2(kept_lanes &kept, voice_slot *const *slots, const uint16_t *steps, uint32_t count,
                               const uint16_t *phases, uint32_t n, int32_t bus[4][128], bool waves_narrow);

} // namespace sc55
