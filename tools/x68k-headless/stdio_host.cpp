/*
 * Fills the machine's table of host calls with functions over C stdio. The handle that open
 * returns is a FILE pointer, which read, write, seek and close cast back, so it must come from
 * this table and is invalid after close. Failures come back as null, -1 or a short count.
 */
#include "tools/x68k-headless/stdio_host.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>

namespace headless {

namespace {

void *hostOpen(const char *path, int mode)
{
    // Any mode but 0 creates the file or empties an existing one.
    if (mode != 0)
        return std::fopen(path, "w+b");
    // Directories are refused here because fopen can open one for reading on Linux.
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;
    // Read and write is tried first; a write-protected file still opens for reading.
    std::FILE *f = std::fopen(path, "r+b");
    return f ? f : std::fopen(path, "rb");
}

int hostClose(void *h) { return std::fclose(static_cast<std::FILE *>(h)); }

int32_t hostRead(void *h, void *buffer, int32_t length)
{
    // A negative length would become a huge size_t.
    return length <= 0 ? 0 : int32_t(std::fread(buffer, 1, size_t(length), static_cast<std::FILE *>(h)));
}

int32_t hostWrite(void *h, const void *buffer, int32_t length)
{
    std::FILE *f = static_cast<std::FILE *>(h);
    if (length <= 0)
        return 0;
    size_t n = std::fwrite(buffer, 1, size_t(length), f);
    // The error flag would otherwise stick to the stream; the caller learns of the failure from
    // the short count.
    if (n < size_t(length))
        std::clearerr(f);
    return int32_t(n);
}

int64_t hostSeek(void *h, int64_t offset, int32_t whence)
{
    std::FILE *f = static_cast<std::FILE *>(h);
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    if (fseeko(f, off_t(offset), w) != 0)
        return -1;
    return int64_t(ftello(f));
}

void hostLog(const char *text) { std::fprintf(stderr, "[x68k] %s\n", text); }

uint64_t hostNowUs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int hostRename(const char *from, const char *to) { return std::rename(from, to) == 0 ? 0 : -1; }

int hostRemove(const char *path) { return std::remove(path) == 0 ? 0 : -1; }

} // namespace

x68k_host_ops stdioHostTable()
{
    x68k_host_ops ops{};
    ops.open = hostOpen;
    ops.close = hostClose;
    ops.read = hostRead;
    ops.write = hostWrite;
    ops.seek = hostSeek;
    ops.log = hostLog;
    ops.now_us = hostNowUs;
    ops.rename = hostRename;
    ops.remove = hostRemove;
    return ops;
}

} // namespace headless
