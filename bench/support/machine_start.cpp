/*
 * Starts the machine through x68k_init, with the host table kept static so that its address stays
 * valid after startMachine returns.
 */
#include "bench/support/machine_start.h"

#include <cstdio>

#include "machine/x68k.h"
#include "tools/x68k-headless/stdio_host.h"

namespace bench {

bool startMachine(const char *data)
{
    static const x68k_host_ops ops = headless::stdioHostTable();
    const char *missing = nullptr;
    if (x68k_init(&ops, data, &missing) != 0) {
        std::printf("init: %s missing\n", missing ? missing : "?");
        return false;
    }
    return true;
}

} // namespace bench
