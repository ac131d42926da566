// The MU2000 effects: the effect interface with its factories and banks, the 24-bit
// arithmetic, the coefficient design and parameter reading, and the engine-side helpers
// (LFO generator, aux table store).
#pragma once

#include "modules/mu2000/effects/coefficients.h"
#include "modules/mu2000/effects/dsp.h"
#include "modules/mu2000/effects/effect_flow.h"
#include "modules/mu2000/effects/flash.h"
#include "modules/mu2000/effects/lfo.h"
#include "modules/mu2000/effects/records.h"
