#include "machine/sound/adpcm.h"

namespace x68k {

void Adpcm::init(EventTable *events, Dmac *dmac)
{
    events_ = events;
    dmac_ = dmac;
    slot_ = events->add(&Adpcm::onEvent, this);
    reset();
}

void Adpcm::reset()
{
    playing = false;
    clock4MHz = false;
}

void Adpcm::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    if ((index & 1) == 0)
        playing = !(value & 1) && (value & 2);
}

} // namespace x68k
