#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

std::unique_ptr<voice_generator> construct_voice_generator(const uint8_t *const waves[3], int32_t voice_limit)
{
    auto v = std::make_unique<voice_generator>();
    for (int i = 0; i < 3; ++i)
        v->waves[i] = waves[i];
    v->voice_limit = voice_limit;
    return v;
}

void add_soundfont_banks(voice_generator &voices, std::vector<std::vector<uint8_t>> banks)
{
    voices.wave_banks = std::move(banks);
}

int32_t active_voice_count(const voice_generator &voices)
{
    return __builtin_popcountll(voices.active[0]) + __builtin_popcountll(voices.active[1]);
}

} // namespace sc55
