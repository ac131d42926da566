// The front and panel files still include this path; the header lives in voices/.
#pragma once

#include "modules/mu2000/voices/voice_lookup.h"
