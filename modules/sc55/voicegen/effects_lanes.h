// The effects network over a run in lanes of four consecutive samples.
#pragma once

#include <cstdint>

#include "modules/sc55/voicegen/effects.h"

namespace sc55 {

// Whether, with these taps, the lanes' order of line reads and writes (each access for four
// samples at once) gives every read the value, and the line the words, of the one-sample order.
bool network_lanes_hold(const uint16_t taps[22]);

// The network over the run's samples in groups of four, with the run's inputs and feedback
// gains; returns how many samples it took (a multiple of four, at most n). The taps must hold.
uint32_t network_lanes_sse2(effects_state &fx, const uint16_t *phases, uint32_t n, const EffectsRun &run);

// The returns of the run's samples in groups of four, with fused multiply-adds; returns how
// many samples it took (a multiple of four, at most n).
uint32_t returns_lanes_avx2(const effects_state &fx, const uint16_t *phases, uint32_t n, EffectsRun &run);

// The voice generator's mix of a run, four samples at a time: from the buses (at the run's
// first sample) and the run's returns, each sample's stereo pair (the outputs before it) and
// the inputs the network takes (run.in_a, run.in_b). 'out' holds the outputs and inputs
// (left, right, A, B) before the first sample and is left as after the last sample taken.
// Returns how many samples it took (a multiple of four, at most n); 'last_input' is the last
// of them that left an input other than zero, 'last_fed' the last whose buses fed an input
// (-1: none).
uint32_t mix_run_lanes_sse2(EffectsRun &run, const int32_t *const bus[4], uint32_t n, int32_t *pairs, int32_t out[4],
                            int32_t &last_input, int32_t &last_fed);

} // namespace sc55
