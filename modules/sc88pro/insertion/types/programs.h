// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

// The create functions of the insertion programs, one per type.
#pragma once

#include "modules/sc88pro/insertion/insertion_program.h"

namespace gs88::insertion_types {

namespace type_0000_Thru {
InsertionProgram *create(void *storage);
}

} // namespace gs88::insertion_types
