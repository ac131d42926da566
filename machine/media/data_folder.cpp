/*
 * Reads and replaces whole files through the host's function table, so no file call goes to the C
 * library directly. DataFolder turns a bare name into a path under its folder and passes writes on
 * to replaceFile, which fills a temporary file, closes it and renames it over the target in that
 * order. Callers learn of failure from the return value, while replaceFile also logs the reason.
 */
#include "machine/media/data_folder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace x68k {

void logLine(const x68k_host_ops *ops, const char *format, ...)
{
    if (!ops || !ops->log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ops->log(text);
}

namespace {

// The temporary file beside path ("path.tmp"); false when the name does not fit.
bool temporaryName(const x68k_host_ops *ops, const char *path, char (&temp)[512])
{
    size_t n = std::strlen(path);
    // The 5 bytes are ".tmp" and its terminator, so the longest path accepted has 507 characters.
    if (n + 5 > sizeof temp) {
        logLine(ops, "cannot write %.60s...: path too long", path);
        return false;
    }
    std::memcpy(temp, path, n);
    std::memcpy(temp + n, ".tmp", 5);
    return true;
}

} // namespace

void discardTemporary(const x68k_host_ops *ops, const char *temp)
{
    // Relies on the caller having checked ops, open and close; only the remove slot may be absent.
    if (ops->remove) {
        ops->remove(temp);
        return;
    }
    if (void *f = ops->open(temp, 1))
        ops->close(f);
}

bool replaceFile(const x68k_host_ops *ops, const char *path, const void *data, int32_t length)
{
    if (!ops || !ops->open || !ops->close || !ops->write || !ops->seek || !ops->rename || !path ||
        length < 0)
        return false;
    char temp[512];
    if (!temporaryName(ops, path, temp))
        return false;
    void *f = ops->open(temp, 1);
    if (!f) {
        logLine(ops, "cannot write %s: the temporary file does not open; will retry", path);
        return false;
    }
    bool ok = ops->seek(f, 0, 0) == 0 && ops->write(f, data, length) == length;
    // Closed even after a failed write, so the handle is not leaked. A failing close counts as a
    // failed write, since buffered bytes may be lost there.
    bool closed = ops->close(f) == 0;
    if (!ok || !closed) {
        discardTemporary(ops, temp);
        logLine(ops, "cannot write %s: short write; the old file is kept; will retry", path);
        return false;
    }
    // Comes last, when the new content is complete and closed; until then the file at path has not
    // been touched.
    if (ops->rename(temp, path) != 0) {
        discardTemporary(ops, temp);
        logLine(ops, "cannot write %s: rename failed; the old file is kept; will retry", path);
        return false;
    }
    return true;
}

bool temporaryFileFits(const x68k_host_ops *ops, const char *path)
{
    char temp[512];
    if (!ops || !ops->open || !ops->close || !path || !temporaryName(ops, path, temp))
        return false;
    void *f = ops->open(temp, 1);
    if (!f)
        return false;
    bool closed = ops->close(f) == 0;
    discardTemporary(ops, temp);
    return closed;
}

bool DataFolder::init(const x68k_host_ops *table, const char *path)
{
    ops = table;
    // Emptied first, so a refused path leaves no earlier folder behind. A null path is accepted
    // and keeps the folder empty.
    folder[0] = 0;
    sramPending = sramFailing = configDirty = drive0Dirty = drive1Dirty = false;
    force = false;
    if (!path)
        return true;
    size_t n = std::strlen(path);
    if (n >= kMaxPath)
        return false;
    std::memcpy(folder, path, n + 1);
    return true;
}

bool DataFolder::pathOf(const char *name, char *buffer, size_t length) const
{
    size_t f = std::strlen(folder), n = std::strlen(name);
    // The 2 extra bytes are the slash and the terminator: "/data" and "config" need 5 + 6 + 2 =
    // 13.
    if (length < f + n + 2)
        return false;
    std::memcpy(buffer, folder, f);
    buffer[f] = '/';
    std::memcpy(buffer + f + 1, name, n + 1);
    return true;
}

bool DataFolder::writeFile(const char *name, const void *data, int32_t length)
{
    char path[400];
    if (!pathOf(name, path, sizeof path))
        return false;
    return replaceFile(ops, path, data, length);
}

int32_t DataFolder::readFile(const char *name, void *buffer, int32_t length)
{
    char path[400];
    if (!ops || !ops->open || !pathOf(name, path, sizeof path))
        return -1;
    void *f = ops->open(path, 0);
    if (!f)
        return -1;
    // The host's count is returned as it is and no terminator is added, so callers must work from
    // the count.
    int32_t got = ops->read(f, buffer, length);
    ops->close(f);
    return got;
}

} // namespace x68k
