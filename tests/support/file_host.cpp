/*
 * Adapts the stdio host table for disk tests: no log, a stopped clock and, on request, a
 * media_ready answer taken from one shared gate, which also records what was asked.
 */
#include "tests/support/file_host.h"

#include "tools/x68k-headless/stdio_host.h"

namespace testsupport {

namespace {

uint64_t zeroClock() { return 0; }

int mediaReady(const char *, uint64_t offset, uint64_t length)
{
    MediaGate &g = gate();
    ++g.asked;
    g.lastOffset = offset;
    g.lastLength = length;
    // Only the start offset decides; the length is just recorded.
    return g.ready && offset < g.notReadyFrom ? 1 : 0;
}

} // namespace

MediaGate &gate()
{
    static MediaGate g;
    return g;
}

x68k_host_ops fileHostTable(bool withMediaReady)
{
    x68k_host_ops ops = headless::stdioHostTable();
    ops.log = nullptr;
    ops.now_us = zeroClock;
    ops.media_ready = withMediaReady ? mediaReady : nullptr;
    return ops;
}

} // namespace testsupport
