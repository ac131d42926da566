// Whether this MFP keeps a received byte in its buffer (its receiver may still be a stand-in).
#pragma once

#include <cstdint>

#include "machine/devices/mfp.h"
#include "machine/event_table.h"

namespace inputtest {

constexpr uint32_t kRsr = 21, kUdr = 23;

inline bool mfpLatchesBytes()
{
    x68k::EventTable events;
    events.clear();
    x68k::Mfp mfp;
    mfp.init(&events, x68k::Signal{});
    mfp.writeWord(kRsr, 0x01, 0x00FF);
    mfp.receive(0x5A);
    return (mfp.readWord(kRsr, 0x00FF) & 0x80) && uint8_t(mfp.readWord(kUdr, 0x00FF)) == 0x5A;
}

} // namespace inputtest
