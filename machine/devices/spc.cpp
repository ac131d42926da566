/*
 * Ties the controller to its target array and interrupt line; a reset sets seven target phases to
 * -1 and lowers the line.
 */
#include "machine/devices/spc.h"

#include "machine/devices/scsi_target.h"

namespace x68k {

void Spc::init(ScsiTarget *targets, Signal irq)
{
    targets_ = targets;
    irq_ = irq;
    reset();
}

void Spc::reset()
{
    if (targets_)
        for (int i = 0; i < 7; ++i)
            targets_[i].phase = -1;
    irq_(0);
}

} // namespace x68k
