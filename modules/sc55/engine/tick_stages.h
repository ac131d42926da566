// Stages of the control tick that live in their own files.
#pragma once

#include "modules/sc55/engine/engine_state.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

// 4 failed, 3 done, 1 waiting for the old sound, 2 waiting for a late cutoff write; the
// reservation state when there is nothing to start.
int start_committed_voices(engine_state &e);
// (status) 0 nothing due, 1 busy or waiting, 3 pass finished, 4 failed.
int run_update_pass(engine_state &e, TickClock &source);
bool step_effect_ramps(engine_state &e);
// One reverb step and one chorus step of the latches; false on a state they do not know.
bool run_effect_latches(ReverbLatch &reverb, ChorusLatch &chorus, const uint8_t *table, uint8_t character,
                        voice_generator &g);

} // namespace sc55
