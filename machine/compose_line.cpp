// Line composition (placeholder): keeps the stamps and the line hook going, paints nothing.
#include "machine/line_hash.h"
#include "machine/machine.h"

namespace x68k {

void Machine::composeLine(int y)
{
    uint8_t record[kLineRecordBytes] = {};
    record[0] = uint8_t(y >> 8);
    record[1] = uint8_t(y);
    MemoryBus &bus = MemoryBus::instance();
    ++bus.writeStamp;
    if (lineHook)
        lineHook(record, nullptr);
}

} // namespace x68k
