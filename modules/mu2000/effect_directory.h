// The front and panel files still include this path; the header lives in effect_host/.
#pragma once

#include "modules/mu2000/effect_host/effect_directory.h"
