// The front and panel files still include this path; the header lives in data/.
#pragma once

#include "modules/mu2000/data/flash.h"
