// The create functions of the insertion programs, one per type.
#pragma once

#include "modules/sc88pro/insertion/insertion_program.h"

namespace gs88::insertion_types {

#define VONTA_INSERTION_TYPE(ns) \
    namespace ns { \
    InsertionProgram *create(void *storage); \
    }

VONTA_INSERTION_TYPE(type_0000_Thru)

#undef VONTA_INSERTION_TYPE

} // namespace gs88::insertion_types
