// The MU2000 effects: the effect interface with its factories and banks, the 24-bit
// arithmetic, the coefficient design and parameter reading, and the engine-side helpers
// (LFO generator, aux table store).
#pragma once

#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/framework/flash.h"
#include "modules/mu2000/effects/framework/lfo.h"
#include "modules/mu2000/effects/framework/records.h"
