/*
 * Fills the machine's callback table with functions built on C streams, the platform layer and the
 * small host services. A file handle is the FILE pointer from host_open passed as void *, and
 * host_close ends it. A listing handle is a DirHandle, made by host_dir_open, advanced one name at
 * a time by host_dir_read and freed by host_dir_close. Failures come back as null, 0 or -1, not as
 * exceptions of their own.
 */
#include "host/services/host_table.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "host/platform/files.h"
#include "host/platform/platform_time.h"
#include "host/services/host_services.h"

namespace host {

namespace {

std::FILE *asStream(void *handle) { return static_cast<std::FILE *>(handle); }

struct DirHandle {
    DirListing *listing = nullptr;
    std::string path;
};

// A seek slot narrower than 64 bits gets positions that do not fit as -1.
template <typename R, typename O, typename W>
R seekThrough(void *stream, O offset, W whence)
{
    int64_t position = host_seek(stream, int64_t(offset), int32_t(whence));
    // With a 32-bit R, position 2147483648 gives -1 instead of wrapping to a negative offset; with
    // a 64-bit R the test is never true.
    if (position > int64_t(std::numeric_limits<R>::max()))
        return R(-1);
    return R(position);
}

// The argument serves only to deduce R, O and W. Passing a null pointer of the slot's own type
// picks the seekThrough instance whose signature matches that slot.
template <typename R, typename O, typename W>
auto seekSlotFor(R (*)(void *, O, W)) -> R (*)(void *, O, W)
{
    return &seekThrough<R, O, W>;
}

} // namespace

void *host_open(const char *path, int mode)
{
    if (!path)
        return nullptr;
    if (mode != 0)
        return std::fopen(path, "w+b");
    int descriptor = -1;
    platform::FileKind kind = parse_descriptor_path(path, &descriptor)
                                  ? platform::kindOfDescriptor(descriptor)
                                  : platform::kindOfPath(path);
    // Checked before opening because POSIX systems can let fopen open a directory for reading,
    // which the "rb" attempt below would then return as a stream.
    if (kind == platform::FileKind::Missing || kind == platform::FileKind::Directory)
        return nullptr;
    if (std::FILE *stream = std::fopen(path, "r+b"))
        return stream;
    return std::fopen(path, "rb");
}

int host_close(void *stream)
{
    return stream ? std::fclose(asStream(stream)) : -1;
}

int32_t host_read(void *stream, void *buffer, int32_t length)
{
    if (!stream || !buffer || length <= 0)
        return 0;
    return int32_t(std::fread(buffer, 1, size_t(length), asStream(stream)));
}

int32_t host_write(void *stream, const void *buffer, int32_t length)
{
    if (!stream || !buffer || length <= 0)
        return 0;
    size_t written = std::fwrite(buffer, 1, size_t(length), asStream(stream));
    // The short count is the report of the failure; the stream's sticky error flag is reset so
    // that it does not outlast this write.
    if (written < size_t(length))
        std::clearerr(asStream(stream));
    return int32_t(written);
}

int64_t host_seek(void *stream, int64_t offset, int32_t whence)
{
    return platform::seekStream(asStream(stream), offset, whence == 0 ? 0 : whence == 1 ? 1 : 2);
}

void *host_dir_open(const char *path)
{
    DirListing *listing = list_dir_begin(path);
    if (!listing)
        return nullptr;
    // The path is kept because host_dir_read joins it with each name to ask for the entry's kind.
    return new DirHandle{listing, path};
}

int host_dir_read(void *handle, x68k_dir_entry *entry)
{
    auto *dir = static_cast<DirHandle *>(handle);
    if (!dir || !entry)
        return 0;
    for (;;) {
        const char *name = list_dir_next(dir->listing);
        if (!name)
            return 0;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        size_t length = std::strlen(name);
        if (length > sizeof entry->name - 1)
            length = sizeof entry->name - 1;
        std::memcpy(entry->name, name, length);
        entry->name[length] = '\0';
        // Built from the uncut name, so is_directory is right even when entry->name had to be
        // shortened.
        std::string full = dir->path + "/" + name;
        entry->is_directory = platform::kindOfPath(full.c_str()) == platform::FileKind::Directory ? 1 : 0;
        return 1;
    }
}

void host_dir_close(void *handle)
{
    auto *dir = static_cast<DirHandle *>(handle);
    if (!dir)
        return;
    list_dir_end(dir->listing);
    delete dir;
}

void host_log(const char *text)
{
    std::fprintf(stderr, "[x68k] %s\n", text ? text : "");
}

uint64_t host_now_us()
{
    return platform::steadyNowUs();
}

int host_rename(const char *from, const char *to)
{
    return replace_file(from, to);
}

int host_remove(const char *path)
{
    // Only a named file: an open descriptor's path is never the machine's temporary file.
    int descriptor = -1;
    if (!path || parse_descriptor_path(path, &descriptor))
        return -1;
    return std::remove(path) == 0 ? 0 : -1;
}

x68k_host_ops host_table_defaults()
{
    // The braces zero the table, so slots not assigned below stay null.
    x68k_host_ops ops{};
    ops.open = &host_open;
    ops.close = &host_close;
    ops.read = &host_read;
    ops.write = &host_write;
    ops.seek = seekSlotFor(decltype(ops.seek){});
    ops.dir_open = &host_dir_open;
    ops.dir_read = &host_dir_read;
    ops.dir_close = &host_dir_close;
    ops.log = &host_log;
    ops.now_us = &host_now_us;
    ops.rename = &host_rename;
    ops.remove = &host_remove;
    return ops;
}

} // namespace host
