#include <cstring>

#include "modules/sc55/engine/engine.h"
#include "modules/sc55/engine/engine_state.h"

namespace sc55 {

bool engine_failed(const engine_state &engine) { return engine.engine_failure & 1; }

int32_t accept_midi_bytes(engine_state &engine, const uint8_t *, int32_t length)
{
    if (engine_failed(engine) || length <= 0)
        return 0;
    return length;
}

void run_engine(engine_state &engine, int32_t samples, render_context &context)
{
    if (engine_failed(engine) || samples <= 0)
        return;
    std::memset(context.work + 2 * context.produced, 0, size_t(samples) * 2 * sizeof(int32_t));
    context.produced += samples;
    engine.engine_time += uint64_t(samples) * 625;
}

std::unique_ptr<engine_state> construct_engine_state(const native_sound_data &sound_data, voice_generator &voices,
                                                     const uint8_t *)
{
    auto engine = std::make_unique<engine_state>();
    engine->sound_data = &sound_data;
    engine->voices = &voices;
    return engine;
}

void destroy_engine_state(engine_state *engine) { delete engine; }

} // namespace sc55
