// Records what the DMAC's bus-time charges really took from the running CPU slice.
#pragma once

#include <vector>

#include "machine/core_interface.h"
#include "machine/cpu/m68k.h"
#include "machine/machine.h"

namespace dmatest {

class BusTimeProbe {
public:
    // Wraps the machine's own charge; call after x68k_init.
    static void install()
    {
        x68k::Dmac::Callbacks &cb = x68k::processMachine().dmac.callbacks();
        original() = cb;
        cb.busTime = &probe;
        cb.busTimeCtx = nullptr;
    }
    static std::vector<int> &charged()
    {
        static std::vector<int> c;
        return c;
    }

private:
    static x68k::Dmac::Callbacks &original()
    {
        static x68k::Dmac::Callbacks o;
        return o;
    }
    static void probe(void *, uint64_t ps)
    {
        int before = m68k_cycles_run();
        original().busTime(original().busTimeCtx, ps);
        charged().push_back(m68k_cycles_run() - before);
    }
};

} // namespace dmatest
