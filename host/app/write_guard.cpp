#include "host/app/write_guard.h"

#include <cstdio>

namespace app {

namespace {

// The table's own open, for existing files (read and seek go to the table's own slots).
void *(*g_open)(const char *path, int mode) = nullptr;

void *guardedOpen(const char *path, int mode)
{
    if (mode != 0)
        return path ? std::tmpfile() : nullptr;
    return g_open ? g_open(path, 0) : nullptr;
}

int32_t discardWrite(void *handle, const void *buffer, int32_t length)
{
    return handle && buffer && length > 0 ? length : 0;
}

int keepFiles(const char *, const char *) { return 0; }

} // namespace

void discard_writes(x68k_host_ops &table)
{
    if (table.open != &guardedOpen)
        g_open = table.open;
    table.open = &guardedOpen;
    table.write = &discardWrite;
    table.rename = &keepFiles;
}

} // namespace app
