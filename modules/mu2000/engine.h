// The front and panel files still include this path; the header lives in engine/.
#pragma once

#include "modules/mu2000/engine/engine.h"
