// The SC-55 voice generator: PCM voices from the wave ROMs at 32 kHz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sc55 {

struct voice_generator {
    const uint8_t *waves[3];
    int32_t voice_limit;
    uint64_t active[2]; // 128-bit active-voice mask
    std::vector<std::vector<uint8_t>> wave_banks;
};

std::unique_ptr<voice_generator> construct_voice_generator(const uint8_t *const waves[3], int32_t voice_limit);
void add_soundfont_banks(voice_generator &voices, std::vector<std::vector<uint8_t>> banks);
int32_t active_voice_count(const voice_generator &voices);

} // namespace sc55
