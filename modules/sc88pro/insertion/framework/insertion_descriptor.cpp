/*
 * Looks up a coefficient or delay position by exact name with a linear scan, giving the first
 * match's index, or -1 when nothing matches, an empty table included.
 */
#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"

#include <cstring>

namespace gs88 {

int findCoefficient(const InsertionTypeDescriptor &type, const char *name) {
    for (size_t i = 0; i < type.coefficientCount; ++i)
        if (std::strcmp(type.coefficients[i].name, name) == 0)
            return int(i);
    return -1;
}

int findDelayPosition(const InsertionTypeDescriptor &type, const char *name) {
    for (size_t i = 0; i < type.delayPositionCount; ++i)
        if (std::strcmp(type.delayPositions[i].name, name) == 0)
            return int(i);
    return -1;
}

} // namespace gs88
